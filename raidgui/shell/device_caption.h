// The caption of one physical device, made by the adapter selector from the device's type, its size and its inquiry
// record (request kind 37): no device (language text 695), a disk (text 696 with vendor, product and size in MB),
// the adapter's own SCSI id (its type name), any other device ("vendor - product, type name"). Inquiry texts are
// taken bounded, whatever the record holds; a caption keeps at most DEVICE_CAPTION_MAX characters.
#pragma once

#include <cstdint>
#include <string>

#include "raidgui/adapter/window_services.h"
#include "raidgui/shell/language_library.h"
#include "raidgui/shell/language_tables.h"

namespace kest::console {

inline constexpr size_t DEVICE_CAPTION_MAX = 199;
inline constexpr UINT TEXT_NO_DEVICE_CAPTION = 695, TEXT_DISK_CAPTION = 696;

std::string device_caption(int type, uint32_t size_mb, const DEVICE_INFO_RECORD* record,
                           const LanguageLibrary& language, const LANGUAGE_TABLES& tables);

}  // namespace kest::console
