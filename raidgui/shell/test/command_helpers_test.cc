// The main window's command helpers on the simulated default adapter: selections collected from the channel trees
// and filtered per command, a multi-drive command over a selection, the configuration image file (round trip, a
// damaged or short file refused with nothing changed, a failed save that loses nothing), the file dialogs through the
// headless script, and the menu rights.
#include "raidgui/shell/command_helpers.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/kit/headless.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/test/window_fixture.h"

namespace kest::console::testing {
namespace {

// The main window's handler as run_multi_command reaches it: console events recorded with their origin.
class RECORDING_WINDOW : public UIW_WINDOW {
 public:
  RECORDING_WINDOW() : UIW_WINDOW(0, 0, 40, 10) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type >= CONSOLE_EVENT_FIRST) {
      handed.push_back(event);
      return event.type;
    }
    return UIW_WINDOW::HandleEvent(event);
  }
  std::vector<UI_EVENT> handed;
};

class RecordingServices : public TestServices {
 public:
  using TestServices::TestServices;
  UIW_WINDOW& window() override { return recorder; }
  RECORDING_WINDOW recorder;
};

class CommandHelpers : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    load_setup("default.json");
    commands = std::make_unique<RecordingServices>(*this);
  }
  void TearDown() override {
    commands.reset();
    WindowTest::TearDown();
  }

  // A channel tree per channel with a leaf (id = target) per device, the given drives selected.
  void select_drives(const std::vector<DrivePlace>& selected) {
    for (int c = 0; c < model().channels(); ++c) {
      auto tree = std::make_unique<TREE_LIST_BOX>(TREE_STYLE{}, 0, 0, 0);
      auto* root = new TREE_NODE(nullptr, "channel", {kRootId, 0, 0, nullptr, 0});
      tree->insert_display_node(root);
      for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
        if (!icon(c, t)) continue;
        auto* leaf = new TREE_NODE(root, icon(c, t)->caption.c_str(), {t, kRootId, 0, nullptr, TREE_LEAF});
        tree->insert_display_node(leaf);
        if (std::find(selected.begin(), selected.end(), DrivePlace{c, t}) != selected.end())
          TREE_LIST_BOX::set_node_selected(leaf, 1);
      }
      model().channel_panes[static_cast<size_t>(c)] = std::move(tree);
    }
  }
  std::vector<DrivePlace> kept() {
    std::vector<DrivePlace> out;
    for (const SELECTED_DRIVE& d : kept_selection(*commands)) out.emplace_back(d.channel, d.target);
    return out;
  }
  std::filesystem::path scratch() { return root() / "images"; }

  static constexpr int32_t kRootId = 200;
  std::unique_ptr<RecordingServices> commands;
};

TEST_F(CommandHelpers, EachMultiCommandKeepsTheDrivesItAppliesTo) {
  // 0:0 online in logical drives 0 and 1; 1:2 ready; 1:3 hot spare; 1:5 a tape; 0:6 the enclosure; 0:7 the adapter.
  entry(1, 0).state = DEV_FAILED;  // a failed member of logical drive 2 (degraded in the working image only)
  const std::vector<DrivePlace> all = {{0, 0}, {0, 6}, {0, 7}, {1, 0}, {1, 2}, {1, 3}, {1, 5}};
  struct Case {
    int group;
    std::vector<DrivePlace> kept;
  };
  const Case cases[] = {
      {EV_MULTI_REBUILD, {{1, 0}}},
      {EV_MULTI_FORMAT, {{1, 0}, {1, 2}}},
      {EV_MULTI_ONLINE, {{1, 0}}},
      {EV_MULTI_HOT_SPARE, {{1, 2}}},
      {EV_MULTI_OFFLINE, {{0, 0}, {1, 3}}},
      {EV_MULTI_COMMAND_A, {{1, 0}, {1, 3}}},
      {EV_MULTI_COMMAND_B, {{1, 0}, {1, 3}}},
      {EV_MULTI_TAPE_REWIND, {{1, 5}}},
      {EV_MULTI_TAPE_ERASE, {{1, 5}}},
      {EV_MULTI_NOT_AVAILABLE_1, {}},
  };
  select_drives(all);
  for (const Case& c : cases) {
    ASSERT_EQ(has_drive_selection(*commands), 1);
    // The adapter's own id never enters the list.
    EXPECT_EQ(commands->selection.size(), all.size() - 1) << c.group;
    filter_drive_selection(*commands, c.group);
    EXPECT_EQ(kept(), c.kept) << c.group;
  }
}

TEST_F(CommandHelpers, AMultiDriveCommandRunsOnEverySelectedDriveInOrderWithItsOrigin) {
  entry(0, 2).state = entry(1, 1).state = DEV_FAILED;
  select_drives({{0, 2}, {1, 1}, {1, 2}});
  answers = {IDOK};
  run_multi_command(*commands, EV_MULTI_COMMAND_A, EV_DRIVE_COMMAND_A, "Command A", 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, textf(608, "Command A"));
  const std::vector<UI_EVENT>& handed = commands->recorder.handed;
  ASSERT_EQ(handed.size(), 2u);  // the ready 1:2 is left out
  EXPECT_EQ(handed[0].type, EV_DRIVE_COMMAND_A);
  EXPECT_EQ(std::make_pair(handed[0].rawCode, handed[0].value), std::make_pair(0, 2));
  EXPECT_EQ(std::make_pair(handed[1].rawCode, handed[1].value), std::make_pair(1, 1));
  for (const UI_EVENT& e : handed) EXPECT_EQ(e.message.message, static_cast<UINT>(EV_MULTI_COMMAND_A));

  // Cancelled: nothing runs.
  commands->recorder.handed.clear();
  shown.clear();
  answers = {IDCANCEL};
  run_multi_command(*commands, EV_MULTI_COMMAND_A, EV_DRIVE_COMMAND_A, "Command A", 0);
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_TRUE(commands->recorder.handed.empty());
}

TEST_F(CommandHelpers, TheHotSpareTakesRowsAndTheChosenArrayOrNoneForSeveralDrives) {
  select_drives({{1, 2}});
  run_multi_command(*commands, EV_MULTI_HOT_SPARE, EV_DRIVE_HOT_SPARE, "Hot Spare", 0);
  ASSERT_EQ(commands->recorder.handed.size(), 1u);
  EXPECT_EQ(commands->recorder.handed[0].rawCode, 1 * TARGETS_PER_CHANNEL + 2);
  EXPECT_EQ(commands->recorder.handed[0].value, selected_array());

  commands->recorder.handed.clear();
  entry(0, 3).state = DEV_READY;
  select_drives({{0, 3}, {1, 2}});
  run_multi_command(*commands, EV_MULTI_HOT_SPARE, EV_DRIVE_HOT_SPARE, "Hot Spare", 0);
  ASSERT_EQ(commands->recorder.handed.size(), 2u);
  EXPECT_EQ(commands->recorder.handed[0].rawCode, 3);
  EXPECT_EQ(commands->recorder.handed[1].rawCode, 1 * TARGETS_PER_CHANNEL + 2);
  for (const UI_EVENT& e : commands->recorder.handed) EXPECT_EQ(e.value, -1);
}

TEST_F(CommandHelpers, NothingQualifyingAndADriveUnderReconstructionRunNothing) {
  select_drives({{1, 2}});
  run_multi_command(*commands, EV_MULTI_REBUILD, EV_DRIVE_REBUILD, "Rebuild", 0);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(MESSAGE_NO_DRIVE_QUALIFIES + 1));

  shown.clear();
  commands->reconstructions.add(0, 1, 2);
  EXPECT_EQ(has_drive_selection(*commands), -1);
  EXPECT_TRUE(commands->selection.empty());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(MESSAGE_IN_RECONSTRUCTION + 1));
  shown.clear();
  run_multi_command(*commands, EV_MULTI_FORMAT, EV_DRIVE_FORMAT, "Format", 0);
  EXPECT_EQ(shown.size(), 1u);  // message 90 only: no confirmation
  EXPECT_TRUE(commands->recorder.handed.empty());

  // No logical drive selected.
  shown.clear();
  run_multi_command(*commands, EV_MULTI_CHECK, EV_LD_CHECK, "Check", 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(MESSAGE_NO_LD_QUALIFIES + 1));
}

TEST_F(CommandHelpers, SelectedDrivesByStateAndType) {
  select_drives({{0, 0}, {0, 1}, {1, 2}, {1, 5}});
  const DRIVE_SELECTION online = selected_drives(*commands, DEV_ONLINE, DEV_DISK);
  ASSERT_EQ(online.count, 2);
  EXPECT_EQ(online.target[1], 1);
  EXPECT_EQ(selected_drive_in_state(*commands, DEV_READY, DEV_DISK), 1);
  EXPECT_EQ(selected_drive_in_state(*commands, DEV_HOT_SPARE, DEV_DISK), 0);
  // One channel's drives, the adapter's own id (0:7) left out, a drive in a reconstruction (1:2) not refused.
  select_drives({{0, 7}, {0, 1}, {0, 0}, {1, 2}, {1, 5}});
  commands->reconstructions.add(0, 1, 2);
  EXPECT_EQ(selected_channel_drives(*commands, 0), (std::vector<int>{0, 1}));
  EXPECT_EQ(selected_channel_drives(*commands, 1), (std::vector<int>{2, 5}));
  EXPECT_TRUE(shown.empty());
}

TEST_F(CommandHelpers, TheImageFileRoundTripsAndADamagedOneChangesNothing) {
  std::filesystem::create_directories(scratch());
  const std::filesystem::path file = scratch() / "saved.cfg";
  const ConfigLimits limits = limits_for(model().kind(), model().channels());
  ASSERT_EQ(save_image_file(file, model().as_read), IMAGE_FILE::OK);
  EXPECT_EQ(std::filesystem::file_size(file), ADAPTER_CONFIG::kSize);
  ADAPTER_CONFIG loaded{};
  ASSERT_EQ(load_image_file(file, limits, loaded), IMAGE_FILE::OK);
  EXPECT_EQ(config_bytes(loaded), config_bytes(model().as_read));

  // Damaged: a logical drive count past the limit; short; long; missing. The image keeps what it held.
  std::vector<uint8_t> bytes = config_bytes(model().as_read);
  bytes[0] = 200;
  const std::filesystem::path damaged = scratch() / "damaged.cfg";
  std::ofstream(damaged, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const std::filesystem::path shorter = scratch() / "short.cfg";
  std::ofstream(shorter, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 100);
  const std::filesystem::path longer = scratch() / "long.cfg";
  {
    std::ofstream out(longer, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.put('x');
  }
  struct Case {
    std::filesystem::path file;
    IMAGE_FILE result;
  };
  for (const Case& c : {Case{damaged, IMAGE_FILE::INVALID}, Case{shorter, IMAGE_FILE::WRONG_SIZE},
                        Case{longer, IMAGE_FILE::WRONG_SIZE}, Case{scratch() / "none.cfg", IMAGE_FILE::CANNOT_OPEN}}) {
    ADAPTER_CONFIG image = model().working;
    std::string why;
    EXPECT_EQ(load_image_file(c.file, limits, image, &why), c.result) << c.file;
    EXPECT_EQ(config_bytes(image), config_bytes(model().working)) << c.file;
    if (c.result != IMAGE_FILE::CANNOT_OPEN) {
      EXPECT_FALSE(why.empty()) << c.file;
    }
  }
}

TEST_F(CommandHelpers, ASaveThatFailsWhileWritingLeavesTheOldFileAsItWas) {
  std::filesystem::create_directories(scratch());
  const std::filesystem::path file = scratch() / "kept.cfg";
  std::ofstream(file) << "old contents";
  // The process may write no file longer than 1,000 bytes: the image's write fails halfway.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = before;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const IMAGE_FILE result = save_image_file(file, model().as_read);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, IMAGE_FILE::CANNOT_WRITE);
  std::ifstream in(file);
  std::string contents;
  std::getline(in, contents);
  EXPECT_EQ(contents, "old contents");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch()), std::filesystem::directory_iterator()), 1);
}

// A save treats the chosen file as writing into it would, while still replacing it whole: a file the user may not
// write, or one that is no regular file, is refused and kept; a symbolic link stays and the file it names gets the
// image; an existing file keeps its mode.
TEST_F(CommandHelpers, ASaveKeepsWhatTheUserSetUpOnTheFile) {
  namespace fs = std::filesystem;
  const fs::path folder = scratch();
  fs::create_directories(folder);
  const std::vector<uint8_t> image = config_bytes(model().as_read);
  const std::string image_bytes(image.begin(), image.end());
  const auto contents = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };

  const fs::path read_only = folder / "read_only.cfg";
  std::ofstream(read_only) << "old contents";
  fs::permissions(read_only, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  IMAGE_FILE refused = IMAGE_FILE::OK;
  if (::geteuid() == 0) {
    // root writes through permissions: the save runs as an unprivileged user who owns the folder and the file.
    constexpr uid_t NOBODY = 65534;
    fs::permissions(root(), fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
    ASSERT_EQ(::chown(folder.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chown(read_only.c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::seteuid(NOBODY), 0);
    refused = save_image_file(read_only, model().as_read);
    ASSERT_EQ(::seteuid(0), 0);
  } else {
    refused = save_image_file(read_only, model().as_read);
  }
  EXPECT_EQ(refused, IMAGE_FILE::CANNOT_OPEN);
  EXPECT_TRUE(contents(read_only) == "old contents");

  const fs::path pipe = folder / "pipe.cfg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(save_image_file(pipe, model().as_read), IMAGE_FILE::CANNOT_OPEN);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));

  const fs::path target = folder / "target.cfg", link = folder / "link.cfg";
  std::ofstream(target) << "old contents";
  fs::create_symlink("target.cfg", link);
  ASSERT_EQ(save_image_file(link, model().as_read), IMAGE_FILE::OK);
  ASSERT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(fs::read_symlink(link), "target.cfg");
  EXPECT_TRUE(contents(target) == image_bytes);

  const fs::path private_file = folder / "private.cfg";
  std::ofstream(private_file) << "old contents";
  fs::permissions(private_file, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(save_image_file(private_file, model().as_read), IMAGE_FILE::OK);
  EXPECT_EQ(fs::status(private_file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(contents(private_file) == image_bytes);
}

// Only a regular file is read, and nothing waits: a pipe without a writer and a device are refused at once, and a
// read that fails is a file that cannot be opened, not a wrong image.
TEST_F(CommandHelpers, AnImageIsLoadedOnlyFromARegularFileThatReads) {
  std::filesystem::create_directories(scratch());
  const std::filesystem::path pipe = scratch() / "pipe.cfg";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const ConfigLimits limits = limits_for(model().kind(), model().channels());
  // /proc/self/mem is a regular file whose first bytes cannot be read (EIO).
  for (const std::filesystem::path& file :
       {pipe, std::filesystem::path("/dev/null"), std::filesystem::path("/proc/self/mem")}) {
    ADAPTER_CONFIG image = model().working;
    EXPECT_EQ(load_image_file(file, limits, image), IMAGE_FILE::CANNOT_OPEN) << file;
    EXPECT_EQ(config_bytes(image), config_bytes(model().working)) << file;
  }
}

TEST_F(CommandHelpers, TheFileDialogsAnswerThePathChosenOrNothing) {
  const std::string chosen = (scratch() / "chosen.cfg").string();
  std::filesystem::create_directories(scratch());
  kit_headless()->script("file " + chosen + "\nanswer OK\n");  // the file is new: the dialog asks first
  std::string path;
  EXPECT_NE(file_dialog(services(), EV_SAVE_IMAGE, path), 0);
  EXPECT_EQ(path, chosen);
  kit_headless()->script("answer Cancel\n");
  path.clear();
  EXPECT_EQ(file_dialog(services(), EV_LOAD_IMAGE, path), 0);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(file_dialog(services(), EV_RESCAN, path), 0);  // no dialog for another command
}

TEST_F(CommandHelpers, MenuRights) {
  enable_full_access_items(services(), true);
  EXPECT_TRUE(services().items.at("WIZARD_ITEM"));
  EXPECT_TRUE(services().items.at("BTN_RRATE"));
  EXPECT_FALSE(services().items.at("UPDATE_FIRMWARE"));  // never
  enable_full_access_items(services(), false);
  EXPECT_FALSE(services().items.at("CONSISTENCY"));

  // A check running keeps the configuration commands greyed after full access was given.
  services().items.clear();
  model().ld_icon(0)->check_running = 1;
  enable_full_access_items(services(), true);
  EXPECT_TRUE(services().items.at("REBUILD_RATE"));
  EXPECT_FALSE(services().items.at("WIZARD_ITEM"));

  model().identity.subsystem_vendor_id = ALARMLESS_OEM_VENDOR_ID + 1;
  set_adapter_menu_items(services());
  EXPECT_TRUE(services().items.at("RMW_ENABLE"));
  EXPECT_FALSE(services().items.at("ENCLOSURE_MANAGEMENT"));
  EXPECT_EQ(services().items.count("ALARM_MENU"), 0u);  // another vendor's model: unchanged
  model().identity.subsystem_vendor_id = ALARMLESS_OEM_VENDOR_ID;
  model().identity.subsystem_id = ALARMLESS_SUBSYSTEM_ID;
  set_adapter_menu_items(services());
  EXPECT_FALSE(services().items.at("ALARM_MENU"));
  EXPECT_FALSE(services().items.at("SILENT_MENU"));
  model().identity.subsystem_id = ALARMLESS_SUBSYSTEM_ID + 1;
  set_adapter_menu_items(services());
  EXPECT_TRUE(services().items.at("ALARM_MENU"));

  // View-only access greys the read-modify-write items with the other adapter writes, also after a switch.
  state().access_mode = ACCESS_VIEW_ONLY;
  enable_full_access_items(services(), false);
  EXPECT_FALSE(services().items.at("RMW_ENABLE"));
  EXPECT_FALSE(services().items.at("RMW_DISABLE"));
  set_adapter_menu_items(services());
  EXPECT_FALSE(services().items.at("RMW_ENABLE"));
  EXPECT_FALSE(services().items.at("RMW_DISABLE"));
  state().access_mode = ACCESS_FULL;
  enable_full_access_items(services(), true);
  EXPECT_TRUE(services().items.at("RMW_ENABLE"));
  EXPECT_TRUE(services().items.at("RMW_DISABLE"));
}

TEST_F(CommandHelpers, OldFirmwareHasNoReadModifyWriteItems) {
  load_setup("old-firmware.json", true);
  set_adapter_menu_items(services());
  EXPECT_FALSE(services().items.at("RMW_ENABLE"));
  EXPECT_FALSE(services().items.at("RMW_DISABLE"));
  EXPECT_EQ(array_limit(services()), ARRAY_LIMIT_OLD_FIRMWARE);
}

}  // namespace
}  // namespace kest::console::testing
