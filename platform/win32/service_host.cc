/*
 * Runs one service inside this process, turning signals into calls of its handler and its status
 * reports into a file. StartServiceCtrlDispatcherA takes the instance lock, starts the service's
 * thread and stays in dispatch until that thread is done. Meanwhile RegisterServiceCtrlHandlerA
 * supplies the handler and wakes the loop, and SetServiceStatus writes the JSON that
 * read_service_status parses. They share g_dispatcher and g_target under one mutex, which the loop
 * releases before it calls the handler.
 */
#include "platform/win32/service_host.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/win32/files.h"
#include "platform/win32/handle.h"
#include "platform/win32/text.h"
#include "platform/win32/thread_annotations.h"

// The address of the single instance is the status handle. The name stays set after the dispatcher
// returns, so a late report is still accepted.
struct ServiceStatusTarget {
  std::string service_name;
};

namespace kest::win32 {
namespace {

namespace fs = std::filesystem;

// The dispatcher's shared state: handler is null until the service registers one, and wake_fd is a
// usable descriptor only while running is true.
struct Dispatcher {
  Mutex mutex;
  bool running GUARDED_BY(mutex) = false;
  LPHANDLER_FUNCTION handler GUARDED_BY(mutex) = nullptr;
  int wake_fd GUARDED_BY(mutex) = -1;
  // What the status file holds: a report that changes nothing is not written again (each write is synced to disk,
  // and a flood of controls would otherwise make one write each).
  std::optional<SERVICE_STATUS> written GUARDED_BY(mutex);
};

Dispatcher g_dispatcher;
ServiceStatusTarget g_target GUARDED_BY(g_dispatcher.mutex);

// Serves both the thread mask and the signalfd, which must agree: a signal left unblocked would
// take its default action instead of being read as a control.
sigset_t control_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGRTMIN + 1}) sigaddset(&set, sig);
  return set;
}

// A signal added to control_signals without a case here becomes a stop.
DWORD control_for(int sig) {
  if (sig == SIGUSR1) return SERVICE_CONTROL_PAUSE;
  if (sig == SIGUSR2) return SERVICE_CONTROL_CONTINUE;
  if (sig == SIGRTMIN + 1) return 129;
  return SERVICE_CONTROL_STOP;  // SIGTERM, SIGINT, SIGHUP, SIGQUIT
}

// Holds the service's instance lock, KEST_ROOT/run/<name>.lock, for as long as its dispatcher runs. false with
// GetLastError set, and the reason on stderr, when another process holds it or it cannot be taken.
bool lock_instance(const std::string& name, FileLock* lock) {
  std::string error;
  fs::path dir = ensure_folder(Folder::run, &error);
  bool busy = false;
  fs::path file = dir / (lower_case(name) + ".lock");
  // When the folder cannot be made, the lock is not tried and busy stays false, so the general
  // start error is reported.
  if (!dir.empty() && lock->try_lock(file, FileLock::Mode::exclusive, &busy, &error)) return true;
  if (busy) {
    print_error("service " + name + " is already running with KEST_ROOT=" + folder_path(Folder::root).string() +
                " (another process holds " + file.string() + "); a second instance does not start");
    SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
  } else {
    print_error("service " + name + " cannot start: " + error);
    SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
  }
  return false;
}

// Adds one to the eventfd's counter. The counter keeps its value until read, so a wake sent before
// the loop reaches poll is not lost.
void wake(int fd) {
  uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

const char* state_name(DWORD state) {
  static const char* const names[] = {"",        "STOPPED",          "START_PENDING", "STOP_PENDING",
                                      "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return state < 8 ? names[state] : "";
}

// Runs the dispatch loop until the service's main function has returned.
void dispatch(int signal_fd, int wake_fd, const std::atomic<bool>& service_done) {
  // Controls already read from signal_fd but not yet handed over; they stay here while there is no
  // handler.
  std::deque<DWORD> pending;
  for (;;) {
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // After EINTR both revents are still zero, so nothing is read and the loop goes round again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) {
      // Reading sets the counter back to zero; otherwise poll would return at once every time.
      uint64_t n;
      (void)!::read(wake_fd, &n, sizeof n);
    }
    if (fds[0].revents & POLLIN) {
      signalfd_siginfo info;
      // The descriptor does not block, so this takes every waiting signal and ends when none is
      // left.
      while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        pending.push_back(control_for(static_cast<int>(info.ssi_signo)));
      }
    }
    // Checked before the handover, so controls read in this round do not reach a service whose
    // main function has returned.
    if (service_done) return;
    LPHANDLER_FUNCTION handler;
    {
      // Only the pointer is copied under the lock. SetServiceStatus takes the same mutex, so a
      // handler that reports its status must run without it held.
      MutexLock lock(g_dispatcher.mutex);
      handler = g_dispatcher.handler;
    }
    while (handler && !pending.empty()) {
      DWORD control = pending.front();
      pending.pop_front();
      handler(control);
    }
  }
}

}  // namespace

void block_service_signals() {
  const sigset_t signals = control_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

fs::path service_status_file(std::string_view service_name) {
  return folder_path(Folder::run) / (lower_case(service_name) + ".status");
}

bool read_service_status(std::string_view service_name, SERVICE_STATUS* status, std::string* error) {
  fs::path file = service_status_file(service_name);
  std::string text;
  if (!read_file(file, &text, error)) return false;
  auto j = nlohmann::json::parse(text, nullptr, false);
  // All parse and field errors end in the one catch below. *status is assigned only after all
  // seven numbers have been read, so a failure leaves it unchanged.
  try {
    if (j.is_discarded()) throw std::runtime_error("not JSON");
    *status = SERVICE_STATUS{j.at("service_type").get<DWORD>(),
                             j.at("current_state").get<DWORD>(),
                             j.at("controls_accepted").get<DWORD>(),
                             j.at("win32_exit_code").get<DWORD>(),
                             j.at("service_specific_exit_code").get<DWORD>(),
                             j.at("check_point").get<DWORD>(),
                             j.at("wait_hint").get<DWORD>()};
  } catch (const std::exception& e) {
    *error = "status file " + file.string() + " is not a service status: " + e.what();
    return false;
  }
  return true;
}

}  // namespace kest::win32

BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table) {
  using namespace kest::win32;
  // The second entry is read only once the first is known to be filled, so a table that starts
  // with nulls needs no second entry.
  if (table == nullptr || table[0].lpServiceName == nullptr || table[0].lpServiceProc == nullptr ||
      table[1].lpServiceName != nullptr || table[1].lpServiceProc != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string name = table[0].lpServiceName;
  // The name becomes part of file names in the run folder, where a slash would lead to another
  // folder.
  if (name.empty() || name.find('/') != std::string::npos || name.size() > 200) {
    SetLastError(ERROR_INVALID_NAME);
    return FALSE;
  }
  const sigset_t signals = control_signals();
  sigset_t old_mask;
  int signal_fd = -1, wake_fd = -1;
  // Declared outside the block below so that the instance lock lasts through the service's run and
  // the clean-up.
  FileLock instance;
  {
    MutexLock lock(g_dispatcher.mutex);
    if (g_dispatcher.running) {
      SetLastError(ERROR_SERVICE_ALREADY_RUNNING);
      return FALSE;
    }
    // Taken before the signal mask changes, so a refusal has nothing to undo.
    if (!lock_instance(name, &instance)) return FALSE;
    // Must come before the service thread starts, which inherits this mask; the old one is kept
    // for the way out.
    pthread_sigmask(SIG_BLOCK, &signals, &old_mask);
    signal_fd = ::signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (signal_fd < 0 || wake_fd < 0) {
      if (signal_fd >= 0) ::close(signal_fd);
      if (wake_fd >= 0) ::close(wake_fd);
      pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
      SetLastError(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT);
      return FALSE;
    }
    g_dispatcher.running = true;
    // Clears what an earlier run left: its handler must not receive new controls, and the first
    // report must be written even if it equals the last one of that run.
    g_dispatcher.handler = nullptr;
    g_dispatcher.wake_fd = wake_fd;
    g_dispatcher.written.reset();
    g_target.service_name = name;
  }

  std::atomic<bool> service_done{false};
  LPSERVICE_MAIN_FUNCTIONA service_main = table[0].lpServiceProc;
  std::thread service([&] {  // inherits the blocked signals
    std::string arg0 = name;
    LPSTR argv[] = {arg0.data(), nullptr};
    service_main(1, argv);
    // The flag must be set before the wake. The other way round, dispatch could use up the wake,
    // still see false and sleep in poll for good.
    service_done = true;
    wake(wake_fd);
  });
  dispatch(signal_fd, wake_fd, service_done);
  // The thread may still be inside wake, so it must end before wake_fd is closed.
  service.join();

  {
    // Withdraws the descriptor before it is closed, so a late registration is refused instead of
    // writing to a closed or reused number.
    MutexLock lock(g_dispatcher.mutex);
    g_dispatcher.running = false;
    g_dispatcher.handler = nullptr;
    g_dispatcher.wake_fd = -1;
  }
  // Take the controls nobody will handle now, so that unblocking does not deliver them with their default action.
  signalfd_siginfo info;
  while (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
  }
  ::close(signal_fd);
  ::close(wake_fd);
  // If the caller had blocked these signals beforehand, the old mask keeps them blocked.
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  return TRUE;
}

SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR service_name, LPHANDLER_FUNCTION handler) {
  using namespace kest::win32;
  if (service_name == nullptr || handler == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  MutexLock lock(g_dispatcher.mutex);
  if (!g_dispatcher.running || !equal_ignoring_case(service_name, g_target.service_name)) {
    SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
    return nullptr;
  }
  // A later registration replaces the earlier handler.
  g_dispatcher.handler = handler;
  wake(g_dispatcher.wake_fd);  // controls that came early are handed over now
  return &g_target;
}

BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status) {
  using namespace kest::win32;
  MutexLock lock(g_dispatcher.mutex);  // also orders the writes of concurrent reports
  const std::string name = g_target.service_name;
  // An empty name means that no dispatcher has been set up in this process yet.
  if (handle != &g_target || name.empty()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Accepts 1 to 7, the states for which state_name has a name.
  if (status == nullptr || status->dwCurrentState < SERVICE_STOPPED || status->dwCurrentState > SERVICE_PAUSED) {
    SetLastError(ERROR_INVALID_DATA);
    return FALSE;
  }
  // Comparing bytes works because the structure is seven DWORDs without padding. A new check point
  // alone counts as a change.
  if (g_dispatcher.written && std::memcmp(&*g_dispatcher.written, status, sizeof *status) == 0) return TRUE;
  nlohmann::ordered_json j;
  j["service"] = name;
  j["pid"] = static_cast<long>(getpid());
  j["state"] = state_name(status->dwCurrentState);
  j["service_type"] = status->dwServiceType;
  j["current_state"] = status->dwCurrentState;
  j["controls_accepted"] = status->dwControlsAccepted;
  j["win32_exit_code"] = status->dwWin32ExitCode;
  j["service_specific_exit_code"] = status->dwServiceSpecificExitCode;
  j["check_point"] = status->dwCheckPoint;
  j["wait_hint"] = status->dwWaitHint;
  std::string error;
  if (ensure_folder(Folder::run, &error).empty() ||
      !replace_file(service_status_file(name), j.dump() + "\n", kSharedFileMode, &error)) {
    print_error("service status: " + error);
    // Forgets the last status, so that the next report is written even if it equals the one
    // remembered before the failure.
    g_dispatcher.written.reset();
    SetLastError(ERROR_WRITE_FAULT);
    return FALSE;
  }
  g_dispatcher.written = *status;
  return TRUE;
}
