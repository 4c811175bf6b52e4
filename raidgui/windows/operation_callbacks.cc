#include "raidgui/windows/operation_callbacks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/kit/mdi.h"
#include "protocol/opcodes.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/main_window_parts.h"
#include "raidgui/shell/user_functions.h"
#include "raidgui/windows/operation_windows.h"

namespace kest::console {

namespace {

// Language texts, each with the drive's channel + 1 and target or the logical drive's number unless noted.
enum : UINT {
  T_REBUILD_FAILED = 320,
  T_REBUILD_STARTED = 321,
  T_REBUILD_DONE = 322,
  T_REBUILD_ABORT_FAILED = 323,
  T_REBUILD_ABORTED = 324,
  T_INIT_START_FAILED = 325,
  T_INIT_STARTED = 326,
  T_LD_ENDED = 330,  // number, RAID level, size in MB
  T_INIT_DONE = 331,
  T_INIT_FAILED = 332,
  T_RUNNING_CUT = 333,   // where a running suffix starts
  T_INIT_RUNNING = 334,  // text, per cent
  T_INIT_ABORTED = 335,
  T_INIT_ABORT_REFUSED = 352,
  T_CHECK_START_FAILED = 353,
  T_CHECK_STARTED = 354,
  T_CHECK_DONE = 358,
  T_CHECK_INCONSISTENT = 359,
  T_CHECK_FAILED = 360,
  T_CHECK_RUNNING = 361,  // text, per cent
  T_CHECK_ABORTED = 362,
  T_CHECK_ABORT_FAILED = 363,
  T_CHECK_ABORT_CUT = 364,
  T_CHECK_ABORT_REFUSED_RUNNING = 365,  // text, per cent
  T_HOT_SPARE_MADE = 367,
  T_DRIVE_FAILED_SET = 368,
  T_DRIVE_FAIL_REFUSED = 369,
  T_RECON_STARTED = 370,
  T_RECON_LEVELS = 371,   // current, new level
  T_RECON_LEVEL = 372,    // current level
  T_RECON_ADD_ONE = 373,  // channel + 1, target
  T_RECON_ADD = 374,
  T_RECON_ADD_DRIVE = 375,  // channel + 1, target
  T_RECON_ENDED_NODE = 378,
  T_RECON_DONE = 379,
  T_RECON_FAILED = 380,
  T_RECON_RUNNING = 381,  // text, per cent
  T_REBUILD_HEAD = 383,   // target, array + 1, position + 1
  T_REBUILD_TAIL = 387,
  T_RECON_START_FAILED = 110,
  T_FORMAT_FAILED = 388,
  T_DIAG_FAILED = 398,
  T_BGI_ABORTED = 825,
  T_BGI_START_FAILED = 827,
  T_BGI_DONE = 828,
  T_BGI_FAILED = 829,
  T_BGI_ABORT_FAILED = 830,
  T_BGI_STARTED = 832,
  T_CONFIG_CLEARED = 127,
  T_START_WAIT = 660,
};

constexpr const char* BGI_RUNNING_FORMAT = "%s- %ld%% BK INIT";
constexpr const char* BGI_STARTED = "Background Initialization Started on Logical Drive %d";
constexpr const char* BGI_FINISHED = "Background Initialization Finished on Logical Drive %d";
constexpr const char* BGI_CURED = "Background inconsistencies cured on Logical Drive %d";
constexpr const char* BGI_FAILED = "Background Initialization Failed on Logical Drive %d";
constexpr const char* BGI_ABORTED = "Aborted Background Initialization successfully on Logical Drive %d";
constexpr const char* BGI_ABORT_FAILED = "Error on Abort Background Initialization on Logical Drive %d";

constexpr int32_t FINISHED = 3;    // the request layer's "100 % reached"
constexpr int32_t RESTRICTED = 5;  // the status a restricted adapter refuses with
constexpr int BIT_SET = 1, BIT_CLEAR = 2;
constexpr size_t PROGRESS_BYTES = 4;
constexpr int DIAG_FAILED_VALUE = 255;
constexpr const char* START_WINDOW_SCREEN = "START_WINDOW";
constexpr int PROMPT_KIND_WAIT = 4;

using S = MAIN_WINDOW_SERVICES;

// What a chain carries besides its context: the adapter it runs on and the row or logical drive.
struct OP {
  int adapter = 0;
  int row = 0;
  int kind = OPERATION_REBUILD;  // the container its window is in
  int failed_polls = 0;
};

// The console-wide state of the completion functions.
struct OPERATIONS {
  explicit OPERATIONS(S& s_in) : s(s_in) {}
  S& s;
  int rebuild_toggle = 0;  // one for all rebuilds: every other failing poll reply is taken for a running rebuild
};
using OPS = std::shared_ptr<OPERATIONS>;

int channel_of(int row) {
  return row / TARGETS_PER_CHANNEL;
}
int target_of(int row) {
  return row % TARGETS_PER_CHANNEL;
}

ADAPTER_MODEL* model_of(S& s, int adapter) {
  ADAPTER_MODEL* m = s.adapter_model();
  return m && m->loaded && m->adapter_index == adapter ? m : nullptr;
}
int current_adapter(S& s) {
  ADAPTER_MODEL* m = s.adapter_model();
  return m ? m->adapter_index : s.console_state().current_adapter;
}
DRIVE_ICON* drive_icon(S& s, const OP& op) {
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  return m ? m->drive_icon(channel_of(op.row), target_of(op.row)) : nullptr;
}
LD_ICON* ld_icon(S& s, const OP& op) {
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  return m && op.row < m->ld_count() ? m->ld_icon(op.row) : nullptr;
}
bool restricted(S& s, int32_t status) {
  return status == RESTRICTED && s.restricted_mode() == 1;
}

void post(S& s, EVENT_TYPE code, int raw, int value = 0) {
  UI_EVENT event(code, raw);
  event.value = value;
  s.event_queue().PutEvent(event, Q_END);
}
void post_drive(S& s, EVENT_TYPE code, int row) {
  post(s, code, channel_of(row), target_of(row));
}

template <class... A>
std::string fmt(S& s, UINT id, A... args) {
  return s.helpers().language().format(id, args...);
}
// The code's own formats.
template <class... A>
std::string own_fmt(const char* format, A... args) {
  char buffer[TEXT_MAX + 1];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}
void log(S& s, const std::string& line, uint32_t event = LOG_EVENT_MESSAGE) {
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
int8_t progress_byte(const REQUEST_CONTEXT* ctx) {
  return ctx && !ctx->data.empty() ? static_cast<int8_t>(ctx->data[0]) : 0;
}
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
  w->abort_requested = 0;
  return true;
}

// 1 when the background-initialisation bit of logical drive `ld` is set, 2 when clear, 0 when the read failed.
int ld_bit_status(S& s, int ld) {
  std::array<uint8_t, 8> bitmap{};
  constexpr uint32_t BITMAP_SIZE = 5;
  uint32_t length = 0;
  const uint32_t status =
      s.layer().router.route_call(KestRCall::make_code(OP_EXTENDED_INFO, s.console_state().adapter()), INFO_BGI_BITMAP,
                                  0, 0, BITMAP_SIZE, length, bitmap);
  if (status != 0) return 0;
  if (ld < 0 || ld >= static_cast<int>(MAX_LDS)) return BIT_CLEAR;
  return (bitmap[size_t(ld / 8)] >> (ld % 8)) & 1 ? BIT_SET : BIT_CLEAR;
}

// The logical drive's node text: its own text cut at text 333, then a running suffix.
std::string ld_cut(S& s, int ld, UINT cut_text = T_RUNNING_CUT) {
  std::string text = ld_text(s, ld);
  const std::string cut = s.helpers().text(cut_text);
  if (!cut.empty()) {
    const size_t at = text.find(cut);
    if (at != std::string::npos) text.resize(at);
  }
  return text;
}
void set_ld_running(S& s, int ld, UINT format, int value) {
  set_ld_text(s, ld, fmt(s, format, ld_cut(s, ld).c_str(), value));
}
void set_bgi_running(S& s, int ld, int value) {
  set_ld_text(s, ld, own_fmt(BGI_RUNNING_FORMAT, ld_cut(s, ld).c_str(), static_cast<long>(value)));
}
void set_ld_ended(S& s, const OP& op) {
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  if (!m || op.row >= static_cast<int>(MAX_LDS)) return;
  LD_SUMMARY summary;
  build_ld_summary(m->working, summary);
  const LD_SUMMARY_ENTRY& e = summary.lds[size_t(op.row)];
  set_ld_text(s, op.row,
              fmt(s, T_LD_ENDED, op.row + 1, static_cast<int>(m->working.lds[size_t(op.row)].raid_level),
                  static_cast<int>(round_to_geometry(e.capacity_mb))));
}

// A queue request of the chain: the context goes with the next callback; a refused request ends the chain here.
bool queue(S& s, int32_t kind, int32_t param, REQUEST_CALLBACK callback, REQUEST_CONTEXT* ctx, int32_t e1 = 0,
           int32_t e2 = 0) {
  return s.request_queue().queue_request(kind, param, std::move(callback), ctx, e1, e2) >= 0;
}

// ---- Drive jobs' restore ----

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

// The drive's node text with its state part replaced by the name of `state`.
void show_drive_state(S& s, int row, int state) {
  set_drive_text(s, row, replace_state_text(drive_text(s, row), s.tables().device_state_name(state), s.tables()));
  set_drive_picture(s, row, state);
}

// ---- Rebuild ----

void rebuild_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);

REQUEST_CALLBACK rebuild_poll(OPS ops, OP op) {
  return [ops, op](int32_t st, int32_t row, REQUEST_CONTEXT* c) { rebuild_progress(ops, op, st, row, c); };
}

// A rebuild the console took up ends with a full rescan. The rescan (CONSOLE_STATE::rescan_after_rebuild) and the
// drive commands (MAIN_WINDOW_SERVICES::rebuild_follow_up) each mark it; both are read and cleared here.
bool follow_up(S& s) {
  return s.rebuild_follow_up != 0 || s.console_state().rescan_after_rebuild != 0;
}
void clear_follow_up(S& s) {
  s.rebuild_follow_up = 0;
  s.console_state().rescan_after_rebuild = 0;
}

void end_of_rebuild_chain(S& s, REQUEST_CONTEXT* ctx) {
  delete ctx;
  clear_follow_up(s);
}

// Cuts a node text before its second "-".
std::string cut_second_dash(const std::string& text) {
  const size_t first = text.find('-');
  const size_t second = first == std::string::npos ? first : text.find('-', first + 1);
  return second == std::string::npos ? text : text.substr(0, second);
}

// An abort of a rebuild that the adapter took, whether the progress window or the drive's own command asked for it:
// logged, the window closed when it has one, the drive's text and the model brought up to date, and said.
void rebuild_abort_taken(S& s, const OP& op, bool close_progress, REQUEST_CONTEXT* ctx) {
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

void rebuild_aborted(OPS ops, OP op, int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int row = op.row;
  if (status == 0) {
    rebuild_abort_taken(s, op, true, ctx);
    return;
  }
  rebuild_abort_refused(s, row, status);
  clear_follow_up(s);
  if (!queue(s, RQ_REBUILD_PROGRESS, row, rebuild_poll(ops, op), ctx)) delete ctx;
}

void rebuild_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (status != 0) {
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
    for (uint32_t i = 0; i < a.members && i < MAX_DRIVES_PER_SPAN; ++i)
      if (a.channel[i] == uint32_t(channel) && a.target[i] == uint32_t(target)) {
        position = static_cast<int>(i);
        break;
      }
  }
  const std::string head = fmt(s, T_REBUILD_HEAD, target, array + 1, position + 1);
  const std::string tail = s.helpers().text(T_REBUILD_TAIL);
  set_drive_text(s, row,
                 status == 0 && value <= 100 ? own_fmt("%s-%d%% -%s", head.c_str(), value, tail.c_str())
                                             : own_fmt("%s-%s", head.c_str(), tail.c_str()));
  if (status == 0) {
    const bool abort = take_window_abort(s, op);
    REQUEST_CALLBACK next = abort ? REQUEST_CALLBACK([ops, op](int32_t st, int32_t r, REQUEST_CONTEXT* c) {
      rebuild_aborted(ops, op, st, r, c);
    })
                                  : rebuild_poll(ops, op);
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
  if (status == FINISHED) {
    log(s, fmt(s, T_REBUILD_DONE, channel + 1, target));
  } else if (status != RESTRICTED) {
    log_failure(s, fmt(s, T_REBUILD_FAILED, channel + 1, target));
    post(s, ALERT_REBUILD_FAILED, row);
  }
  const bool full = follow_up(s);
  s.rescan_adapter(RESCAN_KEEP_SIZES);
  if (full) s.rescan_adapter(RESCAN_FULL);
  end_of_rebuild_chain(s, ctx);
}

void open_rebuild_window(S& s, const OP& op) {
  auto* w = new PROGRESS_WINDOW(PROGRESS_SCREEN, op.row, s, false, 0);
  open_progress_window(s, OPERATION_REBUILD, w);
}

void rebuild_started(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  DRIVE_ICON* icon = drive_icon(s, op);
  if (status == 0) {
    log(s, fmt(s, T_REBUILD_STARTED, channel_of(row) + 1, target_of(row)));
    if (!find_progress_window(s, OPERATION_REBUILD, row)) open_rebuild_window(s, op);
    if (!queue(s, RQ_REBUILD_PROGRESS, row, rebuild_poll(ops, op), ctx)) {
      close_window(s, op);
      if (icon) icon->rebuild_running = 0;
      delete ctx;
      return;
    }
    if (icon && icon->entry) icon->entry->state = DEV_REBUILD;
    show_drive_state(s, row, DEV_REBUILD);
    return;
  }
  const int state = icon && icon->entry ? icon->entry->state : DEV_FAILED;
  show_drive_state(s, row, state);
  if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_REBUILD, row);
  } else {
    log_failure(s, fmt(s, T_REBUILD_FAILED, channel_of(row) + 1, target_of(row)));
    post(s, ALERT_REBUILD_FAILED, row);
  }
  if (icon) icon->rebuild_running = 0;
  delete ctx;
}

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
  if (status == 0 &&
      queue(
          s, RQ_START_REBUILD, row,
          [ops, op](int32_t st, int32_t r, REQUEST_CONTEXT* c) { rebuild_started(ops, op, st, r, c); }, ctx))
    return;
  post(s, restricted(s, status) ? ALERT_RESTRICTED_REBUILD : ALERT_REBUILD_PREPARE_FAILED, row);
  if (DRIVE_ICON* icon = drive_icon(s, op)) icon->rebuild_running = 0;
  delete ctx;
}

void rebuild_abort_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (status == 0) {
    rebuild_abort_taken(s, op, false, ctx);
    return;
  }
  rebuild_abort_refused(s, row, status);
  end_of_rebuild_chain(s, ctx);
}

// ---- The polls of an initialisation and of a check ----

bool ld_model_gone(S& s, const OP& op) {
  ADAPTER_MODEL* m = model_of(s, op.adapter);
  return !m || op.row >= m->ld_count();
}

// What an initialisation's or a check's polls differ in: the node's running text, the poll and abort kinds with their
// completion functions, and how a chain ends early (flag, node, window and context).
struct LD_POLLS {
  UINT running_text;
  int32_t poll_kind;
  REQUEST_CALLBACK on_poll;
  int32_t abort_kind;
  REQUEST_CALLBACK on_abort;
  void (*end)(S&, const OP&, REQUEST_CONTEXT*);
};

// One poll answer of an initialisation or a check, taken the same way for both: the bar follows the value; an answer
// for an adapter model that went ends the chain quietly; while the operation runs (status 0) the node shows the value
// and the next request is queued: the abort when the window or the LD_ICON asked for one, else the next poll (a
// refused request ends the chain). True when the answer was taken; false when the adapter reported the operation's
// end, which the caller tells.
bool take_ld_poll(S& s, const OP& op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx, int value, LD_POLLS polls) {
  set_progress(s, op, value);
  if (ld_model_gone(s, op)) {
    close_window(s, op);
    delete ctx;
    return true;
  }
  if (status != 0) return false;
  set_ld_running(s, ld, polls.running_text, value);
  LD_ICON* icon = ld_icon(s, op);
  const bool asked = icon && icon->abort_asked;
  const bool abort = take_window_abort(s, op) || asked;
  if (icon) icon->abort_asked = 0;
  if (!queue(s, abort ? polls.abort_kind : polls.poll_kind, ld,
             abort ? std::move(polls.on_abort) : std::move(polls.on_poll), ctx))
    polls.end(s, op, ctx);
  return true;
}

// ---- Initialisation ----

void init_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void init_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);

REQUEST_CALLBACK init_poll(OPS ops, OP op) {
  return [ops, op](int32_t st, int32_t ld, REQUEST_CONTEXT* c) { init_progress(ops, op, st, ld, c); };
}
REQUEST_CALLBACK init_abort(OPS ops, OP op) {
  return [ops, op](int32_t st, int32_t ld, REQUEST_CONTEXT* c) { init_aborted(ops, op, st, ld, c); };
}

void end_init(S& s, const OP& op, REQUEST_CONTEXT* ctx) {
  if (LD_ICON* icon = ld_icon(s, op)) icon->init_running = 0;
  set_ld_ended(s, op);
  delete ctx;
}

void init_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  LD_ICON* icon = ld_icon(s, op);
  if (status == 0) {
    log(s, fmt(s, T_INIT_STARTED, ld + 1));
    set_ld_running(s, ld, T_INIT_RUNNING, progress_value(ctx));
    if (icon && icon->abort_asked) {
      icon->abort_asked = 0;
      if (!queue(s, RQ_ABORT_INIT, ld, init_abort(ops, op), ctx)) end_init(s, op, ctx);
      return;
    }
    if (!find_progress_window(s, OPERATION_INIT, ld))
      open_progress_window(s, OPERATION_INIT, new PROGRESS_WINDOW(PROGRESS_SCREEN, ld, s, true, 0));
    if (!queue(s, RQ_INIT_PROGRESS, ld, init_poll(ops, op), ctx)) {
      close_window(s, op);
      end_init(s, op, ctx);
    }
    return;
  }
  if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_INIT, ld);
  } else {
    log_failure(s, fmt(s, T_INIT_START_FAILED, ld + 1));
    post(s, ALERT_INIT_FAILED, ld);
  }
  if (icon) icon->init_running = 0;
  delete ctx;
}

void init_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int value = progress_value(ctx);
  const auto end_early = [](S& s_in, const OP& op_in, REQUEST_CONTEXT* c) {
    close_window(s_in, op_in);
    end_init(s_in, op_in, c);
  };
  if (take_ld_poll(
          s, op, status, ld, ctx, value,
          {T_INIT_RUNNING, RQ_INIT_PROGRESS, init_poll(ops, op), RQ_ABORT_INIT, init_abort(ops, op), end_early}))
    return;
  end_init(s, op, ctx);
  if (status == FINISHED && value < 100) status = 1;
  if (status == FINISHED) {
    log(s, fmt(s, T_INIT_DONE, ld + 1));
  } else if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_INIT, ld);
  } else {
    log_failure(s, fmt(s, T_INIT_FAILED, ld + 1));
    post(s, ALERT_INIT_FAILED, ld);
  }
  close_window(s, op);
}

void init_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  set_progress(s, op, progress_value(ctx));
  if (status != 0) {
    log(s, fmt(s, T_INIT_ABORTED, ld + 1));
    end_init(s, op, ctx);
    close_window(s, op);
    return;
  }
  log_failure(s, fmt(s, T_INIT_ABORT_REFUSED, ld + 1));
  set_ld_running(s, ld, T_INIT_RUNNING, progress_value(ctx));
  if (!queue(s, RQ_INIT_PROGRESS, ld, init_poll(ops, op), ctx)) {
    close_window(s, op);
    end_init(s, op, ctx);
  }
}

// ---- Consistency check and background initialisation ----

void check_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void check_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void bgi_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void bgi_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);

REQUEST_CALLBACK check_poll(OPS ops, OP op) {
  return [ops, op](int32_t st, int32_t ld, REQUEST_CONTEXT* c) { check_progress(ops, op, st, ld, c); };
}
REQUEST_CALLBACK bgi_poll(OPS ops, OP op) {
  return [ops, op](int32_t st, int32_t ld, REQUEST_CONTEXT* c) { bgi_progress(ops, op, st, ld, c); };
}

// Text by the background-initialisation bit: `bgi` when it is set, else `chk`.
UINT by_bit(S& s, int ld, UINT chk, UINT bgi) {
  return ld_bit_status(s, ld) == BIT_SET ? bgi : chk;
}

void end_check(S& s, const OP& op, REQUEST_CONTEXT* ctx) {
  if (LD_ICON* icon = ld_icon(s, op)) icon->check_running = 0;
  set_ld_ended(s, op);
  delete ctx;
  close_window(s, op);
}

void check_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  op.kind = OPERATION_CHECK;
  LD_ICON* icon = ld_icon(s, op);
  if (status == 0) {
    log(s, fmt(s, by_bit(s, ld, T_CHECK_STARTED, T_BGI_STARTED), ld + 1));
    set_ld_running(s, ld, T_CHECK_RUNNING, progress_value(ctx));
    if (!find_progress_window(s, OPERATION_CHECK, ld))
      open_progress_window(s, OPERATION_CHECK, new PROGRESS_WINDOW(PROGRESS_SCREEN, ld, s, true, 0));
    if (!queue(s, RQ_CHECK_PROGRESS, ld, check_poll(ops, op), ctx)) end_check(s, op, ctx);
    return;
  }
  if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_CHECK, ld);
  } else {
    log_failure(s, fmt(s, by_bit(s, ld, T_CHECK_START_FAILED, T_BGI_START_FAILED), ld + 1));
    post(s, ALERT_CHECK_FAILED, ld);
  }
  if (icon) icon->check_running = 0;
  delete ctx;
}

void check_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int value = progress_value(ctx);
  const REQUEST_CALLBACK on_abort = [ops, op](int32_t st, int32_t l, REQUEST_CONTEXT* c) {
    check_aborted(ops, op, st, l, c);
  };
  if (take_ld_poll(s, op, status, ld, ctx, value,
                   {T_CHECK_RUNNING, RQ_CHECK_PROGRESS, check_poll(ops, op), RQ_ABORT_CHECK, on_abort, end_check}))
    return;
  // An adapter's own status 3 that ends a check short of 100 % is its failure, not the layer's "finished".
  if (status == FINISHED && value < 100) status = 1;
  if (status == FINISHED) {
    log(s, fmt(s, by_bit(s, ld, T_CHECK_DONE, T_BGI_DONE), ld + 1));
  } else if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_CHECK, ld);
  } else if (value == 100) {
    log_failure(s, fmt(s, T_CHECK_INCONSISTENT, ld + 1));
    post(s, ALERT_INCONSISTENT, ld);
  } else {
    log_failure(s, fmt(s, by_bit(s, ld, T_CHECK_FAILED, T_BGI_FAILED), ld + 1));
    post(s, ALERT_CHECK_FAILED, ld);
  }
  end_check(s, op, ctx);
}

void check_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  if (status == 0) {
    log(s, fmt(s, by_bit(s, ld, T_CHECK_ABORTED, T_BGI_ABORTED), ld + 1));
    end_check(s, op, ctx);
    return;
  }
  log_failure(s, fmt(s, by_bit(s, ld, T_CHECK_ABORT_FAILED, T_BGI_ABORT_FAILED), ld + 1));
  set_ld_text(s, ld,
              fmt(s, T_CHECK_ABORT_REFUSED_RUNNING, ld_cut(s, ld, T_CHECK_ABORT_CUT).c_str(), progress_value(ctx)));
  if (!queue(s, RQ_CHECK_PROGRESS, ld, check_poll(ops, op), ctx)) end_check(s, op, ctx);
}

void bgi_detected(OPS ops, int32_t, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  OP op{current_adapter(s), ld, OPERATION_CHECK, 0};
  if (!ctx) return;
  if (ctx->data.size() < PROGRESS_BYTES) ctx->own_bytes(PROGRESS_BYTES);
  const int bit = ld_bit_status(s, ld);
  log(s, bit == BIT_CLEAR ? fmt(s, T_CHECK_STARTED, ld + 1) : own_fmt(BGI_STARTED, ld + 1));
  set_bgi_running(s, ld, progress_value(ctx));
  // A background initialisation is shown among the initialisations while the adapter reports it as one (or cannot
  // tell), else among the checks.
  op.kind = bit == BIT_CLEAR ? OPERATION_CHECK : OPERATION_INIT;
  if (!find_progress_window(s, op.kind, ld)) {
    auto* w = new PROGRESS_WINDOW(PROGRESS_SCREEN, ld, s, true, 0);
    if (op.kind == OPERATION_INIT)
      open_progress_window(s, OPERATION_INIT, w, BGI_CONTAINER_TITLE, "BI_PROGRESS", true);
    else
      open_progress_window(s, OPERATION_CHECK, w);
  }
  if (!queue(s, RQ_CHECK_PROGRESS, ld, bgi_poll(ops, op), ctx)) end_check(s, op, ctx);
}

void bgi_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int value = progress_value(ctx);
  set_progress(s, op, value);
  if (ld_model_gone(s, op)) {
    close_window(s, op);
    delete ctx;
    return;
  }
  LD_ICON* icon = ld_icon(s, op);
  if (status == 0) {
    if (ld_bit_status(s, ld) == BIT_CLEAR)
      set_ld_running(s, ld, T_CHECK_RUNNING, value);
    else
      set_bgi_running(s, ld, value);
    const bool asked = icon && icon->abort_asked;
    const bool abort = take_window_abort(s, op) || asked;
    if (icon) icon->abort_asked = 0;
    REQUEST_CALLBACK next =
        abort
            ? REQUEST_CALLBACK([ops, op](int32_t st, int32_t l, REQUEST_CONTEXT* c) { bgi_aborted(ops, op, st, l, c); })
            : bgi_poll(ops, op);
    if (!queue(s, abort ? RQ_ABORT_CHECK : RQ_CHECK_PROGRESS, ld, std::move(next), ctx)) end_check(s, op, ctx);
    return;
  }
  if (status == FINISHED && value < 100) status = 1;
  if (status == FINISHED) {
    log(s, own_fmt(BGI_FINISHED, ld + 1));
  } else if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_CHECK, ld);
  } else if (value == 100) {
    log(s, own_fmt(BGI_CURED, ld + 1));
    post(s, ALERT_INCONSISTENT, ld);
  } else {
    log_failure(s, own_fmt(BGI_FAILED, ld + 1));
    post(s, ALERT_CHECK_FAILED, ld);
  }
  end_check(s, op, ctx);
}

void bgi_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  if (status == 0) {
    log(s, ld_bit_status(s, ld) == BIT_CLEAR ? fmt(s, T_CHECK_ABORTED, ld + 1) : own_fmt(BGI_ABORTED, ld + 1));
    end_check(s, op, ctx);
    return;
  }
  log_failure(s, own_fmt(BGI_ABORT_FAILED, ld + 1));
  set_bgi_running(s, ld, progress_value(ctx));
  if (!queue(s, RQ_CHECK_PROGRESS, ld, bgi_poll(ops, op), ctx)) end_check(s, op, ctx);
}

// ---- Reconstruction ----

void recon_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);

void recon_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  op.kind = OPERATION_RECONSTRUCTION;
  if (ctx) ctx->status = status;
  LD_ICON* icon = ld_icon(s, op);
  if (status != 0) {
    if (icon) icon->reconstruction_running = 0;
    delete ctx;
    if (restricted(s, status)) {
      post(s, ALERT_RESTRICTED_LD, ld);
    } else {
      if (status == RESTRICTED) post(s, ALERT_REBUILD_PREPARE_FAILED, ld);
      const std::string text = fmt(s, T_RECON_START_FAILED, ld + 1);
      s.helpers().message_box_text(nullptr, ICON_INFORMATION, 0, text.c_str());
      log_failure(s, text);
    }
    s.reconstruct_list().drop_reconstruct_entries(ld);
    return;
  }
  const auto& record = s.layer().sequences.recon_record();
  const int mode = record[0], added = std::min<int>(record[2], 32), level = record[36];
  const int current = icon && icon->record ? icon->record->raid_level : 0;
  log(s, fmt(s, T_RECON_STARTED, ld + 1));
  if (level == 255)
    s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, fmt(s, T_RECON_LEVEL, current), false);
  else
    s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, fmt(s, T_RECON_LEVELS, current, level), false);
  if (mode == 2 && added > 0) {
    s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, fmt(s, T_RECON_ADD_ONE, (record[3] >> 4) + 1, record[3] & 0x0F), false);
  } else if (mode == 1) {
    s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, s.helpers().text(T_RECON_ADD), false);
    for (int i = 0; i < added; ++i) {
      const uint8_t id = record[size_t(3 + i)];
      s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, fmt(s, T_RECON_ADD_DRIVE, (id >> 4) + 1, id & 0x0F), false);
    }
  }
  set_ld_running(s, ld, T_RECON_RUNNING, progress_byte(ctx));
  if (find_progress_window(s, OPERATION_RECONSTRUCTION, ld)) {
    delete ctx;  // that window's poll goes on
    return;
  }
  open_progress_window(s, OPERATION_RECONSTRUCTION, new PROGRESS_WINDOW(PROGRESS_SCREEN, ld, s, true, 1));
  if (!queue(
          s, RQ_RECONSTRUCT_PROGRESS, ld,
          [ops, op](int32_t st, int32_t l, REQUEST_CONTEXT* c) { recon_progress(ops, op, st, l, c); }, ctx)) {
    close_window(s, op);
    if (icon) icon->reconstruction_running = 0;
    delete ctx;
  }
}

void recon_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  const int value = progress_byte(ctx);
  set_progress(s, op, value);
  if (ld_model_gone(s, op)) {
    close_window(s, op);
    delete ctx;
    return;
  }
  if (status == 0 && value > 99) status = FINISHED;
  if (ctx) ctx->status = status;
  if (status == 0) {
    set_ld_running(s, ld, T_RECON_RUNNING, value);
    if (!queue(
            s, RQ_RECONSTRUCT_PROGRESS, ld,
            [ops, op](int32_t st, int32_t l, REQUEST_CONTEXT* c) { recon_progress(ops, op, st, l, c); }, ctx)) {
      close_window(s, op);
      delete ctx;
    }
    return;
  }
  if (LD_ICON* icon = ld_icon(s, op)) icon->reconstruction_running = 0;
  set_ld_text(s, ld, fmt(s, T_RECON_ENDED_NODE, ld + 1));
  delete ctx;
  if (status == FINISHED) {
    log(s, fmt(s, T_RECON_DONE, ld + 1));
  } else if (restricted(s, status)) {
    post(s, ALERT_RESTRICTED_LD, ld);
  } else {
    log_failure(s, fmt(s, T_RECON_FAILED, ld + 1));
    post(s, status == 1 ? ALERT_RECONSTRUCTION_FAILED : ALERT_RECONSTRUCTION_ERROR, ld);
  }
  close_window(s, op);
  s.rescan_adapter(RESCAN_FULL);
  s.reconstruct_list().drop_reconstruct_entries(ld);
}

void recon_status(OPS ops, int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (status != 0) {
    delete ctx;
    return;
  }
  const auto& record = s.layer().sequences.recon_record();
  const int ld = record[1];
  OP op{current_adapter(s), ld, OPERATION_RECONSTRUCTION, 0};
  if (LD_ICON* icon = ld_icon(s, op)) icon->reconstruction_running = 1;
  const int mode = record[0], added = std::min<int>(record[2], 32);
  if (mode == 1 || mode == 2)
    for (int i = 0; i < added; ++i) {
      const uint8_t id = record[size_t(3 + i)];
      s.reconstruct_list().add(ld, id >> 4, id & 0x0F);
    }
  if (!ctx) ctx = new_chain_context();
  ctx->own_bytes(2);
  recon_started(ops, op, 0, ld, ctx);
}

// ---- Drive jobs ----

void diag_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);

REQUEST_CALLBACK diag_poll(OPS ops, OP op) {
  return [ops, op](int32_t st, int32_t row, REQUEST_CONTEXT* c) { diag_progress(ops, op, st, row, c); };
}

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
  if (!queue(s, RQ_DIAG_PROGRESS, row, diag_poll(ops, op), ctx)) diag_failed(s, op, ctx);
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
    REQUEST_CALLBACK next = abort ? REQUEST_CALLBACK([ops, op](int32_t st, int32_t r, REQUEST_CONTEXT* c) {
      diag_aborted(ops, op, st, r, c);
    })
                                  : diag_poll(ops, op);
    if (!queue(s, abort ? RQ_ABORT_DIAG : RQ_DIAG_PROGRESS, row, std::move(next), ctx)) diag_failed(s, op, ctx);
    return;
  }
  close_window(s, op);
  restore_drive(s, op, &DRIVE_ICON::diagnostic_running);
  delete ctx;
}

void diag_started(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  op.kind = OPERATION_DIAGNOSTIC;
  if (ctx) ctx->status = status;
  if (status == 0) {
    if (!find_progress_window(s, OPERATION_DIAGNOSTIC, row))
      open_progress_window(s, OPERATION_DIAGNOSTIC, new PROGRESS_WINDOW(DIAG_PROGRESS_SCREEN, row, s, false, 0));
    if (!queue(s, RQ_DIAG_PROGRESS, row, diag_poll(ops, op), ctx)) diag_failed(s, op, ctx);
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

}  // namespace

void fill_operation_callbacks(MAIN_WINDOW_SERVICES& services) {
  auto ops = std::make_shared<OPERATIONS>(services);
  OPERATION_CALLBACKS& t = services.layer().callbacks;
  auto drive_op = [ops](int32_t row) { return OP{current_adapter(ops->s), row, OPERATION_REBUILD, 0}; };
  t.on_device_type = [](int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
    if (!ctx) return;
    ctx->status = status;
    auto* config = static_cast<ADAPTER_CONFIG*>(ctx->third);
    // The reply is the inquiry's peripheral type; the image holds the console's device type.
    if (status == 0 && config && row >= 0 && row < static_cast<int32_t>(DEVICE_ROWS) && ctx->has_word())
      config->devices[size_t(row)].type = device_type_of_peripheral(ctx->word());
  };
  t.on_device_size = [](int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
    if (!ctx) return;
    ctx->status = status;
    auto* config = static_cast<ADAPTER_CONFIG*>(ctx->third);
    if (status == 0 && config && row >= 0 && row < static_cast<int32_t>(DEVICE_ROWS) && ctx->has_word())
      config->devices[size_t(row)].capacity = static_cast<uint32_t>(ctx->word());
  };
  t.on_log_read = [ops](int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
    S& s = ops->s;
    if (status != 0) {
      post(s, ALERT_LOG_READ_FAILED, 0);
      s.pending_log_request = PENDING_NONE;
    } else if (ctx) {
      const auto* bytes = reinterpret_cast<const char*>(ctx->data.data());
      UI_EVENT event(EVENT_SHOW_LOG_TEXT);
      event.set_pointer(new std::string(bytes, strnlen(bytes, ctx->data.size())));
      s.event_queue().PutEvent(event, Q_END);
    }
    delete ctx;
  };
  t.on_log_cleared = [ops](int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
    S& s = ops->s;
    if (status != 0)
      post(s, ALERT_LOG_CLEAR_FAILED, 0);
    else
      s.helpers().clear_log();
    s.pending_log_request = PENDING_NONE;
    delete ctx;
  };
  t.on_hot_spare_made = [ops](int32_t st, int32_t row, REQUEST_CONTEXT* c) { hot_spare_made(ops, st, row, c); };
  t.on_fail_drive_done = [ops](int32_t st, int32_t row, REQUEST_CONTEXT* c) { fail_drive_done(ops, st, row, c); };
  t.on_statistics = [ops](int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
    if (!ctx) return;
    auto* container = dynamic_cast<MDI_CONTAINER*>(ops->s.performance_container);
    if (status == 0 && container && container == ctx->owner)
      if (const auto* stats = ctx->data_as<KestRAID_Statistics>())
        container->add_statistics_sample(*stats, static_cast<const uint8_t*>(ctx->word5));
    delete ctx;
  };
  t.on_config_cleared = [ops](int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
    if (ctx) ctx->status = status;
    if (status != 0) return;
    ops->s.status_set_text(ops->s.helpers().text(T_CONFIG_CLEARED).c_str(), STATUS_PANEL_1);
    ops->s.status_set_text(" ", STATUS_PANEL_2);
  };
  t.on_rebuild_prepared = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    rebuild_prepared(ops, drive_op(row), st, row, c);
  };
  t.on_rebuild_progress = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    rebuild_progress(ops, drive_op(row), st, row, c);
  };
  t.on_rebuild_abort_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    rebuild_abort_done(ops, drive_op(row), st, row, c);
  };
  t.on_init_started = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) {
    init_started(ops, OP{current_adapter(ops->s), ld, OPERATION_INIT, 0}, st, ld, c);
  };
  t.on_check_started = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) {
    check_started(ops, OP{current_adapter(ops->s), ld, OPERATION_CHECK, 0}, st, ld, c);
  };
  t.on_bgi_detected = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) { bgi_detected(ops, st, ld, c); };
  t.on_reconstruction_started = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) {
    recon_started(ops, OP{current_adapter(ops->s), ld, OPERATION_RECONSTRUCTION, 0}, st, ld, c);
  };
  t.on_reconstruction_status = [ops](int32_t st, int32_t p, REQUEST_CONTEXT* c) { recon_status(ops, st, p, c); };
  t.on_format_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    format_done(ops, drive_op(row), st, row, c);
  };
  t.on_diag_started = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    diag_started(ops, drive_op(row), st, row, c);
  };
  t.on_local_test_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    local_test_done(ops, drive_op(row), st, row, c);
  };
  t.on_tape_rewind_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    tape_done(ops, drive_op(row), ALERT_TAPE_REWIND_FAILED, st, row, c);
  };
  t.on_tape_erase_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    tape_done(ops, drive_op(row), ALERT_TAPE_ERASE_FAILED, st, row, c);
  };
  t.on_tape_load_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    tape_done(ops, drive_op(row), ALERT_TAPE_LOAD_FAILED, st, row, c);
  };
  OPERATION_STARTS& starts = services.operation_starts;
  starts.rebuild = start_rebuild;
  starts.follow_rebuild = follow_rebuild;
  starts.abort_rebuild = abort_rebuild;
  starts.format = start_format;
  starts.init = start_init;
  starts.check = start_check;
  starts.reconstruction = start_reconstruction;
  starts.diagnostic = start_diagnostic;
  starts.tape_job = start_tape_job;
}

// ---- Start helpers ----

namespace {

DRIVE_ICON* icon_of(S& s, int channel, int target) {
  ADAPTER_MODEL* m = s.adapter_model();
  return m ? m->drive_icon(channel, target) : nullptr;
}
REQUEST_CONTEXT* progress_context(S& s) {
  auto* ctx = new_chain_context();
  ctx->own_bytes(PROGRESS_BYTES);
  ctx->third = &s.request_queue();
  ctx->owner = &s.window();
  return ctx;
}
int queue_start(S& s, int32_t kind, int32_t param, const REQUEST_CALLBACK& callback, REQUEST_CONTEXT* ctx,
                int32_t e1 = 0, int32_t e2 = 0) {
  if (callback && s.request_queue().queue_request(kind, param, callback, ctx, e1, e2) >= 0) return 1;
  delete ctx;
  return 0;
}

}  // namespace

int start_rebuild(S& s, int channel, int target) {
  DRIVE_ICON* icon = icon_of(s, channel, target);
  if (!icon || icon->rebuild_running) return 0;
  icon->rebuild_running = 1;
  icon->progress_pending = 0;
  auto* wait = new UIW_WINDOW(START_WINDOW_SCREEN, kitDefaultDataFile, nullptr);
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
  if ((icon = icon_of(s, channel, target))) icon->rebuild_running = 0;
  return 0;
}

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
  s.rebuild_follow_up = 1;
  return queue_start(s, RQ_REBUILD_PROGRESS, row, s.layer().callbacks.on_rebuild_progress, progress_context(s));
}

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

namespace {

int start_ld(S& s, int ld, int LD_ICON::*flag, int32_t kind, const REQUEST_CALLBACK& callback) {
  ADAPTER_MODEL* m = s.adapter_model();
  LD_ICON* icon = m ? m->ld_icon(ld) : nullptr;
  if (!icon || icon->*flag == 1) return 0;
  icon->abort_asked = 0;
  icon->*flag = 1;
  if (queue_start(s, kind, ld, callback, progress_context(s))) return 1;
  if ((icon = s.adapter_model() ? s.adapter_model()->ld_icon(ld) : nullptr)) icon->*flag = 0;
  return 0;
}

}  // namespace

int start_init(S& s, int ld) {
  return start_ld(s, ld, &LD_ICON::init_running, RQ_START_INIT, s.layer().callbacks.on_init_started);
}
int start_check(S& s, int ld) {
  return start_ld(s, ld, &LD_ICON::check_running, RQ_START_CHECK, s.layer().callbacks.on_check_started);
}

int abort_ld_operation(S& s, int ld) {
  ADAPTER_MODEL* m = s.adapter_model();
  LD_ICON* icon = m ? m->ld_icon(ld) : nullptr;
  if (!icon) return 0;
  icon->abort_asked = 1;
  return 1;
}

int start_reconstruction(S& s, int ld, std::span<const uint8_t> bytes, int form, int value) {
  ADAPTER_MODEL* m = s.adapter_model();
  LD_ICON* icon = m ? m->ld_icon(ld) : nullptr;
  if (!icon || icon->reconstruction_running) return 0;
  icon->reconstruction_running = 1;
  const int added = bytes.size() > 1 ? bytes[1] : 0;
  for (int i = 0; i < added && size_t(2 + i) < bytes.size(); ++i)
    s.reconstruct_list().add(ld, bytes[size_t(2 + i)] / TARGETS_PER_CHANNEL,
                             bytes[size_t(2 + i)] % TARGETS_PER_CHANNEL);
  auto* ctx = new_chain_context();
  ctx->own.assign(bytes.begin(), bytes.end());
  ctx->own.resize(std::max<size_t>(ctx->own.size(), 2));
  ctx->data = ctx->own;
  ctx->third = &s.request_queue();
  ctx->owner = &s.window();
  if (queue_start(s, RQ_RECONSTRUCT, ld, s.layer().callbacks.on_reconstruction_started, ctx, form, value)) return 1;
  if ((icon = s.adapter_model() ? s.adapter_model()->ld_icon(ld) : nullptr)) icon->reconstruction_running = 0;
  s.reconstruct_list().drop_reconstruct_entries(ld);
  return 0;
}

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
