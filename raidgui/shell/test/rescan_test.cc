// The adapter rescan on the simulated adapters: a failed drive seen in both trees after one partial rescan, rescans
// asked for during a rescan, a failed configuration read that keeps the last good images, the status texts and
// RAID.LOG lines, the partial refresh of the working image, and the device query.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "raidgui/shell/test/tree_views_support.h"

namespace kest::console::testing {
namespace {

// Rescans are judged by what they leave behind. A test loads a simulated adapter, plants a fault
// with driver::control where it needs one, calls rescan_adapter, and then compares the channel
// trees, the logical and physical views, the model's working and as_read images, the log and the
// recorded status texts. The helpers turn a tree node into its picture number, with -1 for a node
// that is not there, and pick out log lines and panel texts. A fault has to be planted before the
// rescan that should meet it. The recorders keep adding up, so tests clear them or compare counts.
class RescanTest : public TreeViewsTest {
 protected:
  // A missing node gives -1, so one comparison tests both that the node exists and which picture
  // it has. Node ids in a channel tree are the target numbers, so id 3 in channel(1) is target 3
  // of channel index 1.
  int picture_of(DRIVE_TREE& tree, int32_t id) {
    const TREE_NODE* n = tree.find_node(id);
    return n ? n->bitmap_id : -1;
  }
  // Works on one view of the logical tree, where drives are numbered across channels:
  // DRIVE_NODE_BASE + channel * 16 + target. Channel index 1, target 3 is therefore
  // DRIVE_NODE_BASE + 19.
  int picture_in_view(int view, int32_t id) {
    const TREE_NODE* n = LOGICAL_TREE::find_node(lt().view_root(view), id);
    return n ? n->bitmap_id : -1;
  }
  // Counts lines equal to the whole message, not lines that contain it. A mistake in the expected
  // text would therefore let a check for 0 pass for the wrong reason.
  size_t count_log(const std::string& message) {
    const auto lines = log_messages();
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), message));
  }
  std::vector<std::string> panel_texts(int panel) {
    std::vector<std::string> texts;
    for (const auto& [p, t] : services_->status_texts)
      if (p == panel) texts.push_back(t);
    return texts;
  }
  // Gives the state name used in log lines, from RESCAN_STATE_TEXTS; node texts are checked
  // against tables().device_state_name instead. The state is an index, so it must not be negative.
  std::string state_name(int state) { return text(RESCAN_STATE_TEXTS[static_cast<size_t>(state)]); }
};

TEST_F(RescanTest, FailedDriveShowsInBothTreesAfterOnePartialRescan) {
  open_file("default.json", 2);
  const std::string spare_before = channel(1).find_node(3)->text();
  // Searching backwards from position 0 can match at position 0 alone, so this asks whether the
  // reply starts with ok.
  ASSERT_EQ(driver::control("fail-drive 0 1:0").rfind("ok", 0), 0u);
  services_->rescan_adapter(RESCAN_KEEP_SIZES);
  pump();
  EXPECT_EQ(services_->views.rescans_done(), 2);  // the load's and this one
  EXPECT_EQ(services_->rescans, std::vector<int>{RESCAN_KEEP_SIZES});

  // The failed member, which the hot spare replaced in its logical drive: its picture in the channel tree, gone from
  // its array in the physical view; the logical drive degraded.
  EXPECT_EQ(picture_of(channel(1), 0), PICTURE_DISK_FAILED);
  EXPECT_EQ(picture_in_view(VIEW_PHYSICAL, DRIVE_NODE_BASE + 16), -1);
  EXPECT_EQ(picture_in_view(VIEW_LOGICAL, LD_NODE_BASE + 2), PICTURE_LD_DEGRADED);
  EXPECT_EQ(model_->working.lds[2].state, LD_DEGRADED);

  // The hot spare took over: it rebuilds in its place in both trees, its text names its new state, it is followed
  // up once, and both changes are logged.
  EXPECT_EQ(picture_of(channel(1), 3), PICTURE_DISK_REBUILD);
  const std::string spare_after = channel(1).find_node(3)->text();
  EXPECT_NE(spare_after, spare_before);
  EXPECT_NE(spare_after.find(tables().device_state_name(DEV_REBUILD)), std::string::npos) << spare_after;
  EXPECT_EQ(picture_in_view(VIEW_PHYSICAL, DRIVE_NODE_BASE + 19), PICTURE_DISK_REBUILD);
  EXPECT_EQ(LOGICAL_TREE::find_node(lt().view_root(VIEW_PHYSICAL), DRIVE_NODE_BASE + 19)->parent->id, 4);
  // Log lines number channels from 1 and targets from 0: channel index 1, target 3 is written as
  // 2, 3. The handed event below keeps the channel index, so it carries 1 and 3.
  EXPECT_EQ(count_log(textf(TEXT_NEWLY_REBUILDING, 2, 3)), 1u);
  EXPECT_EQ(count_log(textf(TEXT_STATE_CHANGED, 2, 0, state_name(DEV_FAILED).c_str())), 1u);
  EXPECT_EQ(count_log(textf(TEXT_STATE_CHANGED, 2, 3, state_name(DEV_REBUILD).c_str())), 1u);
  ASSERT_EQ(host_->handed.size(), 1u);
  EXPECT_EQ(host_->handed[0].type, EV_RESCAN_REBUILD_FOUND);
  EXPECT_EQ(host_->handed[0].rawCode, 1);
  EXPECT_EQ(host_->handed[0].value, 3);
  EXPECT_EQ(model_->drive_icon(1, 3)->rebuild_follow_up, 1);
  EXPECT_EQ(state().rescan_after_rebuild, 1);

  // A second rescan finds the rebuild running already: no new line, nothing handed.
  host_->handed.clear();
  services_->rescan_adapter(RESCAN_FULL);
  EXPECT_EQ(count_log(textf(TEXT_NEWLY_REBUILDING, 2, 3)), 1u);
  EXPECT_TRUE(host_->handed.empty());
  EXPECT_EQ(picture_of(channel(1), 3), PICTURE_DISK_REBUILD);
}

// Requests made while a rescan runs are not nested. They leave one rescan pending, which is served
// after the running one ends, so three requests cost one more rescan: 1 from the load + 1 partial
// + 1 deferred = 3.
TEST_F(RescanTest, RescansAskedForDuringARescanRunOnceAfterItAsAFullRescan) {
  open_file("default.json", 2);
  services_->status_texts.clear();
  int asked = 0;
  services_->on_prompt_help = [&] {
    // The hook can be called again, also by the deferred rescan, and asking from there would queue
    // yet another one. The counter limits the asking to the first call.
    if (asked++ > 0) return;
    for (int i = 0; i < 3; ++i) services_->rescan_adapter(RESCAN_KEEP_SIZES);
    EXPECT_TRUE(services_->views.rescan_pending());
  };
  services_->rescan_adapter(RESCAN_KEEP_SIZES);
  EXPECT_EQ(services_->views.rescans_done(), 3);  // the load's, the partial one and one full one
  EXPECT_FALSE(services_->views.rescan_pending());
  EXPECT_FALSE(services_->views.rescan_running());
  const std::vector<std::string> panel1 = panel_texts(STATUS_PANEL_1);
  EXPECT_EQ(std::count(panel1.begin(), panel1.end(), text(TEXT_RESCAN_STARTED)), 1) << "only the deferred one is full";
  EXPECT_EQ(state().notify_state, NOTIFY_IDLE);
  EXPECT_EQ(state().views_ready, 1);
}

TEST_F(RescanTest, NotifiedRescanRunsAsAFullOne) {
  open_file("default.json", 2);
  services_->status_texts.clear();
  const DRIVE_ICON_LIST* icons_before = model_->icon_lists[0].get();
  services_->rescan_adapter(RESCAN_NOTIFIED);
  const std::vector<std::string> panel1 = panel_texts(STATUS_PANEL_1);
  const std::vector<std::string> steps = {text(TEXT_RESCAN_STARTED), text(TEXT_RESCAN_PANES), text(TEXT_RESCAN_TREES),
                                          " ", textf(TEXT_RESCAN_DEVICES, 9)};
  EXPECT_EQ(panel1, steps);
  EXPECT_EQ(panel_texts(STATUS_PANEL_2), (std::vector<std::string>{" ", textf(TEXT_RESCAN_LDS, 3)}));
  EXPECT_NE(model_->icon_lists[0].get(), icons_before) << "a full rescan makes the icon lists anew";
  EXPECT_EQ(channel(0).find_node(0)->text(), std::string(model_->drive_icon(0, 0)->caption));
}

// A failed read must leave no half-taken state: the images, the log and the tree rows stay as they
// were, although the simulated drive has failed in the meantime. The failure is not lost, because
// the next good read reports it.
TEST_F(RescanTest, FailedReadKeepsTheLastGoodImagesAndSaysSo) {
  open_file("default.json", 2);
  ASSERT_EQ(driver::control("fail-drive 0 1:0").rfind("ok", 0), 0u);
  // Planted after the drive failure and used up by one rescan, which is why the second rescan
  // below succeeds.
  ASSERT_EQ(driver::control("fail-opcode 0 0xA1/0x04 2 1").rfind("ok", 0), 0u);
  const auto working = std::make_unique<ADAPTER_CONFIG>(model_->working);
  const auto as_read = std::make_unique<ADAPTER_CONFIG>(model_->as_read);
  const size_t log_lines_before = log_messages().size();
  const size_t rows_before = channel(1).visible_node_count(channel(1).root());
  shown.clear();
  services_->rescan_adapter(RESCAN_FULL);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(text(MESSAGE_RESCAN_READ + 1)), std::string::npos);
  EXPECT_NE(shown[0].text.find(text(MESSAGE_RESCAN_CONFIG + 1)), std::string::npos);
  // Compares the whole images byte by byte, so a read that stored part of its result before
  // failing would show.
  EXPECT_EQ(std::memcmp(&model_->working, working.get(), sizeof(ADAPTER_CONFIG)), 0);
  EXPECT_EQ(std::memcmp(&model_->as_read, as_read.get(), sizeof(ADAPTER_CONFIG)), 0);
  EXPECT_EQ(log_messages().size(), log_lines_before) << "no state-change lines";
  EXPECT_EQ(channel(1).visible_node_count(channel(1).root()), rows_before);
  EXPECT_EQ(picture_of(channel(1), 0), PICTURE_DISK_ONLINE);
  EXPECT_EQ(state().views_ready, 1);

  // The next read sees the failure.
  services_->rescan_adapter(RESCAN_FULL);
  EXPECT_EQ(picture_of(channel(1), 0), PICTURE_DISK_FAILED);
}

// The flag silences the state-change line but not the tree, which still takes the new picture. The
// test sets and clears it by hand around the rescan.
TEST_F(RescanTest, NoStateLinesWhileTheSelectorSwitchesAdapters) {
  open_file("default.json", 2);
  ASSERT_EQ(driver::control("fail-drive 0 0:1").rfind("ok", 0), 0u);
  state().adapter_switching = 1;
  services_->rescan_adapter(RESCAN_FULL);
  state().adapter_switching = 0;
  EXPECT_EQ(count_log(textf(TEXT_STATE_CHANGED, 1, 1, state_name(DEV_FAILED).c_str())), 0u);
  EXPECT_EQ(picture_of(channel(0), 1), PICTURE_DISK_FAILED);
}

TEST_F(RescanTest, StatusWithoutLogicalDrivesDependsOnAccess) {
  constexpr const char* kNoLds = R"({"adapters": [{"kind": 40, "channels": 1, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 4096, "state": "ready"}]}]})";
  open(kNoLds, 1);
  for (const auto& [mode, panel1] :
       {std::pair{ACCESS_FULL, text(TEXT_RESCAN_NO_LD)}, std::pair{ACCESS_VIEW_ONLY, std::string(" ")}}) {
    state().access_mode = mode;
    services_->status_texts.clear();
    services_->rescan_adapter(RESCAN_KEEP_SIZES);
    ASSERT_GE(services_->status_texts.size(), 2u);
    const auto& texts = services_->status_texts;
    EXPECT_EQ(texts[texts.size() - 2], std::make_pair(STATUS_PANEL_1, panel1)) << mode;
    EXPECT_EQ(texts.back(), std::make_pair(STATUS_PANEL_2, std::string(" "))) << mode;
  }
}

TEST_F(RescanTest, ChannelPanesMadeAnewForAllFourChannels) {
  open_file("default.json", 2);
  const TREE_LIST_BOX* old_pane = model_->channel_panes[0].get();
  // Makes the panes without filling them: a channel gets a root that names it, counted from 1, and
  // no children until a rescan runs.
  EXPECT_EQ(services_->views.rebuild_channel_panes(*services_, *model_), 0);
  EXPECT_NE(model_->channel_panes[0].get(), old_pane);
  for (int c = 0; c < MAX_CHANNELS; ++c) {
    CHANNEL_TREE* tree = DRIVE_VIEWS::channel_tree(*model_, c);
    ASSERT_NE(tree, nullptr) << c;
    EXPECT_NE(tree->tree_hwnd(), nullptr) << c;
    EXPECT_EQ(std::string(tree->root()->text()), textf(TEXT_CHANNEL_ROOT, c + 1));
    EXPECT_EQ(tree->root()->first_child, nullptr);
    const RECT r = model_->channel_pane(c);
    EXPECT_EQ(tree->region().left, r.left);
    EXPECT_EQ(tree->region().right, r.right);
  }
  // The next rescan fills the adapter's channels again.
  services_->rescan_adapter(RESCAN_FULL);
  EXPECT_NE(channel(1).find_node(5), nullptr);
}

// A job's state change makes the adapter notify the console, whose rescan builds every icon anew while the job
// still runs: the job's marks, its state and its node text go over to the new icon of the same drive.
TEST_F(RescanTest, RunningDriveJobsKeepTheirMarksThroughRescans) {
  open_file("default.json", 2);
  REQUEST_CONTEXT context;
  const std::string ready_caption = model_->drive_icon(1, 2)->caption;
  const std::string format_text = tables().device_state_name(DEV_FORMAT);
  // Puts the marks of a running job on an icon, straight in the model, so the simulated adapter is
  // told nothing of it. save_drive_state must run before the state is overwritten; otherwise
  // saved_state would hold DEV_FORMAT and not the DEV_READY that is checked after the rescans.
  const auto start_job = [&](int c, int t, int DRIVE_ICON::*flag, int job_state, const std::string& node_text) {
    DRIVE_ICON* icon = model_->drive_icon(c, t);
    icon->*flag = 1;
    icon->save_drive_state(icon->entry->state);
    icon->entry->state = static_cast<uint8_t>(job_state);
    channel(c).set_node_text(t, node_text.c_str());
  };
  start_job(1, 2, &DRIVE_ICON::format_running, DEV_FORMAT, format_text);
  model_->drive_icon(1, 2)->pending = &context;
  start_job(1, 5, &DRIVE_ICON::tape_running, DEV_REWIND, "(5)Rewind");
  // Set without start_job: this drive has a mark but no job state, so its state must come from the
  // adapter and not be carried over.
  model_->drive_icon(0, 0)->progress_pending = 1;

  for (const int type : {RESCAN_FULL, RESCAN_KEEP_SIZES, RESCAN_NOTIFIED}) {
    const DRIVE_ICON* before = model_->drive_icon(1, 2);
    services_->rescan_adapter(type);
    const DRIVE_ICON* format = model_->drive_icon(1, 2);
    ASSERT_NE(format, nullptr);
    EXPECT_NE(format, before) << type << ": the icons are made anew";
    EXPECT_EQ(format->format_running, 1) << type;
    EXPECT_EQ(format->saved_state, DEV_READY) << type;
    EXPECT_EQ(format->entry->state, DEV_FORMAT) << type;
    EXPECT_EQ(format->pending, &context) << type;
    EXPECT_EQ(format->caption, ready_caption) << type << ": the caption the job's end shows again";
    EXPECT_EQ(channel(1).find_node(2)->text(), format_text) << type;
    EXPECT_EQ(picture_of(channel(1), 2), device_picture(DEV_DISK, DEV_FORMAT)) << type;
    const DRIVE_ICON* tape = model_->drive_icon(1, 5);
    EXPECT_EQ(tape->tape_running, 1) << type;
    EXPECT_EQ(tape->entry->state, DEV_REWIND) << type;
    EXPECT_EQ(std::string(channel(1).find_node(5)->text()), "(5)Rewind") << type;
    EXPECT_EQ(model_->drive_icon(0, 0)->progress_pending, 1) << type;
    EXPECT_EQ(model_->drive_icon(0, 0)->entry->state, DEV_ONLINE) << type << ": no drive job, the adapter's state";
    EXPECT_EQ(model_->drive_icon(1, 1)->format_running, 0) << type << ": only the drive's own icon";
  }
  // The adapter was not told of the format, so its own state for this drive differs from the
  // model's DEV_FORMAT. Logging that difference would report a change to ready that never
  // happened.
  EXPECT_EQ(count_log(textf(TEXT_STATE_CHANGED, 2, 2, state_name(DEV_READY).c_str())), 0u) << "no state change";

  // A drive that has gone keeps nothing, and its new icon is not the job's.
  ASSERT_EQ(driver::control("remove-drive 0 1:5").rfind("ok", 0), 0u);
  services_->rescan_adapter(RESCAN_FULL);
  EXPECT_EQ(model_->drive_icon(1, 5)->tape_running, 0);
  EXPECT_EQ(channel(1).find_node(5), nullptr);
  EXPECT_EQ(model_->drive_icon(1, 2)->format_running, 1);
  // Another adapter's model takes nothing of this one's marks, and a job that ends while its marks are carried
  // leaves none.
  ASSERT_EQ(take_drive_job_marks(*model_).size(), 2u);
  // The two marks taken are the format on 1:2 and the waiting progress on 0:0; the tape's went
  // with the drive. Under another adapter index neither fits, and restoring still empties the
  // carried list, so stale marks cannot turn up later.
  for (DRIVE_JOB_MARKS& m : model_->carried_jobs) m.adapter = model_->adapter_index + 1;
  EXPECT_TRUE(restore_drive_job_marks(*model_).empty());
  EXPECT_TRUE(model_->carried_jobs.empty());
  // Taking works a second time because it leaves the marks on the icons. Dropping 1:2 then leaves
  // the one for 0:0 to be placed.
  take_drive_job_marks(*model_);
  drop_drive_job_marks(*model_, 1, 2);
  const std::vector<DRIVE_JOB_MARKS> placed = restore_drive_job_marks(*model_);
  ASSERT_EQ(placed.size(), 1u);
  EXPECT_EQ(placed[0].target, 0) << "the rebuild waiting for its window";
}

TEST(RescanDeviceTypes, PeripheralTypesMapToTheConsolesDeviceTypes) {
  // These are SCSI peripheral device types. The listed numbers with no counterpart in the console,
  // and the invalid -1, map to DEV_NONE.
  const std::pair<int, int> cases[] = {{0, DEV_DISK}, {1, DEV_TAPE}, {3, DEV_PROCESSOR}, {5, DEV_CDROM}, {2, DEV_NONE},
                                       {4, DEV_NONE}, {6, DEV_NONE}, {31, DEV_NONE},     {-1, DEV_NONE}};
  for (auto [peripheral, type] : cases) EXPECT_EQ(peripheral_device_type(peripheral), type) << peripheral;
}

TEST_F(RescanTest, PartialRefreshTakesDrivesOfLogicalDrivesAndSparesKeepingWorkingSizes) {
  open_file("default.json", 2);
  const auto row = [](int c, int t) { return static_cast<size_t>(c * TARGETS_PER_CHANNEL + t); };
  // A member, the hot spare and a ready drive outside every logical drive, each read differently from the working
  // image.
  for (size_t r : {row(0, 1), row(1, 3), row(1, 2)}) {
    model_->working.devices[r].capacity = 1111;
    model_->as_read.devices[r].capacity = 2222;
  }
  model_->as_read.devices[row(0, 1)].state = DEV_FAILED;
  model_->as_read.devices[row(1, 2)].state = DEV_FAILED;
  model_->as_read.lds[0].state = LD_DEGRADED;
  // A one-time request: merge_device_states clears it, so the second merge at the end takes the
  // sizes that were read.
  model_->keep_sizes = 1;
  EXPECT_EQ(merge_device_states(*model_), 0);
  EXPECT_EQ(model_->keep_sizes, 0);
  EXPECT_EQ(model_->working.devices[row(0, 1)].state, DEV_FAILED);
  EXPECT_EQ(model_->working.devices[row(0, 1)].capacity, 1111u);
  // With keep_sizes the working size is also written back over the read one, so 2222 is gone from
  // both images for this drive.
  EXPECT_EQ(model_->as_read.devices[row(0, 1)].capacity, 1111u);
  EXPECT_EQ(model_->working.devices[row(1, 3)].capacity, 1111u);
  EXPECT_EQ(model_->working.devices[row(1, 2)].state, DEV_READY) << "not in a logical drive, not a spare";
  // Nothing is merged in either direction for this drive: the working image keeps DEV_READY and
  // the read one keeps 2222.
  EXPECT_EQ(model_->as_read.devices[row(1, 2)].capacity, 2222u);
  EXPECT_EQ(model_->working.lds[0].state, LD_DEGRADED);

  // Without keep_sizes the read sizes are taken.
  model_->as_read.devices[row(0, 2)].capacity = 3333;
  merge_device_states(*model_);
  EXPECT_EQ(model_->working.devices[row(0, 2)].capacity, 3333u);
}

TEST_F(RescanTest, DeviceQueryReadsTypeAndSizeIntoBothImages) {
  open_file("default.json", 2);
  int type = -1;
  uint32_t size = 0;
  // The arguments after the two results are channel, target and kind. Channel 1, target 5 is entry
  // 1 * 16 + 5 = 21 of the images.
  EXPECT_EQ(query_device_standalone(*services_, *model_, type, size, 1, 5, 0), 0);
  EXPECT_EQ(type, DEV_TAPE);
  EXPECT_EQ(model_->working.devices[21].type, DEV_TAPE);
  EXPECT_EQ(size, 0u) << "no size for a tape";

  for (int kind : {0, 1}) {
    // Zeroed in both images first, so a size found there afterwards must come from this query.
    model_->working.devices[16].capacity = model_->as_read.devices[16].capacity = 0;
    EXPECT_EQ(query_device_standalone(*services_, *model_, type, size, 1, 0, kind), 0) << kind;
    EXPECT_EQ(type, DEV_DISK);
    EXPECT_GT(size, 0u);
    EXPECT_EQ(model_->working.devices[16].capacity, size);
    EXPECT_EQ(model_->as_read.devices[16].capacity, size);
  }
  EXPECT_EQ(query_device_standalone(*services_, *model_, type, size, 4, 0, 0), 1) << "no such channel";

  // A size that cannot be read says so.
  ASSERT_EQ(driver::control("fail-opcode 0 0x55 2 1").rfind("ok", 0), 0u);
  shown.clear();
  EXPECT_EQ(query_device_standalone(*services_, *model_, type, size, 1, 0, 0), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].text.find(text(MESSAGE_RESCAN_SIZE + 1)), std::string::npos);
}

}  // namespace
}  // namespace kest::console::testing
