// The main window's dispatcher: what MAIN_WINDOW::HandleEvent does with a console event (console_events.h) once the
// main window's frame has answered repaints (EV_NO_OPERATION) and raw messages (the trees, then its own):
//  1. the view-only guard: in view-only access a guarded code shows message 46 and ends there (its type answered);
//  2. the case modules, asked in their order: the first that answers ends the event with its answer (a handled code
//     answers its type, also when it did nothing);
//  3. nothing answered: std::nullopt, and the frame hands the event to the kit (UIW_WINDOW::HandleEvent).
//
// A case module is a function `std::optional<EVENT_TYPE> NAME_commands(MAIN_WINDOW_SERVICES&, const UI_EVENT&)` that
// answers nullopt for a code that is not its own. The list (case_modules()) lives in dispatcher.cc: the frame's own
// cases (frame_commands: the codes consumed without effect and the Window menu's front switch) come first, then the
// drive and logical-drive commands and the configuration, adapter and view commands as their modules arrive.
//
// The helpers every case shares are here too: the modal request wait and the front switch of a container. GUI thread
// only; a case may wait (nested kit loops), so any other event, another console event included, may be dispatched
// meanwhile.
#pragma once

#include <optional>
#include <span>

#include "platform/kit/event.h"
#include "platform/kit/window.h"
#include "raidgui/adapter/request_queue.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

using CASE_MODULE = std::optional<EVENT_TYPE> (*)(MAIN_WINDOW_SERVICES&, const UI_EVENT&);

// The case modules in the order the dispatcher asks them.
std::span<const CASE_MODULE> case_modules();

// Steps 1-3 above over the given modules (the console's list by default).
std::optional<EVENT_TYPE> dispatch_console_event(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event,
                                                 std::span<const CASE_MODULE> modules = case_modules());

// ---- The view-only guard ----
// Message 46: the command is refused in view-only access.
inline constexpr int MESSAGE_VIEW_ONLY = 46;
// Whether a code is refused in view-only access (the configuration-changing commands, and the defect-list reset).
bool is_guarded(EVENT_TYPE code);
// 1 when the code may run; 0 after message 46 (task-modal, exclamation, OK) when the access is view only and the code
// is guarded.
int view_only_guard(MAIN_WINDOW_SERVICES& services, EVENT_TYPE code);

// ---- The frame's own cases ----
// The codes the main window consumes without effect, and the Window menu's front switch (EV_FRONT_*).
std::optional<EVENT_TYPE> frame_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event);

// ---- The modal request wait ----
// What each turn of the wait does before it takes the next event: append EV_NO_OPERATION (the take never blocks),
// have the request pump poll at once (EV_PUMP_POLL to the devices of its kind), or both.
enum class WAIT_POKE { NO_OPERATION, PUMP, BOTH };
// Queues the request (the context's status preset to REQUEST_PENDING, so a request that did not run inside the push
// is waited for) and hands the kit's events to the window manager until the status leaves REQUEST_PENDING; the
// event taken when it has left is put back for the next reader. A request the queue refuses ends the wait at once with
// status 255; so does a close of the session that drops it. Answers the final status (also in context.status); the
// callback must store it (store_status, or a completion function that does).
int32_t modal_request_wait(MAIN_WINDOW_SERVICES& services, REQUEST_CONTEXT& context, int32_t kind, int32_t param,
                           REQUEST_CALLBACK callback, WAIT_POKE poke = WAIT_POKE::BOTH, int32_t extra1 = 0,
                           int32_t extra2 = 0);
// The status of a request the queue refused (full, or a kind without work).
inline constexpr int32_t STATUS_REFUSED = 255;

// ---- The front switch ----
// A container (an operation container or the performance window) to the front: minimised, it is restored (EV_RESTORE
// twice through its own handler); otherwise its native window takes the keyboard focus. A null container: nothing.
void bring_container_to_front(UIW_WINDOW* container);

}  // namespace kest::console
