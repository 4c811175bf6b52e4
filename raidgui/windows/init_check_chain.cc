// The chains of a logical drive's initialisation, consistency check and background initialisation (which the
// adapter reports through the check's polls, told apart by its bit): started, polled in their progress windows, aborted
// from the window or the LD_ICON, logged and said at the end; and the start helpers start_init, start_check and
// abort_ld_operation of operation_callbacks.h.
#include <array>

#include "protocol/opcodes.h"
#include "raidgui/windows/operation_chain.h"

namespace kest::console {
namespace chain {

namespace {

constexpr const char* BGI_RUNNING_FORMAT = "%s- %ld%% BK INIT";
constexpr const char* BGI_STARTED = "Background Initialization Started on Logical Drive %d";
constexpr const char* BGI_FINISHED = "Background Initialization Finished on Logical Drive %d";
constexpr const char* BGI_CURED = "Background inconsistencies cured on Logical Drive %d";
constexpr const char* BGI_FAILED = "Background Initialization Failed on Logical Drive %d";
constexpr const char* BGI_ABORTED = "Aborted Background Initialization successfully on Logical Drive %d";
constexpr const char* BGI_ABORT_FAILED = "Error on Abort Background Initialization on Logical Drive %d";
constexpr int BIT_SET = 1, BIT_CLEAR = 2;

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
  if (!show_ld_poll(s, op, value, ctx)) return true;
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

void end_init(S& s, const OP& op, REQUEST_CONTEXT* ctx) {
  if (LD_ICON* icon = ld_icon(s, op)) icon->init_running = 0;
  set_ld_ended(s, op);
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
  if (take_ld_poll(s, op, status, ld, ctx, value,
                   {T_INIT_RUNNING, RQ_INIT_PROGRESS, then<init_progress>(ops, op), RQ_ABORT_INIT,
                    then<init_aborted>(ops, op), end_early}))
    return;
  end_init(s, op, ctx);
  if (status == FINISHED && value < 100) status = 1;
  if (status == FINISHED) {
    log(s, fmt(s, T_INIT_DONE, ld + 1));
  } else {
    tell_failure(s, status, ld, ALERT_RESTRICTED_INIT, ALERT_INIT_FAILED,
                 [&] { return fmt(s, T_INIT_FAILED, ld + 1); });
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
  if (!queue(s, RQ_INIT_PROGRESS, ld, then<init_progress>(ops, op), ctx)) {
    close_window(s, op);
    end_init(s, op, ctx);
  }
}

// ---- Consistency check and background initialisation ----

void check_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void check_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void bgi_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void bgi_aborted(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);

// Text by the background-initialisation bit: `bgi` when it is set, else `chk`.
UINT by_bit(S& s, int ld, UINT chk, UINT bgi) {
  return ld_bit_status(s, ld) == BIT_SET ? bgi : chk;
}

// The end of a check or of a background initialisation, told. An adapter's own status 3 that ends it short of 100 % is
// its failure, not the layer's "finished". Finished: `done`. Reaching 100 % without finishing found inconsistencies
// (and cured them): `inconsistent`, and alert 27513. Any other end: a failure (tell_failure with `failed`).
template <class DONE, class INCONSISTENT, class FAILED>
void tell_check_end(S& s, int32_t status, int ld, int value, DONE done, INCONSISTENT inconsistent, FAILED failed) {
  if (status == FINISHED && value < 100) status = 1;
  if (status == FINISHED) {
    done();
  } else if (value == 100 && !restricted(s, status)) {
    inconsistent();
    post(s, ALERT_INCONSISTENT, ld);
  } else {
    tell_failure(s, status, ld, ALERT_RESTRICTED_CHECK, ALERT_CHECK_FAILED, failed);
  }
}

void end_check(S& s, const OP& op, REQUEST_CONTEXT* ctx) {
  if (LD_ICON* icon = ld_icon(s, op)) icon->check_running = 0;
  set_ld_ended(s, op);
  delete ctx;
  close_window(s, op);
}

void check_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int value = progress_value(ctx);
  if (take_ld_poll(s, op, status, ld, ctx, value,
                   {T_CHECK_RUNNING, RQ_CHECK_PROGRESS, then<check_progress>(ops, op), RQ_ABORT_CHECK,
                    then<check_aborted>(ops, op), end_check}))
    return;
  tell_check_end(
      s, status, ld, value, [&] { log(s, fmt(s, by_bit(s, ld, T_CHECK_DONE, T_BGI_DONE), ld + 1)); },
      [&] { log_failure(s, fmt(s, T_CHECK_INCONSISTENT, ld + 1)); },
      [&] { return fmt(s, by_bit(s, ld, T_CHECK_FAILED, T_BGI_FAILED), ld + 1); });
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
  if (!queue(s, RQ_CHECK_PROGRESS, ld, then<check_progress>(ops, op), ctx)) end_check(s, op, ctx);
}

void bgi_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  const int value = progress_value(ctx);
  if (!show_ld_poll(s, op, value, ctx)) return;
  LD_ICON* icon = ld_icon(s, op);
  if (status == 0) {
    if (ld_bit_status(s, ld) == BIT_CLEAR)
      set_ld_running(s, ld, T_CHECK_RUNNING, value);
    else
      set_bgi_running(s, ld, value);
    const bool asked = icon && icon->abort_asked;
    const bool abort = take_window_abort(s, op) || asked;
    if (icon) icon->abort_asked = 0;
    REQUEST_CALLBACK next = abort ? then<bgi_aborted>(ops, op) : then<bgi_progress>(ops, op);
    if (!queue(s, abort ? RQ_ABORT_CHECK : RQ_CHECK_PROGRESS, ld, std::move(next), ctx)) end_check(s, op, ctx);
    return;
  }
  if (icon && icon->init_running == INIT_RUNNING) {
    // The initialisation started meanwhile took the background one's place on the adapter: no failure. The
    // initialisation's chain follows the drive on, in this window when it found it among the initialisations.
    log(s, own_fmt(BGI_ABORTED, ld + 1));
    icon->check_running = 0;
    if (op.kind != OPERATION_INIT) close_window(s, op);
    delete ctx;
    return;
  }
  tell_check_end(
      s, status, ld, value, [&] { log(s, own_fmt(BGI_FINISHED, ld + 1)); }, [&] { log(s, own_fmt(BGI_CURED, ld + 1)); },
      [&] { return own_fmt(BGI_FAILED, ld + 1); });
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
  if (!queue(s, RQ_CHECK_PROGRESS, ld, then<bgi_progress>(ops, op), ctx)) end_check(s, op, ctx);
}

}  // namespace

// ---- Entry points ----

void init_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  if (ctx) ctx->status = status;
  LD_ICON* icon = ld_icon(s, op);
  if (status == 0) {
    log(s, fmt(s, T_INIT_STARTED, ld + 1));
    set_ld_running(s, ld, T_INIT_RUNNING, progress_value(ctx));
    if (icon && icon->abort_asked) {
      icon->abort_asked = 0;
      if (!queue(s, RQ_ABORT_INIT, ld, then<init_aborted>(ops, op), ctx)) end_init(s, op, ctx);
      return;
    }
    if (!find_progress_window(s, OPERATION_INIT, ld))
      open_progress_window(s, OPERATION_INIT, new PROGRESS_WINDOW(PROGRESS_SCREEN, ld, s, true, 0));
    if (!queue(s, RQ_INIT_PROGRESS, ld, then<init_progress>(ops, op), ctx)) {
      close_window(s, op);
      end_init(s, op, ctx);
    }
    return;
  }
  tell_failure(s, status, ld, ALERT_RESTRICTED_INIT, ALERT_INIT_FAILED,
               [&] { return fmt(s, T_INIT_START_FAILED, ld + 1); });
  if (icon) icon->init_running = 0;
  delete ctx;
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
    if (!queue(s, RQ_CHECK_PROGRESS, ld, then<check_progress>(ops, op), ctx)) end_check(s, op, ctx);
    return;
  }
  tell_failure(s, status, ld, ALERT_RESTRICTED_CHECK, ALERT_CHECK_FAILED,
               [&] { return fmt(s, by_bit(s, ld, T_CHECK_START_FAILED, T_BGI_START_FAILED), ld + 1); });
  if (icon) icon->check_running = 0;
  delete ctx;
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
  if (!queue(s, RQ_CHECK_PROGRESS, ld, then<bgi_progress>(ops, op), ctx)) end_check(s, op, ctx);
}

}  // namespace chain

using namespace chain;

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

}  // namespace kest::console
