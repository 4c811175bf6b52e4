/*
 * Drives a task manager with direct events, Windows-style message calls and scripted clicks, then
 * checks which window is in front, which ones it still holds, which were deleted and what
 * HandleEvent answers. Windows enter through show(), which puts the newest in front, and the
 * fixture's manager, display and queue are shared by the steps of a test. Where run() is given a
 * predicate, it hands back the matching events for inspection, and the test decides whether to
 * pass them on to the manager. Deletion is observed through a counter rather than by touching a
 * window that may be gone.
 */
#include <gtest/gtest.h>

#include "platform/kit/test/kit_fixture.h"

namespace {

using KitTaskManagerTest = KitTest;

// Counts its destruction, so the tests can tell "removed" from "deleted".
class TRACKED_WINDOW : public RECORDING_WINDOW {
 public:
  explicit TRACKED_WINDOW(int* deleted) : deleted_(deleted) {}
  ~TRACKED_WINDOW() override { ++*deleted_; }

 private:
  // Several windows of a test share one counter, so its value tells how many have gone, not which.
  int* deleted_;
};

// Stands in for an exit function that declines: the manager gives its result as the answer to
// EV_EXIT, so EV_NO_OPERATION keeps the program running.
EVENT_TYPE refuse_exit(UI_SCREEN_DISPLAY*, UI_EVENT_QUEUE*, UI_TASK_MANAGER*) {
  return EV_NO_OPERATION;
}

TEST_F(KitTaskManagerTest, AddWindowShowsAndBringsToTheFrontRemoveWindowKeepsTheWindow) {
  int deleted = 0;
  auto* a = show(new TRACKED_WINDOW(&deleted));
  auto* b = show(new TRACKED_WINDOW(&deleted));
  EXPECT_EQ(manager.front(), b);
  EXPECT_EQ(manager.front()->Next(), a);
  EXPECT_EQ(manager.Count(), 2);
  EXPECT_TRUE(a->on_screen());
  EXPECT_NE(std::find(a->seen.begin(), a->seen.end(), EV_LOSE_CURRENT), a->seen.end());
  // Adding a window that is already held moves it to the front, and the display's own stacking
  // order follows the manager's.
  manager.AddWindow(a);
  EXPECT_EQ(manager.front(), a);
  EXPECT_EQ(display.shown().front(), a);
  // RemoveWindow gives the window back to the caller alive, which is why the counter is still 0
  // afterwards and the test deletes the window itself.
  EXPECT_EQ(manager.RemoveWindow(a), a);
  EXPECT_FALSE(manager.holds_window(a));
  EXPECT_FALSE(a->on_screen());
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(manager.front(), b);
  delete a;
  EXPECT_EQ(deleted, 1);
}

TEST_F(KitTaskManagerTest, CloseRemovesAndDeletesTheFrontWindowUnlessItsCreatorOwnsIt) {
  int deleted = 0;
  auto* main = show(new TRACKED_WINDOW(&deleted));
  auto* property = show(new TRACKED_WINDOW(&deleted));
  // The event names no window, so the front one is closed: property is deleted and the counter
  // goes from 0 to 1.
  EXPECT_EQ(manager.HandleEvent(UI_EVENT(EV_CLOSE)), EV_CLOSE);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(manager.front(), main);
  (void)property;
  auto* dialog = show(new TRACKED_WINDOW(&deleted));
  // With this flag a close takes the window out of the manager but leaves it alive. The counter
  // stays at 1 and the explicit delete below is needed.
  dialog->advanced_flags |= WOAF_NO_DESTROY;
  EXPECT_EQ(manager.HandleEvent(UI_EVENT(EV_CLOSE)), EV_CLOSE);
  EXPECT_EQ(deleted, 1);
  EXPECT_FALSE(manager.holds_window(dialog));
  delete dialog;
  // A close event may name its window: the one behind is closed, the front one stays.
  auto* front = show(new TRACKED_WINDOW(&deleted));
  UI_EVENT close(EV_CLOSE);
  close.windowObject = main;
  manager.HandleEvent(close);
  EXPECT_EQ(manager.front(), front);
  EXPECT_EQ(manager.Count(), 1);
}

TEST_F(KitTaskManagerTest, AnswersTerminateWhenNoWindowIsLeftAndAsksTheExitFunction) {
  // With no window held, even an event type nobody knows is answered with EV_TERMINATE; EV_EXIT is
  // the exception and keeps its own answer.
  EXPECT_EQ(manager.HandleEvent(UI_EVENT(12345)), EV_TERMINATE);
  EXPECT_EQ(manager.HandleEvent(UI_EVENT(EV_EXIT)), EV_EXIT);
  manager.exit_function = refuse_exit;
  EXPECT_EQ(manager.HandleEvent(UI_EVENT(EV_EXIT)), EV_NO_OPERATION);
  auto* w = show(new RECORDING_WINDOW);
  // Closing the only window empties the manager, so the next event, whatever it asks for, gets
  // EV_TERMINATE.
  manager.HandleEvent(UI_EVENT(EV_CLOSE));
  EXPECT_EQ(manager.HandleEvent(UI_EVENT(EV_REDISPLAY)), EV_TERMINATE);
  (void)w;
}

TEST_F(KitTaskManagerTest, EventsGoToTheFrontWindowRawMessagesToTheirOwner) {
  auto* main = show(new RECORDING_WINDOW);
  auto* dialog = show(new RECORDING_WINDOW(10, 10, 10, 5));
  manager.HandleEvent(UI_EVENT(14001));
  EXPECT_EQ(dialog->seen.back(), 14001);
  EXPECT_EQ(std::count(main->seen.begin(), main->seen.end(), 14001), 0);
  // A posted message waits until pump() runs. It carries a window handle, so the tick reaches main
  // although dialog is in front.
  EXPECT_TRUE(PostMessageA(main->screen_id, WM_TIMER, 1, 0));
  pump();
  EXPECT_EQ(main->ticks, 1);
  EXPECT_EQ(dialog->ticks, 0);
  // SendMessageA calls the window directly, so no pump() is needed before looking at what dialog
  // saw.
  EXPECT_EQ(SendMessageA(dialog->screen_id, WM_USER + 1, 0, 0), EV_UNKNOWN);
  EXPECT_EQ(dialog->seen.back(), EV_RAW_MESSAGE);
}

TEST_F(KitTaskManagerTest, AModalFrontWindowKeepsInputFromTheWindowsBehind) {
  auto* main = show(new RECORDING_WINDOW(0, 0, 40, 20));
  auto* press = new UIW_BUTTON(1, 1, 10, "Go", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, 555);
  press->ObjectName("GO");
  main->AddChild(press);
  auto* modal = show(new RECORDING_WINDOW(50, 10, 20, 5));
  // The flag is set after the window is shown and still works, so modality is judged when the
  // input arrives and can be switched off again below.
  modal->advanced_flags |= WOAF_MODAL;
  auto values = run("click GO", [](const UI_EVENT& e) { return e.type == 555; });
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(manager.front(), modal);
  // Without the modal window in front, a click brings the window behind forward and works.
  modal->advanced_flags &= ~WOAF_MODAL;
  values = run("click GO", [](const UI_EVENT& e) { return e.type == 555; });
  EXPECT_EQ(values.size(), 1u);
  EXPECT_EQ(manager.front(), main);
}

TEST_F(KitTaskManagerTest, CenterWindowPlacesTheWindowInTheMiddleOfTheScreen) {
  auto* w = new RECORDING_WINDOW(0, 0, 20, 10);
  // Centring comes before show(), so the position has to survive being added. The halves are
  // integer divisions: a window 160 wide on a display 640 wide starts at (640 - 160) / 2 = 240.
  manager.CenterWindow(w);
  show(w);
  const UI_REGION r = w->screen_region();
  EXPECT_EQ(r.Width(), 20 * display.cell_width);
  EXPECT_EQ(r.left, (display.columns - r.Width()) / 2);
  EXPECT_EQ(r.top, (display.lines - r.Height()) / 2);
}

TEST_F(KitTaskManagerTest, TheSystemMenuCloseRequestsACloseOfItsWindow) {
  int deleted = 0;
  auto* main = show(new TRACKED_WINDOW(&deleted));
  auto* w = new TRACKED_WINDOW(&deleted);
  w->AddChild(new UIW_BORDER);
  w->AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));
  w->AddChild(new UIW_TITLE("Properties"));
  show(w);
  // Support objects are kept in the order they were added, counted from 0: border, system button,
  // title. Adding another one before the button would change this index.
  auto* system = static_cast<UIW_SYSTEM_BUTTON*>(w->support.At(1));
  RECT r;
  GetWindowRect(system->screen_id, &r);
  run("click " + std::to_string(r.left + 3) + " " + std::to_string(r.top + 3));
  EXPECT_TRUE(system->menu->is_open());
  // The close request is only collected here. The window still exists until the event is given to
  // HandleEvent below, so comparing windowObject with w is valid.
  auto closes = run("click SC_CLOSE", [](const UI_EVENT& e) { return e.type == EV_CLOSE; });
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].windowObject, w);
  EXPECT_EQ(manager.HandleEvent(closes[0]), EV_CLOSE);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(manager.front(), main);
}

TEST_F(KitTaskManagerTest, ShowWindowMaximisesAndRestores) {
  auto* w = show(new RECORDING_WINDOW(3, 3, 20, 8));
  const UI_REGION before = w->screen_region();
  // ShowWindow answers whether the window was visible before the call, not whether the call
  // succeeded.
  EXPECT_TRUE(ShowWindow(w->screen_id, SW_MAXIMIZE));
  // Regions include their right and bottom edges, hence the - 1 on both.
  EXPECT_EQ(w->screen_region(), (UI_REGION{0, 0, display.columns - 1, display.lines - 1}));
  EXPECT_TRUE(w->status & WOS_MAXIMIZED);
  ShowWindow(w->screen_id, SW_RESTORE);
  EXPECT_EQ(w->screen_region(), before);
  ShowWindow(w->screen_id, SW_MINIMIZE);
  EXPECT_TRUE(w->status & WOS_MINIMIZED);
  EXPECT_FALSE(ShowWindow(w->screen_id, SW_RESTORE));  // it was not visible
  EXPECT_FALSE(w->status & WOS_MINIMIZED);
}

// Without a window manager (the headless display has none) a minimised window shows as the kit's own icon along the
// bottom of the screen, and a click on the icon brings it back as it was: every top-level window, not only the first.
TEST_F(KitTaskManagerTest, AMinimisedWindowShowsAsTheKitsIconAndAClickOnItBringsItBack) {
  std::vector<RECORDING_WINDOW*> windows;
  for (const char* name : {"FIRST", "SECOND"}) {
    // The first window starts at column 3 and the second at 3 + 30 * 1 = 33. At 25 columns wide
    // they do not cover each other, so both buttons can be clicked.
    auto* w = new RECORDING_WINDOW(3 + 30 * static_cast<int>(windows.size()), 3, 25, 8);
    w->AddChild(new UIW_BORDER);
    w->AddChild(new UIW_TITLE(name));
    auto* minimise = new UIW_MINIMIZE_BUTTON;
    minimise->ObjectName((std::string("MIN_") + name).c_str());
    w->AddChild(minimise);
    windows.push_back(show(w));
  }
  std::vector<UI_REGION> icons;
  for (RECORDING_WINDOW* w : windows) {
    SCOPED_TRACE(w->title());
    const UI_REGION place = w->screen_region();
    run(std::string("click MIN_") + w->title());
    ASSERT_TRUE(w->status & WOS_MINIMIZED);
    ASSERT_TRUE(w->as_icon());
    // While minimised, shown_region() is the icon's place on the screen, whereas screen_region()
    // still gives the window's own.
    const UI_REGION icon = w->shown_region();
    EXPECT_EQ(icon.bottom, display.lines - 1);
    for (const UI_REGION& other : icons) EXPECT_TRUE(other.Intersect(icon).Empty());
    icons.push_back(icon);
    EXPECT_EQ(w->screen_region(), place) << "the window keeps its place for when it comes back";
    EXPECT_EQ(display.window_at(icon.left + 5, icon.top + 5), w);
    ASSERT_EQ(cairo_image_surface_get_width(w->surface()), icon.Width());
    EXPECT_NE(pixel(w, icon.Width() - 8, icon.Height() / 2), 0u) << "the icon's caption is painted";
  }
  // Both windows are icons by now, so bringing back the first is checked while the second is still
  // minimised.
  for (RECORDING_WINDOW* w : windows) {
    SCOPED_TRACE(w->title());
    const UI_REGION icon = w->shown_region();
    run("click " + std::to_string(icon.left + icon.Width() / 2) + " " + std::to_string(icon.top + icon.Height() / 2));
    EXPECT_FALSE(w->status & WOS_MINIMIZED);
    EXPECT_FALSE(w->as_icon());
    EXPECT_TRUE(IsWindowVisible(w->screen_id));
    EXPECT_EQ(manager.front(), w);
    EXPECT_EQ(cairo_image_surface_get_width(w->surface()), w->screen_region().Width());
    EXPECT_EQ(display.window_at(w->screen_region().left + 5, w->screen_region().top + 5), w);
  }
}

TEST_F(KitTaskManagerTest, SetFocusBringsTheWindowForwardAndFocusesTheObject) {
  auto* a = new RECORDING_WINDOW(0, 0, 30, 10);
  auto* field = new UIW_STRING(1, 1, 10, "x");
  a->AddChild(field);
  show(a);
  auto* b = show(new RECORDING_WINDOW(40, 0, 10, 5));
  SetFocus(field->screen_id);
  EXPECT_EQ(manager.front(), a);
  EXPECT_EQ(a->focus(), field);
  EXPECT_EQ(GetFocus(), field->screen_id);
  (void)b;
}

}  // namespace

namespace {

TEST_F(KitTaskManagerTest, TheManagersOwnerHandleStaysTheMainWindows) {
  auto* main = show(new RECORDING_WINDOW);
  {
    // The second manager borrows main's handle and is destroyed at the end of this block. Its
    // destructor must leave that handle, and the link from handle to object, intact.
    UI_TASK_MANAGER other(&display, &queue);
    other.screen_id = main->screen_id;  // boxes and help are owned by the main window
    other.main_window = main;
  }
  EXPECT_TRUE(IsWindow(main->screen_id));
  EXPECT_EQ(object_of(main->screen_id), main);
}

}  // namespace
