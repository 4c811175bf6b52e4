/*
 * Keeps one table of libraries opened with dlopen and hands out the addresses of its entries as
 * module handles. LoadLibraryA turns a name into a path, reuses the entry with that path or adds
 * one, and indexes the library's texts by number; LoadStringA searches that index. The table, the
 * reference counts and the indexes are used under g_mutex. A handle from a caller is matched by
 * address before it is followed, so an unknown one is refused. The program itself has a separate
 * entry outside the table.
 */
#include "platform/win32/resource_library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win32/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/string_table.h"
#include "platform/win32/thread_annotations.h"

struct LoadedModule {
  std::string path;
  void* handle = nullptr;  // null for the program itself
  int references = 0;
  std::vector<std::pair<UINT, std::string_view>> texts;  // sorted by number; the views point into the library
};

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

Mutex g_mutex;
// Held by unique_ptr so that an entry keeps its address, which is the HMODULE, while the vector
// grows or shrinks.
std::vector<std::unique_ptr<LoadedModule>> g_modules GUARDED_BY(g_mutex);
// Only its address is used, as the program's handle.
LoadedModule g_program;

// Compares addresses without following m, so null or a foreign pointer simply gives null.
LoadedModule* find_loaded(HMODULE m) REQUIRES(g_mutex) {
  for (auto& p : g_modules) {
    if (p.get() == m) return p.get();
  }
  return nullptr;
}

void read_texts(LoadedModule* m) {
  auto* table = static_cast<const kest_string*>(dlsym(m->handle, "kest_strings"));
  auto* count = static_cast<const unsigned*>(dlsym(m->handle, "kest_string_count"));
  if (table == nullptr || count == nullptr) return;  // a library without texts
  for (unsigned i = 0; i < *count; ++i)
    m->texts.emplace_back(table[i].id, std::string_view(table[i].text, table[i].length));
  // LoadStringA's binary search needs this order. The stable sort keeps equal numbers in table
  // order, so the first of them is the one found.
  std::stable_sort(m->texts.begin(), m->texts.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

}  // namespace
}  // namespace kest::win32

using namespace kest::win32;

HMODULE LoadLibraryA(LPCSTR file_name) {
  if (file_name == nullptr || *file_name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name = file_name;
  fs::path path = name.find('/') == std::string::npos ? home_folder() / name : fs::path(name);
  std::error_code ec;
  // Resolves links and dot segments, so that two spellings of one file share an entry; on an error
  // the path stays as built.
  fs::path canonical = fs::weakly_canonical(path, ec);
  if (!ec) path = canonical;

  MutexLock lock(g_mutex);
  for (auto& m : g_modules) {
    if (m->path == path.string()) {
      ++m->references;
      return m.get();
    }
  }
  // RTLD_NOW makes missing symbols fail here, not at a later call; RTLD_LOCAL keeps the equally
  // named tables of several libraries apart.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    print_error("cannot load library " + path.string() + ": " + (why ? why : "unknown reason"));
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto m = std::make_unique<LoadedModule>();
  m->path = path.string();
  m->handle = handle;
  m->references = 1;
  read_texts(m.get());
  g_modules.push_back(std::move(m));
  return g_modules.back().get();
}

BOOL FreeLibrary(HMODULE module) {
  MutexLock lock(g_mutex);
  if (module == &g_program) return TRUE;
  LoadedModule* m = find_loaded(module);
  if (m == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // After two loads the first call leaves a count of 1 and the texts usable; the second unloads.
  // The entry goes under the same lock as the library, since its views point into memory that
  // dlclose may unmap.
  if (--m->references == 0) {
    dlclose(m->handle);
    g_modules.erase(std::find_if(g_modules.begin(), g_modules.end(), [&](const auto& p) { return p.get() == m; }));
  }
  return TRUE;
}

HMODULE GetModuleHandleA(LPCSTR module_name) {
  if (module_name == nullptr) return &g_program;
  MutexLock lock(g_mutex);
  for (auto& m : g_modules) {
    // Matches the stored path or its last part, with regard to case; the earliest loaded match
    // wins.
    if (m->path == module_name || fs::path(m->path).filename() == module_name) return m.get();
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR file_name, DWORD size) {
  std::string path;
  {
    MutexLock lock(g_mutex);
    if (module == nullptr || module == &g_program) {
      path = executable_path().string();
    } else if (LoadedModule* m = find_loaded(module)) {
      path = m->path;
    } else {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
  }
  if (file_name == nullptr || size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A path of 10 characters needs a size of 11. With size 10, 9 characters and a zero are written
  // and 10 is answered.
  if (path.size() >= size) {
    std::memcpy(file_name, path.data(), size - 1);
    file_name[size - 1] = '\0';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::memcpy(file_name, path.c_str(), path.size() + 1);
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(path.size());
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int buffer_max) {
  if (buffer == nullptr || buffer_max <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  buffer[0] = '\0';
  MutexLock lock(g_mutex);
  LoadedModule* m = find_loaded(instance);
  if (m == nullptr) {
    // The program's handle is valid but has no texts, so it gets a different error from an unknown
    // handle.
    SetLastError(instance == &g_program ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_INVALID_HANDLE);
    return 0;
  }
  auto it = std::lower_bound(m->texts.begin(), m->texts.end(), id,
                             [](const auto& entry, UINT wanted) { return entry.first < wanted; });
  if (it == m->texts.end() || it->first != id) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return 0;
  }
  // With buffer_max 8, a text of 20 bytes is cut to 7 and 7 is answered; no error marks the cut.
  size_t n = std::min(it->second.size(), static_cast<size_t>(buffer_max - 1));
  std::memcpy(buffer, it->second.data(), n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}
