// The fixed text tables the console fills once at start-up from its language library and every window reads: the
// language's name, the device-type and device-state names (by DEVICE_ENTRY type 0-5 and state 0-10), the
// reconstruction-mode names and the wizard's page titles, each cut to its slot as the console's text slots hold
// them. The device pictures by type are fixed names, not texts. The shell owns one LANGUAGE_TABLES and hands it out
// read-only (MAIN_WINDOW_SERVICES::tables()).
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "raidgui/shell/language_library.h"

namespace kest::console {

// Slot widths, terminator included: a text keeps at most width - 1 characters.
inline constexpr size_t LANGUAGE_NAME_WIDTH = 16;
inline constexpr size_t DEVICE_NAME_WIDTH = 32;
inline constexpr size_t MODE_NAME_WIDTH = 64;

inline constexpr size_t DEVICE_TYPES = 6;    // DEVICE_ENTRY types 0-5
inline constexpr size_t DEVICE_STATES = 11;  // DEVICE_ENTRY states 0-10
inline constexpr size_t RECONSTRUCT_MODES = 3;
inline constexpr size_t WIZARD_PAGES = 4;

// Language texts of the tables, in slot order. State 4 is text 722 without its leading "(%d)"; state 5 is text 729
// followed directly by text 387.
inline constexpr UINT TEXT_LANGUAGE_NAME = 720;
inline constexpr std::array<UINT, DEVICE_TYPES> DEVICE_TYPE_TEXTS = {515, 516, 246, 247, 248, 249};
inline constexpr std::array<UINT, DEVICE_STATES> DEVICE_STATE_TEXTS = {724, 725, 726, 727, 722, 729,
                                                                       730, 731, 732, 733, 734};
inline constexpr UINT TEXT_HOT_SPARE_CAPTION = 722;  // "(%d)..." with the target: the hot-spare state name after it
inline constexpr size_t HOT_SPARE_PREFIX = 4;        // the length of "(%d)"
inline constexpr UINT TEXT_REBUILD_SUFFIX = 387;     // appended to text 729 for state 5
inline constexpr size_t REBUILD_STATE_SLOT = 5;
inline constexpr std::array<UINT, RECONSTRUCT_MODES> RECONSTRUCT_MODE_TEXTS = {735, 736, 737};
inline constexpr std::array<UINT, WIZARD_PAGES> WIZARD_PAGE_TEXTS = {738, 739, 740, 741};
inline constexpr UINT TEXT_DISK_TYPE_NAME = 516;  // device_type_names[DISK_TYPE_SLOT]
inline constexpr size_t DISK_TYPE_SLOT = 1;

// The language whose name selects the English layouts of several windows.
inline constexpr const char* ENGLISH_LANGUAGE = "english";

// The first picture of a drive icon, by device type: no device, disk, tape, CD-ROM, the adapter itself, processor.
inline constexpr std::array<const char*, DEVICE_TYPES> device_bitmap_names = {"EMPTY", "RDY",     "TAPE",
                                                                              "CDROM", "ADAPTER", "PROCESSOR"};

struct LANGUAGE_TABLES {
  std::string language_name;
  std::array<std::string, DEVICE_TYPES> device_type_names;
  std::array<std::string, DEVICE_STATES> device_state_names;
  std::array<std::string, RECONSTRUCT_MODES> reconstruct_mode_names;
  std::array<std::string, WIZARD_PAGES> wizard_page_titles;

  // Entries by index; an index outside the table gives the last entry (a state above 10 reads as state 10), a
  // negative one the first.
  const std::string& device_type_name(int type) const { return at(device_type_names, type); }
  const std::string& device_state_name(int state) const { return at(device_state_names, state); }
  bool english() const { return language_name == ENGLISH_LANGUAGE; }

 private:
  template <class A>
  static const typename A::value_type& at(const A& table, int i) {
    return table[i < 0 ? 0 : static_cast<size_t>(i) >= table.size() ? table.size() - 1 : static_cast<size_t>(i)];
  }
};

// The tables from the library (empty texts where the library has none).
LANGUAGE_TABLES fill_language_tables(const LanguageLibrary& language);

}  // namespace kest::console
