// The completion functions that carry the console's adapter operations, and the helpers that start the long ones.
//
// fill_operation_callbacks puts the completion functions into the request layer's OPERATION_CALLBACKS table and the
// start helpers below into MAIN_WINDOW_SERVICES::operation_starts (the shell calls it once, after the main window
// exists). A long operation is started by one of the start helpers
// below (the main window's drive and logical-drive commands call them after their confirmations): the helper marks
// the drive or logical drive busy, makes the request context (a 4-byte progress buffer, none for a format or tape
// job) and queues the start kind; from then on the completion functions carry it: they open its progress window,
// queue the next poll in the next timer pass, turn an abort asked in the window (or through the LD_ICON) into the
// abort request, write RAID.LOG, post alerts (kit events 27501-27550 at the end of the queue) and free the context
// and its buffer exactly once, in the chain's last function.
//
// No function keeps a window, icon or tree across a request: each finds them again by the adapter the operation was
// started on and the drive's row (channel * 16 + target) or the logical drive's index, through the adapter model
// and the container registry, so a window closed or a model rebuilt meanwhile is never touched; an operation whose
// adapter is gone ends quietly (its window closed, its context freed). Node texts and pictures change through
// MAIN_WINDOW_PARTS's node-text hooks. GUI thread only.
#pragma once

#include <cstdint>
#include <span>

#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// Alerts (kit event types) the completion functions post. The raw code carries the drive's row or the logical
// drive's index; for 27503, 27504, 27510 and 27514-27516 the channel, with the target in the word after it.
inline constexpr EVENT_TYPE ALERT_REBUILD_PREPARE_FAILED = 27501, ALERT_REBUILD_FAILED = 27502,
                            ALERT_REBUILD_ABORT_FAILED = 27503, ALERT_REBUILD_ABORTED = 27504,
                            ALERT_INIT_FAILED = 27505, ALERT_CHECK_FAILED = 27506, ALERT_LOG_READ_FAILED = 27508,
                            ALERT_LOG_CLEAR_FAILED = 27509, ALERT_DIAG_ABORTED = 27510, ALERT_LOCAL_TEST_FAILED = 27511,
                            ALERT_INCONSISTENT = 27513, ALERT_TAPE_REWIND_FAILED = 27514,
                            ALERT_TAPE_ERASE_FAILED = 27515, ALERT_TAPE_LOAD_FAILED = 27516,
                            ALERT_RECONSTRUCTION_FAILED = 27517, ALERT_RECONSTRUCTION_ERROR = 27518,
                            ALERT_RESTRICTED_REBUILD = 27543, ALERT_RESTRICTED_INIT = 27544,
                            ALERT_RESTRICTED_CHECK = 27545, ALERT_RESTRICTED_LD = 27546,
                            ALERT_RESTRICTED_REBUILD_ABORT = 27547, ALERT_RESTRICTED_FORMAT = 27548;
// Failures that the console shows in a box of their own (raw code the drive's row): a failed format, a failed
// diagnostic, a failed fail-drive request that nobody waits for.
inline constexpr EVENT_TYPE ALERT_FORMAT_FAILED = 27519, ALERT_DIAG_FAILED = 27520, ALERT_FAIL_DRIVE_FAILED = 27521;
// The main window shows the log text the event's pointer carries (a heap std::string it deletes).
inline constexpr EVENT_TYPE EVENT_SHOW_LOG_TEXT = 15031;
inline constexpr EVENT_TYPE EVENT_REBUILD_WINDOW = 21014;

// A diagnostic whose polls fail this many times in a row has failed.
inline constexpr int DIAG_FAILED_POLLS = 5;
// The node picture of a drive under rebuild.
inline constexpr int REBUILD_BITMAP = 120;

void fill_operation_callbacks(MAIN_WINDOW_SERVICES& services);

// ---- Starting long operations (the dispatcher's drive and logical-drive cases, after their questions) ----
// Each answers 1 when the start kind was queued, 0 when nothing was started (no such drive or logical drive, the
// operation is running already, the queue refused; the marks and the drive's node are then left as they were).

// Rebuild: the wait window "START_WINDOW" is shown until the drive is prepared (kind 20), then kind 21.
int start_rebuild(MAIN_WINDOW_SERVICES& services, int channel, int target);
// A rebuild the console did not start: its progress window opens (unless one exists) and polling starts; the
// rebuild's end rescans the adapter fully.
int follow_rebuild(MAIN_WINDOW_SERVICES& services, int channel, int target);
// The user confirmed an abort of a rebuild: the window's abort flag (a rebuild still waiting for its window gets it
// first); without a window, on a restricted adapter, the abort is sent directly (kind 23).
int abort_rebuild(MAIN_WINDOW_SERVICES& services, int channel, int target);
int start_init(MAIN_WINDOW_SERVICES& services, int ld);
int start_check(MAIN_WINDOW_SERVICES& services, int ld);
// The abort of an initialisation or check: the LD_ICON's flag, which the next poll turns into the abort request.
int abort_ld_operation(MAIN_WINDOW_SERVICES& services, int ld);
// Reconstruction (kind 61): `bytes` the request's data (stripe index, drive count, drive rows), `form` and `value`
// its extra values; the drives added are entered in the reconstruction list.
int start_reconstruction(MAIN_WINDOW_SERVICES& services, int ld, std::span<const uint8_t> bytes, int form, int value);
int start_format(MAIN_WINDOW_SERVICES& services, int channel, int target);
// Category 2 is the local test (kind 6); 0 and 1 the adapter's diagnostic (kind 26) of `type`.
int start_diagnostic(MAIN_WINDOW_SERVICES& services, int channel, int target, int category, int type);
// kind: RQ_TAPE_REWIND, RQ_TAPE_ERASE or RQ_TAPE_LOAD.
int start_tape_job(MAIN_WINDOW_SERVICES& services, int channel, int target, int kind);

}  // namespace kest::console
