// The console's request layer above the driver layer, as one object the shell owns: the console-wide state, the
// request queue, the command router, the event monitors, the direct reads, the request sequences, the background-
// initialisation monitor and the request processor, built in that order, each depending only on those before it.
// The shell supplies the driver layer (the local road), the connection's roads (SERVER_ROADS; LOCAL_ROADS before
// there is a server manager), the console helpers and its CONSOLE_SHELL, all of which outlive the layer, and fills
// `callbacks` with the windows' completion functions. The notification pump (notify_pump.h) is a kit device the main
// window makes on `queue`, `notify`, the shell and `callbacks`.
#pragma once

#include "raidgui/adapter/bginit_monitor.h"
#include "raidgui/adapter/command_router.h"
#include "raidgui/adapter/console_state.h"
#include "raidgui/adapter/direct_reads.h"
#include "raidgui/adapter/event_monitors.h"
#include "raidgui/adapter/notify_pump.h"
#include "raidgui/adapter/request_processor.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/adapter/request_sequences.h"
#include "raidgui/adapter/window_services.h"

namespace kest::console {

class DriverLayer;
class ConsoleHelpers;

class REQUEST_LAYER {
 public:
  REQUEST_LAYER(DriverLayer& local, SERVER_ROADS& roads, ConsoleHelpers& helpers, CONSOLE_SHELL& shell);
  REQUEST_LAYER(const REQUEST_LAYER&) = delete;
  REQUEST_LAYER& operator=(const REQUEST_LAYER&) = delete;

  CONSOLE_STATE state;
  OPERATION_CALLBACKS callbacks;
  REQUEST_QUEUE queue;
  NOTIFY_POST notify;
  CommandRouter router;
  EventMonitors monitors;
  DirectReads reads;
  RequestSequences sequences;
  BGINIT_MONITOR bginit;
  REQUEST_PROCESSOR processor;
};

}  // namespace kest::console
