// Multiple-document containers: child frames tiled, cascaded, minimised to icons, maximised, restored, brought to
// the front and moved, as the console's operation containers and the performance monitor use them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/kit/test/kit_fixture.h"

namespace {

// Every test starts from a shown container with three child frames and drives it with Win32
// messages, ShowWindow calls, kit events or scripted mouse input, then checks where the frames are
// and which is active. SetUp fills the shared state: the frames, the client handle that takes the
// MDI messages, and a width and height measured once. Frame i is reached by scripts and Find
// through the names TITLE_i and MIN_i. The frame added last starts in front, so layouts that go
// front first count down from frames[2].
class KitMdiTest : public KitTest {
 protected:
  void SetUp() override {
    container = new RECORDING_WINDOW(2, 1, 70, 20);
    container->ObjectName("MDI_WINDOW");
    container->AddChild(new UIW_BORDER);
    container->AddChild(new UIW_TITLE("Rebuild"));
    for (int i = 0; i < 3; ++i) {
      auto* frame = new HOST_WINDOW(1 + 2 * i, 1 + i, 24, 6);
      frame->flags |= WOF_MDIOBJECT;
      const std::string name = "PD_PROG_" + std::to_string(i);
      frame->ObjectName(name.c_str());
      frame->AddChild(new UIW_BORDER);
      auto* title = new UIW_TITLE(name.c_str());
      title->ObjectName(("TITLE_" + std::to_string(i)).c_str());
      frame->AddChild(title);
      frame->AddChild(new UIW_SYSTEM_BUTTON(SYF_GENERIC));
      auto* minimise = new UIW_MINIMIZE_BUTTON;
      minimise->ObjectName(("MIN_" + std::to_string(i)).c_str());
      frame->AddChild(minimise);
      frame->AddChild(new UIW_MAXIMIZE_BUTTON);
      container->AddChild(frame);
      frames[i] = frame;
    }
    show(container);
    // The size is taken once the container is shown and is not refreshed, so a test that resizes
    // the container has to measure again.
    const UI_REGION c = container->client_area();
    width = c.Width();
    height = c.Height();
    // The request writes the handle through the pointer and returns that same pointer. A fatal
    // failure here keeps the test body from running, so no message is sent to a null handle.
    ASSERT_EQ(container->Request(REQ_GET_CLIENT_WINDOW, &client), &client);
  }
  HWND active() { return reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, 0)); }

  RECORDING_WINDOW* container = nullptr;
  HOST_WINDOW* frames[3] = {};
  HWND client = nullptr;
  int width = 0, height = 0;
};

TEST_F(KitMdiTest, TilingPlacesTheFramesSideBySideOrOneAboveTheOtherFrontFirst) {
  EXPECT_EQ(client, container->screen_id);
  EXPECT_EQ(active(), frames[2]->screen_id);  // the frame added last is in front
  SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0);
  for (int i = 0; i < 3; ++i) {
    // Columns are width / 3 in whole pixels and the remainder stays free at the right: a width of
    // 400 gives 0-132, 133-265 and 266-398.
    const UI_REGION r = frames[2 - i]->true_region;
    EXPECT_EQ(r, (UI_REGION{i * (width / 3), 0, i * (width / 3) + width / 3 - 1, height - 1})) << i;
  }
  // Each frame heard its new size.
  ASSERT_FALSE(frames[0]->of(WM_SIZE).empty());
  // WM_SIZE carries the client size, without border and title, so it is compared with
  // client_area() and not with true_region.
  const UI_REGION inside = frames[0]->client_area();
  EXPECT_EQ(frames[0]->of(WM_SIZE).back().lParam, MAKELPARAM(inside.Width(), inside.Height()));
  SendMessageA(client, WM_MDITILE, MDITILE_HORIZONTAL, 0);
  EXPECT_EQ(frames[2]->true_region, (UI_REGION{0, 0, width - 1, height / 3 - 1}));
  EXPECT_EQ(frames[0]->true_region.top, 2 * (height / 3));
  // Four frames make a grid of two columns of two.
  auto* fourth = new HOST_WINDOW(0, 0, 10, 4);
  fourth->flags |= WOF_MDIOBJECT;
  container->AddChild(fourth);
  SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0);
  // The new frame is in front and takes the top left cell; frames[0], now the rearmost, takes the
  // bottom right one.
  EXPECT_EQ(fourth->true_region, (UI_REGION{0, 0, width / 2 - 1, height / 2 - 1}));
  EXPECT_EQ(frames[0]->true_region, (UI_REGION{width / 2, height / 2, 2 * (width / 2) - 1, 2 * (height / 2) - 1}));
}

TEST_F(KitMdiTest, APressBringsAFrameToTheFrontWithAnActiveCaption) {
  SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0);
  display.update();
  // Samples one caption pixel. The offset t.Height() steps over a system button about as wide as
  // the title is high, and the row near the bottom edge keeps clear of the glyphs.
  auto caption = [&](int i) {
    const UI_REGION t = on_surface(container->Find(("TITLE_" + std::to_string(i)).c_str()));
    return pixel(container, t.left + t.Height(), t.bottom - 1);  // between the system button and the text
  };
  EXPECT_EQ(caption(2), 0x000080u);
  EXPECT_EQ(caption(0), 0x808080u);
  run("click TITLE_0");
  EXPECT_EQ(active(), frames[0]->screen_id);
  EXPECT_EQ(container->Last(), frames[0]);  // drawn last, hit first
  EXPECT_EQ(caption(0), 0x000080u);
  EXPECT_EQ(caption(2), 0x808080u);
  SendMessageA(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(frames[1]->screen_id), 0);
  EXPECT_EQ(active(), frames[1]->screen_id);
  // So does the focus going into one.
  auto* field = new UIW_STRING(1, 1, 10, "x");
  // The field is added to a frame that is already shown, so it has a handle to focus at once.
  frames[2]->AddChild(field);
  SetFocus(field->screen_id);
  EXPECT_EQ(active(), frames[2]->screen_id);
}

TEST_F(KitMdiTest, FramesMinimiseToIconsAlongTheBottomAndComeBackWhereTheyWere) {
  SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0);
  // Taken while all three frames are tiled. The second tiling below happens while this frame is an
  // icon and must not change the place it returns to.
  const UI_REGION before = frames[1]->true_region;
  run("click MIN_1");
  ASSERT_TRUE(frames[1]->status & WOS_MINIMIZED);
  // Regions include their last pixel. With a height of 200 and icons 20 high, the icon covers rows
  // 178 to 197 and leaves two rows free below it.
  EXPECT_EQ(frames[1]->true_region,
            (UI_REGION{0, height - kit_mdi::icon_height() - 2, kit_mdi::kIconWidth - 1, height - 3}));
  EXPECT_TRUE(IsIconic(frames[1]->screen_id));
  // Tiling leaves the icons' row free.
  SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0);
  // With the same numbers the tiled frames end at row 177, directly above the icon.
  EXPECT_EQ(frames[0]->true_region.bottom, height - 1 - kit_mdi::icon_height() - 2);
  // Only the two frames that are not icons share the width.
  EXPECT_EQ(frames[0]->true_region.Width(), width / 2);
  ShowWindow(frames[0]->screen_id, SW_MINIMIZE);
  SendMessageA(client, WM_MDIICONARRANGE, 0, 0);
  EXPECT_EQ(frames[0]->true_region.left, kit_mdi::kIconWidth + 2);  // the second icon beside the first
  // A double click on the caption restores it to where it was.
  run("dblclick TITLE_1");
  EXPECT_FALSE(frames[1]->status & WOS_MINIMIZED);
  EXPECT_EQ(frames[1]->true_region, before);
  // Maximised it fills the container, and comes back.
  const UI_REGION tiled = frames[2]->true_region;
  ShowWindow(frames[2]->screen_id, SW_MAXIMIZE);
  // A maximised frame also covers the icon row that tiling leaves free.
  EXPECT_EQ(frames[2]->true_region, (UI_REGION{0, 0, width - 1, height - 1}));
  EXPECT_EQ(active(), frames[2]->screen_id);
  frames[2]->HandleEvent(UI_EVENT(EV_RESTORE));
  EXPECT_EQ(frames[2]->true_region, tiled);
}

TEST_F(KitMdiTest, AMaximisedFrameFollowsItsContainersSizeAndComesBackWhereItWas) {
  SendMessageA(client, WM_MDICASCADE, 0, 0);
  const UI_REGION cascaded = frames[1]->true_region;
  ShowWindow(frames[1]->screen_id, SW_MAXIMIZE);
  // Measures the container anew on each call, because the fixture's width and height go stale once
  // it is resized.
  auto whole = [&] {
    const UI_REGION c = container->client_area();
    return UI_REGION{0, 0, c.Width() - 1, c.Height() - 1};
  };
  // The container made larger (maximised, moved by the program) and smaller again: the frame fills it each time,
  // and hears its new size.
  const auto resizes = std::vector<std::function<void()>>{
      [&] { container->HandleEvent(UI_EVENT(EV_MAXIMIZE)); },
      [&] { container->HandleEvent(UI_EVENT(EV_RESTORE)); },
      [&] { MoveWindow(container->screen_id, 10, 10, 300, 200, TRUE); },
  };
  for (size_t i = 0; i < resizes.size(); ++i) {
    const UI_REGION before = whole();
    resizes[i]();
    // Without a real change of size, the next check would pass even if the frame ignored its
    // container.
    ASSERT_NE(whole(), before) << i;
    EXPECT_EQ(frames[1]->true_region, whole()) << i;
    const UI_REGION inside = frames[1]->client_area();
    // Only the last WM_SIZE counts, since one resize may send several.
    EXPECT_EQ(frames[1]->of(WM_SIZE).back().lParam, MAKELPARAM(inside.Width(), inside.Height())) << i;
  }
  // Restored, it is where it was before it was maximised.
  ShowWindow(frames[1]->screen_id, SW_RESTORE);
  // The remembered place is kept as it was, although the container is now only 300 by 200.
  EXPECT_EQ(frames[1]->true_region, cascaded);
}

TEST_F(KitMdiTest, CascadingStepsTheFramesAndACaptionDragMovesOneInsideItsContainer) {
  SendMessageA(client, WM_MDICASCADE, 0, 0);
  // The offset grows from the rearmost frame to the front one, and is the same across and down.
  const int step = frames[1]->true_region.left - frames[0]->true_region.left;
  EXPECT_GT(step, 10);
  EXPECT_EQ(frames[2]->true_region.top - frames[1]->true_region.top, step);
  EXPECT_EQ(frames[2]->true_region.Width(), width * 3 / 4);
  RECT t;
  // The script takes screen coordinates, which GetWindowRect supplies.
  GetWindowRect(container->Find("TITLE_2")->screen_id, &t);
  const UI_REGION before = frames[2]->true_region;
  // The caption is gripped 40 pixels from its left edge and 3 below its top. Moving to 70 and 23
  // shifts the frame by 70 - 40 = 30 and 23 - 3 = 20.
  run("press " + std::to_string(t.left + 40) + " " + std::to_string(t.top + 3));
  run("move " + std::to_string(t.left + 70) + " " + std::to_string(t.top + 23));
  run("release " + std::to_string(t.left + 70) + " " + std::to_string(t.top + 23));
  EXPECT_EQ(frames[2]->true_region, before.Offset(30, 20));
  EXPECT_EQ(container->screen_region().left, 2 * display.cell_width);  // the container stayed
}

TEST_F(KitMdiTest, ClosingAFrameTakesItOutOfItsContainerAndAContainerMinimisesAndRestores) {
  run("click TITLE_2");
  frames[2]->HandleEvent(UI_EVENT(frames[2]->screen_id, WM_CLOSE, 0, 0));
  pump();
  // The container's border and title are not in this count: three frames less the closed one leave
  // 2.
  EXPECT_EQ(container->Count(), 2);
  EXPECT_TRUE(manager.holds_window(container));
  EXPECT_EQ(active(), frames[1]->screen_id);
  container->HandleEvent(UI_EVENT(EV_MINIMIZE));
  EXPECT_TRUE(container->status & WOS_MINIMIZED);
  container->HandleEvent(UI_EVENT(EV_RESTORE));
  // The flags are checked only after the second restore, so the test says nothing about the state
  // between the two.
  container->HandleEvent(UI_EVENT(EV_RESTORE));
  EXPECT_FALSE(container->status & (WOS_MINIMIZED | WOS_MAXIMIZED));
}

}  // namespace
