// The enclosure view: the buttons' layout, the SAF-TE status bytes and records (offsets, unknown values, counts that
// point past the record), the dialog's lines and window, and the view on the headless kit over the simulated
// SAF-TE enclosure of default.json: presses read afresh and follow a fan failure and a slot removal, a failed read
// shows the last good values, a channel without processor says so, the drive lists, closing, and the condition timer.
#include "raidgui/windows/enclosure_view.h"

#include <gtest/gtest.h>

#include "protocol/opcodes.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/phy_prop_window.h"
#include "raidgui/windows/test/golden_picture.h"

namespace kest::console {
namespace {

using testing::WindowTest;

TEST(EnclosureLayout, ButtonsByChannelCount) {
  // Each pair is the place of a channel's first button; the other kinds follow 42 units apart, so
  // with two channels the second channel's buttons start at 501, 543 and 585. Up to three channels
  // share one row at y 30; four and five use two rows at 20 and 40, filled left to right.
  struct Case {
    int channels;
    std::vector<std::pair<int, int>> fans;  // the fans' button of each channel
  } cases[] = {
      {1, {{356, 30}}},
      {2, {{230, 30}, {501, 30}}},
      {3, {{80, 30}, {351, 30}, {636, 30}}},
      {4, {{230, 20}, {501, 20}, {230, 40}, {501, 40}}},
      {5, {{80, 20}, {351, 20}, {636, 20}, {80, 40}, {351, 40}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, int>> got;
    // Whole lists are compared, so a missing place or a changed channel order fails as well as a
    // wrong coordinate.
    for (const BUTTON_PLACE& p : enclosure_button_places(c.channels)) got.emplace_back(p.x, p.y);
    EXPECT_EQ(got, c.fans) << c.channels << " channels";
  }
  EXPECT_TRUE(enclosure_button_places(0).empty());
}

TEST(EnclosureStates, StatusBytesToStates) {
  // 0x80 must give the same state as 0x03, so the byte cannot be used directly as a state number.
  for (auto [byte, state] :
       std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 0}, {0x01, 1}, {0x02, 2}, {0x03, 3}, {0x80, 3}})
    EXPECT_EQ(fan_state(byte), state) << int(byte);
  // 0x01 and 0x02 share state 1, and values without a state of their own end in 6. 0x03 is one of
  // those here, although for a fan it is state 3.
  for (auto [byte, state] : std::vector<std::pair<uint8_t, uint8_t>>{{0x00, 0},
                                                                     {0x01, 1},
                                                                     {0x02, 1},
                                                                     {0x10, 2},
                                                                     {0x11, 3},
                                                                     {0x20, 4},
                                                                     {0x21, 5},
                                                                     {0x80, 6},
                                                                     {0x03, 6},
                                                                     {0x06, 6},
                                                                     {0x07, 6},
                                                                     {0xFF, 6}})
    EXPECT_EQ(supply_state(byte), state) << int(byte);
}

TEST(EnclosureStates, RecordsAreReadAtTheirOffsetsAndNeverPastTheRecord) {
  std::array<uint8_t, 200> r{};
  // The counts decide where each group starts, because the status bytes are packed without gaps
  // from offset 100.
  r[0] = 2, r[1] = 3, r[2] = 4, r[4] = 2;  // fans, supplies, slots, sensors
  // With counts 2, 3, 4 and 2, the fans take bytes 100-101, the supplies 102-104, the slots
  // 105-108, two single bytes 109-110, and the temperatures 111-112. Supply byte 0x05 has no state
  // of its own and reads as 6.
  const uint8_t status[] = {0x00, 0x80, 0x02, 0x11, 0x05, 0, 1, 2, 3, 0, 0, 100, 82};
  std::copy(std::begin(status), std::end(status), r.begin() + 100);
  SAFTE_STATUS s = parse_safte_record(r);
  EXPECT_EQ(s.fans, (std::vector<uint8_t>{0, 3}));
  EXPECT_EQ(s.supplies, (std::vector<uint8_t>{1, 3, 6}));
  EXPECT_EQ(s.temperatures, (std::vector<uint8_t>{100, 82}));  // after four slots, door lock and speaker
  // Ninety fans fill bytes 100 to 189, which leaves ten of the 200 bytes for supplies and none for
  // slots or sensors. Each group is cut at the record's end instead of trusting its count.
  r[0] = 90, r[1] = 90, r[2] = 90, r[4] = 255;
  s = parse_safte_record(r);
  EXPECT_EQ(s.fans.size(), 90u);
  EXPECT_EQ(s.supplies.size(), 10u);
  EXPECT_TRUE(s.temperatures.empty());
  // A record of exactly 100 bytes ends where the status bytes would begin, so no fan is read
  // although byte 0 still says 90.
  EXPECT_TRUE(parse_safte_record(std::span<const uint8_t>(r).first(100)).fans.empty());
}

// Tests call open() first, then press(), which feeds the view an event directly and returns the
// lines it would show. The two callbacks set in open() record requests instead of opening windows,
// so no dialog waits for an answer.
class EnclosureTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the setup is loaded.
    if (HasFatalFailure()) return;
    load_setup("default.json");
  }
  void TearDown() override {
    // A view that was closed has already been deleted by the manager, so only one still held is
    // removed and deleted. RemoveWindow does not delete it, and this must happen before the base
    // fixture is taken down.
    if (view && manager().holds_window(view)) {
      manager().RemoveWindow(view);
      delete view;
    }
    WindowTest::TearDown();
  }
  ENCLOSURE_VIEW* open() {
    view = new ENCLOSURE_VIEW(ENCLOSURE_VIEW_SCREEN, services());
    // The callbacks are in place before the view is added and its events are pumped. They capture
    // the fixture, which outlives the view.
    view->show_property = [this](const std::string& title, const std::vector<std::string>& lines) {
      dialogs.push_back({title, lines});
    };
    view->open_drive_properties = [this](int channel, int target) { properties.emplace_back(channel, target); };
    manager().AddWindow(view);
    pump();
    return view;
  }
  std::vector<std::string> press(int channel, int kind) {
    UI_EVENT e(EVENT_ENCLOSURE_BUTTON);
    e.windowObject = view->buttons[static_cast<size_t>(channel)][static_cast<size_t>(kind)];
    // Emptied before the event, so the count below covers this press alone.
    dialogs.clear();
    view->HandleEvent(e);
    // ASSERT_EQ cannot be used in a function that returns a value, so the check goes on and the
    // return below guards against an empty list.
    EXPECT_EQ(dialogs.size(), 1u);
    return dialogs.empty() ? std::vector<std::string>{} : dialogs.back().second;
  }

  // Null or a view that may already be closed; a test that closes it sets this back to null.
  ENCLOSURE_VIEW* view = nullptr;
  std::vector<std::pair<std::string, std::vector<std::string>>> dialogs;
  // Channel and target of each drive whose properties were asked for, in order.
  std::vector<std::pair<int, int>> properties;
};

TEST_F(EnclosureTest, EachChannelHasThreeButtonsAndTheSafteEnclosureIsFound) {
  open();
  ASSERT_EQ(view->channel_count, 2);
  const auto places = enclosure_button_places(2);
  for (int ch = 0; ch < 2; ++ch) {
    for (int kind = 0; kind < ENCLOSURE_KINDS; ++kind) {
      ENCLOSURE_BUTTON* b = view->buttons[static_cast<size_t>(ch)][static_cast<size_t>(kind)];
      ASSERT_NE(b, nullptr);
      // Mini-cells are tenths of a cell.
      EXPECT_NEAR(b->relative.left, (places[static_cast<size_t>(ch)].x + 42 * kind) * display_metrics().cell_width / 10,
                  1);
      EXPECT_EQ(b->bitmap_name, enclosure_bitmaps(kind)[0]);
      EXPECT_FALSE(b->picture.empty()) << b->bitmap_name;
      EXPECT_EQ(b->value, EVENT_ENCLOSURE_BUTTON);
    }
  }
  EXPECT_EQ(view->enclosures[0]->processor_target, 6);
  // -1 marks a channel on which no processor was found; its buttons exist all the same.
  EXPECT_EQ(view->enclosures[1]->processor_target, -1) << "the tape is no processor";
  EXPECT_EQ(view->enclosures[0]->status.fans.size(), 2u) << "read once when the view opens";
  EXPECT_EQ(view->timer_id, 0) << "no condition set: no timer";
}

TEST_F(EnclosureTest, PressesReadAfreshAndFollowAFanFailureAndASlotRemoval) {
  open();
  const std::string fan = text(TEXT_FAN_TITLE), supply = text(TEXT_SUPPLY_TITLE);
  // The simulated enclosure starts without faults. Lines are numbered from 1, while the control
  // commands below count from 0, so "fan 1" is the line ending in 2.
  EXPECT_EQ(press(0, KIND_FANS), (std::vector<std::string>{fan + " 1: " + text(465), fan + " 2: " + text(465)}));
  EXPECT_EQ(dialogs.back().first, fan);
  EXPECT_EQ(press(0, KIND_SUPPLIES),
            (std::vector<std::string>{supply + " 1: " + text(470), supply + " 2: " + text(470)}));
  EXPECT_EQ(press(0, KIND_TEMPERATURES),
            (std::vector<std::string>{textf(TEXT_TEMPERATURE_LINE, text(476).c_str(), 1, 72),
                                      textf(TEXT_TEMPERATURE_LINE, text(476).c_str(), 2, 75)}));
  // The second fan fails, a supply is switched off, a drive leaves its slot.
  ASSERT_EQ(driver::control("enclosure 0 0:6 fan 1 1").rfind("error", 0), std::string::npos);
  // rfind with position 0 matches only at the start, so npos means that the reply does not begin
  // with "error".
  ASSERT_EQ(driver::control("enclosure 0 0:6 supply 0 1").rfind("error", 0), std::string::npos);
  ASSERT_EQ(driver::control("remove-slot 0 0:6 2").rfind("error", 0), std::string::npos);
  EXPECT_EQ(press(0, KIND_FANS)[1], fan + " 2: " + text(466));
  EXPECT_EQ(press(0, KIND_SUPPLIES)[0], supply + " 1: " + text(471));
  EXPECT_EQ(press(0, KIND_TEMPERATURES)[1], textf(TEXT_TEMPERATURE_LINE, text(476).c_str(), 2, 75))
      << "the sensors are found past every slot, empty or not";
  // The fan is repaired, but a failed read shows what the last good one gave.
  ASSERT_EQ(driver::control("enclosure 0 0:6 fan 1 0").rfind("error", 0), std::string::npos);
  ASSERT_TRUE(driver::fail_opcode(0, OP_PASSTHRU, -1, 2));
  // The repair is already made in the enclosure, yet the fan still reads as failed, because the
  // failed read leaves the earlier status in place.
  EXPECT_EQ(press(0, KIND_FANS)[1], fan + " 2: " + text(466));
  ASSERT_TRUE(driver::clear_opcode_faults(0));
  // Once reads succeed again, the next press alone picks up the repair; the view need not be
  // reopened.
  EXPECT_EQ(press(0, KIND_FANS)[1], fan + " 2: " + text(465));
}

TEST_F(EnclosureTest, TheTextsUsedAsFormatsTakeTheArgumentsTheWindowsPass) {
  // The performance windows' texts too: one table for this module's formats.
  const std::pair<UINT, const char*> formats[] = {
      {TEXT_PROPERTY_PROMPT, "s"}, {TEXT_TEMPERATURE_LINE, "s,d,d"}, {441, "d"}, {200, "d"}};
  // These texts come from the language table, so the compiler cannot check them against their
  // arguments. "s,d,d" matches the calls that pass a name, a sensor number and a temperature.
  for (auto [number, conversions] : formats) EXPECT_EQ(format_conversions(text(number)), conversions) << number;
}

TEST_F(EnclosureTest, TheViewLooksLikeItsGoldenPicture) {
  // Set before open(), because the view starts its timer only if a condition exists by then; the
  // tick below then changes the button's picture.
  model().enclosure_conditions[0].fans = 1;  // the first channel's fan button shows its fault
  open();
  tick();
  display().update();
  testing::expect_golden(view, "enclosure_view.png");
}

TEST_F(EnclosureTest, TheStatusDialogLooksLikeItsGoldenPicture) {
  const std::vector<std::string> lines = {text(469) + " 1: " + text(465), text(469) + " 2: " + text(466)};
  UIW_WINDOW* w = make_safte_property(services(), text(469), lines);
  ASSERT_NE(w, nullptr);
  manager().AddWindow(w);
  pump();
  display().update();
  testing::expect_golden(w, "safte_property.png");
  // The window was added by hand, so it is taken from the manager before it is deleted.
  manager().RemoveWindow(w);
  delete w;
}

TEST_F(EnclosureTest, AChannelWithoutProcessorShowsThatNoStatusIsAvailable) {
  open();
  // The press still opens one dialog, holding this single line instead of one per fan.
  EXPECT_EQ(press(1, KIND_FANS), (std::vector<std::string>{text(TEXT_NO_STATUS)}));
  EXPECT_EQ(press(1, KIND_TEMPERATURES), (std::vector<std::string>{text(TEXT_NO_STATUS)}));
}

TEST_F(EnclosureTest, TheDialogShowsTheTitleAndLinesAndGoesOnOk) {
  const std::vector<std::string> lines = {"Fan 1: Operational", "Fan 2: Malfunctioning"};
  UIW_WINDOW* w = make_safte_property(services(), "Fan", lines);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(std::string(w->Find(SAFTE_PROMPT)->text_of()), textf(TEXT_PROPERTY_PROMPT, "Fan"));
  std::vector<std::string> shown_lines;
  auto* list = dynamic_cast<UIW_WINDOW*>(w->Find(SAFTE_LIST));
  ASSERT_NE(list, nullptr);
  for (auto* o = list->First(); o; o = o->Next())
    shown_lines.emplace_back(static_cast<UI_WINDOW_OBJECT*>(o)->text_of());
  EXPECT_EQ(shown_lines, lines);
  EXPECT_TRUE(w->advanced_flags & WOAF_NO_DESTROY);
  // It opens in the middle of the screen, not at the corner where its stored screen sits.
  EXPECT_EQ(w->relative.left, (display_metrics().columns - w->relative.Width()) / 2);
  EXPECT_EQ(w->relative.top, (display_metrics().lines - w->relative.Height()) / 2);
  // This window was never added to the manager, so a plain delete is enough.
  delete w;
  // The answer is queued before the call, so it is already waiting when the dialog starts taking
  // events.
  kit_queue().PutEvent(UI_EVENT(EVENT_PROPERTY_OK), Q_END);
  EXPECT_TRUE(show_safte_property(services(), "Fan", lines));
  EXPECT_EQ(manager().front(), &main_window());
  // Temperature lines: the raw byte less 10; no values: one line.
  const uint8_t raw[] = {100};
  // Raw byte 100 becomes 90, and the sensor number starts at 1.
  EXPECT_EQ(safte_property_lines(helpers().language(), "T", raw, nullptr),
            (std::vector<std::string>{textf(TEXT_TEMPERATURE_LINE, "T", 1, 90)}));
  EXPECT_EQ(safte_property_lines(helpers().language(), "T", {}, nullptr), (std::vector<std::string>{text(478)}));
}

TEST_F(EnclosureTest, AChosenDriveOpensItsPropertiesExceptTheAdaptersOwnId) {
  open();
  const int own = state().initiator_ids[1];
  // Both targets are sent the same way, but just the first may reach the callback; this relies on
  // the adapter's own id not being 3.
  for (int target : {3, own}) {
    auto* list = dynamic_cast<UIW_WINDOW*>(view->Find("CHANNELVT_1"));
    ASSERT_NE(list, nullptr);
    UI_EVENT e(EVENT_DRIVE_CHOSEN);
    // The item's position in the list is its target, so the list must keep an item for every
    // target, even the adapter's own.
    e.windowObject = list->child(target);
    view->HandleEvent(e);
  }
  EXPECT_EQ(properties, (std::vector<std::pair<int, int>>{{1, 3}}));
  // An item of no channel list: the first shown channel, target 0.
  services().channel_offset = 1;
  UI_EVENT e(EVENT_DRIVE_CHOSEN);
  // The close button stands in for an item outside the channel lists. The channel then comes from
  // channel_offset, set to 1 above, and the target is 0.
  e.windowObject = view->Find("BTN_CLOSE");
  view->HandleEvent(e);
  EXPECT_EQ(properties.back(), (std::pair<int, int>{1, 0}));
  // An event the view has no use for comes back with its code unchanged.
  EXPECT_EQ(view->HandleEvent(UI_EVENT(EV_HELP)), EV_HELP);
}

TEST_F(EnclosureTest, TheDrivesPropertyWindowOpensBesideTheView) {
  // Opened by the program's own function rather than open(), so the recording callback is not
  // installed and a real property window appears.
  view = open_enclosure_view(services());
  auto* list = dynamic_cast<UIW_WINDOW*>(view->Find("CHANNELVT_0"));
  ASSERT_NE(list, nullptr);
  UI_EVENT e(EVENT_DRIVE_CHOSEN);
  e.windowObject = list->child(2);
  view->HandleEvent(e);
  pump();
  auto* properties_window = dynamic_cast<PHY_PROP_WINDOW*>(manager().front());
  ASSERT_NE(properties_window, nullptr) << "a drive's property window in front";
  manager().RemoveWindow(properties_window);
  delete properties_window;
}

TEST_F(EnclosureTest, CloseTakesTheViewDownAndTellsTheMainWindow) {
  view = open_enclosure_view(services());
  EXPECT_EQ(manager().front(), view);
  EXPECT_FALSE(manager().busy());
  view->HandleEvent(UI_EVENT(EVENT_VIEW_CLOSE));
  // The close is carried out through the queue, so the view is gone only after pumping.
  pump();
  EXPECT_FALSE(manager().holds_window(view));
  view = nullptr;  // deleted by the window manager's close
  const auto closed = posted_of(EVENT_ENCLOSURE_CLOSED);
  ASSERT_EQ(closed.size(), 1u);
  // The posted event carries in rawCode the event that closed the view.
  EXPECT_EQ(closed[0].rawCode, EVENT_VIEW_CLOSE);
}

TEST_F(EnclosureTest, AConditionSetWhenTheViewOpensRunsTheTimerThatShowsIt) {
  model().enclosure_conditions[0].fans = 1;
  open();
  EXPECT_GT(view->timer_id, 1) << "the timer runs";
  tick();
  EXPECT_EQ(view->buttons[0][KIND_FANS]->bitmap_name, "fanMal");
  // The condition is kept per kind, so a fan fault leaves the supply button's picture alone.
  EXPECT_EQ(view->buttons[0][KIND_SUPPLIES]->bitmap_name, "powersupply");
  model().enclosure_conditions[0].fans = 0;
  // The timer goes on after the condition clears, which lets this tick restore the normal picture.
  tick();
  EXPECT_EQ(view->buttons[0][KIND_FANS]->bitmap_name, "fan");
}

}  // namespace
}  // namespace kest::console
