#include "kestserv/service.h"

#include <system_error>

#include "platform/win32/clock.h"
#include "platform/win32/handle.h"

namespace kest::serv {

namespace {

Service* g_service = nullptr;  // the one service of this process, for the dispatcher's plain callbacks

void service_main_entry(DWORD argc, LPSTR* argv) {
  g_service->service_main(argc, argv);
}
void service_ctrl_entry(DWORD control) {
  g_service->service_ctrl_handler(control);
}

// The monitor's way out of the process becomes the service's exit code; the service then reports its end.
MonitorOptions with_exit_hook(MonitorOptions options, std::atomic<int>& exit_code) {
  options.exit_process = [&exit_code, then = std::move(options.exit_process)](int code) {
    exit_code.store(code);
    if (then) then(code);
  };
  return options;
}

}  // namespace

Service::Service(MonitorOptions options)
    : layer_(std::make_unique<CommandLayer>(events_)),
      monitor_(std::make_unique<Monitor>(*layer_, events_, control_,
                                         with_exit_hook(std::move(options), monitor_exit_code_))) {
  status_.dwServiceType = SERVICE_WIN32;
  status_.dwCurrentState = SERVICE_START_PENDING;
  status_.dwControlsAccepted = kControlsAccepted;
}

Service::~Service() {
  if (monitor_thread_.joinable()) monitor_thread_.join();
}

SERVICE_STATUS Service::status() {
  kest::win32::MutexLock lock(status_mutex_);
  return status_;
}

int Service::exit_code() {
  kest::win32::MutexLock lock(status_mutex_);
  if (status_.dwWin32ExitCode == 0) return 0;
  const DWORD specific = status_.dwServiceSpecificExitCode;
  if (status_.dwWin32ExitCode == static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR) && specific > 0 && specific < 256)
    return static_cast<int>(specific);
  return 1;
}

void Service::report_stopped(DWORD win32_code, DWORD specific_code) {
  status_.dwCurrentState = SERVICE_STOPPED;
  status_.dwWin32ExitCode = win32_code;
  status_.dwServiceSpecificExitCode = specific_code;
  status_.dwCheckPoint = 0;
  status_.dwWaitHint = 0;
  report(" [KestServ] SetServiceStatus Err %ld\n");
}

void Service::end_without_monitor(DWORD win32_code, DWORD specific_code) {
  // No monitor will ever run: the state word says it has stopped, so that a later control reports this end instead
  // of waiting for a monitor (or turning the failure into a clean stop).
  kest::win32::MutexLock lock(status_mutex_);
  control_.set_state(MS_STOPPED);
  control_.set_finished();
  report_stopped(win32_code, specific_code);
}

bool Service::report(const char* failure_trace) {
  bool ok = reporter_ ? reporter_(status_) : SetServiceStatus(handle_, &status_) != FALSE;
  if (!ok && failure_trace) debug_print(failure_trace, static_cast<long>(GetLastError()));
  return ok;
}

void Service::service_main(DWORD /*argc*/, LPSTR* /*argv*/) {
  {
    kest::win32::MutexLock lock(status_mutex_);
    status_ = SERVICE_STATUS{SERVICE_WIN32, SERVICE_START_PENDING, kControlsAccepted, 0, 0, 0, 0};
  }
  control_.set_state(MS_STARTING);

  if (!reporter_) {
    // Controls waiting for the handler run as soon as it is registered: they find the handle set.
    kest::win32::MutexLock lock(status_mutex_);
    handle_ = RegisterServiceCtrlHandlerA(kServiceName, &service_ctrl_entry);
    if (handle_ == nullptr) {
      debug_print(" [KestServ] RegisterServiceCtrlHandler Err: %ld\n", static_cast<long>(GetLastError()));
      return;
    }
  }

  DWORD specific = 0;
  if (DWORD result = static_cast<DWORD>(events_.init_event_source(&specific)); result != 0) {
    end_without_monitor(result, specific);
    return;
  }

  auto body = [this] { monitor_->kest_main(); };
  bool started;
  if (starter_) {
    started = starter_(body);
  } else {
    try {
      monitor_thread_ = std::thread(body);
      started = true;
    } catch (const std::system_error&) {
      started = false;
    }
  }
  if (!started) {
    events_.log_event(MSG_THREAD_FAILED, "99", "Failed to Create Thread kestserv.exe");
    end_without_monitor(static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY), 0);
    return;
  }

  {
    kest::win32::MutexLock lock(status_mutex_);
    // A control that arrived while starting (pause, stop) keeps its effect.
    if (control_.change_state(MS_STARTING, MS_RUN)) {
      status_.dwCurrentState = SERVICE_RUNNING;
      status_.dwCheckPoint = 0;
      status_.dwWaitHint = 0;
      if (report(" [KestServ] SetServiceStatus Err %ld\n")) Sleep(20);
    }
  }

  control_.wait_finished();
  if (monitor_thread_.joinable()) monitor_thread_.join();

  // A stop has been reported by the handler that asked for it. A monitor that ended without being asked to (no
  // adapter, no memory) ends the service here, with its exit code, so that the status never outlives the process.
  kest::win32::MutexLock lock(status_mutex_);
  int code = monitor_exit_code_.load();
  if (code == 0 && control_.state() != MS_STOPPED) code = 1;
  if (code != 0) {
    control_.set_state(MS_STOPPED);
    report_stopped(static_cast<DWORD>(ERROR_SERVICE_SPECIFIC_ERROR), static_cast<DWORD>(code));
  }
}

void Service::move_to(DWORD service_state, int32_t word, bool stopped) {
  if (stopped) {
    status_.dwCurrentState = SERVICE_STOPPED;
    return;
  }
  status_.dwCurrentState = service_state;
  control_.set_state(word);
}

void Service::service_ctrl_handler(DWORD control) {
  kest::win32::MutexLock lock(status_mutex_);
  // After the monitor has stopped every control just reports the stop.
  const bool stopped = control_.state() == MS_STOPPED;
  switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      if (stopped) {
        status_.dwCurrentState = SERVICE_STOPPED;
        break;
      }
      // The stop is reported before the monitor is told, so that no one who sees the monitor act on it finds a
      // status that does not say so yet.
      status_.dwCurrentState = SERVICE_STOP_PENDING;
      status_.dwWin32ExitCode = 0;
      status_.dwServiceSpecificExitCode = 0;
      status_.dwWaitHint = 10000;
      report(" [KestServ] SetServiceStatus Error: %ld\n");
      control_.set_state(MS_STOP_REQUESTED);
      // The monitor aborts its checks and turns 5 into 3; a monitor that has already ended cannot, and the stop
      // ends here all the same.
      lock.unlock();
      control_.wait_while(MS_STOP_REQUESTED);
      lock.lock();
      control_.set_state(MS_STOPPED);
      // The end the service has reported meanwhile (a monitor that ended by itself, with its exit code) stands.
      if (status_.dwCurrentState != SERVICE_STOPPED)
        status_ = SERVICE_STATUS{SERVICE_WIN32, SERVICE_STOPPED, kControlsAccepted, 0, 0, 0, 0};
      break;
    case SERVICE_CONTROL_PAUSE:
      move_to(SERVICE_PAUSED, MS_PAUSED, stopped);
      break;
    case SERVICE_CONTROL_CONTINUE:
      move_to(SERVICE_RUNNING, MS_RUN, stopped);
      break;
    case SERVICE_CONTROL_ABORT_CHECKS:
      move_to(SERVICE_RUNNING, MS_ABORT_CHECKS, stopped);
      break;
    case SERVICE_CONTROL_INTERROGATE:
      break;
    default:
      debug_print(" [KestServ] Unrecognized Opcode: %ld\n", static_cast<long>(control));
  }
  report(" [KestServ] SetServiceStatus Error: %ld\n");
}

int service_entry(Service& service) {
  g_service = &service;
  const SERVICE_TABLE_ENTRYA table[] = {{kServiceName, &service_main_entry}, {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherA(table)) {
    debug_print(" [KestServ] StartServiceDispatcher err= %ld\n", static_cast<long>(GetLastError()));
    return 1;
  }
  return service.exit_code();
}

}  // namespace kest::serv
