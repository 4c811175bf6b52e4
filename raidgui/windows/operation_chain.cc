// The helpers the operation chains share (operation_chain.h).
#include "raidgui/windows/operation_chain.h"

#include <utility>

#include "raidgui/shell/user_functions.h"

namespace kest::console::chain {

// With 16 targets to a channel, row 37 is channel 2, target 5; target_of gives the other half.
int channel_of(int row) {
  return row / TARGETS_PER_CHANNEL;
}
int target_of(int row) {
  return row % TARGETS_PER_CHANNEL;
}

// Null unless the loaded model belongs to the adapter the operation was started on. Helpers built
// on this thereby leave another adapter's icons alone when the user has switched.
ADAPTER_MODEL* model_of(S& s, int adapter) {
  ADAPTER_MODEL* m = s.adapter_model();
  return m && m->loaded && m->adapter_index == adapter ? m : nullptr;
}
// The model's index wins even while it is not loaded; the console state serves when there is no
// model.
int current_adapter(S& s) {
  ADAPTER_MODEL* m = s.adapter_model();
  return m ? m->adapter_index : s.console_state().current_adapter;
}
DRIVE_ICON* drive_icon(S& s, const OP& op) {
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  return m ? m->drive_icon(channel_of(op.row), target_of(op.row)) : nullptr;
}
// A rebuilt model can have fewer logical drives than when the operation began, hence the bound
// check.
LD_ICON* ld_icon(S& s, const OP& op) {
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  return m && op.row < m->ld_count() ? m->ld_icon(op.row) : nullptr;
}
bool restricted(S& s, int32_t status) {
  return status == RESTRICTED && s.restricted_mode() == 1;
}

// Queued at the end, so the alert is handled after events already waiting and not inside the
// completion.
void post(S& s, EVENT_TYPE code, int raw, int value) {
  UI_EVENT event(code, raw);
  event.value = value;
  s.event_queue().PutEvent(event, Q_END);
}
// Splits the row over the event: row 37 posts raw code 2 and value 5.
void post_drive(S& s, EVENT_TYPE code, int row) {
  post(s, code, channel_of(row), target_of(row));
}

void log(S& s, const std::string& line, uint32_t event) {
  s.helpers().raid_log(event, line);
}
void log_failure(S& s, const std::string& line) {
  log(s, line, LOG_EVENT_FAILURE);
}

MAIN_WINDOW_PARTS* parts(S& s) {
  return s.parts();
}
std::string drive_text(S& s, int row) {
  return parts(s) ? parts(s)->drive_node_text(s, channel_of(row), target_of(row)) : std::string();
}
void set_drive_text(S& s, int row, const std::string& text) {
  if (parts(s)) parts(s)->set_drive_node_text(s, channel_of(row), target_of(row), text);
}
void set_drive_picture(S& s, int row, int state) {
  if (parts(s)) parts(s)->set_drive_node_state(s, channel_of(row), target_of(row), state);
}
std::string ld_text(S& s, int ld) {
  return parts(s) ? parts(s)->ld_node_text(s, ld) : std::string();
}
void set_ld_text(S& s, int ld, const std::string& text) {
  if (parts(s)) parts(s)->set_ld_node_text(s, ld, text);
}

int progress_value(const REQUEST_CONTEXT* ctx) {
  return ctx ? ctx->word() : 0;
}
// The byte is read as signed, so 0xFF comes out as -1; a missing or empty buffer gives 0.
int8_t progress_byte(const REQUEST_CONTEXT* ctx) {
  return ctx && !ctx->data.empty() ? static_cast<int8_t>(ctx->data[0]) : 0;
}
// The window is looked up at each call, so progress for a closed window is simply dropped.
void set_progress(S& s, const OP& op, int value) {
  if (PROGRESS_WINDOW* w = find_progress_window(s, op.kind, op.row)) w->set_progress(value);
}
void close_window(S& s, const OP& op) {
  close_progress_window(s, op.kind, find_progress_window(s, op.kind, op.row));
}
// The window's abort flag, read and reset.
bool take_window_abort(S& s, const OP& op) {
  PROGRESS_WINDOW* w = find_progress_window(s, op.kind, op.row);
  if (!w || !w->abort_requested) return false;
  // Reset at once, so one request by the user yields one true answer and the next poll does not
  // send the abort again.
  w->abort_requested = 0;
  return true;
}
// The logical drive's node text: its own text cut at text 333, then a running suffix.
std::string ld_cut(S& s, int ld, UINT cut_text) {
  std::string text = ld_text(s, ld);
  const std::string cut = s.helpers().text(cut_text);
  // An empty cut text would be found at position 0 and wipe the whole name. When the cut is not
  // found, the text stays complete.
  if (!cut.empty()) {
    const size_t at = text.find(cut);
    if (at != std::string::npos) text.resize(at);
  }
  return text;
}
void set_ld_running(S& s, int ld, UINT format, int value) {
  // Cutting first keeps suffixes from piling up: the step from 40 to 41 replaces the old number
  // instead of adding a second one.
  set_ld_text(s, ld, fmt(s, format, ld_cut(s, ld).c_str(), value));
}
// A queue request of the chain: the context goes with the next callback; a refused request ends the chain here.
bool queue(S& s, int32_t kind, int32_t param, REQUEST_CALLBACK callback, REQUEST_CONTEXT* ctx, int32_t e1, int32_t e2) {
  // On false the context has not been freed, unlike in queue_start, so the caller still has to
  // dispose of it.
  return s.request_queue().queue_request(kind, param, std::move(callback), ctx, e1, e2) >= 0;
}
// False means the logical drive is gone, its window has been closed and ctx deleted; the caller
// must return without touching ctx.
bool show_ld_poll(S& s, const OP& op, int value, REQUEST_CONTEXT* ctx) {
  set_progress(s, op, value);
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  if (m && op.row < m->ld_count()) return true;
  close_window(s, op);
  delete ctx;
  return false;
}

// The drive's node text with its state part replaced by the name of `state`.
void show_drive_state(S& s, int row, int state) {
  set_drive_text(s, row, replace_state_text(drive_text(s, row), s.tables().device_state_name(state), s.tables()));
  set_drive_picture(s, row, state);
}

// Takes whatever model is current, without the adapter and loaded checks of drive_icon, so it
// suits a start and not a later completion.
DRIVE_ICON* icon_of(S& s, int channel, int target) {
  ADAPTER_MODEL* m = s.adapter_model();
  return m ? m->drive_icon(channel, target) : nullptr;
}
// The caller owns the result until it is queued; queue_start takes over that duty.
REQUEST_CONTEXT* progress_context(S& s) {
  auto* ctx = new_chain_context();
  ctx->own_bytes(PROGRESS_BYTES);
  ctx->third = &s.request_queue();
  ctx->owner = &s.window();
  return ctx;
}
int queue_start(S& s, int32_t kind, int32_t param, const REQUEST_CALLBACK& callback, REQUEST_CONTEXT* ctx, int32_t e1,
                int32_t e2) {
  // The callback is tested first because nothing would free the context of a request without one.
  // After 1 the context travels with the request, after 0 it is deleted, so the caller must not
  // use it in either case.
  if (callback && s.request_queue().queue_request(kind, param, callback, ctx, e1, e2) >= 0) return 1;
  delete ctx;
  return 0;
}

}  // namespace kest::console::chain
