// Modal waits are loops of GetEvent inside event handlers; timers and posted events must go on inside every level.
#include <gtest/gtest.h>

#include "platform/kit/test/kit_fixture.h"

namespace {

constexpr EVENT_TYPE kEnter = 30000;  // the dialog runs a nested loop for this, one level deeper each time
constexpr EVENT_TYPE kLeave = 30001;

// A dialog whose handler runs modal waits: on kEnter it posts another kEnter (until depth 3), waits in a loop of its
// own until that deeper level has finished, and then waits for two more ticks of the main window.
class NESTING_DIALOG : public UIW_WINDOW {
 public:
  NESTING_DIALOG(UI_EVENT_QUEUE& q, UI_TASK_MANAGER& m, RECORDING_WINDOW& main)
      : UIW_WINDOW(10, 10, 20, 8), queue_(q), manager_(m), main_(main) {}
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
    if (event.type != kEnter) return UIW_WINDOW::HandleEvent(event);
    ++depth;
    max_depth = std::max(max_depth, depth);
    const int level = depth;
    finished[level] = false;
    if (level < 3) {
      queue_.PutEvent(UI_EVENT(kEnter), Q_END);
      while (!finished[level + 1]) step();
    }
    const int until = main_.ticks + 2;
    while (main_.ticks < until) step();
    finished[level] = true;
    --depth;
    return event.type;
  }
  int depth = 0;
  int max_depth = 0;
  int ticks_at_depth_3 = 0;
  bool finished[5] = {};

 private:
  void step() {
    UI_EVENT e;
    queue_.GetEvent(e);
    if (depth == 3 && e.is_raw(WM_TIMER)) ticks_at_depth_3 += 1;
    manager_.HandleEvent(e);
  }
  UI_EVENT_QUEUE& queue_;
  UI_TASK_MANAGER& manager_;
  RECORDING_WINDOW& main_;
};

using KitNestedLoopTest = KitTest;

TEST_F(KitNestedLoopTest, TimersOfTheMainWindowFireInsideEveryLevel) {
  auto* main = show(new RECORDING_WINDOW);
  auto* dialog = show(new NESTING_DIALOG(queue, manager, *main));
  ASSERT_EQ(manager.front(), dialog);
  SetTimer(main->screen_id, 1, 500, nullptr);
  headless().script("wait 10000");
  const uint64_t start = now();
  queue.PutEvent(UI_EVENT(kEnter), Q_END);
  UI_EVENT e;
  queue.GetEvent(e);
  manager.HandleEvent(e);
  EXPECT_EQ(dialog->max_depth, 3);
  EXPECT_EQ(dialog->depth, 0);
  // Each level waits for two ticks of its own: 6 ticks in all, the first two while three loops were open.
  EXPECT_EQ(main->ticks, 6);
  EXPECT_EQ(dialog->ticks_at_depth_3, 2);
  EXPECT_EQ(now() - start, 3000u);
  // The ticks went to the main window although the dialog was in front.
  EXPECT_EQ(manager.front(), dialog);
}

TEST_F(KitNestedLoopTest, AMessageBoxIsAnsweredByTheScriptWhileTimersRun) {
  auto* main = show(new RECORDING_WINDOW);
  SetTimer(main->screen_id, 1, 500, nullptr);
  headless().script("wait 1200\nanswer Cancel");
  const int answer = MessageBoxA(nullptr, "Abort the rebuild?\nThe drive stays failed.", "Question",
                                 MB_OKCANCEL | MB_ICONQUESTION | MB_TASKMODAL);
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_EQ(main->ticks, 2);  // at 500 and 1000 ms, inside the box's loop
  EXPECT_EQ(manager.front(), main);
  EXPECT_EQ(manager.Count(), 1);
  EXPECT_EQ(kit_native::open_message_box(), nullptr);
}

TEST_F(KitNestedLoopTest, AMessageBoxInsideAHandlersOwnLoopReturnsToThatLoop) {
  auto* main = show(new RECORDING_WINDOW);
  // The handler of 30002 asks a question; the answer arrives while an outer wait loop is running.
  class ASKING : public UIW_WINDOW {
   public:
    ASKING() : UIW_WINDOW(5, 5, 20, 6) {}
    EVENT_TYPE HandleEvent(const UI_EVENT& event) override {
      if (event.type == 30002) {
        answer = MessageBoxA(nullptr, "Continue?", "Box", MB_OKCANCEL | MB_DEFBUTTON2);
        kitEventQueue->PutEvent(UI_EVENT(kLeave), Q_END);
        return event.type;
      }
      return UIW_WINDOW::HandleEvent(event);
    }
    int answer = 0;
  };
  auto* asking = show(new ASKING);
  headless().script("key Tab\nkey Return");  // the focus starts on Cancel (the default); Tab moves it to OK
  queue.PutEvent(UI_EVENT(30002), Q_END);
  UI_EVENT e;
  for (;;) {
    queue.GetEvent(e);
    if (e.type == kLeave) break;
    manager.HandleEvent(e);
  }
  EXPECT_EQ(asking->answer, IDOK);
  EXPECT_EQ(manager.front(), asking);
  (void)main;
}

TEST_F(KitNestedLoopTest, ClosingAMessageBoxCountsAsCancelAndAnOkOnlyBoxAsOk) {
  headless().script("close");
  EXPECT_EQ(MessageBoxA(nullptr, "Text", "Caption", MB_OKCANCEL), IDCANCEL);
  headless().script("close");
  EXPECT_EQ(MessageBoxA(nullptr, "Text", "Caption", MB_OK | MB_ICONSTOP | MB_SYSTEMMODAL), IDOK);
}

TEST_F(KitNestedLoopTest, AYesNoBoxAnswersYesOrNo) {
  headless().script("answer Yes\nanswer No\nclose");
  EXPECT_EQ(MessageBoxA(nullptr, "Open for viewing only?", "Question", MB_YESNO | MB_ICONQUESTION), IDYES);
  EXPECT_EQ(MessageBoxA(nullptr, "Open for viewing only?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "Open for viewing only?", "Question", MB_YESNO | MB_ICONQUESTION), IDNO);
}

TEST_F(KitNestedLoopTest, TheScriptCannotAnswerABoxThatIsNotOpen) {
  EXPECT_THROW(headless().run("answer OK", queue), std::runtime_error);
}

}  // namespace
