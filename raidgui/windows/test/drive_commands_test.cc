// The main window's drive and logical-drive commands, handed their events directly as the dispatcher does, on the
// simulated adapter of prop_windows.json (RAID 0, 1, 3 and 5 logical drives, a degraded and an offline one, a ready
// disk, a dedicated hot spare, a tape and an enclosure processor). The main window's other parts are recorded by
// a services wrapper (popups, dialogs, selections, the operation windows' start helpers); boxes are answered from the
// fixture's script, modal screens by OK or Cancel put in the kit's queue. What the adapter received comes from the
// simulator's command log.
#include "raidgui/windows/drive_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "raidgui/shell/console_events.h"
#include "raidgui/shell/test/shared_command_codes.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/log_prop_window.h"
#include "raidgui/windows/phy_prop_window.h"

namespace kest::console::testing {
namespace {

namespace fs = std::filesystem;

// Adapter opcodes: a drive's state (its third value the new state: 3 online, 4 failed, 6 hot spare), the
// logical-drive policies, the virtual-size mask, the drive commands, and the SCSI pass-through the device query uses.
constexpr uint8_t OP_DRIVE_STATE = 0x06, OP_POLICIES = 0x26, OP_VSIZE = 0x56, OP_DRIVE_MODE = 0x75,
                  OP_COMMAND_76 = 0x76, OP_PASS_THROUGH = 0x03;
constexpr int NEW_STATE_HOT_SPARE = 6;

// The name is looked up beside this source file through __FILE__, so the source tree has to be
// there when the tests run. A file that does not open gives an empty string, not an exception.
std::string read_text(const std::string& name) {
  std::ifstream in((fs::path(__FILE__).parent_path() / name).string());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// An answer is "ok", one separator and then JSON, so the JSON begins at offset 3. A bare "ok"
// gives a null value. An answer that does not begin with "ok" is recorded as a failure without
// stopping the test, and the text after offset 3 is still parsed, which throws if it is not JSON.
nlohmann::json sim_json(const std::string& command) {
  const std::string answer = driver::control(command);
  EXPECT_EQ(answer.rfind("ok", 0), 0u) << command << ": " << answer;
  return answer.size() > 3 ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
}

// The packets with this opcode the adapter received since the log was last cleared.
std::vector<nlohmann::json> received(uint8_t opcode) {
  std::vector<nlohmann::json> packets;
  // The parsed log is returned by value and lives as long as the loop. If the answer carries no
  // JSON, the value is null and iterating it does nothing, so the result is an empty vector.
  for (const auto& packet : sim_json("log"))
    if (packet["opcode"].get<int>() == opcode) packets.push_back(packet);
  return packets;
}
// The state opcode also carries online and offline requests, so the third value has to be checked
// as well to count spares.
std::vector<nlohmann::json> spares_made() {
  std::vector<nlohmann::json> packets;
  for (const auto& packet : received(OP_DRIVE_STATE))
    if (packet["p3"].get<int>() == NEW_STATE_HOT_SPARE) packets.push_back(packet);
  return packets;
}

// The main window's services as the commands see them: the fixture's, with the other parts' hooks recorded.
class RecordingServices : public MAIN_WINDOW_SERVICES {
 public:
  // The hooks capture this, so they stay valid just as long as this object does. The fixture keeps
  // it behind a unique_ptr and hands the commands a reference to it.
  explicit RecordingServices(TestServices& base) : base_(base) {
    // This makes the two-argument drive hooks: given a name, it returns a hook that records the
    // name with channel and target and answers 1. The name is captured as a pointer, which is
    // enough because string literals are passed.
    auto drive = [this](const char* name) {
      return [this, name](MAIN_WINDOW_SERVICES&, int channel, int target) {
        record(name, {channel, target});
        return 1;
      };
    };
    operation_starts.rebuild = drive("start rebuild");
    operation_starts.follow_rebuild = drive("follow rebuild");
    operation_starts.abort_rebuild = drive("abort rebuild");
    operation_starts.format = drive("start format");
    // record() answers 0, so the comma expression throws that away and the hook answers 1, like
    // the drive hooks above.
    operation_starts.init = [this](MAIN_WINDOW_SERVICES&, int ld) { return record("start init", {ld}), 1; };
    operation_starts.check = [this](MAIN_WINDOW_SERVICES&, int ld) { return record("start check", {ld}), 1; };
    operation_starts.reconstruction = [this](MAIN_WINDOW_SERVICES&, int ld, std::span<const uint8_t> bytes, int form,
                                             int value) {
      // The reconstruction's bytes follow the three plain numbers in one flat list. Logical drive
      // 0, form 3, value 5 and the bytes 2 1 15 0 would be recorded as "start reconstruction 0 3 5
      // 2 1 15 0".
      std::vector<int> args{ld, form, value};
      args.insert(args.end(), bytes.begin(), bytes.end());
      record("start reconstruction", args);
      return 1;
    };
    operation_starts.diagnostic = [this](MAIN_WINDOW_SERVICES&, int channel, int target, int category, int type) {
      return record("start diagnostic", {channel, target, category, type}), 1;
    };
    operation_starts.tape_job = [this](MAIN_WINDOW_SERVICES&, int channel, int target, int kind) {
      return record("start tape job", {channel, target, kind}), 1;
    };
  }

  // These answers come from the fixture's services, so what a command does to the model, the queue
  // or the list of reconstructions is visible to a test through the fixture. A rescan is therefore
  // found in services().rescans and not in calls.
  REQUEST_LAYER& layer() override { return base_.layer(); }
  ConsoleHelpers& helpers() override { return base_.helpers(); }
  const LANGUAGE_TABLES& tables() override { return base_.tables(); }
  UI_EVENT_QUEUE& event_queue() override { return base_.event_queue(); }
  BUSY_WINDOW_MANAGER& window_manager() override { return base_.window_manager(); }
  RECONSTRUCT_LIST& reconstruct_list() override { return base_.reconstruct_list(); }
  UIW_WINDOW& window() override { return base_.window(); }
  ADAPTER_MODEL* adapter_model() override { return base_.adapter_model(); }
  std::string server_name() override { return base_.server_name(); }
  void status_set_text(const char* text, int panel) override { base_.status_set_text(text, panel); }
  int operation_running(int mode) override { return base_.operation_running(mode); }
  int ld_operation_running(int init, int check, int reconstruction) override {
    return base_.ld_operation_running(init, check, reconstruction);
  }
  void rescan_adapter(int type) override { base_.rescan_adapter(type); }
  MAIN_WINDOW_PARTS* parts() override { return base_.parts(); }

  void update_channel_bitmaps(int channel) override { record("bitmaps", {channel}); }
  // Both results are filled in even when the answer is a cancel, so a cancelled diagnostic can be
  // held back by the answer alone. With the defaults, a confirmed one leads to "start diagnostic 0
  // 15 1 3".
  int ask_diagnostic_test(int channel, int target, int& category, int& type) override {
    record("diagnostic dialog", {channel, target});
    category = diagnostic_choice.first;
    type = diagnostic_choice.second;
    return diagnostic_answer;
  }
  int write_configuration(int from_wizard) override { return record("write configuration", {from_wizard}), 0; }
  // The prompt is a language text number and is recorded as such, so "multi 16010 21010 190 0"
  // reads group, action, prompt, flag.
  void run_multi_command(int group, int action, UINT prompt, int ld_flag) override {
    record("multi", {group, action, static_cast<int>(prompt), ld_flag});
  }
  // As the main window's: a selected drive in a reconstruction empties the list (after message 90).
  int has_drive_selection() override {
    // The list is built anew on each call, so nothing from an earlier selection stays in it. The
    // answer is 1 with drives, 0 without, and -1 when one of them takes part in a reconstruction.
    selection.clear();
    for (const auto& [channel, target] : selected_drives) {
      // One such drive voids the whole selection, including drives already added: with 0:15 and
      // then 0:0 selected and 0:0 in a reconstruction, 0:15 is added first and dropped again.
      if (reconstruct_list().drive_in_reconstruction(channel, target)) {
        selection.clear();
        return -1;
      }
      selection.push_back({channel, target});
    }
    return selection.empty() ? 0 : 1;
  }
  // Unlike has_drive_selection, this neither looks at the reconstructions nor touches selection. A
  // command that takes its drives from here has to check each one itself, which lets it refuse one
  // drive and go on with the next.
  std::vector<int> selected_channel_drives(int channel) override {
    std::vector<int> targets;
    for (const auto& [c, target] : selected_drives)
      if (c == channel) targets.push_back(target);
    return targets;
  }
  int has_ld_selection() override {
    selection.clear();
    // Logical drives share the list type of the drives: the first number is 0 and the logical
    // drive number stands in the second.
    for (int ld : selected_lds) selection.push_back({0, ld});
    return selection.empty() ? 0 : 1;
  }
  std::vector<int> selected_logical_nodes() override { return selected_lds; }
  void show_ld_popup(int kind, int ld) override { record("ld popup", {kind, ld}); }
  void show_drive_popup(int row, int type) override { record("drive popup", {row, type}); }
  void show_enclosure_properties(int channel, int target) override { record("enclosure", {channel, target}); }
  void show_array_properties(int array) override { record("array properties", {array}); }
  void show_advance_logical(int ld) override { record("advance logical", {ld}); }
  int show_raidtype_input(int channel, int target, int ld, int mode, int count) override {
    record("raidtype", {channel, target, ld, mode, count});
    return raidtype_answer;
  }
  // The same answer is given for every logical drive. The abort test sets 1 for a running
  // background initialisation and 2 for none, and 2 is the default.
  int ld_bit_status(int) override { return bgi_bit; }
  void watch_drive(int row) override { record("watch", {row}); }

  // Every recorded call becomes one text, and the order of calls is the order in which the
  // commands made them. The 0 lets an override or a hook record and return in one expression.
  int record(const std::string& what, std::vector<int> args) {
    calls.push_back(what + args_text(args));
    return 0;
  }
  static std::string args_text(const std::vector<int>& args) {
    std::string s;
    // Each number is preceded by a space, so "bitmaps" with 2 becomes "bitmaps 2", and a call
    // without numbers would be its name alone.
    for (int a : args) s += " " + std::to_string(a);
    return s;
  }

  std::vector<std::string> calls;
  std::vector<DrivePlace> selected_drives;
  std::vector<int> selected_lds;
  // A test sets -1 here to refuse the RAID-level choice. The default 5 turns up again as the value
  // in the expected reconstruction call.
  int raidtype_answer = 5;
  int diagnostic_answer = ANSWER_OK;
  std::pair<int, int> diagnostic_choice{1, 3};
  int bgi_bit = 2;

 private:
  TestServices& base_;
};

class DriveCommands : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be asked
    // for here before the fixture is used.
    if (HasFatalFailure()) return;
    load_setup_text(read_text("prop_windows.json"));
    // Target 7 is the adapter's own id on each channel. The refusal case for 0:7 depends on this:
    // it expects neither a box nor a window.
    state().initiator_ids = {7, 7, 7, 7};
    main_ = std::make_unique<RecordingServices>(services());
    // The log is cleared last, so that packets sent while the setup was loaded do not count as
    // sent by a command.
    driver::control("log-clear");
  }
  void TearDown() override {
    // The recorder holds a reference to the fixture's services, so it has to go before the base
    // class takes them down.
    main_.reset();
    WindowTest::TearDown();
  }

  // The command as the dispatcher hands it over; every command answers its own type.
  void run(EVENT_TYPE type, int p1 = 0, int p2 = 0, int origin = 0) {
    // The first parameter travels in the constructor, the second in value and the origin in
    // message.message. The origin tells a command which selection command it was sent for:
    // EV_DRIVE_FORMAT with origin EV_MULTI_FORMAT asks no question of its own.
    UI_EVENT event(type, p1);
    event.value = p2;
    event.message.message = static_cast<UINT>(origin);
    const std::optional<EVENT_TYPE> answer = drive_commands(*main_, event);
    // This guards the dereference below. It leaves run() but not the calling test, which goes on
    // with its own checks.
    ASSERT_TRUE(answer.has_value()) << type;
    EXPECT_EQ(*answer, type);
  }
  // The next modal screen is answered.
  void screen_answer(int code) { kit_queue().PutEvent(UI_EVENT(code), Q_END); }
  // Box texts shown so far; message n shows text n + 1.
  std::vector<std::string> boxes() const {
    std::vector<std::string> texts;
    for (const RecordedBox& b : shown) texts.push_back(b.text);
    return texts;
  }
  std::string msg(int n) { return text(static_cast<unsigned>(n + 1)); }
  // A box of two messages joins them with a line break, and each is shifted by one: msg2(14, 15)
  // is text 15, a line break and text 16.
  std::string msg2(int a, int b) { return msg(a) + "\n" + msg(b); }
  RecordingServices& main() { return *main_; }
  // The windows of these kinds the window manager holds.
  template <class W>
  int windows_of() {
    // The walk covers what the manager holds directly, not objects nested inside windows. Derived
    // classes count too, so asking for UIW_WINDOW also counts the main window and any property
    // window.
    int n = 0;
    for (UI_LIST_LINK* o = manager().First(); o; o = o->Next()) n += dynamic_cast<W*>(o) != nullptr;
    return n;
  }

  std::unique_ptr<RecordingServices> main_;
};

// ---- Refusals: the box named for each, nothing started, nothing sent ----

TEST_F(DriveCommands, EachRefusalShowsItsBoxAndStartsNothing) {
  // For each case, before prepares the state after the common reset, answers is the script for the
  // boxes in the order they appear, and expected is called once the command has returned.
  struct CASE {
    const char* name;
    std::function<void()> before;
    EVENT_TYPE type;
    int p1, p2;
    std::vector<int> answers;
    std::function<std::vector<std::string>()> expected;
  };
  auto none = []() {};
  // The helpers return functions, and the inner lambda copies its number because the outer
  // parameter is gone by the time it is called. one(90) yields a function that gives the single
  // text 91.
  auto one = [this](int m) { return [this, m]() { return std::vector<std::string>{msg(m)}; }; };
  auto text_of = [this](unsigned n) { return [this, n]() { return std::vector<std::string>{text(n)}; }; };
  // The box counts logical drives from one while the event counts from zero, so the case that
  // checks number 4 expects ld_box(5).
  auto ld_box = [this](int shown_ld) {
    return [this, shown_ld]() { return std::vector<std::string>{textf(199, shown_ld) + "\n" + text(72)}; };
  };
  auto reconstructing = [this]() { services().reconstructions.add(0, 0, 15); };
  // The formatted drive is 0:15, yet the two cases that use this with a logical drive name logical
  // drive 0. The refusal thus concerns a format running anywhere, not one on the drives the
  // command is about.
  auto formatting = [this]() { icon(0, 15)->format_running = 1; };
  // Drives are addressed in two ways. Rebuild, format, properties and tape commands take channel
  // and target in p1 and p2. Hot spare and drop commands take one row number in p1, 16 per
  // channel, so 15 is 0:15 and 25 is 1:9; their p2 then names an array or a logical drive, with -1
  // for a global spare.
  const CASE cases[] = {
      {"check of a RAID 0 logical drive", none, EV_LD_CHECK, 0, 0, {}, ld_box(1)},
      {"check of a degraded logical drive", none, EV_LD_CHECK, 4, 0, {}, ld_box(5)},
      {"properties without logical drives",
       [this]() { model().set_ld_count(0); },
       EV_LD_PROPERTIES,
       0,
       0,
       {},
       text_of(188)},
      {"selection properties without a selection", none, EV_LD_SELECTION_PROPERTIES, 0, 0, {}, text_of(610)},
      {"RAID-level change while a drive is formatted", formatting, EV_LD_RAID_CHANGE, 0, 0, {}, one(114)},
      {"RAID-level change of a logical drive sharing its array", none, EV_LD_RAID_CHANGE, 2, 0, {}, one(111)},
      {"adding drives while a drive is formatted", formatting, EV_LD_ADD_DRIVES, 0, 0, {}, one(114)},
      {"adding drives to a logical drive sharing its array", none, EV_LD_ADD_DRIVES, 3, 0, {}, one(111)},
      {"adding drives, question cancelled", none, EV_LD_ADD_DRIVES, 0, 0, {IDCANCEL}, one(117)},
      {"adding drives without a logical-tree selection",
       none,
       EV_MULTI_ADD_DRIVES,
       0,
       0,
       {},
       [this]() { return std::vector<std::string>{msg2(139, 138)}; }},
      {"adding drives to two selected logical drives",
       [this]() {
         // The command needs exactly one target. Two selected logical drives give text 610,
         // whereas no selection in the case above gives a different box of two messages.
         main().selected_lds = {0, 1};
       },
       EV_MULTI_ADD_DRIVES,
       0,
       0,
       {},
       text_of(610)},
      {"adding an online drive",
       [this]() {
         // The target is valid here, so the refusal comes from the drive: 0:0 is already in use.
         // The same message answers the next case, where no drive is selected.
         main().selected_lds = {0};
         main().selected_drives = {{0, 0}};
       },
       EV_MULTI_ADD_DRIVES,
       0,
       0,
       {},
       one(136)},
      {"adding no drive", [this]() { main().selected_lds = {0}; }, EV_MULTI_ADD_DRIVES, 0, 0, {}, one(136)},
      {"a drop on a logical drive of a restricted adapter",
       [this]() { main().restricted = 1; },
       EV_DRIVE_DROPPED_ON_LD,
       15,
       0,
       {},
       one(762)},
      {"a drop of a drive too small for the logical drive", none, EV_DRIVE_DROPPED_ON_LD, 8, 2, {}, one(110)},
      {"deleting the last logical drive while an operation runs",
       [this]() { model().ld_icon(1)->check_running = 1; },
       EV_DELETE_LAST_LD,
       0,
       0,
       {},
       one(45)},
      {"deleting without logical drives", [this]() { model().set_ld_count(0); }, EV_DELETE_LAST_LD, 0, 0, {}, one(12)},
      {"initialising the selection without logical drives",
       [this]() { model().as_read.ld_count = 0; },
       EV_MULTI_INITIALISE,
       0,
       0,
       {},
       text_of(610)},
      {"checking the selection without logical drives",
       [this]() { model().as_read.ld_count = 0; },
       EV_MULTI_CHECK,
       0,
       0,
       {},
       text_of(610)},
      {"drive properties without a selection", none, EV_DRIVE_SELECTION_PROPERTIES, 0, 0, {}, text_of(609)},
      {"properties of a drive in a reconstruction", reconstructing, EV_DRIVE_PROPERTIES, 0, 15, {}, one(90)},
      {"right click on a drive in a reconstruction", reconstructing, EV_DRIVE_RIGHT_CLICK, 0, 15, {}, one(90)},
      {"hot spare of a drive in a reconstruction", reconstructing, EV_DRIVE_HOT_SPARE, 15, -1, {}, one(90)},
      {"properties of the channel's own id",
       none,
       EV_DRIVE_PROPERTIES,
       0,
       7,
       {},
       []() { return std::vector<std::string>{}; }},
      {"rebuild of a drive in an offline logical drive", none, EV_DRIVE_REBUILD, 0, 8, {}, text_of(32)},
      {"rebuild of a drive that cannot be read",
       []() { driver::control("fail-opcode 0 0x03 1"); },
       EV_DRIVE_REBUILD,
       1,
       8,
       {},
       text_of(30)},
      {"format while a logical drive is initialised",
       [this]() { model().ld_icon(0)->init_running = 1; },
       EV_DRIVE_FORMAT,
       0,
       15,
       {},
       [this]() { return std::vector<std::string>{text(193) + "\n" + text(194)}; }},
      {"format of a drive that cannot be read",
       []() { driver::control("fail-opcode 0 0x03 1"); },
       EV_DRIVE_FORMAT,
       0,
       15,
       {IDOK},
       [this]() {
         // The order matters: the question is put first, and the drive is read after the OK. The
         // cancelled case that follows therefore ends with the question alone.
         return std::vector<std::string>{text(196), text(31)};
       }},
      {"format not confirmed", none, EV_DRIVE_FORMAT, 0, 15, {IDCANCEL}, text_of(196)},
      {"abort of a rebuild not confirmed", none, EV_DRIVE_ABORT_REBUILD, 1, 8, {IDCANCEL}, text_of(205)},
      {"erase not confirmed", none, EV_TAPE_ERASE, 1, 5, {IDCANCEL}, text_of(230)},
      {"RAID-level change from a drive while a drive is formatted",
       formatting,
       EV_DRIVE_RAID_CHANGE,
       0,
       15,
       {},
       one(114)},
      {"not available", none, EV_MULTI_NOT_AVAILABLE_1, 0, 0, {}, one(8)},
      {"not available either", none, EV_MULTI_NOT_AVAILABLE_2, 0, 0, {}, one(8)},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    // Loading the setup again gives each case a full model, so one that sets the logical-drive
    // count to 0 does not affect the next. The lines below reset by hand what the cases change
    // outside it.
    load_setup_text(read_text("prop_windows.json"));
    main().calls.clear();
    main().selected_drives.clear();
    main().selected_lds.clear();
    main().restricted = 0;
    services().reconstructions.clear();
    for (LD_ICON& ld : model().ld_icons) ld.check_running = ld.init_running = ld.reconstruction_running = 0;
    shown.clear();
    // This has to follow the resets, which would otherwise undo what the case prepares.
    c.before();
    answers = c.answers;
    run(c.type, c.p1, c.p2);
    EXPECT_EQ(boxes(), c.expected());
    // rfind with position 0 tests for a prefix, so the checks cover every "start ..." call as well
    // as the RAID-level and advanced dialogs. Other calls are let through.
    for (const std::string& call : main().calls) {
      EXPECT_EQ(call.rfind("start", 0), std::string::npos) << call;
      EXPECT_EQ(call.rfind("raidtype", 0), std::string::npos) << call;
      EXPECT_EQ(call.rfind("advance", 0), std::string::npos) << call;
    }
    // The state opcode is the one checked here, because a refusal may come after the drive has
    // been queried: the cases of an unreadable drive make that very query fail.
    EXPECT_TRUE(received(OP_DRIVE_STATE).empty());
    EXPECT_EQ(windows_of<PHY_PROP_WINDOW>() + windows_of<LOG_PROP_WINDOW>(), 0);
    // Injected failures are taken back at the end of each pass, or a remaining one would make the
    // next case's drive query fail.
    driver::control("clear-opcode 0 all");
  }
}

// ---- Commands that hand over to the operation windows or to the main window's other parts ----

TEST_F(DriveCommands, EachCommandHandsOnWhatItMustAfterItsQuestion) {
  // Here both the boxes and the recorded calls are compared in full and in order, so an additional
  // call fails a case just as a missing one does.
  struct CASE {
    const char* name;
    std::function<void()> before;
    EVENT_TYPE type;
    int p1, p2, origin;
    std::vector<int> answers;
    std::vector<unsigned> box_texts;  // language texts of the boxes shown (first lines)
    std::vector<std::string> calls;
  };
  auto none = []() {};
  // Two parameters suppress a question. A p2 of 1 starts an initialisation at once, and an origin
  // of EV_MULTI_FORMAT does so for a format, because the selection command has already asked. The
  // cases with empty box_texts prove that no box appeared.
  const CASE cases[] = {
      {"initialise, asked", none, EV_LD_INITIALISE, 0, 0, 0, {IDOK}, {71}, {"start init 0"}},
      {"initialise, cancelled", none, EV_LD_INITIALISE, 0, 0, 0, {IDCANCEL}, {71}, {}},
      {"initialise without asking", none, EV_LD_INITIALISE, 3, 1, 0, {}, {}, {"start init 3"}},
      {"initialise a logical drive the adapter does not hold yet",
       [this]() { model().as_read.ld_count = 5; },
       EV_LD_INITIALISE,
       5,
       0,
       0,
       {},
       {},
       {"start init 5"}},
      {"check an optimal RAID 5", none, EV_LD_CHECK, 3, 0, 0, {}, {}, {"start check 3"}},
      {"rebuild a failed member", none, EV_DRIVE_REBUILD, 1, 8, 0, {}, {}, {"start rebuild 1 8", "bitmaps 2"}},
      {"abort a rebuild", none, EV_DRIVE_ABORT_REBUILD, 1, 8, 0, {IDOK}, {205}, {"abort rebuild 1 8"}},
      {"follow a rebuild", none, EV_DRIVE_REBUILD_PROGRESS, 1, 8, 0, {}, {}, {"follow rebuild 1 8"}},
      {"format, asked", none, EV_DRIVE_FORMAT, 0, 15, 0, {IDOK}, {196}, {"start format 0 15"}},
      {"format of the selection, asked before",
       none,
       EV_DRIVE_FORMAT,
       0,
       15,
       EV_MULTI_FORMAT,
       {},
       {},
       {"start format 0 15"}},
      {"tape rewind", none, EV_TAPE_REWIND, 1, 5, 0, {}, {}, {"start tape job 1 5 40"}},
      {"tape load", none, EV_TAPE_LOAD, 1, 5, 0, {}, {}, {"start tape job 1 5 42"}},
      {"tape erase, asked", none, EV_TAPE_ERASE, 1, 5, 0, {IDOK}, {230}, {"start tape job 1 5 41"}},
      {"diagnostic",
       none,
       EV_DRIVE_DIAGNOSTIC,
       0,
       15,
       0,
       {},
       {},
       {"diagnostic dialog 0 15", "start diagnostic 0 15 1 3"}},
      {"diagnostic cancelled",
       [this]() { main().diagnostic_answer = ANSWER_CANCEL; },
       EV_DRIVE_DIAGNOSTIC,
       0,
       15,
       0,
       {},
       {},
       {"diagnostic dialog 0 15"}},
      {"diagnostic of a drive in one",
       [this]() { icon(0, 15)->diagnostic_running = 1; },
       EV_DRIVE_DIAGNOSTIC,
       0,
       15,
       0,
       {},
       {},
       {}},
      {"RAID-level change", none, EV_LD_RAID_CHANGE, 0, 0, 0, {}, {}, {"advance logical 0"}},
      {"RAID-level change from a drive", none, EV_DRIVE_RAID_CHANGE, 0, 15, 0, {}, {}, {"raidtype 0 15 -1 1 1"}},
      {"a drop on a logical drive", none, EV_DRIVE_DROPPED_ON_LD, 15, 0, 0, {}, {}, {"raidtype 0 15 0 0 1"}},
      {"array properties", none, EV_ARRAY_PROPERTIES, 0, 0, 0, {}, {}, {"array properties 0"}},
      {"popup of a logical drive", none, EV_LD_RIGHT_CLICK, 5, 0, 0, {}, {}, {"ld popup 2 5"}},
      {"popup of the last logical drive of a changed count",
       [this]() { model().working.ld_count = 5; },
       EV_LD_RIGHT_CLICK,
       5,
       0,
       0,
       {},
       {},
       {"ld popup 3 5"}},
      {"popup after the last logical drive", none, EV_LD_RIGHT_CLICK, 6, 0, 0, {}, {}, {}},
      {"popup while the views are rebuilt",
       [this]() { state().views_ready = 0; },
       EV_LD_RIGHT_CLICK,
       0,
       0,
       0,
       {},
       {},
       {}},
      {"popup of a processor", none, EV_DRIVE_RIGHT_CLICK, 0, 6, 0, {}, {}, {"drive popup 6 5"}},
      {"popup of an empty position", none, EV_DRIVE_RIGHT_CLICK, 0, 9, 0, {}, {}, {}},
      {"properties of a processor", none, EV_DRIVE_PROPERTIES, 0, 6, 0, {}, {}, {"enclosure 0 6"}},
      {"rebuild of the selection", none, EV_MULTI_REBUILD, 0, 0, 0, {}, {}, {"multi 16010 21010 190 0"}},
      {"format of the selection", none, EV_MULTI_FORMAT, 0, 0, 0, {}, {}, {"multi 16030 21030 196 0"}},
      {"online of the selection", none, EV_MULTI_ONLINE, 0, 0, 0, {}, {}, {"multi 16041 21041 231 0"}},
      {"hot spare of the selection", none, EV_MULTI_HOT_SPARE, 0, 0, 0, {}, {}, {"multi 16042 21042 232 0"}},
      {"offline of the selection", none, EV_MULTI_OFFLINE, 0, 0, 0, {}, {}, {"multi 16043 21043 233 0"}},
      {"command A of the selection", none, EV_MULTI_COMMAND_A, 0, 0, 0, {}, {}, {"multi 16044 21044 234 0"}},
      {"command B of the selection", none, EV_MULTI_COMMAND_B, 0, 0, 0, {}, {}, {"multi 16045 21045 235 0"}},
      {"tape rewind of the selection", none, EV_MULTI_TAPE_REWIND, 0, 0, 0, {}, {}, {"multi 16046 21046 236 0"}},
      {"tape load of the selection", none, EV_MULTI_TAPE_LOAD, 0, 0, 0, {}, {}, {"multi 16047 21047 237 0"}},
      {"erase of the selection", none, EV_MULTI_TAPE_ERASE, 0, 0, 0, {}, {}, {"multi 16048 21048 230 0"}},
      {"a policy of the selection", none, EV_POLICY_READ_ADAPTIVE, 0, 0, 0, {}, {}, {"multi 18222 12010 206 1"}},
      {"RAID-level change of the selection", none, EV_MULTI_RAID_CHANGE, 0, 0, 0, {}, {}, {"multi 18250 12011 207 1"}},
      {"initialise the selection", none, EV_MULTI_INITIALISE, 0, 0, 0, {}, {}, {"multi 18030 12003 198 1"}},
      {"check the selection", none, EV_MULTI_CHECK, 0, 0, 0, {}, {}, {"multi 18040 12004 197 1"}},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.name);
    load_setup_text(read_text("prop_windows.json"));
    main().calls.clear();
    // These two are put back by hand because cases below change them outside the model: the
    // cancelled diagnostic and the popup while the views are rebuilt.
    main().diagnostic_answer = ANSWER_OK;
    state().views_ready = 1;
    shown.clear();
    c.before();
    answers = c.answers;
    run(c.type, c.p1, c.p2, c.origin);
    std::vector<std::string> first_lines;
    // Only the first line is compared, so a case need not spell out what a box adds below it.
    // Without a line break find gives npos and substr keeps the whole text.
    for (const std::string& b : boxes()) first_lines.push_back(b.substr(0, b.find('\n')));
    std::vector<std::string> expected_boxes;
    for (unsigned n : c.box_texts) expected_boxes.push_back(text(n));
    EXPECT_EQ(first_lines, expected_boxes);
    EXPECT_EQ(main().calls, c.calls);
  }
}

TEST_F(DriveCommands, QuestionsNameTheDriveAndTheLogicalDriveCountedFromOne) {
  answers = {IDOK};
  run(EV_DRIVE_ABORT_REBUILD, 1, 8);
  ASSERT_EQ(shown.size(), 1u);
  // Channels are shown counted from one and targets as they are, so drive 1:8 appears as 2 and 8.
  EXPECT_EQ(shown[0].caption, textf(195, 2, 8));

  // An abort of an initialisation or a check asks the background initialisation's question while one runs (a
  // question, not the log line of its result), and only marks the logical drive: its running poll sends the abort.
  for (EVENT_TYPE code : {EV_LD_ABORT_INIT, EV_LD_ABORT_CHECK}) {
    shown.clear();
    // With 1 the background initialisation counts as running, and both abort codes must then ask
    // text 826 in place of their own question.
    main().bgi_bit = 1;
    answers = {IDOK};
    // Both passes use logical drive 3, so the mark left by the first has to be cleared, or the
    // second would find it set without having done anything.
    model().ld_icon(3)->abort_asked = 0;
    run(code, 3);
    ASSERT_EQ(shown.size(), 1u) << code;
    EXPECT_EQ(shown[0].caption, textf(200, 4)) << code;
    EXPECT_EQ(shown[0].text, text(826)) << code;
    // A percent sign would mean that a placeholder of a format text reached the box unfilled.
    EXPECT_EQ(shown[0].text.find('%'), std::string::npos) << code;
    EXPECT_TRUE(shown[0].text.ends_with('?')) << code;
    EXPECT_EQ(model().ld_icon(3)->abort_asked, 1) << code;
  }

  shown.clear();
  // With no background initialisation the check's own question, text 202, is asked. Cancelling it
  // must leave the logical drive unmarked.
  main().bgi_bit = 2;
  answers = {IDCANCEL};
  run(EV_LD_ABORT_CHECK, 2);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(202));
  EXPECT_EQ(model().ld_icon(2)->abort_asked, 0);
}

TEST_F(DriveCommands, AddingDrivesBuildsTheReconstructionDataFromTheLogicalDrivesStripe) {
  // The index is taken from the loaded model, so the expected call follows the setup file if its
  // stripe size is changed.
  const int stripe = model().working.lds[0].stripe_index();
  // The drives selected in the trees, into the logical drive the command names.
  main().selected_drives = {{0, 15}};
  answers = {IDOK};
  run(EV_LD_ADD_DRIVES, 0);
  // The drives selected in the channel trees, into the one selected in the logical tree.
  main().selected_lds = {0};
  answers = {IDOK};
  run(EV_MULTI_ADD_DRIVES);
  // The text reads logical drive 0, form 3, value 5, then the bytes: the stripe index, 1, 15 and
  // 0. Both commands have to arrive at the same call although one gets the logical drive from its
  // event and the other from the logical tree.
  const std::string expected = "start reconstruction 0 3 5 " + std::to_string(stripe) + " 1 15 0";
  EXPECT_EQ(main().calls,
            (std::vector<std::string>{"raidtype -1 -1 0 0 1", expected, "raidtype -1 -1 0 0 1", expected}));
  // The two ways differ in their question: message 117 when the command names the logical drive,
  // 137 when it comes from the selection.
  EXPECT_EQ(boxes(), (std::vector<std::string>{msg(117), msg(137)}));

  // The RAID-level choice refused: nothing starts.
  main().calls.clear();
  // The selections from above are still in place, so the refused choice is the one thing that
  // differs. The dialog's call is recorded and no start follows it.
  main().raidtype_answer = -1;
  answers = {IDOK};
  run(EV_LD_ADD_DRIVES, 0);
  EXPECT_EQ(main().calls, (std::vector<std::string>{"raidtype -1 -1 0 0 1"}));
}

TEST_F(DriveCommands, ADriveFoundInRebuildIsMarkedUntilItsMarksAreCleared) {
  // An array member's caption: its array position "A1-3" holds a "-", which is also the name of state 0.
  parts.drive_nodes[{1, 8}] = "(8)A1-3" + tables().device_state_name(DEV_FAILED);
  // The old caption is kept to be printed if the comparison below fails; by then the node holds
  // the new one.
  const std::string before = parts.drive_nodes[{1, 8}];
  run(EV_REBUILD_FOUND, 1, 8);
  DRIVE_ICON* drive = icon(1, 8);
  EXPECT_EQ(drive->rebuild_running, 1);
  EXPECT_EQ(drive->progress_pending, 1);
  // The state the drive had before is put aside in the icon, while the model's entry takes the
  // rebuild state.
  EXPECT_EQ(drive->saved_state, DEV_FAILED);
  EXPECT_EQ(entry(1, 8).state, DEV_REBUILD);
  EXPECT_EQ(main().rebuild_follow_up, 1);
  const std::string& rebuild_name = tables().device_state_name(DEV_REBUILD);
  // Just the state name at the end may change. A search for the name of state 0 from the front
  // would hit the "-" inside "A1-3" and spoil the array position.
  EXPECT_EQ((parts.drive_nodes[{1, 8}]), "(8)A1-3" + rebuild_name) << before;
  EXPECT_EQ(main().calls, (std::vector<std::string>{"bitmaps 2"}));

  run(EV_DRIVE_CLEAR_REBUILD, 1, 8);
  // The icon pointer from above is still used, which holds because nothing between the two
  // commands loads the setup again.
  EXPECT_EQ(drive->rebuild_running, 0);
  EXPECT_EQ(drive->progress_pending, 0);
}

TEST_F(DriveCommands, PropertiesOpenTheirWindows) {
  run(EV_DRIVE_PROPERTIES, 0, 0);
  run(EV_LD_PROPERTIES, 3);
  EXPECT_EQ(windows_of<PHY_PROP_WINDOW>(), 1);
  EXPECT_EQ(windows_of<LOG_PROP_WINDOW>(), 1);
  // One selected drive: its own window; several: the selection window from the first.
  main().selected_drives = {{1, 5}};
  // A single selected drive gets the ordinary window, with selection_mode 0, even though it was
  // reached through the selection command.
  run(EV_DRIVE_SELECTION_PROPERTIES);
  main().selected_drives = {{0, 1}, {1, 0}};
  run(EV_DRIVE_SELECTION_PROPERTIES);
  main().selected_lds = {2, 4};
  run(EV_LD_SELECTION_PROPERTIES, 2);
  pump();
  std::vector<std::pair<int, int>> drives;
  for (UI_LIST_LINK* o = manager().First(); o; o = o->Next()) {
    if (auto* w = dynamic_cast<PHY_PROP_WINDOW*>(o)) {
      // Mode, channel and target are folded into one pair for comparison: a selection window on
      // 0:1 becomes {100, 1}, an ordinary one on 1:5 becomes {1, 5}.
      drives.emplace_back(w->selection_mode * 100 + w->channel, w->target);
    } else if (auto* l = dynamic_cast<LOG_PROP_WINDOW*>(o)) {
      // Two logical-drive windows are open, and selection_mode tells them apart: the ordinary one
      // was asked for number 3, the selection's starts at number 2.
      EXPECT_EQ(l->ld_number, l->selection_mode ? 2 : 3);
    }
  }
  // The order in which the manager holds its windows is not under test, so the pairs are sorted
  // first.
  std::sort(drives.begin(), drives.end());
  EXPECT_EQ(drives, (std::vector<std::pair<int, int>>{{0, 0}, {1, 5}, {100, 1}}));
  EXPECT_EQ(windows_of<LOG_PROP_WINDOW>(), 2);
}

// ---- Commands sent to the adapter ----

TEST_F(DriveCommands, OnlineAndOfflineAskTheirScreenAndRescanAfterTheAdapterChangedTheDrive) {
  // Offline of a member: its screen, then the adapter fails the drive and the model is read again.
  screen_answer(ANSWER_OK);
  // The screen's answer is queued before the command because the command does not return until its
  // modal screen has been answered.
  run(EV_DRIVE_OFFLINE, 0, 0);
  EXPECT_EQ(received(OP_DRIVE_STATE).size(), 1u);
  // The state is asked of the simulator, not the model, so this shows that the adapter carried the
  // change out.
  EXPECT_EQ(sim_json("drive 0 0:0")["state"], "failed");
  EXPECT_EQ(services().rescans, (std::vector<int>{RESCAN_KEEP_SIZES}));

  // Online, cancelled on its screen: nothing sent.
  driver::control("log-clear");
  screen_answer(ANSWER_CANCEL);
  run(EV_DRIVE_ONLINE, 0, 0);
  EXPECT_TRUE(received(OP_DRIVE_STATE).empty());
  // After the cancelled screen rebuild_follow_up reads 1; after the online that goes through below
  // it reads 0.
  EXPECT_EQ(main().rebuild_follow_up, 1);

  screen_answer(ANSWER_OK);
  run(EV_DRIVE_ONLINE, 0, 0);
  EXPECT_EQ(received(OP_DRIVE_STATE).size(), 1u);
  // The check asks merely that the drive is no longer failed, without fixing the state it comes
  // back in.
  EXPECT_NE(sim_json("drive 0 0:0")["state"], "failed");
  EXPECT_EQ(main().rebuild_follow_up, 0);
  // Two entries for three commands: the cancelled one in between asked for no rescan.
  EXPECT_EQ(services().rescans, (std::vector<int>{RESCAN_KEEP_SIZES, RESCAN_KEEP_SIZES}));
  EXPECT_TRUE(shown.empty());
}

TEST_F(DriveCommands, ARefusedStateChangeIsABoxOrOnARestrictedAdapterAnAlert) {
  struct CASE {
    EVENT_TYPE type;
    int restricted, status;
    EVENT_TYPE alert;  // 0: the box of message 63
  };
  // An alert takes both a restricted adapter and status 5. Status 5 without the restriction, or
  // the restriction with status 1, gives the box.
  const CASE cases[] = {
      {EV_DRIVE_OFFLINE, 0, 1, 0}, {EV_DRIVE_OFFLINE, 1, 5, EV_ALERT_OFFLINE_REFUSED},
      {EV_DRIVE_OFFLINE, 0, 5, 0}, {EV_DRIVE_ONLINE, 1, 5, EV_ALERT_ONLINE_REFUSED},
      {EV_DRIVE_ONLINE, 1, 1, 0},
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " restricted " + std::to_string(c.restricted) + " status " +
                 std::to_string(c.status));
    load_setup_text(read_text("prop_windows.json"));
    // Posted events and rescans are counted exactly below, so those of the previous pass have to
    // go first.
    services().posted.clear();
    services().rescans.clear();
    shown.clear();
    main().restricted = c.restricted;
    driver::control("fail-opcode 0 0x06 " + std::to_string(c.status));
    screen_answer(ANSWER_OK);
    run(c.type, 1, 8);
    pump();
    EXPECT_TRUE(services().rescans.empty());
    if (c.alert) {
      EXPECT_TRUE(shown.empty());
      ASSERT_EQ(posted_of(c.alert).size(), 1u);
      // The alert carries the drive as a row number, 16 per channel: 1:8 is 16 + 8 = 24.
      EXPECT_EQ(posted_of(c.alert)[0].rawCode, 16 + 8);
    } else {
      EXPECT_EQ(boxes(), (std::vector<std::string>{msg(63)}));
    }
    driver::control("clear-opcode 0 all");
  }
}

TEST_F(DriveCommands, AHotSpareIsGlobalOrDedicatedToTheArraysLogicalDriveButNeverASecondOne) {
  // No degraded logical drive here, so a new spare stays one.
  std::string setup = read_text("prop_windows.json");
  const std::string failed_member = R"({"at": "1:8", "type": "disk", "capacity_mb": 4096, "state": "failed"})";
  // The member is found by its exact text in the setup file. If that line is reformatted there,
  // the test stops here; replace() with npos would throw instead.
  ASSERT_NE(setup.find(failed_member), std::string::npos);
  setup.replace(setup.find(failed_member), failed_member.size(),
                R"({"at": "1:8", "type": "disk", "capacity_mb": 4096, "state": "online"})");
  load_setup_text(setup);
  driver::control("log-clear");

  // Global.
  run(EV_DRIVE_HOT_SPARE, 15, -1);
  ASSERT_EQ(spares_made().size(), 1u);
  EXPECT_EQ(sim_json("drive 0 0:15")["state"], "hot-spare");
  // A dedication of 0 means the spare belongs to no particular logical drive; a dedicated one
  // carries the logical drive's number counted from one.
  EXPECT_EQ(sim_json("drive 0 0:15")["dedication"], 0);

  // Dedicated by a drop on the array of logical drive 4 (number 5 to the adapter).
  load_setup_text(setup);
  driver::control("log-clear");
  const int array = model().find_array_of_drive(1, 3);
  // The index has to be a real one, because -1 in this position stands for a global spare in the
  // command above.
  ASSERT_GE(array, 0);
  run(EV_SPARE_DROP, 15, array);
  ASSERT_EQ(spares_made().size(), 1u);
  EXPECT_EQ(sim_json("drive 0 0:15")["dedication"], 5);

  // A second spare for the same logical drive is refused before anything is asked of the drive.
  services().rescan_adapter(RESCAN_FULL);
  driver::control("log-clear");
  run(EV_DRIVE_HOT_SPARE, 16 + 9, array);
  EXPECT_EQ(boxes(), (std::vector<std::string>{msg2(143, 144)}));
  // Row 16 + 9 is channel 1, target 9, and the caption shows the channel counted from one.
  EXPECT_EQ(shown[0].caption, textf(229, 2, 9));
  EXPECT_TRUE(spares_made().empty());
  EXPECT_TRUE(received(OP_PASS_THROUGH).empty());

  // A drive that cannot be read: the box, and a rescan asked for.
  shown.clear();
  pump();
  // Whatever the earlier commands left waiting is pumped and forgotten first, so that the one
  // rescan counted below belongs to the unreadable drive.
  services().posted.clear();
  driver::control("fail-opcode 0 0x03 1");
  run(EV_DRIVE_HOT_SPARE, 1, -1);
  pump();
  EXPECT_EQ(boxes(), (std::vector<std::string>{msg2(801, 803)}));
  EXPECT_EQ(posted_of(EV_RESCAN).size(), 1u);
  EXPECT_TRUE(spares_made().empty());
}

TEST_F(DriveCommands, AChannelSelectionDroppedOnTheSparesBecomesGlobalSparesOfThatChannelOnly) {
  // 0:0 of that channel and 1:0 of the other take part in a reconstruction: only 0:0 is refused (message 90).
  services().reconstructions.add(0, 0, 0);
  services().reconstructions.add(2, 1, 0);
  // Four drives are selected on two channels, and the event names channel 0. 1:0 would be refused
  // too if it were looked at, so the single box below shows that the other channel was left alone.
  main().selected_drives = {{0, 0}, {0, 15}, {1, 0}, {1, 9}};
  run(EV_SPARE_DROP_CHANNEL, 0);
  const std::vector<nlohmann::json> spares = spares_made();
  // 0:15 still becomes a spare although 0:0 before it was refused: the refusal is made drive by
  // drive and does not end the command.
  ASSERT_EQ(spares.size(), 1u);
  EXPECT_EQ(spares[0]["p1"], 0);
  EXPECT_EQ(spares[0]["p2"], 15);
  EXPECT_EQ(boxes(), (std::vector<std::string>{msg(90)}));
  EXPECT_TRUE(main().selection.empty());
}

TEST_F(DriveCommands, DeviceCommandsReportTheirStatus) {
  run(EV_DRIVE_COMMAND_A, 0, 15);
  EXPECT_EQ(received(OP_COMMAND_76).size(), 1u);
  // A successful command A is followed by a watch on the drive's row, which is 15 for 0:15.
  EXPECT_EQ(main().calls, (std::vector<std::string>{"watch 15"}));
  // A failed command A is shown and not watched.
  main().calls.clear();
  driver::control("fail-opcode 0 0x76 1");
  run(EV_DRIVE_COMMAND_A, 0, 15);
  EXPECT_EQ(boxes(), (std::vector<std::string>{msg(113)}));
  EXPECT_TRUE(main().calls.empty());
  // Command B is not waited for; its context goes with its completion.
  driver::control("log-clear");
  run(EV_DRIVE_COMMAND_B, 0, 15);
  // The command returns without its answer, so the fixture is given a turn before the log is read.
  tick();
  const std::vector<nlohmann::json> mode = received(OP_DRIVE_MODE);
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0]["p3"], 2);
}

// ---- Policies ----

TEST_F(DriveCommands, APolicyCodeChangesOnlyWhatDiffersAndARefusalPutsBothImagesBack) {
  // Read policy 2 already: nothing to send.
  run(EV_LD_POLICIES, 3, EV_POLICY_READ_ADAPTIVE);
  EXPECT_TRUE(received(OP_POLICIES).empty());

  run(EV_LD_POLICIES, 3, EV_POLICY_READ_AHEAD);
  EXPECT_FALSE(received(OP_POLICIES).empty());
  // Both images have to take the new policy, the working one and the one as read. If one of them
  // kept the old value, they would differ over a change already made.
  EXPECT_EQ(model().working.lds[3].read_policy, 0);
  EXPECT_EQ(model().as_read.lds[3].read_policy, 0);
  EXPECT_TRUE(shown.empty());

  struct CASE {
    int restricted, status;
    bool alert;
  };
  for (const CASE c : {CASE{0, 1, false}, CASE{1, 5, true}, CASE{0, 5, false}}) {
    SCOPED_TRACE(c.status);
    load_setup_text(read_text("prop_windows.json"));
    services().posted.clear();
    shown.clear();
    main().restricted = c.restricted;
    driver::control("fail-opcode 0 0x26 " + std::to_string(c.status));
    // The policy opposite to the loaded one is asked for. Asking for the current one would send
    // nothing, and the injected failure would never be met.
    const uint8_t cache = model().working.lds[1].cache_policy;
    run(EV_LD_POLICIES, 1, cache ? EV_POLICY_CACHE_DIRECT : EV_POLICY_CACHE_CACHED);
    pump();
    EXPECT_EQ(model().working.lds[1].cache_policy, cache);
    EXPECT_EQ(model().as_read.lds[1].cache_policy, cache);
    if (c.alert) {
      EXPECT_TRUE(shown.empty());
      ASSERT_EQ(posted_of(EV_ALERT_POLICY_REFUSED).size(), 1u);
      // The alert names the logical drive counted from zero, unlike the boxes' captions.
      EXPECT_EQ(posted_of(EV_ALERT_POLICY_REFUSED)[0].rawCode, 1);
    } else {
      EXPECT_EQ(boxes(), (std::vector<std::string>{msg2(14, 15)}));
    }
    driver::control("clear-opcode 0 all");
  }
}

TEST_F(DriveCommands, ThePolicyDialogSendsOnlyAChangeAndARestrictedAdapterKeepsWriteThrough) {
  // OK without a change, and Cancel: nothing sent.
  screen_answer(ANSWER_OK);
  // A second parameter of 0 opens the dialog, where a policy code in the same place is carried out
  // directly.
  run(EV_LD_POLICIES, 3, 0);
  screen_answer(ANSWER_CANCEL);
  run(EV_LD_POLICIES, 3, 0);
  EXPECT_TRUE(received(OP_POLICIES).empty());
  EXPECT_TRUE(model().working.lds[3].write_back());
  EXPECT_EQ(windows_of<UIW_WINDOW>(), 1);  // the main window alone: the dialog went

  // Logical drive 3 is write-back; a restricted adapter offers no write-back, so OK makes it write-through.
  main().restricted = 1;
  // Nothing is changed on the screen; OK alone is enough to turn write-back off here, whereas the
  // same OK without the restriction sent nothing.
  screen_answer(ANSWER_OK);
  run(EV_LD_POLICIES, 3, 0);
  EXPECT_FALSE(received(OP_POLICIES).empty());
  EXPECT_FALSE(model().working.lds[3].write_back());
  EXPECT_FALSE(model().as_read.lds[3].write_back());
}

// ---- Virtual size ----

TEST_F(DriveCommands, VirtualSizeChangesTheSelectedBitsAndNeverWritesAfterAFailedRead) {
  // This reads the mask from the adapter with a request of its own, past the commands and the
  // model. The first of the eight bytes holds logical drives 0 to 7, one bit each. The read is
  // logged under the same opcode as the commands' requests, so packets have to be counted before
  // it is called.
  auto mask = [&]() {
    REQUEST_CONTEXT context;
    context.own_bytes(8);
    context.status = REQUEST_PENDING;
    EXPECT_EQ(submit_and_wait(&context, RQ_READ_VSIZE_MASK, services().request_queue(), 0, store_status), 0);
    return static_cast<int>(context.data[0]);
  };
  main().selected_lds = {1, 3};
  run(EV_VSIZE_ON);
  // Bits 1 and 3 are set for logical drives 1 and 3. Switching off number 3 afterwards has to
  // leave bit 1 alone, which gives 0b0010.
  EXPECT_EQ(mask(), 0b1010);
  main().selected_lds = {3};
  run(EV_VSIZE_OFF);
  EXPECT_EQ(mask(), 0b0010);

  // Without a selection: the box, and no write.
  driver::control("log-clear");
  main().selected_lds.clear();
  run(EV_VSIZE_ON);
  EXPECT_EQ(boxes(), (std::vector<std::string>{text(610)}));
  // Reading and writing the mask share this opcode, so one packet is the read, and a write would
  // make it two.
  EXPECT_EQ(received(OP_VSIZE).size(), 1u);

  // A failed read writes nothing, so the other logical drives keep their bits.
  shown.clear();
  driver::control("log-clear");
  // The failure is used up by the command's own read: mask() at the end goes through the same
  // opcode and expects success with no clear in between.
  driver::control("fail-opcode 0 0x56 1 1");
  main().selected_lds = {0};
  run(EV_VSIZE_ON);
  EXPECT_EQ(boxes(), (std::vector<std::string>{msg2(14, 15)}));
  EXPECT_EQ(received(OP_VSIZE).size(), 1u);
  EXPECT_EQ(mask(), 0b0010);
}

// ---- Deleting the last logical drive ----

TEST_F(DriveCommands, DeletingTheLastLogicalDriveWritesTheConfigurationAndRescans) {
  screen_answer(ANSWER_CANCEL);
  run(EV_DELETE_LAST_LD);
  EXPECT_TRUE(main().calls.empty());
  EXPECT_EQ(model().working.ld_count, 6);

  screen_answer(ANSWER_OK);
  run(EV_DELETE_LAST_LD);
  // The write is recorded and not carried out, so the test shows the order to write and the
  // rescan, not a change in the adapter. The 1 is passed as from_wizard.
  EXPECT_EQ(main().calls, (std::vector<std::string>{"write configuration 1"}));
  EXPECT_EQ(services().rescans, (std::vector<int>{RESCAN_FULL}));
}

// ---- The drive popup's drain ----

TEST_F(DriveCommands, TheDrivePopupDropsQueuedRightClicksAndKeepsEverythingElseInOrder) {
  // Right clicks are queued before and between other events, so the drain has to pick them out and
  // cannot simply stop at the first event of another kind.
  kit_queue().PutEvent(UI_EVENT(EV_DRIVE_RIGHT_CLICK, 0), Q_END);
  kit_queue().PutEvent(UI_EVENT(EV_RESCAN), Q_END);
  kit_queue().PutEvent(UI_EVENT(EV_DRIVE_RIGHT_CLICK, 1), Q_END);
  kit_queue().PutEvent(UI_EVENT(EV_DRIVE_PROPERTIES, 1), Q_END);
  run(EV_DRIVE_RIGHT_CLICK, 0, 0);
  // One popup appears, for the click handed over directly; the two queued ones open none.
  EXPECT_EQ(main().calls, (std::vector<std::string>{"drive popup 0 1"}));
  std::vector<EVENT_TYPE> left;
  UI_EVENT event;
  while (kit_queue().GetEvent(event, Q_NO_BLOCK | Q_NO_POLL) != Q_EMPTY) left.push_back(event.type);
  EXPECT_EQ(left, (std::vector<EVENT_TYPE>{EV_RESCAN, EV_DRIVE_PROPERTIES}));
}

TEST_F(DriveCommands, OtherCodesAreNotTakenAndWithoutAnAdapterTheCommandsDoNothing) {
  // An empty answer means the code was not taken, which a caller can tell from a command that was
  // taken and did nothing.
  EXPECT_FALSE(drive_commands(main(), UI_EVENT(EV_RESCAN)).has_value());
  EXPECT_FALSE(drive_commands(main(), UI_EVENT(EV_TILE)).has_value());
  services().model_present = false;
  // run() still requires each command to answer its own type, so a missing adapter does not turn
  // it into an unknown code.
  run(EV_DRIVE_ONLINE, 0, 0);
  run(EV_LD_INITIALISE, 0, 1);
  EXPECT_TRUE(main().calls.empty());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(received(OP_DRIVE_STATE).empty());
}

TEST_F(DriveCommands, WithoutAnAdapterEverySelectionPolicyDriveAndTapeCommandIsTaken) {
  services().model_present = false;
  // An empty optional never equals a code, so this one comparison covers both that the code was
  // taken and that it was answered with its own type.
  for (EVENT_TYPE code : SHARED_COMMAND_CODES) EXPECT_EQ(drive_commands(main(), UI_EVENT(code)), code) << code;
  for (EVENT_TYPE code : {EV_LD_PROPERTIES, EV_DRIVE_SELECTION_PROPERTIES})
    EXPECT_EQ(drive_commands(main(), UI_EVENT(code)), code) << code;
  // A missing adapter must not make the commands claim codes that are not theirs.
  EXPECT_FALSE(drive_commands(main(), UI_EVENT(EV_RESCAN)).has_value());
  EXPECT_TRUE(main().calls.empty());
}

}  // namespace
}  // namespace kest::console::testing
