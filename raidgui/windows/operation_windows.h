// The windows that follow long adapter operations: MDI_CONTAINER (one per kind of operation, and the performance
// monitor's), PROGRESS_WINDOW (one per drive or logical drive, an owner-drawn bar and an abort button) and
// RECONST_DETAILS_WINDOW (a reconstruction's present and desired layout), with the container registry's helpers.
//
// Who owns what: a container is made with its kind's first progress window and deleted with its last; its pointer in
// MAIN_WINDOW_SERVICES::operation_containers is the only reference. Progress windows are the container's children.
// The windows never talk to an adapter: the completion functions (operation_callbacks.h) feed them a progress value
// and read back whether the user asked for an abort, and they never keep a window across a request: they find it
// again by kind and row (find_progress_window), so a window closed meanwhile is never touched. A details window is
// owned by its progress window, which removes and deletes it when it goes. The containers ignore the kit's close and
// the Close item; only the performance monitor's may be closed, which asks the main window (15100) to take it down.
// GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/kit/kit.h"
#include "raidgui/shell/console_events.h"
#include "raidgui/shell/dispatcher.h"  // MESSAGE_VIEW_ONLY
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

// Screens and controls.
inline constexpr const char* PROGRESS_SCREEN = "REBUILD_PROGRESS";
inline constexpr const char* DIAG_PROGRESS_SCREEN = "DIAG_PROGRESS";
inline constexpr const char* DETAILS_SCREEN = "RECONST_DETAILS_WIN";
inline constexpr const char* ABORT_BUTTON = "ABORT_BUTTON";

// Console events of the windows.
inline constexpr EVENT_TYPE EVENT_OK = 14001;
inline constexpr EVENT_TYPE EVENT_ABORT = 14002;  // the abort button (also Cancel)
inline constexpr EVENT_TYPE EVENT_TILE = 26610, EVENT_CASCADE = 26620, EVENT_ARRANGE = 26630;
inline constexpr EVENT_TYPE EVENT_GRAPH_STYLE_FIRST = EV_GRAPH_BARS, EVENT_GRAPH_STYLE_SECOND = EV_GRAPH_LINES;
inline constexpr EVENT_TYPE EVENT_SELECT_LDS_FIRST = 26680, EVENT_SELECT_LDS_LAST = 26687;
inline constexpr EVENT_TYPE EVENT_SELECT_ALL_LDS = 26688;
inline constexpr EVENT_TYPE EVENT_PERFORMANCE_TOGGLE = 15100;

// Language texts of the windows.
inline constexpr UINT TEXT_LD_TITLE = 200;     // "... %d": the logical drive's number
inline constexpr UINT TEXT_DRIVE_TITLE = 211;  // "... %d ... %d": channel + 1, target
inline constexpr UINT TEXT_DETAILS_BUTTON = 412;
inline constexpr UINT TEXT_ABORT_QUESTION = 413;
inline constexpr const char* BGI_CONTAINER_TITLE = "Background Initialization";

inline constexpr size_t WINDOW_TITLE_MAX = 47;
inline constexpr size_t ALARM_CAPTION_MAX = 31;
inline constexpr int PERFORMANCE_LDS = 8;  // logical drives the performance monitor draws at first

// The bar of a progress window in the coordinates of its true region (left, top, right, bottom).
UI_REGION progress_bar_region(const UI_REGION& window);
// The filled part for a value (clamped to 0-100); empty (right < left) when nothing is to be drawn.
UI_REGION progress_fill_region(const UI_REGION& bar, int value);
// The value as the bar shows it: 0-100.
int shown_progress(int value);

class MDI_CONTAINER : public UIW_WINDOW {
 public:
  MDI_CONTAINER(const char* screen, const char* title, int owns_graphs);

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  // A statistics sample of the performance monitor: the first one initialises the container once (EV_INITIALIZE);
  // each is kept (last_sample) for the graphs.
  void add_statistics_sample(const KestRAID_Statistics& statistics, const uint8_t* count);

  int owns_graphs = 0;
  std::array<uint8_t, 40> drive_selection{};
  uint8_t sampled = 0;
  KestRAID_Statistics last_sample{};
  uint8_t last_count = 0;
  int greys_config = 0;  // the check's or a background initialisation's: the configuration commands wait for its end

  // The performance monitor's graphs belong to its own code, which whoever makes the performance container plugs in
  // here: make_graphs makes them on event 26670 (children of this container, kept in graph1 and graph2); the style
  // events 26650 and 26660 go to both; feed_graphs gets each statistics sample after the container kept it;
  // select_drives runs the logical-drive selection on events 26680-26687 and may rewrite drive_selection. A hook
  // left empty does nothing.
  std::function<void(MDI_CONTAINER&)> make_graphs;
  std::function<void(MDI_CONTAINER&, const KestRAID_Statistics&, const uint8_t*)> feed_graphs;
  std::function<void(MDI_CONTAINER&)> select_drives;
  UIW_WINDOW* graph1 = nullptr;
  UIW_WINDOW* graph2 = nullptr;
};

class RECONST_DETAILS_WINDOW;

class PROGRESS_WINDOW : public UIW_WINDOW {
 public:
  PROGRESS_WINDOW(const char* screen, int row, MAIN_WINDOW_SERVICES& services, bool is_ld, int has_details);
  ~PROGRESS_WINDOW() override;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;

  void set_progress(int value);

  const int row;
  int bar_value = 0;
  UI_REGION bar{};
  int has_details = 0;
  uint8_t alive = 1;
  RECONST_DETAILS_WINDOW* details = nullptr;
  MAIN_WINDOW_SERVICES& services;
  int abort_requested = 0;
  int kind = -1;          // the OPERATION_KIND of the container holding it
  const uint32_t serial;  // tells a window from a later one at the same address

 private:
  void ask_abort();
};

class RECONST_DETAILS_WINDOW : public UIW_WINDOW {
 public:
  RECONST_DETAILS_WINDOW(const char* screen, PROGRESS_WINDOW* progress);
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  PROGRESS_WINDOW* progress;
};

// The kinds' containers: screen, title text (0: BGI_CONTAINER_TITLE), Window-menu item.
struct CONTAINER_KIND {
  const char* screen;
  UINT title;
  const char* item;
};
const CONTAINER_KIND& container_kind(int kind);

// Puts the window into its kind's container, making the container (titled `title`, or the kind's title when null)
// and enabling `item` (or the kind's item) when it is the first; the check container (and any container a background
// initialisation makes) also greys the configuration commands. Tiles the container.
void open_progress_window(MAIN_WINDOW_SERVICES& services, int kind, PROGRESS_WINDOW* window,
                          const char* title = nullptr, const char* item = nullptr, bool disables_config = false);
// Takes the window out of its container and deletes it; deletes the container with its last window (greying its
// item; the last of the check and background-initialisation containers also re-enables the configuration commands
// and clears bgi_running; "BI_PROGRESS" greys once no background-initialisation container is left). Nothing when the
// window is not in the container.
void close_progress_window(MAIN_WINDOW_SERVICES& services, int kind, PROGRESS_WINDOW* window);
// The progress window of `row` in the kind's container, or null.
PROGRESS_WINDOW* find_progress_window(MAIN_WINDOW_SERVICES& services, int kind, int row);
// Every container and window goes (a server switch).
void close_all_operation_windows(MAIN_WINDOW_SERVICES& services);

}  // namespace kest::console
