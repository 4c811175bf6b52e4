#include "raidgui/shell/dispatcher.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/kit/native.h"
#include "raidgui/adapter/notify_pump.h"
#include "raidgui/shell/command_groups.h"
#include "raidgui/shell/console_events.h"

namespace kest::console {

namespace {

// The case modules, asked in this order; each code belongs to one module, so the order only decides speed. The
// drive and logical-drive commands and the configuration, adapter and view commands are added here as their modules
// arrive (each in files of its own).
constexpr CASE_MODULE kCaseModules[] = {
    frame_commands,
};

// Refused in view-only access: every command that changes the configuration, a drive or a channel; 15017 and 21049,
// which no case handles; and the defect-list reset and the read-modify-write setting, which write to the adapter like
// the others.
constexpr auto kGuarded =
    event_list(EV_LD_INITIALISE, EV_LD_CHECK, EV_LD_POLICIES, EV_LD_RAID_CHANGE, EV_LD_ADD_DRIVES, EV_LD_ABORT_INIT,
               EV_LD_ABORT_CHECK, EV_WIZARD_CUSTOM, EV_WIZARD_AFTER_RESCAN, EV_WIZARD_MODE1_MENU, EV_CLEAR_CONFIG,
               EV_GUARDED_15017, EV_LOAD_IMAGE, EV_DEFECT_RESET, MULTI_DRIVE_COMMANDS, EV_MULTI_INITIALISE,
               EV_MULTI_CHECK, LD_POLICY_COMMANDS, EV_MULTI_RAID_CHANGE, EV_MULTI_ADD_DRIVES, EV_VSIZE_ON, EV_VSIZE_OFF,
               EV_DRIVE_DROPPED_ON_LD, EV_CHANNEL_OFF, EV_CHANNEL_ON, EV_CHANNEL_MODE_2, EV_CHANNEL_MODE_3,
               EV_CHANNEL_MODE_0, EV_DRIVE_REBUILD, EV_DRIVE_ABORT_REBUILD, EV_DRIVE_FORMAT, EV_DRIVE_ONLINE,
               EV_DRIVE_HOT_SPARE, DRIVE_OFFLINE_AND_TAPE_COMMANDS, EV_GUARDED_21049, EV_DRIVE_DIAGNOSTIC,
               EV_ENCLOSURE_ON, EV_ENCLOSURE_OFF, EV_SPARE_DROP, EV_SPARE_DROP_CHANNEL, EV_RMW_ON, EV_RMW_OFF);

// Consumed by the main window without any effect (buttons and items whose codes mean something only elsewhere).
constexpr EVENT_TYPE kNoEffect[] = {
    EV_PREVIOUS,        EV_NEXT,
    EV_NO_EFFECT_15070, EV_ENCLOSURE_VIEW_CLOSED,
    EV_MULTI_NO_EFFECT, EV_ABOUT_NO_EFFECT,
    EV_DRIVE_NO_EFFECT, EV_NO_EFFECT_21082,
    EV_NO_EFFECT_21083, EV_ENCLOSURE_NO_EFFECT,
};

// The Window menu's items and the container each brings to the front (the performance window is the main window's).
constexpr std::pair<EVENT_TYPE, OPERATION_KIND> kFrontSwitch[] = {
    {EV_FRONT_REBUILD, OPERATION_REBUILD}, {EV_FRONT_INIT, OPERATION_INIT},
    {EV_FRONT_BGINIT, OPERATION_INIT},     {EV_FRONT_CHECK, OPERATION_CHECK},
    {EV_FRONT_DIAG, OPERATION_DIAGNOSTIC}, {EV_FRONT_RECONSTRUCT, OPERATION_RECONSTRUCTION},
};

template <class CODES>
bool listed(const CODES& codes, EVENT_TYPE code) {
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

}  // namespace

std::span<const CASE_MODULE> case_modules() {
  return kCaseModules;
}

bool is_guarded(EVENT_TYPE code) {
  return listed(kGuarded, code);
}

int view_only_guard(MAIN_WINDOW_SERVICES& services, EVENT_TYPE code) {
  if (services.console_state().access_mode != ACCESS_VIEW_ONLY || !is_guarded(code)) return 1;
  services.helpers().message_box_ids(nullptr, ICON_EXCLAMATION, 0, MESSAGE_VIEW_ONLY);
  return 0;
}

std::optional<EVENT_TYPE> dispatch_console_event(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event,
                                                 std::span<const CASE_MODULE> modules) {
  if (!view_only_guard(services, event.type)) return event.type;
  for (CASE_MODULE module : modules)
    if (std::optional<EVENT_TYPE> answer = module(services, event)) return answer;
  return std::nullopt;
}

std::optional<EVENT_TYPE> frame_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  if (listed(kNoEffect, event.type)) return event.type;
  if (event.type == EV_FRONT_PERFORMANCE) {
    bring_container_to_front(services.performance_container);
    return event.type;
  }
  for (const auto& [code, kind] : kFrontSwitch) {
    if (code != event.type) continue;
    bring_container_to_front(services.operation_containers[static_cast<size_t>(kind)]);
    return event.type;
  }
  return std::nullopt;
}

int32_t modal_request_wait(MAIN_WINDOW_SERVICES& services, REQUEST_CONTEXT& context, int32_t kind, int32_t param,
                           REQUEST_CALLBACK callback, WAIT_POKE poke, int32_t extra1, int32_t extra2) {
  context.status = REQUEST_PENDING;
  if (services.request_queue().queue_request(kind, param, std::move(callback), &context, extra1, extra2) < 0) {
    context.status = STATUS_REFUSED;
    return context.status;
  }
  UI_EVENT_QUEUE& queue = services.event_queue();
  while (context.status == REQUEST_PENDING) {
    if (poke != WAIT_POKE::PUMP) queue.PutEvent(UI_EVENT(EV_NO_OPERATION), Q_END);
    if (poke != WAIT_POKE::NO_OPERATION) queue.send_to_devices(UI_EVENT(EV_PUMP_POLL), REQUEST_PUMP_KIND);
    UI_EVENT event;
    queue.GetEvent(event, Q_NORMAL);
    if (context.status != REQUEST_PENDING) {
      // The request ended while the queue was polled: the event belongs to whoever reads next.
      if (event.type != EV_NO_OPERATION) queue.PutEvent(event, Q_BEGIN);
      break;
    }
    services.window_manager().HandleEvent(event);
  }
  return context.status;
}

void bring_container_to_front(UIW_WINDOW* container) {
  if (!container) return;
  // Only the minimised bit is looked at: the window's other status bits (its place, its focus) stay the kit's.
  if (container->status & WOS_MINIMIZED) {
    container->HandleEvent(UI_EVENT(EV_RESTORE));
    container->HandleEvent(UI_EVENT(EV_RESTORE));
  } else if (container->screen_id) {
    SetFocus(container->screen_id);
  }
}

}  // namespace kest::console
