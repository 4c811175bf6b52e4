/*
 * Runs the open and save dialogs: run_file_dialog checks the request, runs a FILE_DIALOG and
 * copies the accepted path into the caller's buffers. Within the dialog, list fills the entries
 * from folder_ and the current filter, chosen reacts to a picked entry or type, and accept tests
 * the name in the field. on_disk_ ties each entry to its real name, and enter remembers the real
 * name behind the field's text, so that accept can recover bytes the code page cannot show.
 * g_error keeps the error for CommDlgExtendedError.
 */
#include "platform/kit/file_dialog.h"

#include <fnmatch.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/scroll_bar.h"
#include "platform/win32/code_page.h"

namespace {

constexpr EVENT_TYPE kPickFile = -30021;  // an entry of the list was chosen
constexpr EVENT_TYPE kPickType = -30022;  // another file type was chosen
constexpr int kWidth = 420;
constexpr int kHeight = 330;
constexpr int kFieldLeft = 100;

// Cleared at the start of each run, so a dialog that is cancelled leaves 0 and a failed request
// leaves a code.
DWORD g_error = 0;

namespace fs = std::filesystem;
using kest::win32::ansi_to_utf8;
using kest::win32::utf8_to_ansi;

// Strips blanks and tabs at both ends and keeps those inside: "  a b" gives "a b". A string of
// nothing else gives an empty one.
std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The pairs of a Win32 filter: description\0patterns\0...\0\0.
std::vector<std::pair<std::string, std::string>> filters_of(const char* filter) {
  std::vector<std::pair<std::string, std::string>> out;
  // p steps over each string and its terminator, so it lands on the next description, or on the
  // empty string that ends the list.
  for (const char* p = filter; p && *p;) {
    std::string description = p;
    p += description.size() + 1;
    std::string patterns = p;
    p += patterns.size() + 1;
    out.emplace_back(description, patterns);
    // Here the empty string just read was the list's end, and p is already past it; another round
    // would read beyond the filter.
    if (patterns.empty()) break;
  }
  // At least one pair is always returned; the clamp of filter_ and the indexing in matches depend
  // on that.
  if (out.empty()) out.emplace_back("All files", "*");
  return out;
}

// The list of types hands a choice to the dialog's loop.
class TYPE_COMBO : public UIW_COMBO_BOX {
 public:
  TYPE_COMBO() : UIW_COMBO_BOX(0, 0, 10, 4) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type == kPickType) {
      // The choice goes on as a fresh event at the end of the queue, behind whatever already
      // waits, and keeps the button it came from.
      UI_EVENT forward(kPickType);
      forward.windowObject = event.windowObject;
      if (kitEventQueue) kitEventQueue->PutEvent(forward, Q_END);
      return event.type;
    }
    return UIW_COMBO_BOX::HandleEvent(event);
  }
};

}  // namespace

FILE_DIALOG::FILE_DIALOG(OPENFILENAMEA& request, bool save)
    : KIT_DIALOG(request.lpstrTitle ? request.lpstrTitle : (save ? "Save As" : "Open"), kWidth, kHeight),
      request_(request),
      save_(save),
      filters_(filters_of(request.lpstrFilter)) {
  ObjectName("KIT_FILE_DIALOG");
  // nFilterIndex counts from 1 and filter_ from 0. With three filters, 2 gives 1, 0 gives 0 and 7
  // is held at 2.
  filter_ = std::clamp<int>(static_cast<int>(request.nFilterIndex) - 1, 0, static_cast<int>(filters_.size()) - 1);
  // The starting name may carry a folder; the initial folder, when given, wins over it.
  const std::string start = trimmed(request.lpstrFile ? request.lpstrFile : "");
  std::error_code error;
  folder_ = fs::current_path(error);
  std::string name = start;
  // "/tmp/a.txt" splits into the folder "/tmp/" and the name "a.txt"; without a slash the current
  // folder stays.
  if (const size_t slash = start.rfind('/'); slash != std::string::npos) {
    folder_ = fs::absolute(start.substr(0, slash + 1), error);
    name = start.substr(slash + 1);
  }
  if (request.lpstrInitialDir && *request.lpstrInitialDir) folder_ = fs::absolute(request.lpstrInitialDir, error);
  folder_ = folder_.lexically_normal();

  const int line = kit_font(FNT_DIALOG_FONT).height + 8;
  place(new UIW_PROMPT(0, 0, "Look in:"), 10, 10, 80, line);
  folder_prompt_ =
      place(new UIW_PROMPT(0, 0, "", WOF_BORDER, 1), kFieldLeft, 10, kWidth - kFieldLeft - 10, line, "FOLDER");
  files_ = place(new UIW_VT_LIST(0, 0, 10, 5), 10, 18 + line, kWidth - 20, 180, "FILE_LIST");
  files_->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION));
  const int name_top = 28 + line + 180;
  place(new UIW_PROMPT(0, 0, "File name:"), 10, name_top, 85, line);
  name_ = place(new UIW_STRING(0, 0, 10, "", 255), kFieldLeft, name_top, kWidth - kFieldLeft - 10, line, "FILE_NAME");
  enter(name);
  place(new UIW_PROMPT(0, 0, "Files of type:"), 10, name_top + line + 6, 85, line);
  types_ = place(new TYPE_COMBO, kFieldLeft, name_top + line + 6, kWidth - kFieldLeft - 10, line, "FILE_TYPE");
  for (const auto& [description, patterns] : filters_) {
    types_->AddChild(
        new UIW_BUTTON(0, 0, 10, description.c_str(), BTF_NO_3D | BTF_SEND_MESSAGE, WOF_NO_FLAGS, nullptr, kPickType));
  }
  types_->set_current(filter_);
  // Comes after the controls are placed, because list writes to folder_prompt_ and files_ and
  // reads folder_ and filter_.
  list();
  set_focus(name_);
}

// Tries the patterns between semicolons one by one: "*.txt; *.log" gives "*.txt" and "*.log", the
// blank being trimmed. Empty pieces, such as the one after a trailing semicolon, match nothing.
bool FILE_DIALOG::matches(const std::string& file_name) const {
  std::string patterns = filters_[static_cast<size_t>(filter_)].second;
  size_t start = 0;
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    std::string pattern = trimmed(patterns.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (pattern == "*.*") pattern = "*";  // every file, with or without an extension
    // Names compare without regard to case, as the filters were written for.
    if (!pattern.empty() && fnmatch(pattern.c_str(), file_name.c_str(), FNM_CASEFOLD) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

void FILE_DIALOG::list() {
  folder_prompt_->SetText(utf8_to_ansi(folder_.string()).c_str());
  files_->delete_items();
  // The keys are the addresses of the entries, so the map is emptied along with the list; an old
  // key could otherwise stand for a new button.
  on_disk_.clear();
  std::vector<std::string> folders, files;
  std::error_code error;
  // A folder that cannot be read sets error instead of throwing, and the loop ends with the
  // entries found so far.
  for (fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    // Kept apart from error, which would end the loop: an entry whose kind cannot be told is just
    // treated as a file.
    std::error_code kind_error;
    if (it->is_directory(kind_error)) {
      folders.push_back(name + "/");
    } else if (matches(name)) {
      files.push_back(name);
    }
  }
  // Sorting is by byte, so "Zoo" comes before "apple".
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  // Added after the sort, which could put names such as "#old/" ahead of it.
  if (folder_.has_parent_path() && folder_ != folder_.root_path()) folders.insert(folders.begin(), "../");
  for (const auto* names : {&folders, &files}) {
    for (const std::string& name : *names) {
      auto* entry = new UIW_BUTTON(0, 0, 10, utf8_to_ansi(name).c_str(), BTF_NO_3D | BTF_SEND_MESSAGE, WOF_NO_FLAGS,
                                   nullptr, kPickFile);
      // The label may have lost characters in the code page, so the bytes on disk are kept here
      // for chosen.
      on_disk_[entry] = name;
      files_->AddChild(entry);
    }
  }
}

void FILE_DIALOG::enter(const std::string& on_disk) {
  picked_on_disk_ = on_disk;
  picked_shown_ = utf8_to_ansi(on_disk);
  name_->SetText(picked_shown_.c_str());
}

void FILE_DIALOG::chosen(UI_WINDOW_OBJECT* button, EVENT_TYPE value) {
  if (value == kPickType) {
    // A negative index, meaning no current entry, falls back to the first filter.
    filter_ = std::max(0, types_->current_index());
    list();
    return;
  }
  if (value != kPickFile || !button) return;
  const auto entry = on_disk_.find(button);
  if (entry == on_disk_.end()) return;
  const std::string name = entry->second;
  // list marks folders with a trailing '/', which no file name can contain.
  if (!name.empty() && name.back() == '/') {
    folder_ = (name == "../" ? folder_.parent_path() : folder_ / name.substr(0, name.size() - 1)).lexically_normal();
    // This empties the list that button came from, so button must not be used afterwards.
    list();
    return;
  }
  enter(name);
}

bool FILE_DIALOG::accept() {
  // The name as the dialog put it in the field stands for the file it was given; anything else was typed in the
  // kit's code page and names its file in UTF-8, as the file system's names are.
  const std::string typed = name_->text_of();
  const std::string text =
      !picked_on_disk_.empty() && typed == picked_shown_ ? picked_on_disk_ : ansi_to_utf8(trimmed(typed));
  if (text.empty()) return false;
  // A relative name is taken from the folder on show: "../b.txt" in "/home/a" becomes
  // "/home/b.txt".
  fs::path path = text[0] == '/' ? fs::path(text) : folder_ / text;
  path = path.lexically_normal();
  std::error_code error;
  // Tested before the default extension is added, so that typing "data" opens a folder of that
  // name instead of trying "data.txt".
  if (fs::is_directory(path, error)) {
    folder_ = path;
    name_->SetText("");
    list();
    return false;
  }
  // With "txt" as the default, "report" becomes "report.txt" while "report.old" stays as it is.
  // The checks below see the completed name.
  if (!path.has_extension() && request_.lpstrDefExt && *request_.lpstrDefExt) {
    path += std::string(".") + request_.lpstrDefExt;
  }
  const char* caption = title();
  if (!fs::is_directory(path.parent_path(), error)) {
    MessageBoxA(screen_id, (utf8_to_ansi(path.parent_path().string()) + "\nThe folder does not exist.").c_str(),
                caption, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  const bool exists = fs::exists(path, error);
  // Comes before the create prompt, so with both flags set a missing file is refused without a
  // question.
  if (!exists && (request_.Flags & OFN_FILEMUSTEXIST)) {
    MessageBoxA(screen_id, (utf8_to_ansi(path.string()) + "\nThe file does not exist.").c_str(), caption,
                MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (exists && save_ && (request_.Flags & OFN_OVERWRITEPROMPT) &&
      MessageBoxA(screen_id, (utf8_to_ansi(path.string()) + " already exists.\nDo you want to replace it?").c_str(),
                  caption, MB_OKCANCEL | MB_ICONEXCLAMATION) != IDOK) {
    return false;
  }
  if (!exists && (request_.Flags & OFN_CREATEPROMPT) &&
      MessageBoxA(screen_id,
                  (utf8_to_ansi(path.string()) + "\nThe file does not exist. Do you want to create it?").c_str(),
                  caption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return false;
  }
  // Set only once every check has passed; a refusal leaves the earlier value.
  chosen_ = path;
  return true;
}

namespace {

BOOL run_file_dialog(OPENFILENAMEA* request, bool save) {
  g_error = 0;
  // All of these faults in the request give the same error code, and no dialog is shown.
  if (!request || request->lStructSize != sizeof(OPENFILENAMEA) || !request->lpstrFile || request->nMaxFile == 0) {
    g_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  // The dialog keeps a reference to the request, which must therefore outlive it.
  FILE_DIALOG dialog(*request, save);
  if (!dialog.run()) return FALSE;
  const std::string path = dialog.chosen_path().string();
  // The terminator counts: "/tmp/a.txt" has 10 bytes and needs a buffer of 11.
  if (path.size() + 1 > request->nMaxFile) {
    // As Win32 does, the size the path needs goes into the buffer's first two bytes.
    if (request->nMaxFile >= 2) {
      const WORD needed = static_cast<WORD>(std::min<size_t>(path.size() + 1, 0xFFFF));
      std::memcpy(request->lpstrFile, &needed, sizeof needed);
    }
    g_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(request->lpstrFile, path.c_str(), path.size() + 1);
  const std::string name = dialog.chosen_path().filename().string();
  // For "/tmp/a.txt" the name starts at 10 - 5 = 5 and the extension at 5 + 1 + 1 = 7. Without a
  // dot the extension offset points at the terminator.
  request->nFileOffset = static_cast<WORD>(path.size() - name.size());
  const size_t dot = name.rfind('.');
  request->nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : request->nFileOffset + dot + 1);
  if (request->lpstrFileTitle && request->nMaxFileTitle > 0) {
    // A title that does not fit is cut without an error: room for 4 bytes turns "a.txt" into "a.t"
    // and its terminator.
    const size_t n = std::min<size_t>(name.size(), request->nMaxFileTitle - 1);
    std::memcpy(request->lpstrFileTitle, name.data(), n);
    request->lpstrFileTitle[n] = 0;
  }
  request->nFilterIndex = static_cast<DWORD>(dialog.chosen_filter() + 1);
  return TRUE;
}

}  // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA* request) {
  return run_file_dialog(request, false);
}

BOOL GetSaveFileNameA(OPENFILENAMEA* request) {
  return run_file_dialog(request, true);
}

DWORD CommDlgExtendedError() {
  return g_error;
}

namespace kit_native {

bool answer_file_dialog(const std::string& name) {
  // The cast gives null both when no dialog is open and when the open one is of another kind.
  auto* dialog = dynamic_cast<FILE_DIALOG*>(open_dialog());
  if (!dialog) return false;
  dialog->enter(name);
  return dialog->answer(IDOK);
}

// The value lasts until the next file dialog request resets it.
void set_dialog_error(DWORD error) {
  g_error = error;
}

}  // namespace kit_native
