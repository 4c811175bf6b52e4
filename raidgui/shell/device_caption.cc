/*
 * Builds one line of display text for a device in three steps. The inquiry texts are copied into
 * strings first, empty ones when there is no record; the type then picks the wording; one cut at
 * the end applies the length limit whichever wording was picked.
 */
#include "raidgui/shell/device_caption.h"

#include <cstring>

#include "raidgui/adapter/config_image.h"

namespace kest::console {
namespace {

template <size_t N>
std::string bounded(const std::array<char, N>& text) {
  // A text that fills its array has no terminating zero, and strnlen then stops at N: 8 characters
  // in an array of 8 give a string of 8.
  return std::string(text.data(), strnlen(text.data(), N));
}

}  // namespace

std::string device_caption(int type, uint32_t size_mb, const DEVICE_INFO_RECORD* record,
                           const LanguageLibrary& language, const LANGUAGE_TABLES& tables) {
  const std::string vendor = record ? bounded(record->vendor) : std::string();
  const std::string product = record ? bounded(record->product) : std::string();
  std::string caption;
  switch (type) {
    case DEV_NONE:
      caption = language.text(TEXT_NO_DEVICE_CAPTION, DEVICE_CAPTION_MAX);
      break;
    case DEV_DISK:
      caption = language.format_max(DEVICE_CAPTION_MAX, TEXT_DISK_CAPTION, vendor.c_str(), product.c_str(),
                                    static_cast<int>(size_mb));
      break;
    case DEV_ADAPTER:
      // The adapter itself has no inquiry data to show: its type's name.
      caption = tables.device_type_name(DEV_ADAPTER);
      break;
    default:
      caption = format_checked("%s - %s, %s", DEVICE_CAPTION_MAX, vendor.c_str(), product.c_str(),
                               tables.device_type_name(type).c_str());
      break;
  }
  return caption.substr(0, DEVICE_CAPTION_MAX);
}

}  // namespace kest::console
