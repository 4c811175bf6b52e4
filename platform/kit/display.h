// UI_SCREEN_DISPLAY: the kit's screen. It holds the values that turn cells into pixels, draws for owner-drawn
// objects in the kit palette (BeginDrawing ... EndDrawing), keeps the top-level windows that are on the screen with
// their image surfaces, paints what is invalid when the event queue falls idle, and talks to one backend:
//   headless - image surfaces only; input, message-box answers and idle time come from a script (script.h); with
//              KEST_SCREENSHOT=FILE the front window is written as PNG whenever the queue falls idle;
//   x11      - one Xlib window per top-level window, real mouse and keyboard, exposes repainted.
// KEST_DISPLAY chooses (default x11). A display whose backend cannot start is not installed(); problem() says why.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/draw.h"
#include "platform/kit/native_types.h"
#include "platform/kit/region.h"

class UI_EVENT_QUEUE;
class UI_WINDOW_OBJECT;
class UIW_WINDOW;
class UI_PICTURE;

// A pointer shape: a system one (IDC_* number), or a picture (system 0) with its hot spot; null picture and system
// 0 hides the pointer.
struct UI_POINTER_SHAPE {
  int system = 0;
  const UI_PICTURE* picture = nullptr;
  POINT hotspot{0, 0};
};

// A kit palette: colour indices of the 16-colour set; 255 means "none" (the background is left as it is).
struct UI_PALETTE {
  int foreground = 0;
  int background = 255;
};

// The values that place objects (the screen file's cells and mini-cells become pixels through them).
struct UI_DISPLAY_METRICS {
  bool is_text = false;
  int columns = 1024;    // screen width W in pixels
  int lines = 768;       // screen height H in pixels
  int cell_width = 8;    // CW
  int cell_height = 20;  // CH
  int pre_space = 2;
  int post_space = 2;
  int x_numerator = 1;
  int x_denominator = 10;
  int y_numerator = 1;
  int y_denominator = 10;
};

// The metrics of kitDisplay, or of a display that is not made yet (the default font on a 1024 × 768 screen).
UI_DISPLAY_METRICS& display_metrics();

// What GetEvent found before asking the backend to wait.
enum class UI_IDLE { empty, spinning };  // spinning: only EV_NO_OPERATION events queued (a modal wait's loop)

class UI_BACKEND {
 public:
  virtual ~UI_BACKEND() = default;
  virtual const char* name() const = 0;
  virtual bool installed() const = 0;
  virtual std::string problem() const { return {}; }
  virtual int screen_width() const = 0;
  virtual int screen_height() const = 0;
  // A top-level window went on the screen, left it, or moved or changed size (its shown_region).
  virtual void window_shown(UIW_WINDOW*) {}
  virtual void window_hidden(UIW_WINDOW*) {}
  virtual void window_moved(UIW_WINDOW*) {}
  // Asks a window manager to iconify a shown window; false when there is none to ask (the kit shows its own icon).
  virtual bool iconify(UIW_WINDOW*) { return false; }
  // Pixels of a window's surface changed in `area` (window coordinates) and should reach the screen.
  virtual void present(UIW_WINDOW*, const UI_REGION&) {}
  // Reads native input without waiting: pointer and key input into the devices' buffers (take_input), window
  // requests (close, expose) straight into the queue.
  virtual void poll(UI_EVENT_QUEUE& queue) = 0;
  // The program has nothing to do: wait for input or until `deadline_ms` on the kit clock (the next timer), or, on
  // the headless backend, run the script on.
  virtual void idle(UI_EVENT_QUEUE& queue, UI_IDLE kind, std::optional<uint64_t> deadline_ms) = 0;
  virtual void set_pointer_image(int /*image DM_VIEW or DM_WAIT*/) {}
  // The pointer's shape as the program set it (SetCursor): a system shape by its IDC_* number, or a picture.
  virtual void set_pointer_shape(const UI_POINTER_SHAPE& /*shape*/) {}
  virtual POINT pointer() const = 0;
  // Whether a mouse button (VK_LBUTTON, VK_RBUTTON) or a modifier key (VK_SHIFT, VK_CONTROL) is down now.
  virtual bool key_down(int /*virtual_key*/) const { return false; }

  // Native pointer and key input waiting for the input devices, as raw messages for a top-level window.
  struct INPUT {
    bool key = false;
    // Pointer input: the window under the pointer, or null with x and y on the screen when there is none (the
    // mouse device gives it to a window holding the capture, or drops it); keys: null (the front window).
    UIW_WINDOW* window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    int x = 0;  // window coordinates (frame included)
    int y = 0;
    LPARAM key_state = 0;  // keys: KEY_SHIFT_DOWN or 0
  };
  std::vector<INPUT> take_input(bool keys);
  void add_input(const INPUT& input) { input_.push_back(input); }

 private:
  std::vector<INPUT> input_;
};

class UI_SCREEN_DISPLAY : public UI_DISPLAY_METRICS {
 public:
  // The Win32-shaped constructor of the console; the backend comes from KEST_DISPLAY.
  UI_SCREEN_DISPLAY(void* instance = nullptr, void* previous_instance = nullptr, int show_mode = 0);
  // An explicit backend name ("headless" or "x11").
  explicit UI_SCREEN_DISPLAY(std::string_view backend);
  UI_SCREEN_DISPLAY(const UI_SCREEN_DISPLAY&) = delete;
  UI_SCREEN_DISPLAY& operator=(const UI_SCREEN_DISPLAY&) = delete;
  ~UI_SCREEN_DISPLAY();

  bool installed() const { return backend_ && backend_->installed(); }
  std::string problem() const;
  UI_BACKEND& backend() { return *backend_; }

  // Owner drawing in the kit palette. Coordinates are those of the object's true region (its parent's client
  // area; a top-level window: its own client area). Calls nest; each BeginDrawing needs its EndDrawing.
  void BeginDrawing(UI_WINDOW_OBJECT* object);
  void EndDrawing();
  // Each draws only inside `clip` when one is given (coordinates as the drawing's).
  void line(int x1, int y1, int x2, int y2, const UI_PALETTE& palette, int width = 1, bool xor_mode = false,
            const UI_REGION* clip = nullptr);
  // A rectangle framed `width` pixels in the foreground colour; filled with the background colour unless 255.
  void rectangle(const UI_REGION& region, const UI_PALETTE& palette, int width = 1, bool fill = true,
                 bool xor_mode = false, const UI_REGION* clip = nullptr);
  // Text in the foreground colour at (x, y) (top-left); the background colour fills behind it unless 255.
  void PaintText(int x, int y, std::string_view text, const UI_PALETTE& palette, int font = 0, bool xor_mode = false,
                 const UI_REGION* clip = nullptr);
  // Connected lines in the foreground colour (a graph's curve).
  void polyline(const std::vector<POINT>& points, const UI_PALETTE& palette, int width = 1,
                const UI_REGION* clip = nullptr);
  int MeasureTextWidth(std::string_view text, int font = 0) const;
  int MeasureTextHeight(std::string_view text, int font = 0) const;
  // The context of the innermost BeginDrawing (null outside one).
  UI_DRAW_CONTEXT* drawing() { return drawing_.empty() ? nullptr : drawing_.back().get(); }

  // Top-level windows on the screen, front first (the window manager keeps the order).
  void show(UIW_WINDOW* window);
  void hide(UIW_WINDOW* window);
  void raise(UIW_WINDOW* window);
  // A shown window minimised and restored (UIW_WINDOW::show_state): the backend's window manager iconifies it where
  // one runs; elsewhere it shows as the kit's own icon, the icons side by side along the bottom of the screen.
  void minimize(UIW_WINDOW* window);
  void restore(UIW_WINDOW* window);
  const std::vector<UIW_WINDOW*>& shown() const { return shown_; }
  UIW_WINDOW* window_at(int screen_x, int screen_y) const;  // the front-most window under a screen point

  // Paints every window with invalid areas and hands changed pixels to the backend; GetEvent calls it when idle.
  void update();
  // The clip of the paint in progress on a window (empty when none).
  const std::vector<UI_REGION>& paint_clip(const UIW_WINDOW* window) const;
  bool painting(const UIW_WINDOW* window) const { return window && window == painting_; }
  // Writes a window's surface as PNG; false on failure, with the reason in *why when given. The file is replaced
  // only by a complete picture (written beside it and renamed), so a failure leaves an earlier picture as it was.
  static bool write_png(UIW_WINDOW* window, const std::string& path, std::string* why = nullptr);

 private:
  void init(std::string_view backend);
  std::unique_ptr<UI_BACKEND> backend_;
  std::vector<std::unique_ptr<UI_DRAW_CONTEXT>> drawing_;
  std::vector<UI_WINDOW_OBJECT*> drawing_objects_;
  std::vector<UIW_WINDOW*> shown_;
  const UIW_WINDOW* painting_ = nullptr;
  std::vector<UI_REGION> painting_clip_;
};

extern UI_SCREEN_DISPLAY* kitDisplay;

// Backends (display.cc picks one by name).
std::unique_ptr<UI_BACKEND> make_headless_backend(UI_SCREEN_DISPLAY& display);
std::unique_ptr<UI_BACKEND> make_x11_backend(UI_SCREEN_DISPLAY& display);
