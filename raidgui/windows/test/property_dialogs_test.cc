// The adapter, array, channel and enclosure property dialogs against the in-process simulated adapters, driven by the
// headless script: what each shows is the simulator's data, the refusals, and their golden pictures.
#include "raidgui/windows/property_dialogs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "raidgui/adapter/passthru.h"
#include "raidgui/windows/config_report.h"
#include "raidgui/windows/test/dialog_test_support.h"

namespace kest::console::testing {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the report's "\r\n" line ends and every byte of a picture as stored. A file
// that cannot be opened gives an empty string, so a test that compares contents should also check
// that there are some.
std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A setup text with `insert` placed after the adapter's rebuild rate.
std::string with_setting(const std::string& setup, const std::string& insert) {
  std::string text = setup;
  // The anchor must appear in the setup exactly as written here, blank and comma included. With
  // "battery_info": 3 as the insert, the result reads "rebuild_rate": 30, "battery_info": 3, and
  // then whatever followed before.
  const std::string anchor = "\"rebuild_rate\": 30,";
  const size_t at = text.find(anchor);
  EXPECT_NE(at, std::string::npos);
  text.insert(at + anchor.size(), " " + insert + ",");
  return text;
}

// Shared helpers for dialogs that block until their script ends them. A test therefore arms its
// faults and sets the script before the show call, and reads what was seen, the boxes and the
// manager's state after it returns.
class PropertyDialogs : public DialogTest {
 protected:
  // The window manager holds only the fixture's main window again.
  bool only_main_window_left() { return manager().First() == &main_window() && manager().Count() == 1; }
  // For "0x71" the command sent is "fail-opcode 0 0x71 1". The assertion returns only from this
  // helper: a refused command marks the test as failed, but the calling test runs on.
  void fail_opcode(const std::string& opcode) { ASSERT_EQ(driver::control("fail-opcode 0 " + opcode + " 1"), "ok"); }
  // Fills every free slot of the request queue with a job that never ends.
  void fill_queue() {
    // A slot is free when its kind is 0. Slots already in use keep their entries, so afterwards no
    // slot is left for a new request.
    for (REQUEST_ENTRY& e : queue().slots)
      if (e.kind == 0) e.kind = RQ_FORMAT | REQUEST_BUSY;
  }
  // Releases the slots whose kind is exactly the filler value. A real format job with the same
  // kind would be released too, so no such job should be started between filling and emptying.
  void empty_queue() {
    for (REQUEST_ENTRY& e : queue().slots)
      if (e.kind == (RQ_FORMAT | REQUEST_BUSY)) e.kind = 0;
  }
  // The text of a message stands one above its message number, hence the + 1 on both. The box
  // joins the message and its hint with a line break.
  std::string failure_box() { return text(MESSAGE_REQUEST_FAILED + 1) + "\n" + text(MESSAGE_REQUEST_FAILED_HINT + 1); }
};

// ---- Adapter properties ----

TEST_F(PropertyDialogs, AdapterPropertiesShowTheWorkingReportAndTheAdaptersValues) {
  load_setup("default.json");
  model().working.ld_count = 2;  // an unsaved change of the working copy: the report shows it
  DialogLook look(manager());
  // Each "exit" in a script goes with one entry in look.seen. Here the look and the screenshot are
  // both taken before F1, and OK still has to be clicked after F1 because the help key leaves the
  // dialog open.
  kit_headless()->script("exit\nscreenshot " + shot("adapter").string() + "\nkey F1\nclick BTN_OK\n");
  show_adapter_properties(services());

  ASSERT_EQ(look.seen.size(), 1u);
  const SHOWN& s = look.seen[0];
  EXPECT_EQ(s.name, ADAPTER_PROPERTIES_SCREEN);
  // The report file is still there after the dialog has closed, so the field's text can be
  // compared with it byte for byte.
  const std::string report = read_bytes(ConsoleHelpers::report_path());
  EXPECT_EQ(s.text(ADAPTER_REPORT_TEXT), report);
  EXPECT_NE(report.find("Logical drives configured: 2\r\n"), std::string::npos);
  EXPECT_EQ(s.text(ADAPTER_FIRMWARE_PROMPT), "4.10");
  EXPECT_EQ(s.text(ADAPTER_BIOS_PROMPT), "1.52");
  EXPECT_EQ(s.text(ADAPTER_RATE_PROMPT), "30");
  EXPECT_EQ(s.text(ADAPTER_CACHE_PROMPT), textf(TEXT_CACHE_SIZE, 64));
  EXPECT_EQ(s.text(ADAPTER_RMW_PROMPT), text(TEXT_RMW_ON));
  EXPECT_EQ(s.text(ADAPTER_CAPABILITY_PROMPT), text(TEXT_CAPABILITY_1));  // the simulator's battery byte is 1
  for (const char* prompt : {ADAPTER_FIRMWARE_PROMPT, ADAPTER_BIOS_PROMPT, ADAPTER_RATE_PROMPT, ADAPTER_CACHE_PROMPT,
                             ADAPTER_RMW_PROMPT, ADAPTER_CAPABILITY_PROMPT})
    EXPECT_EQ(s.at(prompt).palette_foreground, 1) << prompt;  // colour kind 2
  EXPECT_FALSE(s.busy);
  EXPECT_EQ(kit_native::last_help().file, ADAPTER_HELP_FILE);
  EXPECT_EQ(kit_native::last_help().data, static_cast<uintptr_t>(ADAPTER_HELP_CONTEXT));
  EXPECT_TRUE(only_main_window_left());
  EXPECT_FALSE(manager().busy());
  // Besides showing the read-modify-write setting, the dialog stores the adapter's answer in the
  // model.
  EXPECT_EQ(model().rmw_state, 1);
  expect_golden(shot("adapter"), "adapter_properties");
}

TEST_F(PropertyDialogs, AdapterPropertiesShowALongReportWhole) {
  // 40 logical drives, each over eight spans of four drives: a report past the text field's stored length.
  std::string devices, spans;
  // Places 32 disks at 15 usable targets a channel, stepping over target 7. For d = 22 the channel
  // is 22 / 15 = 1 and t is 7, which becomes target 8, so the disk is at "1:8". Disks 30 and 31
  // land on 2:0 and 2:1, which is why the setup needs three channels.
  for (int d = 0; d < 32; ++d) {
    const int t = d % 15;  // target 7 is the adapter's own
    const std::string at = std::to_string(d / 15) + ":" + std::to_string(t < 7 ? t : t + 1);
    devices += std::string(d ? ", " : "") + R"({"at": ")" + at +
               R"(", "type": "disk", "capacity_mb": 50000, "state": "online"})";
    // A span is opened at every fourth disk and closed three disks later, giving 32 / 4 = 8 spans.
    // The separating comma is left out before the first span and before the first drive in each
    // span.
    if (d % 4 == 0) spans += std::string(d ? ", " : "") + R"({"size_mb": 100, "drives": [)";
    spans += std::string(d % 4 ? ", " : "") + '"' + at + '"';
    if (d % 4 == 3) spans += "]}";
  }
  std::string lds;
  // All 40 logical drives use the same spans. Even if each took 100 MB from every disk, that would
  // be 4,000 MB of the 50,000 MB a disk has.
  for (int ld = 0; ld < 40; ++ld) lds += std::string(ld ? ", " : "") + R"({"raid": 5, "spans": [)" + spans + "]}";
  load_setup_text(R"({"adapters": [{"kind": 40, "channels": 3, "devices": [)" + devices + R"(], "logical_drives": [)" +
                      lds + "]}]}",
                  false, 3);
  DialogLook look(manager());
  kit_headless()->script("exit\nclick BTN_OK\n");
  show_adapter_properties(services());

  ASSERT_EQ(look.seen.size(), 1u);
  const std::string report = read_bytes(ConsoleHelpers::report_path());
  // Checked before the comparison, since two short or empty texts would also be equal and would
  // prove nothing about a long report.
  ASSERT_GT(report.size(), 40000u);
  EXPECT_EQ(look.seen[0].text(ADAPTER_REPORT_TEXT), report);
}

TEST_F(PropertyDialogs, AdapterPropertiesShowWhatEachAnswerAllows) {
  struct Case {
    const char* name;
    std::string setup;
    bool old_firmware;
    const char* fault;  // an opcode the adapter refuses, or none
    std::string version, rate, cache, rmw, capability;
    uint8_t rmw_state;  // the model's byte afterwards (it was 9 before)
  };
  const std::string d = sim_setup("default.json"), old = sim_setup("old-firmware.json");
  // The same capability byte can read differently by adapter kind: 3 has a text on the 40-LD
  // adapter and none on the 8-LD one. A byte without a text and a failed read both leave the
  // prompt empty, while a failed read-modify-write read shows the unknown text. Without product
  // information the versions become "ERR" and the numbers 0.
  const std::vector<Case> cases = {
      {"40-LD capability 3", with_setting(d, "\"battery_info\": 3"), false, nullptr, "4.10", "30", "64 MB",
       text(TEXT_RMW_ON), text(TEXT_CAPABILITY_3), 1},
      {"8-LD capability 3", with_setting(old, "\"battery_info\": 3"), true, nullptr, "3.31", "30", "32 MB",
       text(TEXT_RMW_ON), "", 1},
      {"8-LD capability 0", with_setting(old, "\"battery_info\": 0"), true, nullptr, "3.31", "30", "32 MB",
       text(TEXT_RMW_ON), text(TEXT_CAPABILITY_0), 1},
      {"capability 4", with_setting(d, "\"battery_info\": 4"), false, nullptr, "4.10", "30", "64 MB", text(TEXT_RMW_ON),
       "", 1},
      {"capability read fails", d, false, "0x64", "4.10", "30", "64 MB", text(TEXT_RMW_ON), "", 1},
      {"read-modify-write off", with_setting(d, "\"read_modify_write\": 0"), false, nullptr, "4.10", "30", "64 MB",
       text(TEXT_RMW_OFF), text(TEXT_CAPABILITY_1), 0},
      {"read-modify-write read fails", d, false, "0x97", "4.10", "30", "64 MB", text(TEXT_UNKNOWN),
       text(TEXT_CAPABILITY_1), 9},
      {"no product information", d, false, "0xA1/0x0E", "ERR", "0", "0 MB", text(TEXT_RMW_ON), text(TEXT_CAPABILITY_1),
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading comes first in each round and the fault is armed only afterwards, so that it is the
    // dialog's own reading that meets the fault and not a read made while loading.
    load_setup_text(c.setup, c.old_firmware);
    if (c.fault) fail_opcode(c.fault);
    // 9 is neither of the values the dialog stores, so it works as a marker: it turns into 1 or 0
    // when the setting was read and stays 9 when opcode 0x97 was refused.
    model().rmw_state = 9;
    DialogLook look(manager());
    kit_headless()->script("exit\nclick BTN_OK\n");
    show_adapter_properties(services());
    ASSERT_EQ(look.seen.size(), 1u);
    const SHOWN& s = look.seen[0];
    EXPECT_EQ(s.text(ADAPTER_FIRMWARE_PROMPT), c.version);
    // Both versions come from the same product information, so they turn into "ERR" together.
    // Otherwise the expected BIOS version depends only on which of the two setups was loaded.
    EXPECT_EQ(s.text(ADAPTER_BIOS_PROMPT), c.version == "ERR" ? "ERR" : c.old_firmware ? "1.20" : "1.52");
    EXPECT_EQ(s.text(ADAPTER_RATE_PROMPT), c.rate);
    EXPECT_EQ(s.text(ADAPTER_CACHE_PROMPT), c.cache);
    EXPECT_EQ(s.text(ADAPTER_RMW_PROMPT), c.rmw);
    EXPECT_EQ(s.text(ADAPTER_CAPABILITY_PROMPT), c.capability);
    EXPECT_EQ(model().rmw_state, c.rmw_state);
    EXPECT_TRUE(only_main_window_left());
    // A single refused read is shown in its prompt and raises no message box, unlike the full
    // request queue in the next test.
    EXPECT_TRUE(shown.empty());
  }
}

TEST_F(PropertyDialogs, AFullRequestQueueEndsTheDialogsAtOnceWithTheirBox) {
  load_setup("default.json");
  fill_queue();
  // The script is empty because nothing should wait for input: both dialogs must put up their box
  // and return by themselves, with no window left and the busy state ended.
  kit_headless()->script("");
  show_adapter_properties(services());
  EXPECT_EQ(box_texts(), std::vector<std::string>{failure_box()});
  EXPECT_TRUE(only_main_window_left());
  EXPECT_FALSE(manager().busy());

  shown.clear();
  EXPECT_EQ(show_channel_info(services(), 0), 1);
  EXPECT_EQ(box_texts(), std::vector<std::string>{failure_box()});
  EXPECT_TRUE(only_main_window_left());

  // The enclosure dialog shows the zeroed record of a request that never ran.
  shown.clear();
  // Unlike the two dialogs before it, this one opens its window although the request could not be
  // queued, so it needs a script that closes it. It raises no box, and its zeros are the only sign
  // that nothing was read.
  DialogLook look(manager());
  kit_headless()->script("exit\nclick BTN_OK\n");
  show_enclosure_properties(services(), 0, 6);
  ASSERT_EQ(look.seen.size(), 1u);
  EXPECT_EQ(look.seen[0].text(ENCLOSURE_MINUTES_PROMPT), "0");
  EXPECT_TRUE(look.seen[0].at(ENCLOSURE_SLOT_COMBO).items.empty());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(only_main_window_left());
  empty_queue();
}

// ---- Array properties ----

TEST_F(PropertyDialogs, ArrayPropertiesShowEachArrayAndStopAtBothEnds) {
  load_setup("default.json");
  // A member whose inquiry fails shows the stand-in vendor; the model still gives its size.
  ASSERT_EQ(driver::control("remove-drive 0 1:1"), "ok");
  DialogLook look(manager());
  // The five looks are, in order: the first array, PREVIOUS on it, NEXT to the second array, F1,
  // and NEXT on the last array. The checks below pick them by these positions, so a step added to
  // the script moves the indexes.
  kit_headless()->script("exit\nscreenshot " + shot("array").string() +
                         "\nclick PREVIOUS\nexit\nclick NEXT\nexit\nkey F1\nexit\nclick NEXT\nexit\nclick BTN_OK\n");
  show_array_properties(services(), 0);

  ASSERT_EQ(look.seen.size(), 5u);
  const std::string disk = "KESTSIM ";  // the inquiry's 8 characters
  // The channel is given as the dialog prints it, counted from 1, while the target counts from 0.
  // The drive removed above as "1:1" is therefore member(2, 1, ...) here.
  auto member = [&](int channel, int target, int mb, const std::string& vendor) {
    return textf(TEXT_ARRAY_MEMBER, channel, target, mb, vendor.c_str());
  };
  const std::vector<std::string> first = {member(1, 0, 4096, disk), member(1, 1, 4096, disk), member(1, 2, 4096, disk),
                                          member(1, 3, 4096, disk)};
  const std::vector<std::string> second = {member(2, 0, 8192, disk), member(2, 1, 8192, text(TEXT_UNKNOWN))};
  for (size_t i : {0u, 1u}) {  // PREVIOUS on the first array draws it again
    // Both arrays come to 16384 MB, 4 x 4096 and 2 x 8192, so the size cannot tell them apart; the
    // number, drive count, member list and picture do. The removed drive still counts in the
    // second array's size and number of drives.
    const SHOWN& s = look.seen[i];
    EXPECT_EQ(s.text(ARRAY_NUMBER_PROMPT), textf(TEXT_ARRAY_NUMBER, 1));
    EXPECT_EQ(s.text(ARRAY_SIZE_PROMPT), textf(TEXT_SIZE_IN_MB, 16384));
    EXPECT_EQ(s.text(ARRAY_DRIVES_PROMPT), "4");
    EXPECT_EQ(s.at(ARRAY_MEMBER_LIST).items, first);
    EXPECT_EQ(s.at(ARRAY_PICTURE).picture, "ARRAY4");
    EXPECT_FALSE(s.busy);
  }
  for (size_t i : {2u, 3u, 4u}) {  // F1 and NEXT on the last array draw it again
    const SHOWN& s = look.seen[i];
    EXPECT_EQ(s.text(ARRAY_NUMBER_PROMPT), textf(TEXT_ARRAY_NUMBER, 2));
    EXPECT_EQ(s.text(ARRAY_SIZE_PROMPT), textf(TEXT_SIZE_IN_MB, 16384));
    EXPECT_EQ(s.text(ARRAY_DRIVES_PROMPT), "2");
    EXPECT_EQ(s.at(ARRAY_MEMBER_LIST).items, second);
    EXPECT_EQ(s.at(ARRAY_PICTURE).picture, "ARRAY2");
  }
  EXPECT_EQ(look.seen[0].at(ARRAY_NUMBER_PROMPT).palette_foreground, 1);
  EXPECT_TRUE(only_main_window_left());
  expect_golden(shot("array"), "array_properties");
}

TEST_F(PropertyDialogs, ArrayPropertiesOfAnArrayTheWorkingTableDoesNotHoldShowNothing) {
  load_setup("default.json");
  kit_headless()->script("");
  // The setup has arrays 0 and 1, so 2 is the first index past the end and -1 lies before the
  // start. Once the working count is 0, even index 0 is out of range. No window may open, as the
  // empty script has nothing to close one.
  show_array_properties(services(), 2);
  show_array_properties(services(), -1);
  model().working_table.count = 0;  // the saved table still has arrays: the working one decides
  show_array_properties(services(), 0);
  EXPECT_TRUE(only_main_window_left());
}

// ---- Channel information ----

TEST_F(PropertyDialogs, ChannelInformationShowsTheStateAndTerminationOfItsChannel) {
  std::string setup = sim_setup("default.json");
  // The 13 characters replaced are the whole of "channels": 2 with its quotes, colon and blank.
  // The default setup has two channels, and the cases below need a third.
  setup.replace(setup.find("\"channels\": 2"), 13, "\"channels\": 3");
  load_setup_text(setup, false, 3);
  struct Case {
    uint8_t first, second;  // the termination bytes (channel 2 is bit 2)
    bool quiet;
    UINT termination, state;
  };
  // Channel 2 is tested by 0x04. 0x1B has bits 0, 1, 3 and 4 set but not bit 2, so the pair 0x1B,
  // 0x04 means that only the second flag is set for this channel. A dialog that looked at another
  // channel's bit would show a different text.
  const std::vector<Case> cases = {
      {0x00, 0x00, false, TEXT_NOT_TERMINATED, TEXT_CHANNEL_ACTIVE},
      {0x1B, 0x04, false, TEXT_TERMINATED_SECOND, TEXT_CHANNEL_ACTIVE},
      {0x04, 0x04, true, TEXT_TERMINATED_BOTH, TEXT_CHANNEL_INACTIVE},
      {0x04, 0x1B, false, TEXT_UNKNOWN, TEXT_CHANNEL_ACTIVE},  // the first flag alone has no text of its own
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first) * 256 + c.second);
    ASSERT_EQ(call(OP_SET_CHANNEL_INFO, 0, 0, 0, 0, {c.first, c.second, 0, 0, 0, 0, 0, 0}).status, 0u);
    // The channel is switched explicitly in every round, because the adapter keeps its state
    // between them: the case after the quiet one relies on being turned on again.
    ASSERT_EQ(call(c.quiet ? OP_CHANNEL_OFF : OP_CHANNEL_ON, 0, 2).status, 0u);
    DialogLook look(manager());
    kit_headless()->script("exit\nkey F1\nexit\nclick BTN_OK\n");
    EXPECT_EQ(show_channel_info(services(), 2), 0);
    ASSERT_EQ(look.seen.size(), 2u);  // F1 keeps it waiting
    const SHOWN& s = look.seen[0];
    EXPECT_EQ(s.name, CHANNEL_INFO_SCREEN);
    // The caller passes the channel counted from 0 and the title counts from 1, so channel 2 is
    // titled as 3.
    EXPECT_EQ(s.title, textf(TEXT_CHANNEL_TITLE, 3));
    EXPECT_EQ(s.text(CHANNEL_TERMINATION_PROMPT), text(c.termination));
    EXPECT_EQ(s.text(CHANNEL_STATE_PROMPT), text(c.state));
    EXPECT_EQ(s.at(CHANNEL_STATE_PROMPT).palette_foreground, 1);
    EXPECT_TRUE(only_main_window_left());
  }
  DialogLook look(manager());
  // The picture is of channel 0 with the bytes the last case left in the adapter: bit 0 is clear
  // in 0x04 and set in 0x1B. Changing or reordering the cases can therefore change the golden
  // picture. This run also shows that closing the window returns 0, just as OK does.
  kit_headless()->script("screenshot " + shot("channel").string() + "\nclose\n");
  EXPECT_EQ(show_channel_info(services(), 0), 0);
  expect_golden(shot("channel"), "channel_info");
  EXPECT_TRUE(only_main_window_left());
}

TEST_F(PropertyDialogs, AChannelWhoseInformationCannotBeReadShowsTheBoxAndNoWindow) {
  load_setup("default.json");
  fail_opcode("0x71");
  kit_headless()->script("");
  EXPECT_EQ(show_channel_info(services(), 1), 1);
  EXPECT_EQ(box_texts(), std::vector<std::string>{failure_box()});
  EXPECT_TRUE(only_main_window_left());
  EXPECT_FALSE(manager().busy());
  shown.clear();
  // A channel number out of range returns 1 like a failed read, but without a box. The list of
  // boxes is cleared first so that the earlier failure is not counted here.
  EXPECT_EQ(show_channel_info(services(), CHANNEL_INFO_CHANNELS), 1);  // no state byte for it in the reply
  EXPECT_TRUE(shown.empty());
}

// ---- Enclosure properties ----

TEST_F(PropertyDialogs, EnclosurePropertiesShowTheProcessorsCountersAndSlots) {
  load_setup("default.json");
  // Every slot starts with the insertion of its drive; slot 2 (target 2) pulled and pushed back twice has three.
  for (int i = 0; i < 2; ++i) {
    // The drive has to be pulled before it can be pushed back. Two rounds add two insertions to
    // the one slot 2 started with, which gives the 3 expected below.
    ASSERT_EQ(driver::control("remove-slot 0 0:6 2"), "ok");
    ASSERT_EQ(driver::control("insert-slot 0 0:6 2"), "ok");
  }
  DialogLook look(manager());
  // The screenshot comes before the list is used, so the picture shows slot 0. Two Down keys move
  // the choice from slot 0 to slot 2, and the second look is taken after Return.
  kit_headless()->script("exit\nscreenshot " + shot("enclosure").string() +
                         "\nclick INSERT_DRIVE\nkey Down\nkey Down\nkey Return\nexit\nclick BTN_OK\n");
  show_enclosure_properties(services(), 0, 6);

  ASSERT_EQ(look.seen.size(), 2u);
  const SHOWN& s = look.seen[0];
  EXPECT_EQ(s.name, ENCLOSURE_PROPERTIES_SCREEN);
  EXPECT_EQ(s.title, "Enclosure Properties");  // restricted mode is off
  EXPECT_EQ(s.text(ENCLOSURE_MINUTES_PROMPT), "1000");
  EXPECT_EQ(s.text(ENCLOSURE_CYCLES_PROMPT), "12");
  EXPECT_EQ(s.text(ENCLOSURE_INSERTIONS_PROMPT), "1");
  EXPECT_EQ(s.text(ENCLOSURE_CHANNEL_PROMPT), text(TEXT_ENCLOSURE_CHANNEL_STATE_2));
  const std::vector<std::string> slots = {textf(TEXT_SLOT, 0), textf(TEXT_SLOT, 1), textf(TEXT_SLOT, 2),
                                          textf(TEXT_SLOT, 3)};
  EXPECT_EQ(s.at(ENCLOSURE_SLOT_COMBO).items, slots);
  EXPECT_EQ(s.at(ENCLOSURE_SLOT_COMBO).current, 0);
  EXPECT_TRUE(s.at(ENCLOSURE_SLOT_COMBO).selectable());
  // The identity fields keep their fixed widths of 8, 16 and 4 characters, trailing blanks
  // included, so only their lengths are checked.
  EXPECT_EQ(s.text(ENCLOSURE_VENDOR_PROMPT).size(), 8u);
  EXPECT_EQ(s.text(ENCLOSURE_PRODUCT_PROMPT).size(), 16u);
  EXPECT_EQ(s.text(ENCLOSURE_REVISION_PROMPT).size(), 4u);
  EXPECT_EQ(s.at(ENCLOSURE_VENDOR_PROMPT).palette_foreground, 1);
  EXPECT_EQ(look.seen[1].text(ENCLOSURE_INSERTIONS_PROMPT), "3");  // slot 2 chosen
  EXPECT_EQ(look.seen[1].at(ENCLOSURE_SLOT_COMBO).current, 2);
  EXPECT_TRUE(only_main_window_left());
  expect_golden(shot("enclosure"), "enclosure_properties");
}

// Records of 0xD8 made by the test, carried over a remote road that answers everything else as the local server.
class EnclosureRecords : public PropertyDialogs {
 protected:
  void SetUp() override {
    PropertyDialogs::SetUp();
    // A fatal failure in the base set-up returns only from that function. Without this check the
    // rest would run on a fixture that is half ready.
    if (HasFatalFailure()) return;
    load_setup("default.json");
    go_remote();
    // The answer reads record and fails through the fixture each time a request arrives, so a test
    // can set them after SetUp and change them between two calls of show.
    remote().answers[SRV_ENCL_STATUS] = [this](const KestRCall&, uint32_t& length, std::span<uint8_t> buffer) {
      if (fails) {
        length = 0;
        return KR_FAILURE;
      }
      std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});  // what a failed request must not show
      // Only the first kSize bytes are overwritten, and the buffer must be at least that long.
      // What lies after the record keeps the 0xEE filling and is not counted in the reported
      // length.
      wire::encode(record, buffer.first(ENCLOSURE_REPLY::kSize));
      length = ENCLOSURE_REPLY::kSize;
      return KR_SUCCESS;
    };
  }
  SHOWN show() {
    DialogLook look(manager());
    kit_headless()->script("exit\nclick BTN_OK\n");
    show_enclosure_properties(services(), 0, 6);
    EXPECT_EQ(look.seen.size(), 1u);
    EXPECT_TRUE(only_main_window_left());
    // Returned by value, because look and its entries end with this function. The empty SHOWN
    // keeps a run that saw no window from reading past the end; the failure has been recorded
    // above.
    return look.seen.empty() ? SHOWN() : look.seen[0];
  }
  // Fills a field as such fixed-width records hold it: padded with blanks, without a terminating
  // zero, and cut at N characters. "KESTSIM" in 8 characters becomes "KESTSIM " with one blank.
  template <size_t N>
  static void put(std::array<char, N>& field, const char* text) {
    field.fill(' ');
    std::copy_n(text, std::min(N, std::char_traits<char>::length(text)), field.begin());
  }
  ENCLOSURE_REPLY record;
  bool fails = false;
};

TEST_F(EnclosureRecords, UnavailableCountersAndSlotsAreSaidSoAndTheSlotListIsGreyed) {
  // Both failure flags are set, while the minutes, the channel state and the slot count hold
  // values that could be shown. The test thus proves that the flags win over the data: no 77, no
  // state text and none of the three slots appears.
  record.usage_read_failed = 1;
  record.insertion_read_failed = 1;
  record.power_on_minutes = 77;
  record.channel_state = 2;
  record.slot_count = 3;
  const SHOWN s = show();
  const std::string not_available = text(TEXT_NOT_AVAILABLE);
  EXPECT_EQ(s.text(ENCLOSURE_MINUTES_PROMPT), not_available);
  EXPECT_EQ(s.text(ENCLOSURE_CYCLES_PROMPT), not_available);
  EXPECT_EQ(s.text(ENCLOSURE_CHANNEL_PROMPT), not_available);
  EXPECT_EQ(s.text(ENCLOSURE_INSERTIONS_PROMPT), not_available);
  EXPECT_EQ(s.at(ENCLOSURE_SLOT_COMBO).flags, WOF_NON_SELECTABLE);
  EXPECT_TRUE(s.at(ENCLOSURE_SLOT_COMBO).items.empty());
}

TEST_F(EnclosureRecords, ChannelStatesSlotCountsAndTheProcessorTitle) {
  struct Case {
    uint8_t channel_state;
    uint8_t slots;  // the device's count; at most 16 are shown
    const char* product;
    int restricted;
    std::string title, state;
    size_t items;
  };
  const std::string state_2 = text(TEXT_ENCLOSURE_CHANNEL_STATE_2), other = text(TEXT_ENCLOSURE_CHANNEL_OTHER);
  // The processor title needs both restricted mode and a matching product: "Processor" gets it
  // only when restricted, "KestEnclosure" not even then. A slot count of 40 is cut to 16 entries,
  // and a count of 0 leaves the list empty.
  const std::vector<Case> cases = {
      {2, 3, "Processor", 1, PROCESSOR_TITLE, state_2, 3},
      {1, 3, "Processor", 0, "Enclosure Properties", other, 3},
      {0, 40, "ZUKA-9", 1, PROCESSOR_TITLE, other, 16},
      {2, 0, "KestEnclosure", 1, "Enclosure Properties", state_2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    // Starts from a fresh record so that nothing set for the previous case is carried over.
    record = ENCLOSURE_REPLY();
    record.channel_state = c.channel_state;
    record.slot_count = c.slots;
    // Each slot gets a number of its own, 100 plus its index, so the "100" expected below can only
    // be slot 0's. It is shown even when the slot count is 0.
    for (size_t i = 0; i < record.insertions.size(); ++i) record.insertions[i] = static_cast<uint16_t>(100 + i);
    put(record.product_id, c.product);
    put(record.vendor_id, "KESTSIM");
    put(record.revision, "1.0");
    services().restricted = c.restricted;
    const SHOWN s = show();
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.text(ENCLOSURE_CHANNEL_PROMPT), c.state);
    EXPECT_EQ(s.at(ENCLOSURE_SLOT_COMBO).items.size(), c.items);
    EXPECT_EQ(s.text(ENCLOSURE_INSERTIONS_PROMPT), "100");
    EXPECT_EQ(s.text(ENCLOSURE_PRODUCT_PROMPT), std::string(c.product) + std::string(16 - strlen(c.product), ' '));
    EXPECT_EQ(s.text(ENCLOSURE_VENDOR_PROMPT), "KESTSIM ");
    EXPECT_EQ(s.text(ENCLOSURE_REVISION_PROMPT), "1.0 ");
  }
}

TEST_F(EnclosureRecords, AFailedRequestShowsTheZeroedRecord) {
  fails = true;
  const SHOWN s = show();
  // A failed request leaves the failure flags at zero as well, so the counters read "0" and not
  // the text for unavailable values. The identity fields hold zeros where a real record has
  // blanks, so they read as empty texts.
  EXPECT_EQ(s.text(ENCLOSURE_MINUTES_PROMPT), "0");
  EXPECT_EQ(s.text(ENCLOSURE_CYCLES_PROMPT), "0");
  EXPECT_EQ(s.text(ENCLOSURE_INSERTIONS_PROMPT), "0");
  EXPECT_EQ(s.text(ENCLOSURE_CHANNEL_PROMPT), text(TEXT_ENCLOSURE_CHANNEL_OTHER));
  EXPECT_EQ(s.text(ENCLOSURE_PRODUCT_PROMPT), "");
  EXPECT_EQ(s.text(ENCLOSURE_VENDOR_PROMPT), "");
  EXPECT_TRUE(s.at(ENCLOSURE_SLOT_COMBO).items.empty());
}

}  // namespace
}  // namespace kest::console::testing
