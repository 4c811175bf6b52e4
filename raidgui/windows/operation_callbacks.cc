// fill_operation_callbacks: the request layer's table bound to the chains of each family (operation_chain.h) and the
// few completions that are no chain of their own (device type and size, the log, statistics, a cleared
// configuration), and the start helpers put into MAIN_WINDOW_SERVICES::operation_starts.
#include "raidgui/windows/operation_callbacks.h"

#include <cstring>
#include <memory>

#include "platform/kit/mdi.h"
#include "raidgui/windows/operation_chain.h"

namespace kest::console {

using namespace chain;

// The completions that need shared state capture ops by shared_ptr, so the OPERATIONS object lives
// as long as a table entry holds it. It is built on services, which therefore has to outlive the
// table.
void fill_operation_callbacks(MAIN_WINDOW_SERVICES& services) {
  auto ops = std::make_shared<OPERATIONS>(services);
  OPERATION_CALLBACKS& t = services.layer().callbacks;
  // The adapter is looked up when the completion runs, not when the table is filled; a value
  // captured here would go stale once another adapter is chosen.
  auto drive_op = [ops](int32_t row) { return OP{current_adapter(ops->s), row, OPERATION_REBUILD, 0}; };
  // Stores the status and fills the image passed in ctx->third. The context is not deleted here,
  // so it stays with whoever submitted the request.
  t.on_device_type = [](int32_t status, int32_t row, REQUEST_CONTEXT* ctx) {
    if (!ctx) return;
    ctx->status = status;
    auto* config = static_cast<ADAPTER_CONFIG*>(ctx->third);
    // The reply is the inquiry's peripheral type; the image holds the console's device type.
    if (status == 0 && config && row >= 0 && row < static_cast<int32_t>(DEVICE_ROWS) && ctx->has_word())
      config->devices[size_t(row)].type = device_type_of_peripheral(ctx->word());
  };
  // Same contract as on_device_type: status always recorded, image changed on success alone,
  // context left to the submitter.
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
      // Released here on failure; after a successful read this function leaves the pending mark as
      // it is.
      s.pending_log_request = PENDING_NONE;
    } else if (ctx) {
      const auto* bytes = reinterpret_cast<const char*>(ctx->data.data());
      UI_EVENT event(EVENT_SHOW_LOG_TEXT);
      // strnlen stops at the first zero byte or at the buffer's end, so a log that fills the
      // buffer without a terminator is not read past. The string is a copy, which lets the context
      // go below while the event travels on with the text.
      event.set_pointer(new std::string(bytes, strnlen(bytes, ctx->data.size())));
      s.event_queue().PutEvent(event, Q_END);
    }
    delete ctx;
  };
  // The pending mark is dropped on failure as well as success; otherwise a failed clear would
  // leave it set.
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
    // The container is looked up now and compared with the one that asked, so a sample requested
    // by a container that has since been replaced is dropped. The context is freed either way.
    auto* container = dynamic_cast<MDI_CONTAINER*>(ops->s.performance_container);
    if (status == 0 && container && container == ctx->owner)
      if (const auto* stats = ctx->data_as<KestRAID_Statistics>())
        container->add_statistics_sample(*stats, static_cast<const uint8_t*>(ctx->word5));
    delete ctx;
  };
  // The status goes into the context before the early return, so the submitter sees a failure too.
  // The status line changes on success alone, and the context is not freed here.
  t.on_config_cleared = [ops](int32_t status, int32_t, REQUEST_CONTEXT* ctx) {
    if (ctx) ctx->status = status;
    if (status != 0) return;
    ops->s.status_set_text(ops->s.helpers().text(T_CONFIG_CLEARED).c_str(), STATUS_PANEL_1);
    ops->s.status_set_text(" ", STATUS_PANEL_2);
  };
  // The chain functions get the operation's identity by value, beside the raw reply, so they can
  // find windows and icons again without a stored pointer.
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
    // For logical-drive operations the OP's row field holds the logical drive's index, not channel
    // and target; the kind tells which reading applies.
    init_started(ops, OP{current_adapter(ops->s), ld, OPERATION_INIT, 0}, st, ld, c);
  };
  t.on_check_started = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) {
    check_started(ops, OP{current_adapter(ops->s), ld, OPERATION_CHECK, 0}, st, ld, c);
  };
  t.on_bgi_detected = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) { bgi_detected(ops, st, ld, c); };
  t.on_reconstruction_started = [ops](int32_t st, int32_t ld, REQUEST_CONTEXT* c) {
    recon_started(ops, OP{current_adapter(ops->s), ld, OPERATION_RECONSTRUCTION, 0}, st, ld, c);
  };
  // No OP is built here: the second argument is passed on unchanged for recon_status to interpret.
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
  // The three tape jobs share one ending and differ in the alert handed to it.
  t.on_tape_rewind_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    tape_done(ops, drive_op(row), ALERT_TAPE_REWIND_FAILED, st, row, c);
  };
  t.on_tape_erase_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    tape_done(ops, drive_op(row), ALERT_TAPE_ERASE_FAILED, st, row, c);
  };
  t.on_tape_load_done = [ops, drive_op](int32_t st, int32_t row, REQUEST_CONTEXT* c) {
    tape_done(ops, drive_op(row), ALERT_TAPE_LOAD_FAILED, st, row, c);
  };
  // The start helpers are plain functions that receive the services on each call, so they do not
  // hold on to ops.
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

}  // namespace kest::console
