// The GDI calls added for the trees, the status bar, the performance graph and the enclosure view: bitmaps copied
// with BitBlt, icons, text metrics, paint contexts, polylines, ellipses, and the display's clipped drawing.
#include <gtest/gtest.h>

#include <string>

#include "platform/kit/test/kit_fixture.h"

namespace {

using KitGdiTest = KitTest;

// Pictures of the program: "#103" a 4 x 2 picture, left half red, right half transparent; "configwiz" 3 x 3 blue.
bool pictures(HINSTANCE, const char* name, UI_PICTURE& picture) {
  const std::string n = name;
  if (n == "#103") {
    picture.set(4, 2, {12, 12, kTransparentIndex, kTransparentIndex, 12, 12, kTransparentIndex, kTransparentIndex});
    return true;
  }
  if (n == "configwiz") {
    picture.set(3, 3, std::vector<uint8_t>(9, 9));
    return true;
  }
  return false;
}

TEST_F(KitGdiTest, BitmapsOfTheProgramAreCopiedPlainlyIntoAWindow) {
  kitResourceLoader = pictures;
  auto* w = show(new RECORDING_WINDOW(0, 0, 20, 6));
  const UI_POSITION o = w->client_origin();
  HBITMAP node = LoadBitmapA(nullptr, MAKEINTRESOURCEA(103));
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCEA(104)), nullptr);
  BITMAP info;
  ASSERT_EQ(GetObjectA(node, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 4);
  EXPECT_EQ(info.bmHeight, 2);
  HDC dc = GetDC(w->screen_id);
  HDC memory = CreateCompatibleDC(dc);
  EXPECT_EQ(SelectObject(dc, node), nullptr);  // a window's context takes no bitmap
  HGDIOBJ before = SelectObject(memory, node);
  // The top-left 3 x 1 of the picture to (10, 10): red, red, then black where it is transparent.
  ASSERT_TRUE(BitBlt(dc, 10, 10, 3, 1, memory, 0, 0, SRCCOPY));
  EXPECT_FALSE(BitBlt(dc, 10, 10, 3, 1, memory, 0, 0, 0x00EE0086));  // only plain copies
  SelectObject(memory, before);
  DeleteDC(memory);
  HBITMAP wizard = LoadBitmapA(nullptr, "configwiz");
  memory = CreateCompatibleDC(dc);
  SelectObject(memory, wizard);
  BitBlt(dc, 20, 10, 3, 3, memory, 0, 0, SRCCOPY);
  DeleteDC(memory);
  ReleaseDC(w->screen_id, dc);
  EXPECT_EQ(pixel(w, o.column + 10, o.line + 10), 0xFF0000u);
  EXPECT_EQ(pixel(w, o.column + 11, o.line + 10), 0xFF0000u);
  EXPECT_EQ(pixel(w, o.column + 12, o.line + 10), 0x000000u);
  EXPECT_EQ(pixel(w, o.column + 13, o.line + 10), 0xC0C0C0u);  // nothing past the width asked for
  EXPECT_EQ(pixel(w, o.column + 10, o.line + 11), 0xC0C0C0u);
  EXPECT_EQ(pixel(w, o.column + 22, o.line + 12), 0x0000FFu);
  EXPECT_TRUE(DeleteObject(node));
  EXPECT_EQ(GetObjectA(node, sizeof info, &info), 0);  // gone: refused, not followed
  DeleteObject(wizard);
  kitResourceLoader = nullptr;
}

TEST_F(KitGdiTest, IconsTextMetricsAndDeviceCapabilities) {
  auto* w = show(new RECORDING_WINDOW(0, 0, 20, 6));
  const UI_POSITION o = w->client_origin();
  HDC dc = GetDC(w->screen_id);
  ASSERT_TRUE(DrawIcon(dc, 10, 10, LoadIconA(nullptr, IDI_HAND)));
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(1)), nullptr);
  TEXTMETRICA metrics;
  ASSERT_TRUE(GetTextMetricsA(dc, &metrics));
  const UI_FONT& f = kit_font(FNT_DIALOG_FONT);
  EXPECT_EQ(metrics.tmHeight, f.height);
  EXPECT_EQ(metrics.tmAscent + metrics.tmDescent, metrics.tmHeight);
  EXPECT_EQ(metrics.tmAveCharWidth, f.average_width);
  HFONT bold = CreateFontA(-14, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  SelectObject(dc, bold);
  GetTextMetricsA(dc, &metrics);
  EXPECT_EQ(metrics.tmWeight, FW_BOLD);
  EXPECT_GT(metrics.tmHeight, f.height);
  EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 768);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  ReleaseDC(w->screen_id, dc);
  DeleteObject(bold);
  EXPECT_GT(count_pixels(w, {o.column + 10, o.line + 10, o.column + 41, o.line + 41}, 0xD90000), 300);  // the stop sign
}

TEST_F(KitGdiTest, PolylinesLeaveOutTheirEndAndEllipsesFillInsideTheirRectangle) {
  auto* w = show(new RECORDING_WINDOW(0, 0, 20, 6));
  const UI_POSITION o = w->client_origin();
  HDC dc = GetDC(w->screen_id);
  HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  SelectObject(dc, red);
  const POINT path[] = {{10, 10}, {20, 10}, {20, 20}};
  ASSERT_TRUE(Polyline(dc, path, 3));
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  SelectObject(dc, blue);
  SelectObject(dc, GetStockObject(NULL_PEN));
  Ellipse(dc, 40, 10, 60, 30);
  RECT frame{70, 10, 80, 20};
  FrameRect(dc, &frame, blue);
  ReleaseDC(w->screen_id, dc);
  EXPECT_EQ(pixel(w, o.column + 15, o.line + 10), 0xFF0000u);
  EXPECT_EQ(pixel(w, o.column + 20, o.line + 15), 0xFF0000u);
  EXPECT_NE(pixel(w, o.column + 20, o.line + 20), 0xFF0000u);  // the last point
  EXPECT_EQ(pixel(w, o.column + 50, o.line + 20), 0x0000FFu);  // the middle of the ellipse
  EXPECT_NE(pixel(w, o.column + 40, o.line + 10), 0x0000FFu);  // not its bounding corner
  EXPECT_EQ(pixel(w, o.column + 79, o.line + 19), 0x0000FFu);
  EXPECT_NE(pixel(w, o.column + 75, o.line + 15), 0x0000FFu);
  DeleteObject(red);
  DeleteObject(blue);
}

// An owner-drawn object that paints with BeginPaint, as the status bar does, and notes what it was given.
class STATUS_LIKE : public UI_WINDOW_OBJECT {
 public:
  STATUS_LIKE() : UI_WINDOW_OBJECT(0, 0, 30, 1) { status |= WOS_OWNERDRAW; }
  int OwnerDraw(const UI_EVENT&, EVENT_TYPE) override {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(screen_id, &paint);
    areas.push_back(paint.rcPaint);
    RECT all;
    GetClientRect(screen_id, &all);
    FillRect(dc, &all, GetStockObject(brush));
    EndPaint(screen_id, &paint);
    return 1;
  }
  std::vector<RECT> areas;
  int brush = BLACK_BRUSH;
};

TEST_F(KitGdiTest, APaintContextDrawsOnlyWhatIsBeingPainted) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 6);
  auto* bar = new STATUS_LIKE;
  w->AddChild(bar);
  show(w);
  ASSERT_FALSE(bar->areas.empty());
  EXPECT_EQ(bar->areas.back().right, bar->true_region.Width());  // all of it at first
  const UI_REGION on = on_surface(bar);
  // A paint of a part of the bar: what it paints stays inside that part.
  RECT part{0, 0, 10, 5};
  bar->brush = WHITE_BRUSH;
  InvalidateRect(bar->screen_id, &part, TRUE);
  display.update();
  EXPECT_EQ(bar->areas.back().right, 10);
  EXPECT_EQ(bar->areas.back().bottom, 5);
  EXPECT_EQ(pixel(w, on.left + 5, on.top + 2), 0xFFFFFFu);
  EXPECT_EQ(pixel(w, on.left + 20, on.top + 2), 0x000000u);  // still black from the first paint
  // Outside a paint it may draw anywhere in it.
  PAINTSTRUCT outside;
  ReleaseDC(bar->screen_id, BeginPaint(bar->screen_id, &outside));
  EXPECT_EQ(outside.rcPaint.right, bar->true_region.Width());
}

// An owner-drawn window drawing a graph through the display with a clip, as the performance graph does.
class GRAPH_LIKE : public UIW_WINDOW {
 public:
  GRAPH_LIKE() : UIW_WINDOW(0, 0, 30, 8) { status |= WOS_OWNERDRAW; }
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override {
    kitDisplay->BeginDrawing(this);
    UIW_WINDOW::OwnerDraw(event, code);
    const UI_REGION clip{20, 20, 60, 60};
    kitDisplay->line(0, 40, 100, 40, UI_PALETTE{2}, 2, false, &clip);
    kitDisplay->polyline({{20, 70}, {40, 90}, {60, 70}}, UI_PALETTE{4}, 2);
    kitDisplay->rectangle({70, 20, 79, 29}, UI_PALETTE{9, 9}, 1, true, false, &clip);
    kitDisplay->EndDrawing();
    return 1;
  }
};

TEST_F(KitGdiTest, TheDisplayDrawsLinesPolylinesAndRectanglesInsideTheirClip) {
  auto* w = show(new GRAPH_LIKE);
  const UI_POSITION o = w->client_origin();
  EXPECT_EQ(pixel(w, o.column + 30, o.line + 40), 0x008000u);  // inside the clip, two pixels thick
  EXPECT_EQ(pixel(w, o.column + 30, o.line + 41), 0x008000u);
  EXPECT_NE(pixel(w, o.column + 10, o.line + 40), 0x008000u);  // outside it
  EXPECT_NE(pixel(w, o.column + 80, o.line + 40), 0x008000u);
  EXPECT_EQ(count_pixels(w, {o.column + 70, o.line + 20, o.column + 79, o.line + 29}, 0x0000FF), 0);
  EXPECT_EQ(pixel(w, o.column + 30, o.line + 80), 0x800000u);  // on the polyline
  EXPECT_EQ(pixel(w, o.column + 50, o.line + 80), 0x800000u);
}

}  // namespace
