// The enclosure view: per channel of the current adapter, three picture buttons (fans, power supplies, temperature
// sensors) of the SAF-TE enclosure processor on that channel; a press reads the enclosure's status afresh (request
// kind 70) and lists it in the "SAFTE_PROPERTY" dialog, one line per fan, supply or sensor. A drive chosen in the
// view's channel lists opens its property window (PHY_PROP_WINDOW).
//
// The parts without a display: enclosure_button_places (the buttons' layout), fan_state / supply_state (status bytes
// to states; any byte the SAF-TE tables do not list is "unknown"), parse_safte_record (the 200-byte record of kind 70,
// every count bounded by the record) and safte_property_lines (the dialog's lines).
//
// Who owns what: the main window makes the view on its event 15110 and adds it to the window manager; the view owns
// its SAFTE_ENCLOSURE records (deleted with it) and its buttons (kit children). Its Close (14002) posts EV_CLOSE and
// 15111 for the main window; the window manager's close deletes it. The property dialog is made, waited for and
// deleted by show_safte_property. With an enclosure condition set when the view opens, a 500 ms timer shows each
// button's condition: the kind's fault picture while its flag is set, the plain one otherwise. GUI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/kit/kit.h"
#include "raidgui/shell/main_window_services.h"

namespace kest::console {

inline constexpr const char* ENCLOSURE_VIEW_SCREEN = "ENCLOSURE_MANAGE";
inline constexpr const char* SAFTE_PROPERTY_SCREEN = "SAFTE_PROPERTY";
inline constexpr const char* SAFTE_PROMPT = "PROMPT_TYPE";
inline constexpr const char* SAFTE_LIST = "PROPERTY_LIST";
inline constexpr const char* CHANNEL_VIEW_FORMAT = "CHANNELVT_%d";

inline constexpr EVENT_TYPE EVENT_ENCLOSURE_OPEN = 15110, EVENT_ENCLOSURE_CLOSED = 15111,
                            EVENT_ENCLOSURE_BUTTON = 15114, EVENT_DRIVE_CHOSEN = 21080, EVENT_VIEW_CLOSE = 14002,
                            EVENT_PROPERTY_OK = 14001;

inline constexpr int ENCLOSURE_VIEW_CHANNELS = 5;
inline constexpr int ENCLOSURE_KINDS = 3;  // fans, power supplies, temperatures
inline constexpr int KIND_FANS = 0, KIND_SUPPLIES = 1, KIND_TEMPERATURES = 2;
inline constexpr UINT_PTR ENCLOSURE_TIMER_ID = 2;
inline constexpr UINT ENCLOSURE_TIMER_MS = 500;
inline constexpr uint8_t ENCLOSURE_PROCESSOR_SKIPPED = 4;  // enclosures with a property dialog of their own
inline constexpr int SAFTE_TEMPERATURE_OFFSET = 10;        // SAF-TE reports degrees Fahrenheit plus 10

// Language texts.
inline constexpr UINT TEXT_FAN_LABEL_FIRST = 465;  // 465-468: fan states 0-3
inline constexpr UINT TEXT_FAN_TITLE = 469;
inline constexpr std::array<UINT, 7> TEXT_SUPPLY_LABELS = {470, 471, 472, 473, 467, 474, 468};
inline constexpr UINT TEXT_SUPPLY_TITLE = 475, TEXT_TEMPERATURE_TITLE = 476;
inline constexpr UINT TEXT_PROPERTY_PROMPT = 477;  // "%s": the title
inline constexpr UINT TEXT_NO_STATUS = 478;
inline constexpr UINT TEXT_TEMPERATURE_LINE = 479;  // "%s %d: %d": title, number from 1, degrees
inline constexpr size_t FAN_LABEL_MAX = 15, SUPPLY_LABEL_MAX = 31, PROPERTY_LINE_MAX = 127;
inline constexpr int PROPERTY_LINE_WIDTH = 128;

// The pictures of each kind, by state.
const std::vector<std::string>& enclosure_bitmaps(int kind);
// The state column a set condition shows (the kind's fault picture).
int condition_column(int kind);

// The buttons' places (mini-cells) of channel 0 to count - 1: the fans' button; the others are 42 and 84 to the
// right.
struct BUTTON_PLACE {
  int x, y;
};
std::vector<BUTTON_PLACE> enclosure_button_places(int channel_count);
inline constexpr int BUTTON_STEP = 42, BUTTON_WIDTH = 40;

// SAF-TE status bytes to states.
uint8_t fan_state(uint8_t status);
uint8_t supply_state(uint8_t status);

// What one kind-70 record holds: states of the fans and supplies, raw temperature bytes.
struct SAFTE_STATUS {
  std::vector<uint8_t> fans, supplies, temperatures;
};
SAFTE_STATUS parse_safte_record(std::span<const uint8_t> record);

// The dialog's lines: with labels "%s %d: %s" (title, number from 1, the value's label); without (temperatures)
// text 479; one line of text 478 when there are no values.
std::vector<std::string> safte_property_lines(const LanguageLibrary& language, const std::string& title,
                                              std::span<const uint8_t> values, const std::vector<std::string>* labels);

class ENCLOSURE_VIEW;

class ENCLOSURE_BUTTON : public UIW_BUTTON {
 public:
  ENCLOSURE_BUTTON(int left, int top, int channel, int kind);
  // Shows column 0, or the kind's fault picture while `condition` is set; 1.
  int update_enclosure_button(uint32_t condition);

  int image_index = 0;
  const int channel;
  const int kind;
};

struct SAFTE_ENCLOSURE {
  SAFTE_ENCLOSURE(int channel, ENCLOSURE_VIEW& view);
  // Reads the record afresh; a failed read (or no processor) keeps what the last good one gave. True on success.
  bool read_safte_status();

  int processor_target = -1;
  const int channel;
  ENCLOSURE_VIEW& view;
  SAFTE_STATUS status;
};

class ENCLOSURE_VIEW : public UIW_WINDOW {
 public:
  ENCLOSURE_VIEW(const char* screen, MAIN_WINDOW_SERVICES& services);
  ~ENCLOSURE_VIEW() override;

  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  void show_fan_states(SAFTE_ENCLOSURE& enclosure);
  void show_supply_states(SAFTE_ENCLOSURE& enclosure);
  void show_temperatures(SAFTE_ENCLOSURE& enclosure);
  // Channel and target of a chosen drive item (21080), or nothing for the adapter's own SCSI id.
  std::optional<std::pair<int, int>> chosen_drive(UI_WINDOW_OBJECT* item) const;

  MAIN_WINDOW_SERVICES& services;
  int timer_id = 0;
  int channel_count = 0;
  std::array<std::array<ENCLOSURE_BUTTON*, ENCLOSURE_KINDS>, ENCLOSURE_VIEW_CHANNELS> buttons{};
  std::array<SAFTE_ENCLOSURE*, ENCLOSURE_VIEW_CHANNELS> enclosures{};
  // Opens a drive's property window; the default adds a PHY_PROP_WINDOW to the window manager.
  std::function<void(int channel, int target)> open_drive_properties;
  // Shows the status dialog; the default is show_safte_property.
  std::function<void(const std::string& title, const std::vector<std::string>& lines)> show_property;

 private:
  void refresh_buttons();
};

// The main window's 15110: with the busy cursor on, a new view added to the window manager (not waited for).
ENCLOSURE_VIEW* open_enclosure_view(MAIN_WINDOW_SERVICES& services);

// "SAFTE_PROPERTY" with the prompt of the title and the lines in its list (null when the screen cannot be loaded);
// it carries WOAF_NO_DESTROY: its maker deletes it.
UIW_WINDOW* make_safte_property(MAIN_WINDOW_SERVICES& services, const std::string& title,
                                const std::vector<std::string>& lines);
// Shows make_safte_property's window, waits for OK (14001), help or its closing, then removes and deletes it. False
// when the screen cannot be loaded.
bool show_safte_property(MAIN_WINDOW_SERVICES& services, const std::string& title,
                         const std::vector<std::string>& lines);

}  // namespace kest::console
