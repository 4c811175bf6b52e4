#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kit/demo/demo_window.h"
#include "platform/kit/test/kit_fixture.h"
#include "platform/win32/code_page.h"

namespace {

using KitPaintTest = KitTest;

constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kGrey = 0x808080;

TEST_F(KitPaintTest, StatusAndFlagChangesRedrawOnlyWhenRequested) {
  auto* w = new RECORDING_WINDOW(0, 0, 30, 6);
  auto* check = new UIW_BUTTON(1, 1, 14, "Tick", BTF_CHECK_BOX, WOF_NO_FLAGS);
  w->AddChild(check);
  show(w);
  const UI_REGION area = on_surface(check);
  const UI_REGION box{area.left, area.top, area.left + 12, area.bottom};
  const UI_REGION label{area.left + 18, area.top, area.right, area.bottom};
  const int black_in_box = count_pixels(w, box, kBlack);
  const int black_in_label = count_pixels(w, label, kBlack);
  ASSERT_GT(black_in_label, 0);

  check->status |= WOS_SELECTED;
  display.update();
  EXPECT_EQ(count_pixels(w, box, kBlack), black_in_box);  // nothing asked for a redraw yet
  check->Request(REQ_STATUS_CHANGED);
  display.update();
  EXPECT_GT(count_pixels(w, box, kBlack), black_in_box);  // the tick is drawn

  check->flags |= WOF_NON_SELECTABLE;
  check->Request(REQ_FLAGS_CHANGED);
  display.update();
  EXPECT_EQ(count_pixels(w, label, kBlack), 0);  // greyed text
  EXPECT_GT(count_pixels(w, label, kGrey), 0);
}

TEST_F(KitPaintTest, ARegionCoveringEarlierOnesTakesTheirPlaceSoTheRestIsNotPaintedWhole) {
  auto* w = show(new UIW_WINDOW(0, 0, 40, 20));
  display.update();
  // A pane's list and bar, then the pane; then seven small areas elsewhere (labels of a status bar, say).
  const UI_REGION pane{10, 10, 60, 60};
  for (int i = 0; i < 10; ++i) w->invalidate({12 + i, 12, 12 + i, 50});
  w->invalidate(pane);
  std::vector<UI_REGION> wanted{pane};
  for (int i = 0; i < 7; ++i) {
    wanted.push_back({100 + 4 * i, 200, 101 + 4 * i, 201});
    w->invalidate(wanted.back());
  }
  EXPECT_EQ(w->take_invalid(), wanted);
}

// An object that says it covers its region but paints nothing: whatever its window leaves under it stays visible.
class CLAIMS_COVER : public UI_WINDOW_OBJECT {
 public:
  explicit CLAIMS_COVER(bool covers) : UI_WINDOW_OBJECT(0, 0, 1, 1), covers_(covers) {}
  bool covers_region() const override { return covers_; }

 private:
  bool covers_;
};

// A window's background is filled once: not under a child (or bar) whose paint sets all its pixels anyway, but under
// one that does not and under a hidden one.
TEST_F(KitPaintTest, TheBackgroundIsLeftOutOnlyUnderVisibleObjectsThatCoverTheirRegion) {
  auto* w = new UIW_WINDOW(0, 0, 40, 20);
  auto* covering = new CLAIMS_COVER(true);
  auto* plain = new CLAIMS_COVER(false);
  auto* hidden = new CLAIMS_COVER(true);
  w->AddChild(covering);
  w->AddChild(plain);
  w->AddChild(hidden);
  show(w);
  covering->place_at({10, 10, 29, 19});
  plain->place_at({40, 10, 59, 19});
  hidden->place_at({70, 10, 89, 19});
  hidden->set_visible(false);
  // What lies under each object, then a full paint over a surface cleared to black.
  cairo_surface_t* s = w->surface();
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  w->invalidate({0, 0, 10000, 10000});
  display.update();

  const UI_POSITION o = w->client_origin();
  const uint32_t background = pixel(w, o.column + 5, o.line + 5);
  EXPECT_NE(background, kBlack);
  for (const auto& [object, left_out] : {std::pair{covering, true}, {plain, false}, {hidden, false}}) {
    const UI_REGION r = on_surface(object);
    SCOPED_TRACE(r.left);
    EXPECT_EQ(count_pixels(w, r, left_out ? kBlack : background), r.Width() * r.Height());
  }
}

// The parts of regions outside a cut: untouched when apart, none when covered, up to four bands around a hole.
TEST(KitRegionTest, SubtractingACutLeavesTheBandsAroundIt) {
  struct CASE {
    UI_REGION cut;
    std::vector<UI_REGION> rest;
  };
  const UI_REGION r{0, 0, 9, 9};
  const std::vector<CASE> cases{
      {{20, 20, 30, 30}, {r}},                                                   // apart
      {{-5, -5, 15, 15}, {}},                                                    // covered
      {{3, 4, 5, 6}, {{0, 0, 9, 3}, {0, 7, 9, 9}, {0, 4, 2, 6}, {6, 4, 9, 6}}},  // a hole
      {{5, -5, 15, 15}, {{0, 0, 4, 9}}},                                         // the right half
      {{0, 0, -1, -1}, {r}},                                                     // an empty cut
  };
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.cut.left);
    EXPECT_EQ(subtract({r}, c.cut), c.rest);
  }
  EXPECT_EQ(subtract({{0, 0, 9, 9}, {20, 0, 29, 9}}, {5, 0, 24, 9}),
            (std::vector<UI_REGION>{{0, 0, 4, 9}, {25, 0, 29, 9}}));
}

TEST_F(KitPaintTest, APopUpMenuHeldAsAChildShowsOnlyWhileOpen) {
  auto* w = new RECORDING_WINDOW(0, 0, 30, 8);
  auto* menu = new UIW_POP_UP_MENU;
  menu->AddChild(new UIW_POP_UP_ITEM("Properties"));
  w->AddChild(menu);
  show(w);
  const UI_POSITION o = w->client_origin();
  const UI_REGION corner{o.column, o.line, o.column + 39, o.line + 15};
  const uint32_t background = pixel(w, o.column + 150, o.line + 100);
  EXPECT_EQ(count_pixels(w, corner, background), 40 * 16);
  menu->open_at(0, 0);
  display.update();
  EXPECT_LT(count_pixels(w, corner, background), 40 * 16 - 50);  // frame and text
}

// An owner-drawn window paints through the display in the coordinates of its true region.
class OWNER_DRAWN : public UIW_WINDOW {
 public:
  OWNER_DRAWN() : UIW_WINDOW(0, 0, 20, 6) { status |= WOS_OWNERDRAW; }
  int OwnerDraw(const UI_EVENT&, EVENT_TYPE code) override {
    ++paints;
    last_code = code;
    kitDisplay->BeginDrawing(this);
    UIW_WINDOW::OwnerDraw(UI_EVENT(code), code);
    kitDisplay->rectangle({10, 10, 29, 19}, UI_PALETTE{0, 9}, 2);
    kitDisplay->line(10, 30, 29, 30, UI_PALETTE{12});
    kitDisplay->PaintText(40, 10, "Hi", UI_PALETTE{15}, FNT_SMALL_FONT, true);
    kitDisplay->EndDrawing();
    return 1;
  }
  int paints = 0;
  EVENT_TYPE last_code = 0;
};

TEST_F(KitPaintTest, OwnerDrawRunsOnEveryPaintWithThePalette) {
  auto* w = show(new OWNER_DRAWN);
  EXPECT_GE(w->paints, 1);
  EXPECT_EQ(w->last_code, EV_REPAINT);
  const UI_POSITION o = w->client_origin();
  EXPECT_EQ(pixel(w, o.column + 10, o.line + 10), kBlack);  // 2-pixel frame in colour 0
  EXPECT_EQ(pixel(w, o.column + 11, o.line + 11), kBlack);
  EXPECT_EQ(pixel(w, o.column + 15, o.line + 15), 0x0000FFu);  // filled with colour 9
  EXPECT_EQ(pixel(w, o.column + 20, o.line + 30), 0xFF0000u);  // line in colour 12
  const int before = w->paints;
  w->redisplay();
  display.update();
  EXPECT_EQ(w->paints, before + 1);
}

TEST_F(KitPaintTest, ExclusiveOrTextDrawnTwiceLeavesNoTrace) {
  auto* w = show(new RECORDING_WINDOW(0, 0, 20, 6));
  const UI_REGION area{20, 30, 80, 50};
  std::vector<uint32_t> before;
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x) before.push_back(pixel(w, x, y));
  auto draw = [&] {
    kitDisplay->BeginDrawing(w);
    kitDisplay->PaintText(20 - w->client_origin().column, 32 - w->client_origin().line, "50%", UI_PALETTE{8}, 1, true);
    kitDisplay->EndDrawing();
  };
  auto same = [&] {
    size_t i = 0;
    for (int y = area.top; y <= area.bottom; ++y)
      for (int x = area.left; x <= area.right; ++x)
        if (pixel(w, x, y) != before[i++]) return false;
    return true;
  };
  draw();
  EXPECT_FALSE(same());
  draw();
  EXPECT_TRUE(same());
}

TEST_F(KitPaintTest, GdiDrawsInClientCoordinatesWithWin32Edges) {
  auto* w = show(new RECORDING_WINDOW(0, 0, 20, 6));
  const UI_POSITION o = w->client_origin();
  HDC dc = GetDC(w->screen_id);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, 5, 5, nullptr);
  LineTo(dc, 15, 5);
  SelectObject(dc, old);
  DeleteObject(pen);
  RECT r{20, 20, 30, 25};
  HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
  FillRect(dc, &r, brush);
  DeleteObject(brush);
  SetBkColor(dc, RGB(192, 192, 192));
  SetTextColor(dc, RGB(0, 0, 255));
  TextOutA(dc, 40, 5, " 7 ", 3);
  SIZE size;
  GetTextExtentPoint32A(dc, "10000", 5, &size);
  ReleaseDC(w->screen_id, dc);
  EXPECT_EQ(pixel(w, o.column + 5, o.line + 5), 0xFF0000u);
  EXPECT_EQ(pixel(w, o.column + 14, o.line + 5), 0xFF0000u);
  EXPECT_NE(pixel(w, o.column + 15, o.line + 5), 0xFF0000u);  // LineTo leaves out its end point
  EXPECT_EQ(pixel(w, o.column + 29, o.line + 24), 0x0000FFu);
  EXPECT_NE(pixel(w, o.column + 30, o.line + 25), 0x0000FFu);  // right and bottom are exclusive
  EXPECT_EQ(size.cx, display.MeasureTextWidth("10000"));
  int bluish = 0, grey = 0;
  for (int y = o.line + 5; y < o.line + 5 + size.cy; ++y) {
    for (int x = o.column + 40; x < o.column + 70; ++x) {
      const uint32_t p = pixel(w, x, y);
      bluish += (p & 0xFF) > ((p >> 16) & 0xFF) + 64;
      grey += p == 0xC0C0C0u;
    }
  }
  EXPECT_GT(bluish, 0);  // blue glyphs
  EXPECT_GT(grey, 0);    // on the opaque light grey background
}

// Lines are as long as they can be and end at a space or after a hyphen, full stop or slash; only a word without
// such a place is cut. Widths here are in characters of the fixed font.
TEST(KitFontTest, TextsBreakIntoLinesAtSpacesAndMarksAndAreCutOnlyWhereThereIsNoOther) {
  const UI_FONT& mono = font_of(FACE_MONO, 11);
  const int w = mono.text_width("m");
  struct Case {
    const char* text;
    int characters;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"short text", 20, {"short text"}},
      {"the quick brown fox", 10, {"the quick", "brown fox"}},
      {"  spaced   out  ", 6, {"spaced", "out"}},
      {"Server storage-array.example.com: choose", 16, {"Server storage-", "array.example.", "com: choose"}},
      {"/usr/share/fonts", 8, {"/usr/", "share/", "fonts"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab", 0, {"a", "b"}},                          // not even one fits: one to a line
      {"\xE9\x80\xE9", 1, {"\xE9", "\x80", "\xE9"}},  // texts are Windows-1252: each byte is one character
      {"", 5, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(break_lines(c.text, mono, c.characters * w), c.lines) << c.text << " in " << c.characters;
  }
}

// A prompt two lines high or more breaks a text too wide for it and centres the lines as a block; one line high, it
// keeps the text on its line (cut at its edge).
TEST_F(KitPaintTest, APromptTallerThanALineBreaksATextTooWideForIt) {
  auto* w = new UIW_WINDOW(0, 0, 40, 8);
  const char* text = "Server storage-array-07.example.com: choose the access you need.";
  auto* tall = new UIW_PROMPT(0, 0, text, WOF_NON_FIELD_REGION, 30);
  tall->relative = {1, 1, 30, 2};
  auto* low = new UIW_PROMPT(0, 0, text, WOF_NON_FIELD_REGION, 30);
  low->relative = {1, 4, 30, 4};
  auto* fits = new UIW_PROMPT(0, 0, "Server alpha", WOF_NON_FIELD_REGION, 30);
  fits->relative = {1, 5, 30, 6};
  for (UIW_PROMPT* p : {tall, low, fits}) w->AddChild(p);
  show(w);
  EXPECT_EQ(tall->lines(), break_lines(text, kit_font(tall->font), tall->true_region.Width()));
  EXPECT_EQ(tall->lines().size(), 2u);
  EXPECT_TRUE(tall->shows_whole_text());
  EXPECT_EQ(low->lines(), std::vector<std::string>{text});
  EXPECT_FALSE(low->shows_whole_text());
  EXPECT_EQ(fits->lines(), std::vector<std::string>{"Server alpha"});
  EXPECT_TRUE(fits->shows_whole_text());
  // Text in both halves of the tall prompt; the short one's single line in the middle, clear of its top and bottom.
  const UI_REGION r = on_surface(tall);
  const int middle = (r.top + r.bottom) / 2;
  EXPECT_GT(count_pixels(w, {r.left, r.top, r.right, middle - 1}, kBlack), 20);
  EXPECT_GT(count_pixels(w, {r.left, middle + 1, r.right, r.bottom}, kBlack), 20);
  const UI_REGION f = on_surface(fits);
  const int quarter = f.Height() / 4;
  EXPECT_EQ(count_pixels(w, {f.left, f.top, f.right, f.top + quarter - 1}, kBlack), 0);
  EXPECT_EQ(count_pixels(w, {f.left, f.bottom - quarter + 1, f.right, f.bottom}, kBlack), 0);
  EXPECT_GT(count_pixels(w, {f.left, f.top + quarter, f.right, f.bottom - quarter}, kBlack), 20);
}

// The demonstration window as the headless display shows it, against the golden picture (within a tolerance for
// font rendering differences). Regenerate the golden with the command in test/CMakeLists.txt.
TEST_F(KitPaintTest, TheDemonstrationWindowMatchesItsGoldenPicture) {
  UIW_WINDOW* w = make_demo_window();
  manager.CenterWindow(w);
  show(w);
  const std::string here = __FILE__;
  const std::string golden = here.substr(0, here.rfind('/')) + "/golden/demo.png";
  cairo_surface_t* expected = cairo_image_surface_create_from_png(golden.c_str());
  ASSERT_EQ(cairo_surface_status(expected), CAIRO_STATUS_SUCCESS) << golden;
  const int width = cairo_image_surface_get_width(expected), height = cairo_image_surface_get_height(expected);
  ASSERT_EQ(width, w->screen_region().Width());
  ASSERT_EQ(height, w->screen_region().Height());
  const unsigned char* data = cairo_image_surface_get_data(expected);
  const int stride = cairo_image_surface_get_stride(expected);
  int differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t a = reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
      const uint32_t b = pixel(w, x, y);
      for (int shift : {0, 8, 16}) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 48) {
          ++differing;
          break;
        }
      }
    }
  }
  cairo_surface_destroy(expected);
  EXPECT_LE(differing, width * height / 200) << differing << " pixels differ from " << golden;
}

}  // namespace

namespace {

// A program run headless with a script file and KEST_SCREENSHOT: the script drives it, and the front window is
// written whenever the program falls idle.
TEST(KitHeadlessTest, ReadsItsScriptFileAndWritesTheScreenshotWhenIdle) {
  const std::string dir = testing::TempDir();
  const std::string shot = dir + "kit_screenshot_" + std::to_string(getpid()) + ".png";
  const std::string script = dir + "kit_script_" + std::to_string(getpid()) + ".txt";
  {
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("# press the button, then stop\nclick GO\nexit\n", f);
    std::fclose(f);
  }
  setenv("KEST_SCREENSHOT", shot.c_str(), 1);
  setenv("KEST_HEADLESS_SCRIPT", script.c_str(), 1);
  std::vector<EVENT_TYPE> seen;
  {
    UI_SCREEN_DISPLAY display("headless");
    UI_EVENT_QUEUE queue(&display);
    UI_TASK_MANAGER manager(&display, &queue);
    queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
    auto* w = new UIW_WINDOW(1, 1, 20, 5);
    auto* go = new UIW_BUTTON(1, 1, 8, "Go", BTF_SEND_MESSAGE, WOF_JUSTIFY_CENTER, nullptr, 20001);
    go->ObjectName("GO");
    w->AddChild(go);
    manager.AddWindow(w);
    for (;;) {
      UI_EVENT e;
      queue.GetEvent(e);
      if (e.type == 20001 || e.type == EV_EXIT) seen.push_back(e.type);
      if (e.type == EV_EXIT) break;
      manager.HandleEvent(e);
    }
    cairo_surface_t* written = cairo_image_surface_create_from_png(shot.c_str());
    ASSERT_EQ(cairo_surface_status(written), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(written), w->screen_region().Width());
    cairo_surface_destroy(written);
  }
  unsetenv("KEST_SCREENSHOT");
  unsetenv("KEST_HEADLESS_SCRIPT");
  std::remove(shot.c_str());
  std::remove(script.c_str());
  EXPECT_EQ(seen, (std::vector<EVENT_TYPE>{20001, EV_EXIT}));
}

// A picture that cannot be written is said on stderr with the file and the reason, once however often the window
// changes, instead of being dropped in silence.
TEST(KitHeadlessTest, APictureThatCannotBeWrittenIsReportedOnceWithItsReason) {
  const std::string shot = testing::TempDir() + "kit_no_such_folder_" + std::to_string(getpid()) + "/shot.png";
  setenv("KEST_SCREENSHOT", shot.c_str(), 1);
  ::testing::internal::CaptureStderr();
  int attempts = 0;
  {
    UI_SCREEN_DISPLAY display("headless");
    UI_EVENT_QUEUE queue(&display);
    queue.AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));  // the script's move reaches the loop as an event
    UI_TASK_MANAGER manager(&display, &queue);
    auto* w = new UIW_WINDOW(1, 1, 20, 5);
    manager.AddWindow(w);
    const UI_REGION on_screen = w->screen_region();
    const std::string inside = std::to_string(on_screen.left + 5) + " " + std::to_string(on_screen.top + 5);
    kit_headless()->script("wait 100\nmove " + inside + "\nwait 100\nmove " + inside + "\nwait 100\n");
    for (;;) {
      UI_EVENT e;
      queue.GetEvent(e);
      if (e.type == EV_EXIT) break;
      manager.HandleEvent(e);
      kit_headless()->present(w, w->screen_region());  // each event leaves something new to draw
    }
    attempts = kit_headless()->screenshot_attempts();
  }
  unsetenv("KEST_SCREENSHOT");
  EXPECT_GE(attempts, 2);  // else "once" would hold by itself
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(shot + ": " + std::strerror(ENOENT)), std::string::npos) << err;
  EXPECT_EQ(err.find(shot), err.rfind(shot)) << err;
}

// A picture is complete before it takes the file's name: a write that fails (here at the process's file-size limit,
// which binds root too) leaves the picture already there as it was and nothing beside it.
TEST_F(KitPaintTest, APictureThatFailsToBeWrittenLeavesThePreviousOneAlone) {
  const std::filesystem::path dir = std::filesystem::path(testing::TempDir()) / ("kit_png_" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string shot = (dir / "shot.png").string();
  auto* w = show(new UIW_WINDOW(1, 1, 20, 5));
  auto contents = [&] {
    std::ifstream in(shot, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  ASSERT_TRUE(UI_SCREEN_DISPLAY::write_png(w, shot));
  const std::string good = contents();
  ASSERT_GT(good.size(), 64u);

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 64;                                    // bytes: less than any picture
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string why;
  const bool written = UI_SCREEN_DISPLAY::write_png(w, shot, &why);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(why, std::strerror(EFBIG));
  EXPECT_TRUE(contents() == good) << "the earlier picture was changed";
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    return out;
  };
  EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
  // Within the limit again, the next picture takes the place of the earlier one.
  EXPECT_TRUE(UI_SCREEN_DISPLAY::write_png(w, shot));
  EXPECT_EQ(names(), std::vector<std::string>{"shot.png"});
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST_F(KitPaintTest, HatchesAndPicturesLeaveTheirGapsAndTransparentPixelsAlone) {
  auto* w = show(new RECORDING_WINDOW(0, 0, 20, 6));
  const UI_POSITION o = w->client_origin();
  HDC dc = GetDC(w->screen_id);
  SetBkMode(dc, TRANSPARENT);
  HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, RGB(0, 0, 255));
  RECT r{0, 0, 32, 32};
  FillRect(dc, &r, hatch);
  DeleteObject(hatch);
  ReleaseDC(w->screen_id, dc);
  const UI_REGION area{o.column, o.line, o.column + 31, o.line + 31};
  const int blue = count_pixels(w, area, 0x0000FFu), face = count_pixels(w, area, 0xC0C0C0u);
  EXPECT_GT(blue, 32 * 32 / 16);  // diagonal lines eight pixels apart
  EXPECT_GT(face, blue);          // the gaps keep the window's background
  EXPECT_EQ(blue + face, 32 * 32);

  // A 2 × 2 picture: red, transparent / transparent, an index past the palette (black).
  UI_PICTURE picture(2, 2, {12, kTransparentIndex, kTransparentIndex, 200});
  UI_DRAW_CONTEXT direct(w->surface(), o.column, o.line);
  direct.fill({40, 0, 41, 1}, RGB(0, 255, 0));
  direct.picture(picture, 40, 0);
  EXPECT_EQ(pixel(w, o.column + 40, o.line), 0xFF0000u);
  EXPECT_EQ(pixel(w, o.column + 41, o.line), 0x00FF00u);
  EXPECT_EQ(pixel(w, o.column + 40, o.line + 1), 0x00FF00u);
  EXPECT_EQ(pixel(w, o.column + 41, o.line + 1), 0x000000u);
}

TEST(KitDisplayTest, WithoutAnXServerTheDisplayIsNotInstalledAndSaysWhatToDo) {
  const char* saved = std::getenv("DISPLAY");
  const std::string previous = saved ? saved : "";
  unsetenv("DISPLAY");
  {
    UI_SCREEN_DISPLAY display("x11");
    EXPECT_FALSE(display.installed());
    EXPECT_NE(display.problem().find("KEST_DISPLAY=headless"), std::string::npos) << display.problem();
  }
  UI_SCREEN_DISPLAY unknown("svga");
  EXPECT_FALSE(unknown.installed());
  if (saved) setenv("DISPLAY", previous.c_str(), 1);
}

// each(ours, theirs) for every pixel of two surfaces of the same size, as 32-bit values.
template <typename EACH>
void for_each_pixel_pair(cairo_surface_t* ours, cairo_surface_t* theirs, EACH&& each) {
  cairo_surface_flush(ours);
  cairo_surface_flush(theirs);
  for (int y = 0; y < cairo_image_surface_get_height(ours); ++y) {
    const auto* a = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(ours) +
                                                      y * cairo_image_surface_get_stride(ours));
    const auto* b = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(theirs) +
                                                      y * cairo_image_surface_get_stride(theirs));
    for (int x = 0; x < cairo_image_surface_get_width(ours); ++x) each(a[x], b[x]);
  }
}

// Fills, straight lines and pictures set the surface's pixels themselves: the same pixels as cairo's own fill of the
// same rectangles and painting of the picture (over what is there, or a plain copy of a part of it), under a clip of
// several overlapping regions, a nested narrower clip, a moved origin and the surface's edges.
TEST(KitDrawTest, FillsAndPicturesSetThePixelsCairoWouldUnderEveryClip) {
  constexpr int kW = 40, kH = 30;
  cairo_surface_t* ours = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_surface_t* theirs = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  const std::vector<UI_REGION> clip{{2, 2, 20, 12}, {15, 8, 45, 25}, {-5, 20, 6, 40}};
  const UI_REGION narrower{4, 0, 30, 14};  // in the moved origin's coordinates
  // Red, transparent, an index past the palette (black), blue; cut by the narrower clip's left edge.
  const UI_PICTURE picture(4, 3, {12, kTransparentIndex, 200, 9, 9, 12, kTransparentIndex, 12, 0, 15, 15, 3});
  {
    UI_DRAW_CONTEXT dc(ours, 3, 1, clip);
    dc.fill({-10, -10, 50, 50}, RGB(10, 20, 30));
    dc.push_clip(narrower);
    dc.line(0, 5, 39, 5, RGB(200, 0, 0), 2);
    dc.frame({6, 3, 25, 13}, RGB(0, 0, 250), 1);
    dc.picture(picture, 2, 6);
    // A plain copy of a part from (1, 1) on, two columns and a row of it past the picture's edge.
    dc.picture_part(picture, 20, 8, 1, 1, 5, 3, true);
    dc.pop_clip();
    dc.line(8, -4, 8, 40, RGB(0, 160, 0));
  }
  {
    cairo_t* cr = cairo_create(theirs);
    for (const UI_REGION& r : clip) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    cairo_translate(cr, 3, 1);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    auto fill = [cr](int left, int top, int right, int bottom, double r, double g, double b) {
      cairo_set_source_rgb(cr, r / 255, g / 255, b / 255);
      cairo_rectangle(cr, left, top, right - left + 1, bottom - top + 1);
      cairo_fill(cr);
    };
    fill(-10, -10, 50, 50, 10, 20, 30);
    cairo_save(cr);
    cairo_rectangle(cr, narrower.left, narrower.top, narrower.Width(), narrower.Height());
    cairo_clip(cr);
    fill(0, 5, 40, 6, 200, 0, 0);
    fill(6, 3, 25, 3, 0, 0, 250);
    fill(6, 13, 25, 13, 0, 0, 250);
    fill(6, 3, 6, 13, 0, 0, 250);
    fill(25, 3, 25, 13, 0, 0, 250);
    cairo_set_source_surface(cr, picture.surface(), 2, 6);
    cairo_paint(cr);
    cairo_rectangle(cr, 20, 8, 5, 3);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_source_surface(cr, picture.surface(), 20 - 1, 8 - 1);
    cairo_paint(cr);
    cairo_restore(cr);
    fill(8, -4, 8, 40, 0, 160, 0);
    cairo_destroy(cr);
  }
  int differing = 0, set = 0;
  for_each_pixel_pair(ours, theirs, [&](uint32_t a, uint32_t b) {
    differing += (a & 0xFFFFFFu) != (b & 0xFFFFFFu);
    set += (b & 0xFFFFFFu) != 0;
  });
  EXPECT_EQ(differing, 0);
  EXPECT_GT(set, 0);
  EXPECT_LT(set, kW * kH);  // the clip kept some pixels out
  cairo_surface_destroy(ours);
  cairo_surface_destroy(theirs);
}

// The kit draws text itself from glyph images of its own: every character of each font, and texts whose glyphs meet
// (where cairo sums their coverage before blending) or do not, come out as cairo's drawing of the same text: pixel
// for pixel, alpha included, in light and dark colours, over a background, under a clip of overlapping regions and
// at the surface's edges. Each character is as wide as cairo measures it.
TEST(KitDrawTest, TextSetsThePixelsCairoWouldForEveryCharacterAndClip) {
  constexpr int kW = 260, kH = 150;
  struct CASE {
    const UI_FONT* font;
    COLORREF ink;
    bool background;
  };
  const CASE cases[] = {{&kit_font(FNT_DIALOG_FONT), RGB(0, 0, 0), false},
                        {&kit_font(FNT_SMALL_FONT), RGB(255, 255, 255), true},
                        {&kit_font(FNT_SYSTEM_FONT), RGB(128, 128, 128), false},
                        {&kit_font(FNT_FIXED_FONT), RGB(0, 0, 128), true},
                        {&font_of(FACE_SANS_BOLD, 18), RGB(200, 40, 90), false}};
  // Every character but the end of a text, in lines of 32; then glyphs that meet, and a text cut by both edges.
  std::vector<std::string> lines;
  for (int first = 1; first < 256; first += 32) {
    std::string line;
    for (int c = first; c < std::min(256, first + 32); ++c) line += static_cast<char>(c);
    lines.push_back(line);
  }
  lines.push_back("fj ff Tj AV y, W. rf /\\ Ty T. L' \"j\" caf\xE9 \x80");
  const std::vector<UI_REGION> clip{{0, 0, 200, 90}, {150, 40, 300, 140}, {-5, 100, 60, 200}};
  for (const bool alpha : {false, true}) {
    for (const CASE& c : cases) {
      SCOPED_TRACE(std::to_string(c.font->face) + "/" + std::to_string(c.font->pixel_size) + (alpha ? " argb" : ""));
      const UI_FONT& f = *c.font;
      const cairo_format_t format = alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
      cairo_surface_t* ours = cairo_image_surface_create(format, kW, kH);
      cairo_surface_t* theirs = cairo_image_surface_create(format, kW, kH);
      const COLORREF ground = RGB(192, 192, 192), behind = RGB(0, 0, 128);
      auto where = [&](size_t line) {
        return POINT{line == lines.size() - 1 ? -7 : 3, 2 + static_cast<int>(line) * 15};
      };
      {
        UI_DRAW_CONTEXT dc(ours, 2, 1, clip);
        dc.fill({-5, -5, kW, kH}, ground);
        for (size_t i = 0; i < lines.size(); ++i)
          dc.text(where(i).x, where(i).y, lines[i], f, c.ink, c.background ? &behind : nullptr);
        dc.text(kW - 40, kH - 12, "Edge of it all", f, c.ink);
      }
      {
        cairo_t* cr = cairo_create(theirs);
        for (const UI_REGION& r : clip) cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
        cairo_clip(cr);
        cairo_translate(cr, 2, 1);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        auto set = [cr](COLORREF k) {
          cairo_set_source_rgb(cr, GetRValue(k) / 255.0, GetGValue(k) / 255.0, GetBValue(k) / 255.0);
        };
        set(ground);
        cairo_rectangle(cr, -5, -5, kW + 6, kH + 6);
        cairo_fill(cr);
        cairo_set_scaled_font(cr, f.cairo_font());
        auto text = [&](int x, int y, const std::string& line, bool background) {
          const std::string utf8 = kest::win32::ansi_to_utf8(line);
          cairo_text_extents_t e;
          cairo_scaled_font_text_extents(f.cairo_font(), utf8.c_str(), &e);
          if (background) {
            set(behind);
            cairo_rectangle(cr, x, y, std::round(e.x_advance), f.height);
            cairo_fill(cr);
          }
          cairo_save(cr);
          cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
          set(c.ink);
          cairo_move_to(cr, x, y + f.ascent);
          cairo_show_text(cr, utf8.c_str());
          cairo_restore(cr);
        };
        for (size_t i = 0; i < lines.size(); ++i) text(where(i).x, where(i).y, lines[i], c.background);
        text(kW - 40, kH - 12, "Edge of it all", false);
        cairo_destroy(cr);
      }
      const uint32_t compared = alpha ? 0xFFFFFFFFu : 0xFFFFFFu;
      int differing = 0, inked = 0;
      for_each_pixel_pair(ours, theirs, [&](uint32_t a, uint32_t b) {
        differing += (a & compared) != (b & compared);
        const uint32_t pixel = b & 0xFFFFFFu;
        inked += pixel != 0xC0C0C0u && pixel != 0;  // neither the ground nor outside the clip
      });
      EXPECT_EQ(differing, 0);
      EXPECT_GT(inked, 1000);
      for (int ch = 1; ch < 256; ++ch) {
        const std::string utf8 = kest::win32::ansi_to_utf8(std::string(1, static_cast<char>(ch)));
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(f.cairo_font(), utf8.c_str(), &e);
        EXPECT_EQ(f.char_width(static_cast<char>(ch)), std::lround(e.x_advance)) << "character " << ch;
      }
      cairo_surface_destroy(ours);
      cairo_surface_destroy(theirs);
    }
  }
}

// Texts are Windows-1252: a byte of its upper half is a character like any other. Handed to cairo as it is, it is no
// UTF-8, and cairo then draws nothing more in that context and measures nothing more with that font.
TEST(KitDrawTest, TextIsWindows1252AndAHighByteSpoilsNothingAfterIt) {
  constexpr int kW = 120, kH = 40;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  const UI_FONT& f = kit_font(FNT_DIALOG_FONT);
  const int cafe = f.text_width("caf\xE9");
  EXPECT_GT(cafe, f.text_width("caf"));
  EXPECT_EQ(cafe, f.text_width("caf") + f.char_width('\xE9'));
  EXPECT_GT(f.text_width("after"), 0);
  {
    UI_DRAW_CONTEXT dc(surface, 0, 0);
    dc.fill({0, 0, kW - 1, kH - 1}, RGB(255, 255, 255));
    dc.text(2, 2, "caf\xE9", f, RGB(0, 0, 0));
    dc.text(2, 2 + f.height, "after \x80 \x81", f, RGB(0, 0, 0));
  }
  cairo_surface_flush(surface);
  auto dark = [&](const UI_REGION& r) {
    int n = 0;
    for (int y = r.top; y <= r.bottom; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                          y * cairo_image_surface_get_stride(surface));
      for (int x = r.left; x <= r.right; ++x) n += (row[x] & 0xFF) < 0x80;
    }
    return n;
  };
  EXPECT_GT(dark({2 + f.text_width("caf"), 2, 2 + cafe - 1, 1 + f.height}), 0);  // the e with its accent
  EXPECT_GT(dark({2, 2 + f.height, kW - 1, kH - 1}), 0);                         // the line after it
  cairo_surface_destroy(surface);
}

}  // namespace
