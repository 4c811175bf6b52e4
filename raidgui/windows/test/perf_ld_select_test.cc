// The performance monitor's logical-drive choice on the headless kit with the built screen file: the lists a
// selection shows (absent drives, drives past the count, selected drives past the limit), moving marked drives, the
// full list's refusal, adding all, single mode's greyed buttons, the modal run's OK and Cancel, and Return and
// Escape on them.
#include "raidgui/windows/perf_ld_select.h"

#include <gtest/gtest.h>

#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/windows/test/golden_picture.h"

namespace kest::console {
namespace {

using testing::WindowTest;
using Selection = std::array<uint8_t, LDSEL_DRIVES>;

std::vector<int> drives_of(UIW_WINDOW* list) {
  std::vector<int> drives;
  for (auto* o = list->First(); o; o = o->Next())
    if (auto* item = dynamic_cast<PERF_LD_ITEM*>(static_cast<UI_WINDOW_OBJECT*>(o)))
      drives.push_back(item->DriveNumber());
  return drives;
}

void mark(UIW_WINDOW* list, int drive) {
  for (auto* o = list->First(); o; o = o->Next()) {
    auto* item = dynamic_cast<PERF_LD_ITEM*>(static_cast<UI_WINDOW_OBJECT*>(o));
    if (item && item->DriveNumber() == drive) item->status = static_cast<WOS_STATUS>(item->status | WOS_SELECTED);
  }
}

Selection bytes(std::initializer_list<std::pair<int, uint8_t>> set) {
  Selection s{};
  for (auto [drive, value] : set) s[static_cast<size_t>(drive)] = value;
  return s;
}

class LdSelectTest : public WindowTest {
 protected:
  PERF_LD_SELECT* open(int count, const Selection& selection, int multi, int limit) {
    window = new PERF_LD_SELECT(count, selection, multi, helpers());
    window->set_selection_limit(limit);
    manager().AddWindow(window);
    pump();
    return window;
  }
  void TearDown() override {
    if (window && manager().holds_window(window)) manager().RemoveWindow(window);
    delete window;
    WindowTest::TearDown();
  }
  bool selectable(const char* name) { return window->Find(name)->selectable(); }

  PERF_LD_SELECT* window = nullptr;
};

TEST_F(LdSelectTest, TheListsShowTheDrivesBelowTheCountByTheirBytes) {
  // Drive 1 absent, drive 3 selected with another value, drives 10 and 12 beyond the count.
  open(10, bytes({{0, 1}, {1, 2}, {3, 7}, {5, 1}, {10, 1}, {12, 0}}), 1, 0);
  EXPECT_EQ(drives_of(window->available_list()), (std::vector<int>{2, 4, 6, 7, 8, 9}));
  EXPECT_EQ(drives_of(window->selected_list()), (std::vector<int>{0, 3, 5}));
  EXPECT_EQ(std::string(window->available_list()->First()
                            ? static_cast<UI_WINDOW_OBJECT*>(window->available_list()->First())->text_of()
                            : ""),
            textf(TEXT_LDSEL_ITEM, 2));
  // No limit set and several allowed: both lists keep multiple selection.
  EXPECT_TRUE(window->available_list()->window_flags & WNF_SELECT_MULTIPLE);
}

TEST_F(LdSelectTest, WithTheMonitorsLimitTheNinthAddIsRefusedAndAddingAllIsNot) {
  // Select all (every byte 1): the first eight are listed, the others nowhere and still selected.
  Selection all;
  all.fill(1);
  open(12, all, 1, PERF_SELECTION_LIMIT);
  EXPECT_EQ(drives_of(window->selected_list()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_TRUE(drives_of(window->available_list()).empty());
  EXPECT_FALSE(window->available_list()->window_flags & WNF_SELECT_MULTIPLE) << "a limit allows one marked item";
  EXPECT_FALSE(window->selected_list()->window_flags & WNF_SELECT_MULTIPLE);
  // Remove drive 2, then it and another can come back only while the list has room.
  mark(window->selected_list(), 2);
  window->HandleEvent(UI_EVENT(EVENT_LDSEL_REMOVE));
  EXPECT_EQ(window->ld_selection[2], LD_AVAILABLE);
  EXPECT_EQ(drives_of(window->available_list()), (std::vector<int>{2}));
  mark(window->available_list(), 2);
  EXPECT_EQ(window->move_drive_items(true, false), MOVE_DONE);
  EXPECT_EQ(window->ld_selection[2], LD_SELECTED);
  // Those listed nowhere keep their bytes, and OK would copy them back as they are.
  Selection out{};
  window->get_ld_selection(out);
  for (int j = 0; j < 12; ++j) EXPECT_EQ(out[static_cast<size_t>(j)], LD_SELECTED) << j;
  EXPECT_EQ(out[12], 0) << "bytes past the count are not copied";
  // Buttons are never greyed in this mode; 31004 does nothing.
  EXPECT_TRUE(selectable(LDSEL_ADD_BUTTON));
  EXPECT_TRUE(selectable(LDSEL_REMOVE_BUTTON));
  EXPECT_EQ(window->HandleEvent(UI_EVENT(EVENT_LDSEL_NOTHING)), EVENT_LDSEL_NOTHING);
}

TEST_F(LdSelectTest, AFullListRefusesTheNinthAddButAddingAllIsTestedOnlyBeforeItMoves) {
  open(12, bytes({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}}), 1, PERF_SELECTION_LIMIT);
  mark(window->available_list(), 7);
  EXPECT_EQ(window->move_drive_items(true, false), MOVE_DONE);
  mark(window->available_list(), 8);
  shown.clear();
  EXPECT_EQ(window->move_drive_items(true, false), MOVE_NOTHING);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, text(MESSAGE_LDSEL_FULL + 1));
  EXPECT_EQ(window->ld_selection[8], LD_AVAILABLE);
  EXPECT_EQ(drives_of(window->selected_list()).size(), 8u);
  // Remove one, and adding all fills the list past the limit.
  mark(window->selected_list(), 0);
  window->HandleEvent(UI_EVENT(EVENT_LDSEL_REMOVE));
  window->HandleEvent(UI_EVENT(EVENT_LDSEL_ADD_ALL));
  EXPECT_EQ(drives_of(window->selected_list()).size(), 12u);
  EXPECT_TRUE(drives_of(window->available_list()).empty());
  for (int j = 0; j < 12; ++j) EXPECT_EQ(window->ld_selection[static_cast<size_t>(j)], LD_SELECTED) << j;
  EXPECT_EQ(window->move_drive_items(true, true), MOVE_NOTHING) << "the list is full now";
}

TEST_F(LdSelectTest, SingleModeMovesOneDriveAtATimeAndGreysTheButtonsInTurn) {
  open(4, bytes({}), 0, 0);
  EXPECT_FALSE(window->available_list()->window_flags & WNF_SELECT_MULTIPLE);
  EXPECT_EQ(window->move_drive_items(true, true), MOVE_NOT_IN_SINGLE_MODE);
  EXPECT_TRUE(drives_of(window->selected_list()).empty());
  mark(window->available_list(), 1);
  window->HandleEvent(UI_EVENT(EVENT_LDSEL_ADD));
  EXPECT_EQ(drives_of(window->selected_list()), (std::vector<int>{1}));
  EXPECT_FALSE(selectable(LDSEL_ADD_BUTTON));
  EXPECT_TRUE(selectable(LDSEL_REMOVE_BUTTON));
  mark(window->selected_list(), 1);
  window->HandleEvent(UI_EVENT(EVENT_LDSEL_REMOVE));
  EXPECT_TRUE(selectable(LDSEL_ADD_BUTTON));
  EXPECT_FALSE(selectable(LDSEL_REMOVE_BUTTON));
  EXPECT_EQ(drives_of(window->available_list()), (std::vector<int>{0, 2, 3, 1}));
}

TEST_F(LdSelectTest, TheFilledDialogLooksLikeItsGoldenPicture) {
  open(12, bytes({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {9, 2}}), 1, PERF_SELECTION_LIMIT);
  mark(window->available_list(), 10);
  display().update();
  testing::expect_golden(window, "perf_ld_select.png");
}

TEST_F(LdSelectTest, ReturnPressesOkAndEscapeCancel) {
  open(5, bytes({}), 1, PERF_SELECTION_LIMIT);
  for (const auto& [key, code] : {std::pair{VK_RETURN, EVENT_LDSEL_OK}, std::pair{VK_ESCAPE, EVENT_LDSEL_CANCEL}}) {
    services().posted.clear();
    kit_queue().PutEvent(UI_EVENT(window->screen_id, WM_KEYDOWN, key, 0), Q_END);
    pump();
    EXPECT_EQ(posted_types(), std::vector<EVENT_TYPE>{code});
  }
}

TEST_F(LdSelectTest, TheModalRunCopiesBackOnOkOnlyAndOnlyBelowTheCount) {
  Selection selection = bytes({{0, 1}, {20, 1}, {30, 2}});
  kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_ADD_ALL), Q_END);
  kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_CANCEL), Q_END);
  EXPECT_EQ(run_perf_ld_selection(5, selection, kit_queue(), manager(), PERF_SELECTION_LIMIT, 1, "Choose", helpers()),
            EVENT_LDSEL_CANCEL);
  EXPECT_EQ(selection, bytes({{0, 1}, {20, 1}, {30, 2}}));
  kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_ADD_ALL), Q_END);
  kit_queue().PutEvent(UI_EVENT(nullptr, WM_KEYDOWN, VK_F1, 0), Q_END);  // the help key keeps the dialog waiting
  kit_queue().PutEvent(UI_EVENT(EVENT_LDSEL_OK), Q_END);
  EXPECT_EQ(run_perf_ld_selection(5, selection, kit_queue(), manager(), PERF_SELECTION_LIMIT, 1, nullptr, helpers()),
            EVENT_LDSEL_OK);
  EXPECT_EQ(selection, bytes({{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {20, 1}, {30, 2}}));
  EXPECT_EQ(manager().front(), &main_window()) << "the dialog is gone";
}

}  // namespace
}  // namespace kest::console
