// The X11 backend: one override-free Xlib window per top-level kit window, painted by copying the window's image
// surface through a cairo-xlib surface; mouse, keyboard, close requests and exposes read from the X connection.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>
#include <poll.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/kit/display.h"
#include "platform/kit/end_session.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/picture.h"
#include "platform/kit/window.h"

namespace {

// The X side of one kit window. The id and the surface drawing on it are made together in
// window_shown and released together in destroy; id 0 means nothing has been made yet. Width and
// height hold the size last requested or last reported by the server, so poll can tell a foreign
// resize from an answer to the kit's own.
struct X_WINDOW {
  Window id = 0;
  cairo_surface_t* surface = nullptr;
  int width = 0, height = 0;
};

// If the connection fails, x_ stays null and window_shown adds nothing to windows_. Methods that
// look a window up there then find none and return, while the others that talk to the server test
// x_ themselves.
class X11_BACKEND : public UI_BACKEND {
 public:
  explicit X11_BACKEND(UI_SCREEN_DISPLAY& display) : display_(display) {
    // Read only for the error text; XOpenDisplay(nullptr) looks at DISPLAY itself.
    const char* name = std::getenv("DISPLAY");
    x_ = XOpenDisplay(nullptr);
    if (!x_) {
      problem_ = std::string("cannot open the X display \"") + (name ? name : "") +
                 "\": set DISPLAY to a running X server, or run with KEST_DISPLAY=headless";
      return;
    }
    delete_window_ = XInternAtom(x_, "WM_DELETE_WINDOW", False);
    change_state_ = XInternAtom(x_, "WM_CHANGE_STATE", False);
    wm_state_ = XInternAtom(x_, "WM_STATE", False);
    motif_hints_ = XInternAtom(x_, "_MOTIF_WM_HINTS", False);
    wait_cursor_ = XCreateFontCursor(x_, XC_watch);
  }
  // Everything made on the connection goes before the connection: windows and surfaces first, then
  // the cairo device, then the cursors.
  ~X11_BACKEND() override {
    if (!x_) return;
    for (auto& [w, xw] : windows_) destroy(xw);
    // cairo keeps caches per X display; they go before the display does.
    if (device_) {
      // Finishing the device releases what it holds on the X display; destroying it then gives up
      // the reference taken in window_shown.
      cairo_device_finish(device_);
      cairo_device_destroy(device_);
    }
    XFreeCursor(x_, wait_cursor_);
    for (auto& [shape, c] : font_cursors_) XFreeCursor(x_, c);
    if (picture_cursor_) XFreeCursor(x_, picture_cursor_);
    if (blank_) XFreeCursor(x_, blank_);
    XCloseDisplay(x_);
  }

  const char* name() const override { return "x11"; }
  bool installed() const override { return x_ != nullptr; }
  std::string problem() const override { return problem_; }
  int screen_width() const override { return x_ ? DisplayWidth(x_, DefaultScreen(x_)) : 0; }
  int screen_height() const override { return x_ ? DisplayHeight(x_, DefaultScreen(x_)) : 0; }

  // The first call for a window makes its X window; a later call while the entry exists only
  // renews the title, maps and raises. After window_hidden the entry is gone, so the next call
  // builds everything anew.
  void window_shown(UIW_WINDOW* w) override {
    if (!x_) return;
    X_WINDOW& xw = windows_[w];
    if (!xw.id) {
      const UI_REGION& r = w->shown_region();
      const int screen = DefaultScreen(x_);
      // X rejects a window of zero width or height, hence the minimum of 1 here and wherever a
      // size is requested.
      xw.id = XCreateSimpleWindow(x_, RootWindow(x_, screen), r.left, r.top, std::max(1, r.Width()),
                                  std::max(1, r.Height()), 0, BlackPixel(x_, screen), WhitePixel(x_, screen));
      // Only events named here reach poll, apart from client messages, which need no selection.
      // StructureNotifyMask brings ConfigureNotify, and PropertyChangeMask the changes of
      // WM_STATE.
      XSelectInput(x_, xw.id,
                   ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | LeaveWindowMask |
                       KeyPressMask | StructureNotifyMask | PropertyChangeMask);
      // With this protocol announced, a window manager asks for a close by a client message
      // instead of cutting the connection.
      XSetWMProtocols(x_, xw.id, &delete_window_, 1);
      // The kit draws its own frame and caption.
      const long hints[5] = {2, 0, 0, 0, 0};
      // Xlib takes items of format 32 as an array of long even where long has 64 bits, so the
      // array must stay long and the count is in items, not bytes.
      XChangeProperty(x_, xw.id, motif_hints_, motif_hints_, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(hints), 5);
      XSizeHints size{};
      // A window manager may otherwise choose a place of its own and ignore the coordinates given
      // at creation.
      size.flags = PPosition | USPosition;
      size.x = r.left;
      size.y = r.top;
      XSetWMNormalHints(x_, xw.id, &size);
      xw.width = std::max(1, r.Width());
      xw.height = std::max(1, r.Height());
      xw.surface = cairo_xlib_surface_create(x_, xw.id, DefaultVisual(x_, screen), xw.width, xw.height);
      // Surfaces on one connection share a cairo device. The extra reference keeps it alive after
      // the last surface is gone, so the destructor can still finish it.
      if (!device_) device_ = cairo_device_reference(cairo_surface_get_device(xw.surface));
      // apply_cursor reaches only windows that already exist, so a new one picks up the shape in
      // effect here. With 0 nothing is defined and the window shows its parent's cursor.
      if (Cursor c = current_cursor()) XDefineCursor(x_, xw.id, c);
    }
    XStoreName(x_, xw.id, w->title());
    XMapRaised(x_, xw.id);
    // Wait until the server has the window up, so that input aimed at it from now on finds it.
    XSync(x_, False);
  }

  // Drops the X window and then the waiting input aimed at it. Events for it still on the
  // connection are skipped by poll, because window_of no longer knows the id.
  void window_hidden(UIW_WINDOW* w) override {
    auto it = windows_.find(w);
    if (it == windows_.end()) return;
    destroy(it->second);
    windows_.erase(it);
    // Waiting input is taken out and all but the entries for w is put back in the same order. Key
    // entries carry a null window and therefore stay.
    for (const auto& in : take_input(false)) {
      if (in.window != w) add_input(in);
    }
    XFlush(x_);
  }

  void window_moved(UIW_WINDOW* w) override {
    auto it = windows_.find(w);
    if (it == windows_.end()) return;
    X_WINDOW& xw = it->second;
    const UI_REGION& r = w->shown_region();
    // The new size is stored before the server answers, so the ConfigureNotify that follows
    // matches it and poll does nothing more.
    xw.width = std::max(1, r.Width());
    xw.height = std::max(1, r.Height());
    XMoveResizeWindow(x_, xw.id, r.left, r.top, xw.width, xw.height);
    // cairo is not told of the resize by X; without this call it would go on clipping to the old
    // size.
    cairo_xlib_surface_set_size(xw.surface, xw.width, xw.height);
    XStoreName(x_, xw.id, w->title());
    // Only the first window of the shown list is raised; moving another one leaves the stacking as
    // it is.
    if (!display_.shown().empty() && display_.shown().front() == w) XRaiseWindow(x_, xw.id);
    XFlush(x_);
  }

  // ICCCM: a client asks for iconic state with WM_CHANGE_STATE sent to the root window. Without a window manager
  // nobody would answer, so the kit keeps its own icon instead.
  bool iconify(UIW_WINDOW* w) override {
    // False means no request was sent and the caller has to show the icon itself.
    auto it = windows_.find(w);
    if (it == windows_.end() || !window_manager_runs()) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = it->second.id;
    e.xclient.message_type = change_state_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = IconicState;
    // ICCCM prescribes both masks; they deliver the event to the client that manages the root's
    // children. True says only that the request went out: the result comes later as a WM_STATE
    // change in poll.
    XSendEvent(x_, DefaultRootWindow(x_), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XFlush(x_);
    return true;
  }

  // Copies one area of the window's image to the X window. Both have the same origin, so the area
  // serves as source and target without shifting.
  void present(UIW_WINDOW* w, const UI_REGION& area) override {
    auto it = windows_.find(w);
    if (it == windows_.end() || !w->surface()) return;
    const X_WINDOW& xw = it->second;
    cairo_t* c = cairo_create(xw.surface);
    // Beyond its edges the image counts as transparent, so the fill leaves that part of the area
    // untouched and the strips below have to cover it.
    cairo_set_source_surface(c, w->surface(), 0, 0);
    cairo_rectangle(c, area.left, area.top, area.Width(), area.Height());
    cairo_fill(c);
    // An X window made larger than the window's surface (by a window manager) shows the window's background there.
    const int width = cairo_image_surface_get_width(w->surface()),
              height = cairo_image_surface_get_height(w->surface());
    if (xw.width > width || xw.height > height) {
      const COLORREF colour = w->background();
      cairo_set_source_rgb(c, GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0);
      // The right strip has the full height and the bottom strip ends at the image's width, so
      // they do not overlap. An image of 100x80 in a window of 120x90 gives 100..119 by 0..89 and
      // 0..99 by 80..89. If only one direction is larger, the other strip ends before it starts
      // and is skipped as empty.
      for (const UI_REGION& beyond :
           {UI_REGION{width, 0, xw.width - 1, xw.height - 1}, UI_REGION{0, height, width - 1, xw.height - 1}}) {
        const UI_REGION r = beyond.Intersect(area);
        if (r.Empty()) continue;
        cairo_rectangle(c, r.left, r.top, r.Width(), r.Height());
        cairo_fill(c);
      }
    }
    cairo_destroy(c);
    cairo_surface_flush(it->second.surface);
    XFlush(x_);
  }

  // Reads all that has arrived without waiting: XNextEvent would block on an empty queue, so
  // XPending is asked before each call. Mouse and key events become input entries, a close request
  // becomes a queued WM_CLOSE, and exposes are answered at once.
  void poll(UI_EVENT_QUEUE& queue) override {
    if (!x_) return;
    while (XPending(x_)) {
      XEvent e;
      XNextEvent(x_, &e);
      UIW_WINDOW* w = window_of(e.xany.window);
      // Events may still arrive for a window destroyed in the meantime.
      if (!w) continue;
      switch (e.type) {
        case Expose:
          // X gives a start and a width, the region an inclusive end: x 10 with width 5 becomes
          // 10..14.
          present(w, {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width - 1, e.xexpose.y + e.xexpose.height - 1});
          break;
        case ButtonPress:
        case ButtonRelease: {
          // The pointer is kept in screen coordinates, while the input entry below carries the
          // position within the window.
          pointer_ = {e.xbutton.x_root, e.xbutton.y_root};
          const bool right = e.xbutton.button == Button3;
          // Other buttons, the wheel among them, only update the pointer position.
          if (e.xbutton.button != Button1 && !right) break;
          UINT message = right ? (e.type == ButtonPress ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                               : (e.type == ButtonPress ? WM_LBUTTONDOWN : WM_LBUTTONUP);
          if (e.type == ButtonPress) {
            // A second press counts as a double click when it is the same button, less than 400 ms
            // later by the server's clock and less than 4 pixels away in each direction. Screen
            // coordinates are compared, so a window that moved between the presses does not
            // matter.
            const bool again = e.xbutton.time - last_press_ < 400 && e.xbutton.button == last_button_ &&
                               std::abs(e.xbutton.x_root - last_x_) < 4 && std::abs(e.xbutton.y_root - last_y_) < 4;
            if (again) message = right ? WM_RBUTTONDBLCLK : WM_LBUTTONDBLCLK;
            // Clearing the time keeps a third quick press from making another double click:
            // presses at 5000, 5200 and 5300 give down, double click, down.
            last_press_ = again ? 0 : e.xbutton.time;
            last_button_ = e.xbutton.button;
            last_x_ = e.xbutton.x_root;
            last_y_ = e.xbutton.y_root;
          }
          add_input({false, w, message, buttons(e.xbutton.state), e.xbutton.x, e.xbutton.y});
          break;
        }
        case MotionNotify:
          pointer_ = {e.xmotion.x_root, e.xmotion.y_root};
          add_input({false, w, WM_MOUSEMOVE, buttons(e.xmotion.state), e.xmotion.x, e.xmotion.y});
          break;
        case LeaveNotify:
          // The pointer left the window: an object holding the capture sees it go (the prompt help hides).
          pointer_ = {e.xcrossing.x_root, e.xcrossing.y_root};
          add_input({false, w, WM_MOUSEMOVE, buttons(e.xcrossing.state), e.xcrossing.x, e.xcrossing.y});
          break;
        case KeyPress:
          key(e.xkey);
          break;
        case ConfigureNotify: {
          // Only the newest size counts: older ones answer requests made since.
          while (XCheckTypedWindowEvent(x_, e.xany.window, ConfigureNotify, &e)) {
          }
          // The window manager (or the user through it) gave the window another size. The window keeps the
          // layout its screen gives it; what lies past it is painted in the window's background (present).
          X_WINDOW& xw = windows_[w];
          // An equal size is the answer to the kit's own request or a mere move, and neither needs
          // painting.
          if (e.xconfigure.width == xw.width && e.xconfigure.height == xw.height) break;
          xw.width = e.xconfigure.width;
          xw.height = e.xconfigure.height;
          cairo_xlib_surface_set_size(xw.surface, xw.width, xw.height);
          present(w, {0, 0, xw.width - 1, xw.height - 1});
          break;
        }
        case PropertyNotify:
          // The window manager iconified the window or gave it back (its own task bar or icon included).
          if (e.xproperty.atom == wm_state_) {
            // The event says only that the property changed, so its value is read back.
            const long state = wm_state_of(e.xproperty.window);
            // The status tests stop the kit from repeating a change it has already made. A
            // minimized window for which as_icon answers true is not restored by NormalState
            // alone.
            if (state == IconicState && !(w->status & WOS_MINIMIZED)) w->show_state(SW_MINIMIZE);
            if (state == NormalState && (w->status & WOS_MINIMIZED) && !w->as_icon()) w->show_state(SW_RESTORE);
          }
          break;
        case ClientMessage:
          // The first data item names the protocol. The close is only queued here, so the window
          // stays alive while poll is still reading.
          if (static_cast<Atom>(e.xclient.data.l[0]) == delete_window_) {
            queue.PutEvent(UI_EVENT(w->screen_id, WM_CLOSE, 0, 0), Q_END);
          }
          break;
        default:
          break;
      }
    }
  }

  // Sleeps until X input, an end-session request or the deadline. Requests are flushed first,
  // since the server would not see them during the sleep.
  void idle(UI_EVENT_QUEUE&, UI_IDLE kind, std::optional<uint64_t> deadline) override {
    if (!x_) return;
    XFlush(x_);
    // Xlib may already have read events into its own queue; waiting on the socket would not notice
    // those.
    if (XPending(x_)) return;
    // -1 waits without limit. A deadline 250 ms ahead gives 250 and one already past gives 0; the
    // cap of 1000000 keeps the value within an int. When spinning, both -1 and 250 become 10,
    // while 3 stays 3.
    int timeout = -1;
    if (deadline) {
      const uint64_t now = kit_native::now_ms();
      timeout = *deadline > now ? static_cast<int>(std::min<uint64_t>(*deadline - now, 1000000)) : 0;
    }
    // A modal wait's loop keeps spinning; let it breathe without delaying it much.
    if (kind == UI_IDLE::spinning) timeout = timeout < 0 ? 10 : std::min(timeout, 10);
    // A request to end the session wakes the wait as input does.
    pollfd fds[2] = {{ConnectionNumber(x_), POLLIN, 0}, {kit_native::end_session_fd(), POLLIN, 0}};
    ::poll(fds, fds[1].fd >= 0 ? 2 : 1, timeout);
  }

  // Any image other than DM_WAIT ends the wait state and brings back the shape last set by
  // set_pointer_shape.
  void set_pointer_image(int image) override {
    busy_ = image == DM_WAIT;
    apply_cursor();
  }

  // Also ends a wait state. The picture is turned into a cursor here and not read again by this
  // class; a shape with neither a system number nor a usable picture shows the blank cursor.
  void set_pointer_shape(const UI_POINTER_SHAPE& shape) override {
    if (!x_) return;
    // The server keeps a freed cursor for as long as a window still uses it, so the windows can
    // change over afterwards in apply_cursor.
    if (picture_cursor_) XFreeCursor(x_, picture_cursor_);
    picture_cursor_ = 0;
    shape_ = shape;
    if (!shape.system && shape.picture && !shape.picture->empty())
      picture_cursor_ = cursor_of(*shape.picture, shape.hotspot);
    busy_ = false;
    apply_cursor();
  }

  POINT pointer() const override { return pointer_; }

  // Asks the server for the state at this moment, which may be ahead of the events poll has read.
  // Keys and buttons not listed report false.
  bool key_down(int virtual_key) const override {
    if (!x_) return false;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    XQueryPointer(x_, DefaultRootWindow(x_), &root, &child, &rx, &ry, &wx, &wy, &mask);
    switch (virtual_key) {
      case static_cast<int>(VK_LBUTTON):
        return mask & Button1Mask;
      case static_cast<int>(VK_RBUTTON):
        return mask & Button3Mask;
      case static_cast<int>(VK_SHIFT):
        return mask & ShiftMask;
      case static_cast<int>(VK_CONTROL):
        return mask & ControlMask;
      default:
        return false;
    }
  }

 private:
  UIW_WINDOW* window_of(Window id) const {
    for (const auto& [w, xw] : windows_) {
      if (xw.id == id) return w;
    }
    return nullptr;
  }

  // A window manager holds the ICCCM selection WM_Sn of the screen, or names its window in
  // _NET_SUPPORTING_WM_CHECK on the root window.
  bool window_manager_runs() {
    const std::string selection = "WM_S" + std::to_string(DefaultScreen(x_));
    // Screen 0 gives the selection name WM_S0. An owner is proof enough; the root window property
    // is tried only without one.
    if (XGetSelectionOwner(x_, XInternAtom(x_, selection.c_str(), False)) != None) return true;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool named = XGetWindowProperty(x_, DefaultRootWindow(x_), XInternAtom(x_, "_NET_SUPPORTING_WM_CHECK", False),
                                          0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                       data && count == 1;
    // Xlib can hand back a buffer even when the property does not pass the test, so it is freed on
    // either path.
    if (data) XFree(data);
    return named;
  }

  // The state the window manager gave a window (WithdrawnState when it gave none).
  long wm_state_of(Window id) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long state = WithdrawnState;
    if (XGetWindowProperty(x_, id, wm_state_, 0, 2, False, wm_state_, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count >= 1) {
      // Items of format 32 arrive as longs whatever the size of long; the first one is the state.
      state = reinterpret_cast<long*>(data)[0];
    }
    if (data) XFree(data);
    return state;
  }

  static WPARAM buttons(unsigned state) {
    return ((state & Button1Mask) ? MK_LBUTTON : 0) | ((state & Button3Mask) ? MK_RBUTTON : 0);
  }

  // The X cursor of the shape in effect: a wait request wins over the program's shape.
  Cursor current_cursor() {
    if (busy_) return wait_cursor_;
    if (!shape_.system) return picture_cursor_ ? picture_cursor_ : blank_cursor();
    return font_cursor(shape_.system);
  }

  void apply_cursor() {
    if (!x_) return;
    const Cursor c = current_cursor();
    for (auto& [w, xw] : windows_) {
      // Undefining makes the window take its parent's cursor again.
      if (c) {
        XDefineCursor(x_, xw.id, c);
      } else {
        XUndefineCursor(x_, xw.id);
      }
    }
    XFlush(x_);
  }

  Cursor font_cursor(int system) {
    unsigned shape = 0;
    switch (system) {
      case 32513:
        shape = XC_xterm;
        break;
      case 32514:
      case 32650:
        shape = XC_watch;
        break;
      case 32515:
        shape = XC_crosshair;
        break;
      case 32646:
        shape = XC_fleur;
        break;
      case 32648:
        shape = XC_X_cursor;
        break;
      case 32649:
        shape = XC_hand2;
        break;
      default:
        return 0;  // the arrow: the server's own
    }
    // A new entry starts as 0 and is filled once. The key is the X shape, so 32514 and 32650 share
    // one cursor, and the destructor frees each just once.
    Cursor& c = font_cursors_[shape];
    if (!c) c = XCreateFontCursor(x_, shape);
    return c;
  }

  // The single pixel is clear in the mask as well as in the source, so nothing is drawn. The
  // cursor is made on first use and kept.
  Cursor blank_cursor() {
    if (!blank_) {
      static const char nothing[1] = {0};
      Pixmap p = XCreateBitmapFromData(x_, DefaultRootWindow(x_), nothing, 1, 1);
      XColor black{};
      blank_ = XCreatePixmapCursor(x_, p, p, &black, &black, 0, 0);
      XFreePixmap(x_, p);
    }
    return blank_;
  }

  // A two-colour cursor from a picture: dark pixels black, light ones white, transparent ones left out.
  Cursor cursor_of(const UI_PICTURE& picture, POINT hotspot) {
    // Bitmap rows are padded to whole bytes: a width of 12 takes 2 bytes, a width of 17 takes 3.
    const int w = picture.width(), h = picture.height(), stride = (w + 7) / 8;
    std::vector<char> source(static_cast<size_t>(stride * h), 0), mask(static_cast<size_t>(stride * h), 0);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint8_t index = picture.pixels()[static_cast<size_t>(y * w + x)];
        if (index == kTransparentIndex) continue;
        const COLORREF c = palette_colour(index < 16 ? index : 0);
        // Dark means an average below 128: (200, 100, 50) adds up to 350 and turns black, (128,
        // 128, 128) reaches 384 and turns white.
        const bool dark = GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128;
        const size_t at = static_cast<size_t>(y * stride + x / 8);
        // XCreateBitmapFromData expects the leftmost pixel in the lowest bit: x 10 is bit 2 of
        // byte 1. The mask bit is set for dark and light pixels alike, the source bit only for
        // dark ones.
        mask[at] = static_cast<char>(mask[at] | (1 << (x % 8)));
        if (dark) source[at] = static_cast<char>(source[at] | (1 << (x % 8)));
      }
    }
    Pixmap s = XCreateBitmapFromData(x_, DefaultRootWindow(x_), source.data(), static_cast<unsigned>(w),
                                     static_cast<unsigned>(h));
    Pixmap m = XCreateBitmapFromData(x_, DefaultRootWindow(x_), mask.data(), static_cast<unsigned>(w),
                                     static_cast<unsigned>(h));
    XColor black{}, white{};
    white.red = white.green = white.blue = 0xFFFF;
    white.flags = black.flags = DoRed | DoGreen | DoBlue;
    // X refuses a hotspot outside the picture, so it is clamped. The clamp needs a width and
    // height of at least 1, which the caller's test for an empty picture is there to ensure.
    const Cursor c =
        XCreatePixmapCursor(x_, s, m, &black, &white, static_cast<unsigned>(std::clamp<LONG>(hotspot.x, 0, w - 1)),
                            static_cast<unsigned>(std::clamp<LONG>(hotspot.y, 0, h - 1)));
    // The cursor no longer needs the pixmaps once it is made.
    XFreePixmap(x_, s);
    XFreePixmap(x_, m);
    return c;
  }

  // The surface goes first because it draws on the window. Clearing the record makes a second call
  // do nothing.
  void destroy(X_WINDOW& xw) {
    if (xw.surface) cairo_surface_destroy(xw.surface);
    if (xw.id) XDestroyWindow(x_, xw.id);
    xw = {};
  }

  // One key press can give two entries, WM_KEYDOWN with a virtual key and WM_CHAR with the
  // character. A letter gives both, a function key only the first, and a punctuation mark only the
  // second.
  void key(XKeyEvent& e) {
    char text[8] = {};
    KeySym sym = 0;
    const int n = XLookupString(&e, text, sizeof text, &sym, nullptr);
    WPARAM vk = 0;
    // Both ranges run without gaps, so the distance carries over: XK_F3 becomes VK_F1 + 2. The
    // switch below keeps this value, as a function key yields no text.
    if (sym >= XK_F1 && sym <= XK_F12) vk = VK_F1 + (sym - XK_F1);
    switch (sym) {
      case XK_Return:
      case XK_KP_Enter:
        vk = VK_RETURN;
        break;
      case XK_Escape:
        vk = VK_ESCAPE;
        break;
      case XK_Tab:
      case XK_ISO_Left_Tab:
        vk = VK_TAB;
        break;
      case XK_BackSpace:
        vk = VK_BACK;
        break;
      case XK_Delete:
        vk = VK_DELETE;
        break;
      case XK_Up:
        vk = VK_UP;
        break;
      case XK_Down:
        vk = VK_DOWN;
        break;
      case XK_Left:
        vk = VK_LEFT;
        break;
      case XK_Right:
        vk = VK_RIGHT;
        break;
      case XK_Home:
        vk = VK_HOME;
        break;
      case XK_End:
        vk = VK_END;
        break;
      case XK_Prior:
        vk = VK_PRIOR;
        break;
      case XK_Next:
        vk = VK_NEXT;
        break;
      case XK_space:
        vk = VK_SPACE;
        break;
      default:
        // Virtual keys of letters and digits equal their upper-case ASCII codes, so "a" and "A"
        // both give 0x41.
        if (n == 1 && std::isalnum(static_cast<unsigned char>(text[0]))) {
          vk = static_cast<WPARAM>(std::toupper(static_cast<unsigned char>(text[0])));
        }
        break;
    }
    // Shift+Tab comes as its own key symbol on most keyboard maps.
    const LPARAM state = ((e.state & ShiftMask) || sym == XK_ISO_Left_Tab) ? KEY_SHIFT_DOWN : 0;
    if (vk) add_input({true, nullptr, WM_KEYDOWN, vk, 0, 0, state});
    // Of the control characters only Return and Backspace are passed on as text; Tab and Escape
    // are seen through WM_KEYDOWN alone.
    if (n == 1 && (static_cast<unsigned char>(text[0]) >= 0x20 || text[0] == '\r' || text[0] == '\b')) {
      add_input({true, nullptr, WM_CHAR, static_cast<unsigned char>(text[0]), 0, 0, state});
    }
  }

  // Not owned; the display has to outlive the backend.
  UI_SCREEN_DISPLAY& display_;
  Display* x_ = nullptr;
  std::string problem_;
  Atom delete_window_ = 0;
  Atom change_state_ = 0;
  Atom wm_state_ = 0;
  Atom motif_hints_ = 0;
  Cursor wait_cursor_ = 0;
  bool busy_ = false;
  // The starting number falls to the default case of font_cursor, so windows show the server's
  // arrow until the program sets a shape.
  UI_POINTER_SHAPE shape_{32512, nullptr, {0, 0}};
  Cursor picture_cursor_ = 0;
  Cursor blank_ = 0;
  std::map<unsigned, Cursor> font_cursors_;
  // Holds an entry from window_shown until window_hidden. The kit windows used as keys are not
  // owned.
  std::map<UIW_WINDOW*, X_WINDOW> windows_;
  cairo_device_t* device_ = nullptr;
  POINT pointer_{0, 0};
  Time last_press_ = 0;
  unsigned last_button_ = 0;
  int last_x_ = 0, last_y_ = 0;
};

}  // namespace

// Returns a backend even when the connection failed; installed() then answers false and problem()
// gives the reason.
std::unique_ptr<UI_BACKEND> make_x11_backend(UI_SCREEN_DISPLAY& display) {
  return std::make_unique<X11_BACKEND>(display);
}
