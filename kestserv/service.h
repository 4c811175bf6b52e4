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
#include <thread>

#include "kestserv/events.h"
#include "kestserv/monitor.h"
#include "kestserv/monitor_state.h"
#include "kestserv/ntrc.h"
#include "platform/win32/service_host.h"
#include "platform/win32/thread_annotations.h"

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

  void service_main(DWORD argc, LPSTR* argv) EXCLUDES(status_mutex_);
  void service_ctrl_handler(DWORD control) EXCLUDES(status_mutex_);

  // For tests: replace the status sink and the thread start before service_main runs.
  void set_status_reporter(StatusReporter r) { reporter_ = std::move(r); }
  void set_thread_starter(ThreadStarter s) { starter_ = std::move(s); }
  SERVICE_STATUS status() EXCLUDES(status_mutex_);
  // 0 after a clean stop; the specific code, or 1, when the last status carries an error.
  int exit_code() EXCLUDES(status_mutex_);
  MonitorControl& control() { return control_; }
  EventReporter& events() { return events_; }
  Monitor& monitor() { return *monitor_; }

 private:
  // Reports the status; the trace (with the error number) when that fails.
  bool report(const char* failure_trace) REQUIRES(status_mutex_);
  // SERVICE_STOPPED with the given exit codes, reported.
  void report_stopped(DWORD win32_code, DWORD specific_code) REQUIRES(status_mutex_);
  // The end of a start that never ran the monitor: the state word stopped, the monitor finished, the stop reported.
  void end_without_monitor(DWORD win32_code, DWORD specific_code) EXCLUDES(status_mutex_);
  // A pause, continue or abort-checks control: the service state to report and the monitor's word set, or, when the
  // monitor had stopped as the control came, SERVICE_STOPPED again.
  void move_to(DWORD service_state, int32_t word, bool stopped) REQUIRES(status_mutex_);

  EventReporter events_;
  MonitorControl control_;
  std::unique_ptr<CommandLayer> layer_;
  std::unique_ptr<Monitor> monitor_;
  kest::win32::Mutex status_mutex_;
  SERVICE_STATUS status_ GUARDED_BY(status_mutex_){};
  SERVICE_STATUS_HANDLE handle_ GUARDED_BY(status_mutex_) = nullptr;
  StatusReporter reporter_;
  ThreadStarter starter_;
  std::thread monitor_thread_;
  std::atomic<int> monitor_exit_code_{0};  // set when the monitor ends the service by itself
};

// The process entry: dispatches the one service; the service's exit code when it ran, 1 when the dispatcher could
// not start (another kestserv on this KEST_ROOT, or no folder for its lock).
int service_entry(Service& service);

}  // namespace kest::serv
