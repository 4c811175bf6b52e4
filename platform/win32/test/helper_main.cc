// Helper processes for the win32 tests: each command does one thing another process must be seen doing, prints
// "ready ..." when it is in place and, where it holds something, keeps it until its stdin closes (or it is killed).
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/win32/event_log.h"
#include "platform/win32/named_objects.h"
#include "platform/win32/registry.h"
#include "platform/win32/service_host.h"

namespace {

void wait_for_stdin_eof() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

int hold_semaphore(const char* name) {
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, name);
  std::printf("ready %s %u\n", h ? "created" : "failed", static_cast<unsigned>(GetLastError()));
  std::fflush(stdout);
  wait_for_stdin_eof();
  return h ? 0 : 1;
}

int hold_mutex(const char* name) {
  HANDLE h = CreateMutexA(nullptr, FALSE, name);
  DWORD r = h ? WaitForSingleObject(h, INFINITE) : WAIT_FAILED;
  std::printf("ready %s\n", r == WAIT_OBJECT_0 ? "owner" : "failed");
  std::fflush(stdout);
  wait_for_stdin_eof();
  return r == WAIT_OBJECT_0 ? 0 : 1;
}

// Waits for its stdin to close (the "go"), then sets count values <prefix><i> = i under the key; prints the number of
// failures.
int write_registry(const char* key_path, const char* prefix, int count) {
  std::printf("ready\n");
  std::fflush(stdout);
  wait_for_stdin_eof();
  int failures = 0;
  for (int i = 0; i < count; ++i) {
    HKEY key;
    if (RegCreateKeyA(HKEY_LOCAL_MACHINE, key_path, &key) != ERROR_SUCCESS) {
      ++failures;
      continue;
    }
    std::string name = prefix + std::to_string(i);
    DWORD value = static_cast<DWORD>(i);
    if (RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4) != ERROR_SUCCESS) {
      ++failures;
    }
    RegCloseKey(key);
  }
  std::printf("done %d\n", failures);
  return 0;
}

// Waits for its stdin to close, then reports count events of source, each with its sequence number as second string
// and a long first string; prints the number of failures.
int write_events(const char* source, int count) {
  std::printf("ready\n");
  std::fflush(stdout);
  wait_for_stdin_eof();
  int failures = 0;
  std::string filler(300, static_cast<char>('a' + (source[0] % 26)));
  for (int i = 0; i < count; ++i) {
    HANDLE h = RegisterEventSourceA(nullptr, source);
    std::string seq = std::to_string(i);
    LPCSTR strings[] = {filler.c_str(), seq.c_str()};
    if (!h || !ReportEventA(h, EVENTLOG_INFORMATION_TYPE, 0, 0x40FF0064, nullptr, 2, 0, strings, nullptr)) ++failures;
    if (h) DeregisterEventSource(h);
  }
  std::printf("done %d\n", failures);
  return 0;
}

// A service that prints each control with the thread it arrived on, and ends after its second stop. With late set it
// registers its handler only when its stdin closes, so that controls can be sent before. With early set, the process
// blocks the control signals first thing and receives a hangup and a quit before its dispatcher starts.
struct TestService {
  std::mutex mutex;
  std::condition_variable stopped;
  int stops = 0;
  bool late = false;
} g_service;

void service_handler(DWORD control) {
  bool on_main = syscall(SYS_gettid) == getpid();
  std::printf("control %u %s\n", static_cast<unsigned>(control), on_main ? "main" : "other");
  std::fflush(stdout);
  if (control == SERVICE_CONTROL_STOP) {
    std::lock_guard<std::mutex> lock(g_service.mutex);
    ++g_service.stops;
    g_service.stopped.notify_all();
  }
}

void service_main(DWORD argc, LPSTR* argv) {
  std::printf("started %s %u\n", argv[0], static_cast<unsigned>(argc));
  std::fflush(stdout);
  if (g_service.late) wait_for_stdin_eof();
  SERVICE_STATUS_HANDLE status = RegisterServiceCtrlHandlerA("KestServ", service_handler);
  SERVICE_STATUS s{SERVICE_WIN32, SERVICE_RUNNING, 7, 0, 0, 0, 0};
  if (!status || !SetServiceStatus(status, &s)) std::printf("registration failed\n");
  if (!g_service.late) std::printf("running\n");
  std::fflush(stdout);
  std::unique_lock<std::mutex> lock(g_service.mutex);
  g_service.stopped.wait(lock, [] { return g_service.stops == 2; });
  s.dwCurrentState = SERVICE_STOPPED;
  SetServiceStatus(status, &s);
}

int run_service(const std::string& mode) {
  if (mode == "early") {
    kest::win32::block_service_signals();
    raise(SIGHUP);
    raise(SIGQUIT);
  }
  g_service.late = mode == "late";
  SERVICE_TABLE_ENTRYA table[] = {{"KestServ", service_main}, {nullptr, nullptr}};
  BOOL ok = StartServiceCtrlDispatcherA(table);
  std::printf("dispatcher %d\n", ok);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "hold-semaphore" && argc == 3) return hold_semaphore(argv[2]);
  if (cmd == "hold-mutex" && argc == 3) return hold_mutex(argv[2]);
  if (cmd == "service" && argc == 3) return run_service(argv[2]);
  if (cmd == "write-events" && argc == 4) return write_events(argv[2], std::atoi(argv[3]));
  if (cmd == "write-registry" && argc == 5) return write_registry(argv[2], argv[3], std::atoi(argv[4]));
  std::fprintf(stderr, "win32_test_helper: unknown command\n");
  return 2;
}
