// The rebuild's chain: the drive prepared behind a wait window, the rebuild started, its progress window polled until
// the end or an abort asked in the window, and the rescans after it; and the start helpers start_rebuild,
// follow_rebuild and abort_rebuild of operation_callbacks.h.
#include "platform/kit/mdi.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/windows/operation_chain.h"

namespace kest::console {
namespace chain {

namespace {

constexpr const char* START_WINDOW_SCREEN = "START_WINDOW";
constexpr int PROMPT_KIND_WAIT = 4;

// A rebuild the console took up ends with a full rescan. The rescan (CONSOLE_STATE::rescan_after_rebuild) and the
// drive commands (MAIN_WINDOW_SERVICES::rebuild_follow_up) each mark it; both are read and cleared here.
bool follow_up(S& s) {
  // Either mark alone is enough. rebuild_progress copies the answer into a local before
  // end_of_rebuild_chain clears both, so a mark serves one rebuild and does not leak into the
  // next.
  return s.rebuild_follow_up != 0 || s.console_state().rescan_after_rebuild != 0;
}
void clear_follow_up(S& s) {
  s.rebuild_follow_up = 0;
  s.console_state().rescan_after_rebuild = 0;
}

// Takes ownership of ctx, which may be null. Callers must not read ctx afterwards, and must have
// read the follow-up marks before this clears them.
void end_of_rebuild_chain(S& s, REQUEST_CONTEXT* ctx) {
  delete ctx;
  clear_follow_up(s);
}

// Cuts a node text before its second "-".
std::string cut_second_dash(const std::string& text) {
  // The text "A-45% -B" becomes "A-45% ", dropping the tail that rebuild_progress put after the
  // figure. "A-B", or a text with no dash at all, has no second dash and comes back unchanged.
  const size_t first = text.find('-');
  const size_t second = first == std::string::npos ? first : text.find('-', first + 1);
  return second == std::string::npos ? text : text.substr(0, second);
}

// An abort of a rebuild that the adapter took, whether the progress window or the drive's own command asked for it:
// logged, the window closed when it has one, the drive's text and the model brought up to date, and said.
void rebuild_abort_taken(S& s, const OP& op, bool close_progress, REQUEST_CONTEXT* ctx) {
  // Takes the row from op, and consumes ctx. The rescan runs only while the model of op's adapter
  // is still there, and the alert is posted last, after window, icon and text have been updated.
  const int row = op.row;
  log(s, fmt(s, T_REBUILD_ABORTED, channel_of(row) + 1, target_of(row)));
  if (close_progress) close_window(s, op);
  if (DRIVE_ICON* icon = drive_icon(s, op)) icon->rebuild_running = 0;
  set_drive_text(s, row, cut_second_dash(drive_text(s, row)));
  if (model_of(s, op.adapter)) s.rescan_adapter(RESCAN_KEEP_SIZES);
  end_of_rebuild_chain(s, ctx);
  post_drive(s, ALERT_REBUILD_ABORTED, row);
}

// An abort of a rebuild that the adapter refused: said, and logged unless restricted mode refused it.
void rebuild_abort_refused(S& s, int row, int32_t status) {
  if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_REBUILD_ABORT, row);
  } else {
    post_drive(s, ALERT_REBUILD_ABORT_FAILED, row);
    log_failure(s, fmt(s, T_REBUILD_ABORT_FAILED, channel_of(row) + 1, target_of(row)));
  }
}

// The answer to the abort that rebuild_progress queued in place of a poll. A taken abort ends the
// chain. A refused one means the rebuild still runs, so polling resumes with the same ctx and the
// progress window stays open.
void rebuild_aborted(OPS ops, OP op, int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int row = op.row;
  if (status == 0) {
    rebuild_abort_taken(s, op, true, ctx);
    return;
  }
  rebuild_abort_refused(s, row, status);
  // The marks go but the poll goes on, so the end of this rebuild does a full rescan only if
  // something marks it again in the meantime.
  clear_follow_up(s);
  // A queued request carries ctx to the next callback. When queue returns false there is no next
  // callback, so ctx is freed here.
  if (!queue(s, RQ_REBUILD_PROGRESS, row, then<rebuild_progress>(ops, op), ctx)) delete ctx;
}

void open_rebuild_window(S& s, const OP& op) {
  auto* w = new PROGRESS_WINDOW(PROGRESS_SCREEN, op.row, s, false, 0);
  open_progress_window(s, OPERATION_REBUILD, w);
}

// Runs when the adapter answers the start request. The drive is shown as rebuilding only after the
// first poll is queued, because without a poll nothing would ever move it out of that state again.
void rebuild_started(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  DRIVE_ICON* icon = drive_icon(s, op);
  if (status == 0) {
    log(s, fmt(s, T_REBUILD_STARTED, channel_of(row) + 1, target_of(row)));
    // A window already open for this row is reused, so one drive does not get two.
    if (!find_progress_window(s, OPERATION_REBUILD, row)) open_rebuild_window(s, op);
    if (!queue(s, RQ_REBUILD_PROGRESS, row, then<rebuild_progress>(ops, op), ctx)) {
      close_window(s, op);
      if (icon) icon->rebuild_running = 0;
      delete ctx;
      return;
    }
    if (icon && icon->entry) icon->entry->state = DEV_REBUILD;
    show_drive_state(s, row, DEV_REBUILD);
    return;
  }
  // A refused start puts back the state the drive's entry still holds, which was not changed yet.
  // Without an icon or entry the drive is shown as DEV_FAILED.
  const int state = icon && icon->entry ? icon->entry->state : DEV_FAILED;
  show_drive_state(s, row, state);
  tell_failure(s, status, row, ALERT_RESTRICTED_REBUILD, ALERT_REBUILD_FAILED,
               [&] { return fmt(s, T_REBUILD_FAILED, channel_of(row) + 1, target_of(row)); });
  if (icon) icon->rebuild_running = 0;
  delete ctx;
}

}  // namespace

// One turn of the poll: it shows the answer, then queues the next poll, queues an abort, or
// finishes the chain. One ctx travels through all turns and is freed at the end.
void rebuild_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (status != 0) {
    // The first non-zero status, FINISHED included, is treated as 0 and leads to another poll; the
    // next non-zero one is believed and resets the toggle. A good poll in between leaves the
    // toggle set. For example, the answers FINISHED, FINISHED end the rebuild on the second.
    if (ops->rebuild_toggle == 0) {
      ops->rebuild_toggle = 1;
      status = 0;
    } else {
      ops->rebuild_toggle = 0;
    }
  }
  if (ctx) ctx->status = status;
  const int value = progress_value(ctx);
  set_progress(s, op, value);
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  const int channel = channel_of(row), target = target_of(row);
  // Checked before the icon list and the arrays are used below. This exit does no rescan and posts
  // no alert.
  if (!m || !m->icon_lists[size_t(channel)]) {
    // The adapter changed under the rebuild: nothing of it is shown any more.
    close_window(s, op);
    end_of_rebuild_chain(s, ctx);
    return;
  }
  const int array = m->find_array_of_drive(channel, target);
  int position = 0;
  if (array >= 0) {
    const ARRAY_ENTRY& a = m->working_table.arrays[size_t(array)];
    // Bounded by MAX_DRIVES_PER_SPAN as well as by the member count, so a count larger than the
    // span's arrays is not followed past their end. A drive that is not found keeps position 0,
    // shown as 1.
    for (uint32_t i = 0; i < a.members && i < MAX_DRIVES_PER_SPAN; ++i)
      if (a.channel[i] == uint32_t(channel) && a.target[i] == uint32_t(target)) {
        position = static_cast<int>(i);
        break;
      }
  }
  const std::string head = fmt(s, T_REBUILD_HEAD, target, array + 1, position + 1);
  const std::string tail = s.helpers().text(T_REBUILD_TAIL);
  // A value above 100 is not a percentage, so the text then leaves the figure out, as it does for
  // a final status.
  set_drive_text(s, row,
                 status == 0 && value <= 100 ? own_fmt("%s-%d%% -%s", head.c_str(), value, tail.c_str())
                                             : own_fmt("%s-%s", head.c_str(), tail.c_str()));
  if (status == 0) {
    // The abort button only sets a flag in the window; it is picked up here, between two requests.
    // The abort then takes the place of the next poll, so the chain has one request under way at a
    // time.
    const bool abort = take_window_abort(s, op);
    REQUEST_CALLBACK next = abort ? then<rebuild_aborted>(ops, op) : then<rebuild_progress>(ops, op);
    if (!queue(s, abort ? RQ_ABORT_REBUILD : RQ_REBUILD_PROGRESS, row, std::move(next), ctx))
      end_of_rebuild_chain(s, ctx);
    return;
  }
  if (status == FINISHED) set_progress(s, op, 100);
  if (DRIVE_ICON* icon = drive_icon(s, op)) {
    icon->rebuild_running = 0;
    if (status == FINISHED) icon->saved_state = DEV_ONLINE;
  }
  close_window(s, op);
  // RESTRICTED ends the chain without a log line or alert, but the icon, the window and the rescan
  // are still dealt with.
  if (status == FINISHED) {
    log(s, fmt(s, T_REBUILD_DONE, channel + 1, target));
  } else if (status != RESTRICTED) {
    log_failure(s, fmt(s, T_REBUILD_FAILED, channel + 1, target));
    post(s, ALERT_REBUILD_FAILED, row);
  }
  // Must be read before end_of_rebuild_chain clears the marks. The rescan that keeps sizes is done
  // in either case, and the full one follows only when marked.
  const bool full = follow_up(s);
  s.rescan_adapter(RESCAN_KEEP_SIZES);
  if (full) s.rescan_adapter(RESCAN_FULL);
  end_of_rebuild_chain(s, ctx);
}

// The wait window goes first, whatever the status, so that it is not left on screen behind an
// alert. ctx->owner is then cleared because ctx lives on in the next request and would otherwise
// carry a dangling pointer.
void rebuild_prepared(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) {
    ctx->status = status;
    if (auto* wait = static_cast<UIW_WINDOW*>(ctx->owner)) {
      if (s.window_manager().holds_window(wait)) s.window_manager().RemoveWindow(wait);
      delete wait;
      ctx->owner = nullptr;
    }
  }
  if (status == 0 && queue(s, RQ_START_REBUILD, row, then<rebuild_started>(ops, op), ctx)) return;
  post(s, restricted(s, status) ? ALERT_RESTRICTED_REBUILD : ALERT_REBUILD_PREPARE_FAILED, row);
  if (DRIVE_ICON* icon = drive_icon(s, op)) icon->rebuild_running = 0;
  delete ctx;
}

// Ends an abort sent without a progress window. There is no poll to resume here, so a refusal
// finishes the chain too, unlike in rebuild_aborted.
void rebuild_abort_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (status == 0) {
    rebuild_abort_taken(s, op, false, ctx);
    return;
  }
  rebuild_abort_refused(s, row, status);
  end_of_rebuild_chain(s, ctx);
}

}  // namespace chain

using namespace chain;

// Returns 1 when the prepare request is queued, otherwise 0. rebuild_running is set before
// anything else is done, so a second call for the same drive returns at once.
int start_rebuild(S& s, int channel, int target) {
  DRIVE_ICON* icon = icon_of(s, channel, target);
  if (!icon || icon->rebuild_running) return 0;
  icon->rebuild_running = 1;
  icon->progress_pending = 0;
  auto* wait = new UIW_WINDOW(START_WINDOW_SCREEN, kitDefaultDataFile, nullptr);
  // The chain deletes this window itself, in rebuild_prepared or on the failure path below, so the
  // window manager must not destroy it as well.
  wait->advanced_flags = static_cast<WOAF_FLAGS>(wait->advanced_flags | WOAF_NO_DESTROY);
  if (auto* message = dynamic_cast<UIW_PROMPT*>(wait->Find("MESSAGE"))) {
    const std::string text = s.helpers().text(T_START_WAIT);
    if (!text.empty()) message->SetText(text.c_str());
    set_prompt_colour(message, PROMPT_KIND_WAIT);
  }
  s.window_manager().CenterWindow(wait);
  s.window_manager().AddWindow(wait);
  REQUEST_CONTEXT* ctx = progress_context(s);
  ctx->owner = wait;
  const int row = channel * TARGETS_PER_CHANNEL + target;
  if (queue_start(s, RQ_DRIVE_PREPARE, row, s.layer().callbacks.on_rebuild_prepared, ctx)) return 1;
  if (s.window_manager().holds_window(wait)) s.window_manager().RemoveWindow(wait);
  delete wait;
  // The icon is looked up again rather than reusing the earlier pointer, and may be gone by now.
  if ((icon = icon_of(s, channel, target))) icon->rebuild_running = 0;
  return 0;
}

// Takes up a rebuild that is already running. If its window exists, it is only brought forward and
// 0 is returned, because that window's poll is still going and a second one would double it.
int follow_rebuild(S& s, int channel, int target) {
  const int row = channel * TARGETS_PER_CHANNEL + target;
  if (PROGRESS_WINDOW* w = find_progress_window(s, OPERATION_REBUILD, row)) {
    s.window_manager().AddWindow(s.operation_containers[OPERATION_REBUILD]);
    kit_mdi::activate(w);
    return 0;
  }
  DRIVE_ICON* icon = icon_of(s, channel, target);
  if (!icon) return 0;
  icon->progress_pending = 0;
  icon->rebuild_running = 1;
  open_progress_window(s, OPERATION_REBUILD, new PROGRESS_WINDOW(PROGRESS_SCREEN, row, s, false, 0));
  show_drive_state(s, row, DEV_REBUILD);
  // A rebuild taken up this way ends with the full rescan in rebuild_progress.
  s.rebuild_follow_up = 1;
  return queue_start(s, RQ_REBUILD_PROGRESS, row, s.layer().callbacks.on_rebuild_progress, progress_context(s));
}

// With a progress window the abort is only flagged, and goes out when the current poll returns. A
// drive with progress_pending set has no window yet, so follow_rebuild opens one first and the
// flag then has a place to go.
int abort_rebuild(S& s, int channel, int target) {
  const int row = channel * TARGETS_PER_CHANNEL + target;
  if (DRIVE_ICON* icon = icon_of(s, channel, target); icon && icon->progress_pending)
    follow_rebuild(s, channel, target);
  if (PROGRESS_WINDOW* w = find_progress_window(s, OPERATION_REBUILD, row)) {
    w->abort_requested = 1;
    return 1;
  }
  if (s.restricted_mode() != 1) return 0;
  REQUEST_CONTEXT* ctx = progress_context(s);
  ctx->status = REQUEST_PENDING;
  return queue_start(s, RQ_ABORT_REBUILD, row, s.layer().callbacks.on_rebuild_abort_done, ctx);
}

}  // namespace kest::console
