/*
 * Wires the request layer together; members are built in the order the header declares them,
 * whatever the order here, so moving a declaration can hand out an unbuilt object.
 */
#include "raidgui/adapter/request_layer.h"

namespace kest::console {

REQUEST_LAYER::REQUEST_LAYER(DriverLayer& local, SERVER_ROADS& roads, ConsoleHelpers& helpers, CONSOLE_SHELL& shell)
    : router(state, local, roads, shell),
      monitors(state, router, helpers, queue),
      reads(state, router, monitors, helpers, shell, queue),
      sequences(state, router, monitors, shell, notify),
      bginit(state, router, helpers, queue, callbacks),
      processor(state, queue, router, monitors, reads, sequences, bginit, notify, helpers, shell) {}

}  // namespace kest::console
