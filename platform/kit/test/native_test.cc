// The Win32 windowing calls on kit windows: geometry, state, classes, sizes, message peeking, help and the end of
// the session.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "platform/kit/test/kit_fixture.h"

namespace {

using KitNativeTest = KitTest;

TEST_F(KitNativeTest, WindowsMoveInPixelsAndPointsConvertBetweenClientAndScreen) {
  auto* w = show(new HOST_WINDOW(2, 2, 30, 10));
  auto* button = new UIW_BUTTON(1, 1, 10, "Go", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, 20001);
  w->AddChild(button);
  ASSERT_TRUE(MoveWindow(button->screen_id, 40, 30, 90, 24, TRUE));
  // MoveWindow takes a width and height while a region includes its last pixel: 40 + 90 - 1 = 129
  // and 30 + 24 - 1 = 53.
  EXPECT_EQ(button->true_region, (UI_REGION{40, 30, 129, 53}));
  RECT r;
  GetClientRect(button->screen_id, &r);
  // A client rectangle starts at 0 and its right edge is exclusive, so right is the width itself.
  EXPECT_EQ(r.right, 90);
  POINT p{5, 6};
  ClientToScreen(button->screen_id, &p);
  GetWindowRect(button->screen_id, &r);
  // The button's client area starts at its window corner, so the converted point lies exactly (5,
  // 6) from it.
  EXPECT_EQ(p.x, r.left + 5);
  EXPECT_EQ(p.y, r.top + 6);
  ScreenToClient(button->screen_id, &p);
  EXPECT_EQ(p.x, 5);
  EXPECT_EQ(p.y, 6);
  // A top-level window moves on the screen and is told its new size.
  w->messages.clear();
  MoveWindow(w->screen_id, 100, 50, 400, 300, TRUE);
  GetWindowRect(w->screen_id, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right - r.left, 400);
  // Moving and resizing in one call sends a single WM_SIZE; the list was cleared first so that the
  // one from creation does not count.
  ASSERT_EQ(w->of(WM_SIZE).size(), 1u);
  const UI_REGION c = w->client_area();
  EXPECT_EQ(w->of(WM_SIZE)[0].lParam, MAKELPARAM(c.Width(), c.Height()));
  EXPECT_EQ(GetParent(button->screen_id), w->screen_id);
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  // An index the kit does not know gives 0.
  EXPECT_EQ(GetSystemMetrics(9999), 0);
}

TEST_F(KitNativeTest, MaximisingAndRestoringTellsTheWindowItsSizeEachTime) {
  auto* w = show(new HOST_WINDOW(2, 2, 30, 10));
  ASSERT_EQ(w->of(WM_SIZE).size(), 1u);  // when it was made
  w->messages.clear();
  ShowWindow(w->screen_id, SW_MAXIMIZE);
  ShowWindow(w->screen_id, SW_RESTORE);
  const auto sizes = w->of(WM_SIZE);
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0].wParam, SIZE_MAXIMIZED);
  EXPECT_EQ(sizes[1].wParam, SIZE_RESTORED);
  // The low word of lParam is the client width, so this says the maximised window was the wider
  // one.
  EXPECT_GT(LOWORD(static_cast<uintptr_t>(sizes[0].lParam)), LOWORD(static_cast<uintptr_t>(sizes[1].lParam)));
  ShowWindow(w->screen_id, SW_MINIMIZE);
  EXPECT_EQ(w->of(WM_SIZE).back().wParam, SIZE_MINIMIZED);
  // A minimised top-level window counts as not visible here.
  EXPECT_FALSE(IsWindowVisible(w->screen_id));
}

TEST_F(KitNativeTest, ADisabledWindowRefusesInputAndADisabledObjectIsGreyed) {
  auto* w = show(new RECORDING_WINDOW(2, 2, 30, 10));
  auto* button = new UIW_BUTTON(1, 1, 10, "Go", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, 20001);
  button->ObjectName("GO");
  w->AddChild(button);
  auto is_go = [](const UI_EVENT& e) { return e.type == 20001; };
  // EnableWindow returns whether the window was disabled before the call: FALSE the first time,
  // TRUE when it is enabled again below.
  EXPECT_FALSE(EnableWindow(w->screen_id, FALSE));
  EXPECT_FALSE(IsWindowEnabled(w->screen_id));
  // The click lands on the button, but the disabled window above it is enough to stop it.
  EXPECT_TRUE(run("click GO", is_go).empty());
  EXPECT_TRUE(EnableWindow(w->screen_id, TRUE));
  EXPECT_EQ(run("click GO", is_go).size(), 1u);
  EnableWindow(button->screen_id, FALSE);
  EXPECT_FALSE(button->selectable());
  EXPECT_TRUE(run("click GO", is_go).empty());
}

TEST_F(KitNativeTest, PeekMessageFindsNativeMessagesOfAWindowAndItsChildrenOnly) {
  auto* host = show(new HOST_WINDOW(2, 2, 30, 10));
  auto* child = new UIW_BUTTON(1, 1, 10, "Go");
  host->AddChild(child);
  auto* other = show(new HOST_WINDOW(40, 2, 30, 10));
  // Empties the queue of what showing the windows left there, so that the peeks below meet only
  // the four entries put in next.
  pump();
  queue.PutEvent(UI_EVENT(20001), Q_END);  // a kit event: never a native message
  PostMessageA(other->screen_id, WM_USER + 1, 1, 0);
  PostMessageA(child->screen_id, WM_USER + 2, 2, 0);
  PostMessageA(host->screen_id, WM_USER + 3, 3, 0);
  MSG m;
  // A range of 0 to 0 means every message. The search passes over the kit event and the other
  // window's message, and PM_NOREMOVE leaves the match queued.
  ASSERT_TRUE(PeekMessageA(&m, host->screen_id, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_USER + 2);  // the child's counts as the window's
  // The range picks the third message although the child's, which also matches the window, is
  // ahead of it.
  ASSERT_TRUE(PeekMessageA(&m, host->screen_id, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  EXPECT_EQ(m.hwnd, host->screen_id);
  EXPECT_FALSE(PeekMessageA(&m, host->screen_id, WM_USER + 3, WM_USER + 3, PM_REMOVE));
  // A null window accepts messages of all windows, and the first native one in the queue is the
  // other window's.
  ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  // There is no key message to translate, so the result is FALSE.
  EXPECT_FALSE(TranslateMessage(&m));
  host->messages.clear();
  // Dispatching goes by the handle in the message, so changing it sends the other window's message
  // to the host.
  m.hwnd = host->screen_id;
  DispatchMessageA(&m);
  ASSERT_EQ(host->messages.size(), 1u);
  EXPECT_EQ(host->messages[0].message, WM_USER + 1);
  // What was not taken is still there, in order.
  const auto kept = pump([](const UI_EVENT& e) { return e.type == 20001 || e.is_raw(WM_USER + 2); });
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].type, 20001);
}

TEST_F(KitNativeTest, AClassBrushColoursTheBackgroundAndRedrawCanBeHeldBack) {
  auto* w = show(new RECORDING_WINDOW(2, 2, 20, 6));
  const UI_POSITION o = w->client_origin();
  EXPECT_EQ(pixel(w, o.column + 50, o.line + 50), 0xC0C0C0u);
  HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
  // The previous value comes back, and 0 means the class had no brush. RGB() keeps red in the low
  // byte while pixel() reads it from the high one, so RGB(255, 255, 0) is seen as 0xFFFF00.
  EXPECT_EQ(SetClassLongA(w->screen_id, GCL_HBRBACKGROUND, reinterpret_cast<intptr_t>(yellow)), 0);
  display.update();
  EXPECT_EQ(pixel(w, o.column + 50, o.line + 50), 0xFFFF00u);
  EXPECT_EQ(GetClassLongA(w->screen_id, GCL_HBRBACKGROUND), reinterpret_cast<intptr_t>(yellow));
  // While redraw is off, changes wait; the program asks for the paint once it is on again.
  SendMessageA(w->screen_id, WM_SETREDRAW, FALSE, 0);
  SetClassLongA(w->screen_id, GCL_HBRBACKGROUND, reinterpret_cast<intptr_t>(GetStockObject(WHITE_BRUSH)));
  display.update();
  // The new brush is already set, but the surface keeps its old colour while redraw is off.
  EXPECT_EQ(pixel(w, o.column + 50, o.line + 50), 0xFFFF00u);
  SendMessageA(w->screen_id, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(w->screen_id, nullptr, TRUE);
  display.update();
  EXPECT_EQ(pixel(w, o.column + 50, o.line + 50), 0xFFFFFFu);
  // The yellow brush is deleted only after the class has changed to the white one; a stock brush
  // needs no deleting.
  DeleteObject(yellow);
}

TEST_F(KitNativeTest, TheActiveWindowIsTheFrontOne) {
  auto* first = show(new RECORDING_WINDOW(2, 2, 20, 6));
  auto* second = show(new RECORDING_WINDOW(30, 2, 20, 6));
  EXPECT_EQ(GetActiveWindow(), second->screen_id);
  // SetActiveWindow returns the window that was active before, and the manager's order follows the
  // change.
  EXPECT_EQ(SetActiveWindow(first->screen_id), second->screen_id);
  EXPECT_EQ(manager.front(), first);
}

TEST_F(KitNativeTest, SigtermAsksTheMainWindowWhetherTheSessionMayEnd) {
  auto* main = show(new HOST_WINDOW(2, 2, 20, 6));
  show(new RECORDING_WINDOW(30, 2, 20, 6));  // in front, but not the one that is asked
  // This handle decides who is asked, ahead of the order of the windows on the screen.
  manager.screen_id = main->screen_id;
  ::raise(SIGTERM);
  // The question is looked for only after the queue has run, not straight after the signal.
  pump();
  ASSERT_EQ(main->of(WM_QUERYENDSESSION).size(), 1u);
  // The script can send it too; without the owner handle the main window is asked.
  manager.screen_id = nullptr;
  manager.main_window = main;
  run("signal TERM");
  // The messages were not cleared, so the second question brings the total to 2.
  EXPECT_EQ(main->of(WM_QUERYENDSESSION).size(), 2u);
}

TEST(KitEndSessionTest, WithNoWindowToAskSigtermEndsTheProgram) {
  // The block runs in a child process, so the signal cannot end the test program. Q_NO_BLOCK keeps
  // GetEvent from waiting, and exit(0) is reached only if the signal did not end the process,
  // which fails the expectation.
  EXPECT_EXIT(
      {
        UI_SCREEN_DISPLAY display("headless");
        UI_EVENT_QUEUE queue(&display);
        UI_TASK_MANAGER manager(&display, &queue);
        ::raise(SIGTERM);
        UI_EVENT e;
        queue.GetEvent(e, Q_NO_BLOCK);
        std::exit(0);
      },
      testing::KilledBySignal(SIGTERM), "");
}

TEST_F(KitNativeTest, HelpRequestsAreKeptAndOpenNothingOnTheHeadlessDisplay) {
  auto* w = show(new RECORDING_WINDOW(2, 2, 20, 6));
  // The call reports success although nothing opens; the request is kept in last_help(), where the
  // file, command and context number can be read back.
  EXPECT_TRUE(WinHelpA(w->screen_id, "raid.hlp", HELP_CONTEXT, 46));
  EXPECT_EQ(kit_native::last_help().file, "raid.hlp");
  EXPECT_EQ(kit_native::last_help().command, HELP_CONTEXT);
  EXPECT_EQ(kit_native::last_help().data, 46u);
  EXPECT_FALSE(kit_native::last_help().opened);
}

}  // namespace
