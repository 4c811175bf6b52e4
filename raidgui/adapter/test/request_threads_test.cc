// Drive jobs end on their worker threads while the GUI thread keeps passing the queue and polling for their ends (also
// built with ThreadSanitizer).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "raidgui/adapter/test/request_fixture.h"

namespace kest::console {
namespace {

using testing::Calls;
using testing::RequestTest;

const char* kJobs = R"({"adapters": [{"kind": 40, "channels": 2,
  "devices": [{"at": "0:0", "type": "disk", "capacity_mb": 100}, {"at": "0:1", "type": "disk", "capacity_mb": 100},
              {"at": "1:0", "type": "disk", "capacity_mb": 100}, {"at": "1:5", "type": "tape"}]}],
  "timing": {"format": 3, "rewind": 2, "erase": 4, "load": 1}})";

using RequestThreads = RequestTest;

TEST_F(RequestThreads, JobsEndOnTheirWorkersWhileTheGuiThreadPasses) {
  use(kJobs);
  state().old_firmware_flags[0] = 0;
  open_session();
  Calls done;
  std::vector<int32_t> rows = {0x00, 0x01, 0x10};
  for (int32_t row : rows) ASSERT_GE(queue().queue_request(RQ_FORMAT, row, done.callback(), nullptr), 0);
  ASSERT_GE(queue().queue_request(RQ_TAPE_REWIND, 0x15, done.callback(), nullptr), 0);
  // The model clock moves in small steps from this thread; each job ends on its worker between two passes or
  // during one. The workers are real threads: on a loaded machine they may need real time to get there.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int step = 0; done.calls.size() < 4 && std::chrono::steady_clock::now() < deadline; ++step) {
    driver::advance(0.05);
    state().notify_state = NOTIFY_IDLE;
    queue().process_requests();
    if (step >= 2000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(done.statuses(), (std::vector<int32_t>{0, 0, 0, 0}));
  EXPECT_EQ(free_slots(), REQUEST_QUEUE::SLOTS);
  EXPECT_EQ(layer().jobs().running_drive_jobs(), 0);
}

}  // namespace
}  // namespace kest::console
