/*
 * Reads every table text from the library into one LANGUAGE_TABLES value and cuts each to its
 * slot.
 */
#include "raidgui/shell/language_tables.h"

namespace kest::console {
namespace {

std::string cut(std::string text, size_t width) {
  // The width counts a terminator, so a slot of 32 keeps 31 characters.
  if (text.size() > width - 1) text.resize(width - 1);
  return text;
}

}  // namespace

LANGUAGE_TABLES fill_language_tables(const LanguageLibrary& language) {
  LANGUAGE_TABLES t;
  t.language_name = language.text(TEXT_LANGUAGE_NAME, LANGUAGE_NAME_WIDTH - 1);
  for (size_t i = 0; i < DEVICE_TYPES; ++i)
    t.device_type_names[i] = language.text(DEVICE_TYPE_TEXTS[i], DEVICE_NAME_WIDTH - 1);
  for (size_t i = 0; i < DEVICE_STATES; ++i) {
    const UINT id = DEVICE_STATE_TEXTS[i];
    // Read at full length, because the prefix is dropped and the suffix added before the cut.
    std::string text = language.text(id, FORMAT_TEXT_MAX);
    // Drops the first four characters unseen; a text of four or fewer becomes empty.
    if (id == TEXT_HOT_SPARE_CAPTION) text = text.size() > HOT_SPARE_PREFIX ? text.substr(HOT_SPARE_PREFIX) : "";
    if (i == REBUILD_STATE_SLOT) text += language.text(TEXT_REBUILD_SUFFIX, FORMAT_TEXT_MAX);
    t.device_state_names[i] = cut(text, DEVICE_NAME_WIDTH);
  }
  for (size_t i = 0; i < RECONSTRUCT_MODES; ++i)
    t.reconstruct_mode_names[i] = language.text(RECONSTRUCT_MODE_TEXTS[i], MODE_NAME_WIDTH - 1);
  for (size_t i = 0; i < WIZARD_PAGES; ++i)
    t.wizard_page_titles[i] = language.text(WIZARD_PAGE_TEXTS[i], MODE_NAME_WIDTH - 1);
  return t;
}

}  // namespace kest::console
