// The service control manager's side of a service process. The process runs in the foreground (systemd
// Type=simple); StartServiceCtrlDispatcherA runs the service's main function on a new thread and turns signals into
// control requests for the handler the service registers:
//   SIGTERM, SIGINT, SIGHUP, SIGQUIT -> SERVICE_CONTROL_STOP     SIGUSR1 -> SERVICE_CONTROL_PAUSE
//   SIGUSR2 -> SERVICE_CONTROL_CONTINUE                          SIGRTMIN+1 -> user control 129
// The signals are blocked in every thread and read from a signalfd, so the handler runs on the dispatcher's thread
// (the caller's) as an ordinary function, one control at a time, never inside a signal handler; controls that
// arrive before the handler is registered wait for it. The dispatcher returns TRUE when the service's main function
// has returned; controls still pending then are dropped.
//
// One process per service and KEST_ROOT: the dispatcher holds KEST_ROOT/run/<service name in lower case>.lock (a
// flock lock, dropped when the process dies) while it runs; a second one fails with ERROR_SERVICE_ALREADY_RUNNING
// and says so on stderr, before it changes anything.
//
// A service process calls block_service_signals before anything else runs (kestserv: from its preinit array, before
// any library initialiser and main), so that a control signal sent while it starts waits for the dispatcher instead
// of ending the process; call the dispatcher from the main thread before any other thread starts (threads started
// earlier would not block the signals). SetServiceStatus writes each reported status to KEST_ROOT/run/<service name
// in lower case>.status (JSON, replaced atomically, kSharedFileMode less the umask) when it differs from the last one
// written; read_service_status reads it back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win32/types.h"

using LPSERVICE_MAIN_FUNCTIONA = void (*)(DWORD argc, LPSTR* argv);
using LPHANDLER_FUNCTION = void (*)(DWORD control);

struct SERVICE_TABLE_ENTRYA {
  LPCSTR lpServiceName;
  LPSERVICE_MAIN_FUNCTIONA lpServiceProc;
};

struct SERVICE_STATUS {
  DWORD dwServiceType;
  DWORD dwCurrentState;
  DWORD dwControlsAccepted;
  DWORD dwWin32ExitCode;
  DWORD dwServiceSpecificExitCode;
  DWORD dwCheckPoint;
  DWORD dwWaitHint;
};
using LPSERVICE_STATUS = SERVICE_STATUS*;

struct ServiceStatusTarget;
using SERVICE_STATUS_HANDLE = ServiceStatusTarget*;

inline constexpr DWORD SERVICE_WIN32_OWN_PROCESS = 0x10;
inline constexpr DWORD SERVICE_WIN32_SHARE_PROCESS = 0x20;
inline constexpr DWORD SERVICE_WIN32 = 0x30;

inline constexpr DWORD SERVICE_STOPPED = 1;
inline constexpr DWORD SERVICE_START_PENDING = 2;
inline constexpr DWORD SERVICE_STOP_PENDING = 3;
inline constexpr DWORD SERVICE_RUNNING = 4;
inline constexpr DWORD SERVICE_CONTINUE_PENDING = 5;
inline constexpr DWORD SERVICE_PAUSE_PENDING = 6;
inline constexpr DWORD SERVICE_PAUSED = 7;

inline constexpr DWORD SERVICE_ACCEPT_STOP = 0x1;
inline constexpr DWORD SERVICE_ACCEPT_PAUSE_CONTINUE = 0x2;
inline constexpr DWORD SERVICE_ACCEPT_SHUTDOWN = 0x4;

inline constexpr DWORD SERVICE_CONTROL_STOP = 1;
inline constexpr DWORD SERVICE_CONTROL_PAUSE = 2;
inline constexpr DWORD SERVICE_CONTROL_CONTINUE = 3;
inline constexpr DWORD SERVICE_CONTROL_INTERROGATE = 4;
inline constexpr DWORD SERVICE_CONTROL_SHUTDOWN = 5;

inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_SERVICE_SPECIFIC_ERROR = 1066;  // dwServiceSpecificExitCode holds the service's code

// table: one service entry, then an entry of nulls. FALSE (ERROR_INVALID_PARAMETER or ERROR_INVALID_NAME) for a
// table that is not that, ERROR_SERVICE_ALREADY_RUNNING while another dispatcher of the service runs (in this process,
// or in another on the same KEST_ROOT), ERROR_FAILED_SERVICE_CONTROLLER_CONNECT when the instance lock or the signal
// descriptors cannot be had.
BOOL StartServiceCtrlDispatcherA(const SERVICE_TABLE_ENTRYA* table);
// Null (ERROR_SERVICE_DOES_NOT_EXIST) unless called for the dispatched service while its dispatcher runs.
SERVICE_STATUS_HANDLE RegisterServiceCtrlHandlerA(LPCSTR service_name, LPHANDLER_FUNCTION handler);
BOOL SetServiceStatus(SERVICE_STATUS_HANDLE handle, LPSERVICE_STATUS status);

namespace kest::win32 {

// Blocks the control signals in the calling thread (and the threads it starts); they wait for the dispatcher.
void block_service_signals();

std::filesystem::path service_status_file(std::string_view service_name);
bool read_service_status(std::string_view service_name, SERVICE_STATUS* status, std::string* error);

}  // namespace kest::win32
