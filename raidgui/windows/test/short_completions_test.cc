// The short completion functions through the request queue on the simulated adapter: the log read and cleared, a
// hot spare made, a drive set failed (waited for or not), statistics for the performance container, an emptied
// configuration, a device's type and size.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/operation_callbacks.h"
#include "raidgui/windows/operation_windows.h"

namespace kest::console::testing {
namespace {

class ShortCompletions : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    fill_operation_callbacks(services());
    load_setup("default.json");
  }
  OPERATION_CALLBACKS& callbacks() { return services().layer().callbacks; }
  // Queues a kind with one of the table's completion functions and runs the pass it waits for.
  void queue(int32_t kind, int32_t param, const REQUEST_CALLBACK& callback, REQUEST_CONTEXT* ctx, int32_t e1 = 0,
             int32_t e2 = 0) {
    ASSERT_GE(services().request_queue().queue_request(kind, param, callback, ctx, e1, e2), 0) << kind;
    services().request_queue().process_requests();
    pump();
  }
  static std::uintmax_t log_size() { return std::filesystem::file_size(ConsoleHelpers::log_path()); }
};

TEST_F(ShortCompletions, TheLogIsReadAndCleared) {
  services().helpers().raid_log(LOG_EVENT_MESSAGE, "a line to read back");
  services().pending_log_request = PENDING_LOG_READ;
  auto* read = new REQUEST_CONTEXT;
  read->own_bytes(LOG_TAIL_SIZE + 1);
  queue(RQ_READ_LOG, 0, callbacks().on_log_read, read);
  const auto shown_text = posted_of(EVENT_SHOW_LOG_TEXT);
  ASSERT_EQ(shown_text.size(), 1u);
  std::unique_ptr<std::string> text(static_cast<std::string*>(shown_text[0].pointer()));
  ASSERT_NE(text, nullptr);
  EXPECT_NE(text->find("a line to read back"), std::string::npos);

  // A failed clear leaves the file as it was and says so.
  const auto before = log_size();
  services().pending_log_request = PENDING_LOG_CLEAR;
  callbacks().on_log_cleared(1, 0, new REQUEST_CONTEXT);
  pump();
  EXPECT_EQ(posted_of(ALERT_LOG_CLEAR_FAILED).size(), 1u);
  EXPECT_EQ(log_size(), before);
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);

  services().pending_log_request = PENDING_LOG_CLEAR;
  queue(RQ_CLEAR_LOG, 0, callbacks().on_log_cleared, new REQUEST_CONTEXT);
  EXPECT_EQ(log_size(), 0u);
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
}

TEST_F(ShortCompletions, AFailedLogReadLeavesNoPendingRequest) {
  services().pending_log_request = PENDING_LOG_READ;
  callbacks().on_log_read(1, 0, new REQUEST_CONTEXT);
  pump();
  EXPECT_EQ(posted_of(ALERT_LOG_READ_FAILED).size(), 1u);
  EXPECT_EQ(posted_of(EVENT_SHOW_LOG_TEXT).size(), 0u);
  EXPECT_EQ(services().pending_log_request, PENDING_NONE);
}

TEST_F(ShortCompletions, AHotSpareIsMadeAndShown) {
  ASSERT_EQ(entry(1, 2).state, DEV_READY);
  const std::string before = parts.drive_nodes.at({1, 2});
  queue(RQ_HOT_SPARE, 18, callbacks().on_hot_spare_made, new REQUEST_CONTEXT,
        static_cast<int32_t>(entry(1, 2).capacity), 0);
  EXPECT_EQ(driver::drive(0, 1, 2)->state, "hot-spare");
  EXPECT_EQ(entry(1, 2).state, DEV_HOT_SPARE);
  const std::string& name = tables().device_state_name(DEV_HOT_SPARE);
  const std::string& node = parts.drive_nodes.at({1, 2});
  ASSERT_GE(node.size(), name.size());
  EXPECT_EQ(node.substr(node.size() - name.size()), name) << node;
  EXPECT_NE(node, before);
  EXPECT_EQ(log_messages().back(), textf(367, 2, 2));

  // A restricted adapter's refusal has its own alert, with the drive's row.
  services().restricted = 1;
  callbacks().on_hot_spare_made(5, 19, new REQUEST_CONTEXT);
  pump();
  const auto refused = posted_of(ALERT_RESTRICTED_LD);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].rawCode, 19);
}

TEST_F(ShortCompletions, ADriveSetFailedIsLoggedOnlyWhenItFailed) {
  queue(RQ_DRIVE_FAILED, 18, callbacks().on_fail_drive_done, new REQUEST_CONTEXT);
  EXPECT_EQ(driver::drive(0, 1, 2)->state, "failed");
  EXPECT_EQ(log_messages().back(), textf(368, 2, 2));

  // Refused, nobody waiting: a failure line and the alert.
  ASSERT_EQ(driver::control("fail-opcode 0 0x06 1 1"), "ok");
  queue(RQ_DRIVE_FAILED, 1, callbacks().on_fail_drive_done, new REQUEST_CONTEXT);
  EXPECT_EQ(log_messages().back(), textf(369, 1, 1));
  ASSERT_EQ(posted_of(ALERT_FAIL_DRIVE_FAILED).size(), 1u);
  EXPECT_EQ(posted_of(ALERT_FAIL_DRIVE_FAILED)[0].rawCode, 1);

  // Refused while a command waits for it: the status is stored for the waiter, who frees the context and shows the
  // box itself.
  ASSERT_EQ(driver::control("fail-opcode 0 0x06 1 1"), "ok");
  REQUEST_CONTEXT waited;
  waited.status = REQUEST_PENDING;
  queue(RQ_DRIVE_FAILED, 1, callbacks().on_fail_drive_done, &waited);
  EXPECT_EQ(waited.status, 1);
  EXPECT_EQ(posted_of(ALERT_FAIL_DRIVE_FAILED).size(), 1u);
  EXPECT_EQ(log_messages().back(), textf(369, 1, 1));
}

TEST_F(ShortCompletions, StatisticsFeedThePerformanceContainerOnce) {
  auto* container = new MDI_CONTAINER("PERFORM_WINDOW", "Performance", 1);
  manager().AddWindow(container);
  services().performance_container = container;
  ASSERT_EQ(driver::control("load 0 0 100 50 8"), "ok");
  driver::advance(10);
  KestRAID_Statistics statistics{};
  uint8_t count = static_cast<uint8_t>(model().ld_count());
  auto sample = [&](int32_t status) {
    auto* ctx = new REQUEST_CONTEXT;
    ctx->set_data(statistics);
    ctx->owner = container;
    ctx->word5 = &count;
    if (status == 0)
      queue(RQ_STATISTICS, 0, callbacks().on_statistics, ctx);
    else
      callbacks().on_statistics(status, 0, ctx);
  };
  sample(1);  // a failed sample only frees its context
  EXPECT_EQ(container->sampled, 0);
  sample(0);
  EXPECT_EQ(container->sampled, 1);
  EXPECT_EQ(container->last_count, count);
  EXPECT_EQ(std::memcmp(&container->last_sample, &statistics, sizeof statistics), 0);
  const KestRAID_Statistics zero{};
  EXPECT_NE(std::memcmp(&container->last_sample, &zero, sizeof statistics), 0);  // the load moved the counters
  services().performance_container = nullptr;
  manager().RemoveWindow(container);
  delete container;
}

TEST_F(ShortCompletions, AnEmptiedConfigurationIsShownInTheStatusBar) {
  REQUEST_CONTEXT ctx;
  ctx.status = REQUEST_PENDING;
  callbacks().on_config_cleared(0, 0, &ctx);
  EXPECT_EQ(ctx.status, 0);
  ASSERT_GE(services().status_texts.size(), 2u);
  EXPECT_EQ(services().status_texts[services().status_texts.size() - 2], std::make_pair(STATUS_PANEL_1, text(127)));
  EXPECT_EQ(services().status_texts.back(), std::make_pair(STATUS_PANEL_2, std::string(" ")));
  const size_t texts = services().status_texts.size();
  callbacks().on_config_cleared(1, 0, &ctx);
  EXPECT_EQ(ctx.status, 1);
  EXPECT_EQ(services().status_texts.size(), texts);
}

TEST_F(ShortCompletions, ADevicesTypeAndSizeGoIntoTheImageTheContextCarries) {
  ADAPTER_CONFIG image = model().working;
  const size_t tape = 1 * TARGETS_PER_CHANNEL + 5, disk = 1 * TARGETS_PER_CHANNEL + 2;
  image.devices[tape].type = 0x7F;
  image.devices[disk].capacity = 0;
  auto run = [&](int32_t kind, size_t row, const REQUEST_CALLBACK& callback) {
    REQUEST_CONTEXT ctx;
    ctx.own_bytes(4);
    ctx.third = &image;
    ctx.status = REQUEST_PENDING;
    queue(kind, static_cast<int32_t>(row), callback, &ctx);
    return ctx.status;
  };
  EXPECT_EQ(run(RQ_DEVICE_TYPE, tape, callbacks().on_device_type), 0);
  EXPECT_EQ(image.devices[tape].type, DEV_TAPE);
  EXPECT_EQ(run(RQ_DRIVE_SIZE, disk, callbacks().on_device_size), 0);
  // The usable sectors: the adapter's size less what the console keeps back.
  EXPECT_GT(image.devices[disk].capacity, model().working.devices[disk].capacity * 99 / 100);
  EXPECT_LT(image.devices[disk].capacity, model().working.devices[disk].capacity);
}

}  // namespace
}  // namespace kest::console::testing
