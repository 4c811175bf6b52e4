// The service shell of kestserv: the process entry that hands the one service "KestServ" to the service control
// manager, service_main (status reports, event source, the monitor thread) and the control handler that turns
// control requests into MONITOR_STATE changes.
//
// On Linux the control manager is platform/win32's service host: SIGTERM/SIGINT/SIGHUP/SIGQUIT stop, SIGUSR1 pause,
// SIGUSR2 continue, SIGRTMIN+1 the user control 129 (abort the checks the service started); each reported status lands
// in KEST_ROOT/run/kestserv.status, and one kestserv runs per KEST_ROOT. service_main returns, and with it the
// process, only after the monitor has written its last event. A stop is never lost: a stop while paused, or after the
// monitor ended by itself, still ends in SERVICE_STOPPED.
//
// Every way out ends in a reported SERVICE_STOPPED: a stop, the monitor ending by itself (no adapter: exit code 1,
// reported as ERROR_SERVICE_SPECIFIC_ERROR with specific code 1), an event log that cannot be written or a monitor
// thread that cannot start (refused before the monitor runs); exit_code() is the process's exit code.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "kestserv/events.h"
#include "kestserv/monitor.h"
#include "kestserv/monitor_state.h"
#include "kestserv/ntrc.h"
#include "platform/win32/service_host.h"

namespace kest::serv {

inline constexpr DWORD SERVICE_CONTROL_ABORT_CHECKS = 129;  // user control: abort the checks the service started
inline constexpr DWORD kControlsAccepted = 7;               // stop, pause and continue, shutdown

class Service {
 public:
  // Where status reports go; SetServiceStatus with the registered handle unless a test gives another.
  using StatusReporter = std::function<bool(const SERVICE_STATUS&)>;
  // Starts the monitor thread; false when it cannot be started.
  using ThreadStarter = std::function<bool(std::function<void()>)>;

  // The monitor's exit_process is wrapped: the code becomes the service's exit code and the monitor ends instead of
  // the process, so that the final status is reported (options.exit_process, when given, is still called).
  explicit Service(MonitorOptions options = {});
  ~Service();

  void service_main(DWORD argc, LPSTR* argv);
  void service_ctrl_handler(DWORD control);

  // For tests: replace the status sink and the thread start before service_main runs.
  void set_status_reporter(StatusReporter r) { reporter_ = std::move(r); }
  void set_thread_starter(ThreadStarter s) { starter_ = std::move(s); }
  SERVICE_STATUS status();
  // 0 after a clean stop; the specific code, or 1, when the last status carries an error.
  int exit_code();
  MonitorControl& control() { return control_; }
  EventReporter& events() { return events_; }
  Monitor& monitor() { return *monitor_; }

 private:
  bool report(const char* failure_trace);
  // Called with status_mutex_ held: SERVICE_STOPPED with the given exit codes, reported.
  void report_stopped(DWORD win32_code, DWORD specific_code);

  EventReporter events_;
  MonitorControl control_;
  std::unique_ptr<CommandLayer> layer_;
  std::unique_ptr<Monitor> monitor_;
  std::mutex status_mutex_;
  SERVICE_STATUS status_{};
  SERVICE_STATUS_HANDLE handle_ = nullptr;
  StatusReporter reporter_;
  ThreadStarter starter_;
  std::thread monitor_thread_;
  std::atomic<int> monitor_exit_code_{0};  // set when the monitor ends the service by itself
};

// The process entry: dispatches the one service; the service's exit code when it ran, 1 when the dispatcher could
// not start (another kestserv on this KEST_ROOT, or no folder for its lock).
int service_entry(Service& service);

}  // namespace kest::serv
