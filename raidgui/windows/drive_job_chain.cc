// The drive jobs' chains (format, the adapter's diagnostic and the local test, tape rewind, erase and load), which mark
// the drive while they run and restore it at the end, and the short completions of making a hot spare and failing a
// drive; with the start helpers start_format, start_diagnostic and start_tape_job of operation_callbacks.h.
#include "raidgui/shell/drive_icon.h"
#include "raidgui/windows/operation_chain.h"

namespace kest::console {
namespace chain {

namespace {

constexpr int DIAG_FAILED_VALUE = 255;

// The job's end: the flag cleared, the saved state back in the entry and the drive's caption (the node's text before
// the job) back in the tree. A diagnostic too: cutting its node text at the state's name would leave "(2)" for a ready
// disk, or the polls' per cent, where the caption stood. A drive that left while its job ran has an icon without
// the job's mark (the rescan carries marks only to the same drive): it keeps what the rescan showed. A job that ends
// during a rescan's own requests leaves no marks for the rescan to carry.
void restore_drive(S& s, const OP& op, int DRIVE_ICON::*flag) {
  if (ADAPTER_MODEL* m = model_of(s, op.adapter)) drop_drive_job_marks(*m, channel_of(op.row), target_of(op.row));
  DRIVE_ICON* icon = drive_icon(s, op);
  if (!icon || !(icon->*flag)) return;
  icon->*flag = 0;
  if (icon->entry) icon->entry->state = static_cast<uint8_t>(icon->saved_state);
  set_drive_text(s, op.row, icon->caption);
  set_drive_picture(s, op.row, icon->saved_state);
}

void diag_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);

void diag_failed(S& s, const OP& op, REQUEST_CONTEXT* ctx) {
  close_window(s, op);
  restore_drive(s, op, &DRIVE_ICON::diagnostic_running);
  delete ctx;
  log_failure(s, fmt(s, T_DIAG_FAILED, channel_of(op.row) + 1, target_of(op.row)));
  post(s, ALERT_DIAG_FAILED, op.row);
}

void diag_aborted(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (status == 0) {
    close_window(s, op);
    restore_drive(s, op, &DRIVE_ICON::diagnostic_running);
    delete ctx;
    post_drive(s, ALERT_DIAG_ABORTED, row);
    return;
  }
  if (!queue(s, RQ_DIAG_PROGRESS, row, then<diag_progress>(ops, op), ctx)) diag_failed(s, op, ctx);
}

void diag_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  const int value = progress_value(ctx);
  // A poll that fails keeps the last value; only a run of them, or the adapter's failure mark, ends the diagnostic.
  op.failed_polls = status != 0 ? op.failed_polls + 1 : 0;
  if ((status == 0 && value == DIAG_FAILED_VALUE) || op.failed_polls >= DIAG_FAILED_POLLS || !model_of(s, op.adapter))
    return diag_failed(s, op, ctx);
  set_progress(s, op, value);
  std::string text = drive_text(s, row);
  const size_t blank = text.find(' ');
  if (blank != std::string::npos) text.resize(blank);
  set_drive_text(s, row, own_fmt("%s %d%%", text.c_str(), value));
  DRIVE_ICON* icon = drive_icon(s, op);
  if (icon && !icon->diagnostic_running) icon->diagnostic_running = 1;
  if (value != 100) {
    const bool abort = take_window_abort(s, op);
    REQUEST_CALLBACK next = abort ? then<diag_aborted>(ops, op) : then<diag_progress>(ops, op);
    if (!queue(s, abort ? RQ_ABORT_DIAG : RQ_DIAG_PROGRESS, row, std::move(next), ctx)) diag_failed(s, op, ctx);
    return;
  }
  close_window(s, op);
  restore_drive(s, op, &DRIVE_ICON::diagnostic_running);
  delete ctx;
}

}  // namespace

void diag_started(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  op.kind = OPERATION_DIAGNOSTIC;
  if (ctx) ctx->status = status;
  if (status == 0) {
    if (!find_progress_window(s, OPERATION_DIAGNOSTIC, row))
      open_progress_window(s, OPERATION_DIAGNOSTIC, new PROGRESS_WINDOW(DIAG_PROGRESS_SCREEN, row, s, false, 0));
    if (!queue(s, RQ_DIAG_PROGRESS, row, then<diag_progress>(ops, op), ctx)) diag_failed(s, op, ctx);
    return;
  }
  diag_failed(s, op, ctx);
}

void local_test_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  restore_drive(s, op, &DRIVE_ICON::diagnostic_running);
  if (status != 0) {
    log_failure(s, fmt(s, T_DIAG_FAILED, channel_of(row) + 1, target_of(row)));
    post(s, ALERT_LOCAL_TEST_FAILED, row);
  }
  delete ctx;
}

void format_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  if (restricted(s, status)) post(s, ALERT_RESTRICTED_FORMAT, row);
  restore_drive(s, op, &DRIVE_ICON::format_running);
  if (status != 0 && !restricted(s, status)) {
    // A failed format is told as one: the drive holds no fresh format.
    log_failure(s, fmt(s, T_FORMAT_FAILED, channel_of(row) + 1, target_of(row)));
    post(s, ALERT_FORMAT_FAILED, row);
  }
  delete ctx;
}

void tape_done(OPS ops, OP op, EVENT_TYPE alert, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  restore_drive(s, op, &DRIVE_ICON::tape_running);
  if (status != 0) post_drive(s, alert, row);
  delete ctx;
}

// ---- Short completions ----

void hot_spare_made(OPS ops, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  OP op{current_adapter(s), row, OPERATION_REBUILD, 0};
  if (status == 0) {
    if (DRIVE_ICON* icon = drive_icon(s, op)) {
      if (icon->entry) icon->entry->state = DEV_HOT_SPARE;
      icon->set_icon_caption(s.tables().device_type_name(icon->device_type).c_str());
    }
    show_drive_state(s, row, DEV_HOT_SPARE);
    log(s, fmt(s, T_HOT_SPARE_MADE, channel_of(row) + 1, target_of(row)));
  } else if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_LD, row);
  }
  if (ctx && ctx->status == REQUEST_PENDING)
    ctx->status = status;  // a waiter frees it
  else
    delete ctx;
}

void fail_drive_done(OPS ops, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  const bool waited = ctx && ctx->status == REQUEST_PENDING;
  if (status == 0) {
    log(s, fmt(s, T_DRIVE_FAILED_SET, channel_of(row) + 1, target_of(row)));
  } else {
    log_failure(s, fmt(s, T_DRIVE_FAIL_REFUSED, channel_of(row) + 1, target_of(row)));
    if (!waited) post(s, ALERT_FAIL_DRIVE_FAILED, row);  // a waiter shows its own box
  }
  if (waited)
    ctx->status = status;  // the waiting command reads it and frees the context
  else
    delete ctx;
}

}  // namespace chain

using namespace chain;

namespace {

// Marks a drive job: the flag, the saved state, the job's state in the entry and on the node.
DRIVE_ICON* mark_job(S& s, int channel, int target, int DRIVE_ICON::*flag, int state) {
  DRIVE_ICON* icon = icon_of(s, channel, target);
  if (!icon || icon->*flag || !icon->entry) return nullptr;
  icon->*flag = 1;
  icon->save_drive_state(icon->entry->state);
  icon->entry->state = static_cast<uint8_t>(state);
  return icon;
}
// Undoes mark_job and the node's job text and picture when the queue refused the start (no job will restore them):
// `text` is the node's text from before the start.
void unmark_job(S& s, int channel, int target, int DRIVE_ICON::*flag, const std::string& text) {
  if (DRIVE_ICON* icon = icon_of(s, channel, target)) {
    icon->*flag = 0;
    if (icon->entry) icon->entry->state = static_cast<uint8_t>(icon->saved_state);
    const int row = channel * TARGETS_PER_CHANNEL + target;
    set_drive_text(s, row, text);
    set_drive_picture(s, row, icon->saved_state);
  }
}

}  // namespace

int start_format(S& s, int channel, int target) {
  if (!mark_job(s, channel, target, &DRIVE_ICON::format_running, DEV_FORMAT)) return 0;
  const int row = channel * TARGETS_PER_CHANNEL + target;
  const std::string shown = drive_text(s, row);
  set_drive_text(s, row, s.tables().device_state_name(DEV_FORMAT));
  set_drive_picture(s, row, DEV_FORMAT);
  auto* ctx = new_chain_context();
  ctx->third = &s.window();
  if (queue_start(s, RQ_FORMAT, row, s.layer().callbacks.on_format_done, ctx)) return 1;
  unmark_job(s, channel, target, &DRIVE_ICON::format_running, shown);
  return 0;
}

int start_diagnostic(S& s, int channel, int target, int category, int type) {
  if (!mark_job(s, channel, target, &DRIVE_ICON::diagnostic_running, DEV_DIAGNOSTIC)) return 0;
  const int row = channel * TARGETS_PER_CHANNEL + target;
  const std::string shown = drive_text(s, row);
  show_drive_state(s, row, DEV_DIAGNOSTIC);
  constexpr int LOCAL_TEST = 2;
  const bool local = category == LOCAL_TEST;
  if (queue_start(s, local ? RQ_SELF_TEST : RQ_START_DIAG, row,
                  local ? s.layer().callbacks.on_local_test_done : s.layer().callbacks.on_diag_started,
                  progress_context(s), local ? 0 : category, local ? 0 : type))
    return 1;
  unmark_job(s, channel, target, &DRIVE_ICON::diagnostic_running, shown);
  return 0;
}

int start_tape_job(S& s, int channel, int target, int kind) {
  const int state = kind == RQ_TAPE_REWIND ? DEV_REWIND : kind == RQ_TAPE_ERASE ? DEV_ERASE : DEV_LOAD;
  const REQUEST_CALLBACK& callback = kind == RQ_TAPE_REWIND  ? s.layer().callbacks.on_tape_rewind_done
                                     : kind == RQ_TAPE_ERASE ? s.layer().callbacks.on_tape_erase_done
                                                             : s.layer().callbacks.on_tape_load_done;
  if (kind != RQ_TAPE_REWIND && kind != RQ_TAPE_ERASE && kind != RQ_TAPE_LOAD) return 0;
  if (!mark_job(s, channel, target, &DRIVE_ICON::tape_running, state)) return 0;
  const int row = channel * TARGETS_PER_CHANNEL + target;
  const std::string shown = drive_text(s, row);
  show_drive_state(s, row, state);
  auto* ctx = new_chain_context();
  ctx->owner = &s.window();
  ctx->third = &s.request_queue();
  if (queue_start(s, kind, row, callback, ctx)) return 1;
  unmark_job(s, channel, target, &DRIVE_ICON::tape_running, shown);
  return 0;
}

}  // namespace kest::console
