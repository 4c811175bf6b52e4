// The reconstruction's chain: started (or taken up from the adapter's status at start), logged with its levels and
// added drives, polled in its progress window until the end, then a full rescan and the reconstruction list's entries
// dropped; and the start helper start_reconstruction of operation_callbacks.h.
#include <algorithm>

#include "raidgui/windows/operation_chain.h"

namespace kest::console {
namespace chain {

namespace {

// Declared ahead because recon_started queues it as its callback, while its body comes further
// down.
void recon_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);

}  // namespace

// Reached from the adapter's answer to a start, and directly from recon_status with status 0 for a
// reconstruction already running. It owns ctx. op.kind is set first because the calls that find
// and close the progress window are given op.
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
    // The entries were added before the request was sent, so a refused start has to take them out
    // again.
    s.reconstruct_list().drop_reconstruct_entries(ld);
    return;
  }
  const auto& record = s.layer().sequences.recon_record();
  // The drive ids begin at byte 3. Capping the count at 32 ends them at byte 34, short of the
  // level in byte 36.
  const int mode = record[0], added = std::min<int>(record[2], 32), level = record[36];
  const int current = icon && icon->record ? icon->record->raid_level : 0;
  log(s, fmt(s, T_RECON_STARTED, ld + 1));
  // Level 255 stands for no new level, so only the current one is logged.
  if (level == 255)
    s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, fmt(s, T_RECON_LEVEL, current), false);
  else
    s.helpers().raid_log_ex(LOG_EVENT_MESSAGE, fmt(s, T_RECON_LEVELS, current, level), false);
  if (mode == 2 && added > 0) {
    // An id holds the channel in its high four bits and the target in the low four: 0x23 is logged
    // as channel 3, target 3, since channels are shown from 1.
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
  if (!queue(s, RQ_RECONSTRUCT_PROGRESS, ld, then<recon_progress>(ops, op), ctx)) {
    close_window(s, op);
    if (icon) icon->reconstruction_running = 0;
    delete ctx;
  }
}

namespace {

// One turn of the poll. It queues itself again until a final status, then frees ctx, reports the
// result, closes the window and does a full rescan.
void recon_progress(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx) {
  S& s = ops->s;
  const int value = progress_byte(ctx);
  if (!show_ld_poll(s, op, value, ctx)) return;
  // The adapter may still answer 0 at 100 percent, and that counts as finished; otherwise the poll
  // would go on.
  if (status == 0 && value > 99) status = FINISHED;
  if (ctx) ctx->status = status;
  if (status == 0) {
    set_ld_running(s, ld, T_RECON_RUNNING, value);
    if (!queue(s, RQ_RECONSTRUCT_PROGRESS, ld, then<recon_progress>(ops, op), ctx)) {
      close_window(s, op);
      delete ctx;
    }
    return;
  }
  if (LD_ICON* icon = ld_icon(s, op)) icon->reconstruction_running = 0;
  set_ld_text(s, ld, fmt(s, T_RECON_ENDED_NODE, ld + 1));
  // Nothing below reads ctx; the percentage and status are already in locals.
  delete ctx;
  if (status == FINISHED) {
    log(s, fmt(s, T_RECON_DONE, ld + 1));
  } else {
    tell_failure(s, status, ld, ALERT_RESTRICTED_LD,
                 status == 1 ? ALERT_RECONSTRUCTION_FAILED : ALERT_RECONSTRUCTION_ERROR,
                 [&] { return fmt(s, T_RECON_FAILED, ld + 1); });
  }
  close_window(s, op);
  s.rescan_adapter(RESCAN_FULL);
  s.reconstruct_list().drop_reconstruct_entries(ld);
}

}  // namespace

// Takes up a reconstruction found at start. A non-zero status means there is none to follow, and
// it ends silently. Otherwise it rebuilds what start_reconstruction would have set up, the running
// flag and the list entries, and enters the chain at recon_started.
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
      // The list takes channels from 0, so there is no + 1 here as there is in the log lines: 0x23
      // is added as channel 2, target 3.
      const uint8_t id = record[size_t(3 + i)];
      s.reconstruct_list().add(ld, id >> 4, id & 0x0F);
    }
  if (!ctx) ctx = new_chain_context();
  ctx->own_bytes(2);
  recon_started(ops, op, 0, ld, ctx);
}

}  // namespace chain

using namespace chain;

// Returns 1 when the request is queued, otherwise 0 with the flag and list entries undone. A
// logical drive that is already being reconstructed, or has no icon, is left alone.
int start_reconstruction(S& s, int ld, std::span<const uint8_t> bytes, int form, int value) {
  ADAPTER_MODEL* m = s.adapter_model();
  LD_ICON* icon = m ? m->ld_icon(ld) : nullptr;
  if (!icon || icon->reconstruction_running) return 0;
  icon->reconstruction_running = 1;
  const int added = bytes.size() > 1 ? bytes[1] : 0;
  // For the bytes {8, 2, 17, 18, 0} the count is 2, and rows 17 and 18 are added as channel 1,
  // targets 1 and 2. The size check matters for shorter data: {8, 19} has no bytes after the
  // second, so nothing is added whatever that byte says.
  for (int i = 0; i < added && size_t(2 + i) < bytes.size(); ++i)
    s.reconstruct_list().add(ld, bytes[size_t(2 + i)] / TARGETS_PER_CHANNEL,
                             bytes[size_t(2 + i)] % TARGETS_PER_CHANNEL);
  auto* ctx = new_chain_context();
  ctx->own.assign(bytes.begin(), bytes.end());
  // Padded to at least two bytes before data is set from own, so that data has the padded length.
  ctx->own.resize(std::max<size_t>(ctx->own.size(), 2));
  ctx->data = ctx->own;
  ctx->third = &s.request_queue();
  ctx->owner = &s.window();
  if (queue_start(s, RQ_RECONSTRUCT, ld, s.layer().callbacks.on_reconstruction_started, ctx, form, value)) return 1;
  if ((icon = s.adapter_model() ? s.adapter_model()->ld_icon(ld) : nullptr)) icon->reconstruction_running = 0;
  s.reconstruct_list().drop_reconstruct_entries(ld);
  return 0;
}

}  // namespace kest::console
