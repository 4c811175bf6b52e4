// The main window's drive and logical-drive commands, as one case module of its dispatcher: drive_commands answers
// the codes below (their type, also when a check refused the command) and nullopt for every other code.
//
// - Logical drives (p1 the logical drive): initialise, check, abort either, properties, policies (dialog or one code),
//   RAID-level change, adding the selected drives (reconstruction), deleting the last one, virtual size, array
//   properties, the right-click popup, and the commands on the logical tree's selection.
// - Drives (p1 channel, p2 target; the hot spare p1 row, p2 array or -1): rebuild, follow and abort a rebuild, format,
//   online, offline, hot spare, device commands A and B, tape jobs, diagnostic, properties, the right-click popup,
//   the drops, and the commands on the channel trees' selection.
//
// Each command checks its preconditions and asks where it must; a long operation is then started through the shell's
// OPERATION_STARTS (the operation windows mark the drive or logical drive and queue its start), a short one is sent
// here and waited for while the kit's events flow. Refusals leave the model unchanged. Boxes come from the console
// helpers ("message n" shows language text n + 1). GUI thread only; a command may wait, so other events (another
// command among them) may run meanwhile: the model is looked up again after every wait.
#pragma once

#include <optional>

#include "platform/kit/event.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

std::optional<EVENT_TYPE> drive_commands(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event);

// Screens the commands load.
inline constexpr char POLICY_SCREEN[] = "POLICY_SCREEN";
inline constexpr char ONLINE_CONFIRM_SCREEN[] = "ONLINE_CONFIRM_WINDOW";
inline constexpr char OFFLINE_CONFIRM_SCREEN[] = "OFFLINE_CONFIRM_WINDOW";
inline constexpr char LOGICAL_DELETE_SCREEN[] = "LOGICAL_DELETE_CONFIRM";

// The policy request's change mask (request kind 46's extra value).
inline constexpr int POLICY_CHANGED_WRITE = 1, POLICY_CHANGED_READ = 2, POLICY_CHANGED_CACHE = 4;

}  // namespace kest::console
