// Converters between the adapters' configuration formats (protocol/config_records.h: KestRAID_Config4, Config8,
// Config40 and the drive-stored KestRAID_DiskConfig) and the console's image ADAPTER_CONFIG, and the span mode that
// says which 8-LD format the current adapter speaks.
//
// Each converter clears its whole output and converts the logical drives below the count and the device rows of the
// first `channels` channels (the current adapter's channel count, at most 4). Values the image has no place for are
// lost as the formats define (logical-drive state 3 reads as optimal, a stripe outside the table as index 0, device
// states 0-2 as ready, device bytes 2-3 of the 40-LD tables). On an 8-LD adapter target 15 travels in slot 7 and
// target 7 has no slot.
//
// An input whose counts do not fit its format (more logical drives than the format holds, more spans or drives per
// span than a record holds, a drive pair naming a channel or target above 15) is refused: the converter returns false
// and leaves its output as it was, so a damaged reply never reaches the image or an adapter.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/config_records.h"
#include "protocol/opcodes.h"
#include "raidgui/adapter/config_image.h"

namespace kest::console {

// Span mode of the current 8-LD adapter: 0 not yet probed, 4 it speaks KestRAID_Config4, 8 KestRAID_Config8. It is
// console-wide state that the request sequences keep (probed on the adapter, reset when the adapter or the server
// changes); the converters take it as an argument.
inline constexpr int SPAN_MODE_UNKNOWN = 0, SPAN_MODE_4 = 4, SPAN_MODE_8 = 8;

// Spans one logical drive may have on an adapter of that span mode: 4 in span mode 4 (what KestRAID_Config4 holds),
// else 8. The conversion refuses an image with a record of more, so nothing of it reaches the adapter.
size_t max_spans_of(int span_mode);

// The image's stripe index of an adapter stripe byte (1 -> 1, 2 -> 2, 4 -> 3, ... 128 -> 8, 0 (256) -> 9, others 0),
// and back (index 0-9 -> 0, 1, 2, 4, ..., 128, 0; others 0).
uint8_t stripe_to_index(uint8_t stripe);
uint8_t index_to_stripe(uint8_t index);

// Image -> KestRAID_Config4 (span mode 4) or KestRAID_Config8 (else). `out` must hold that format (1,436 / 2,204).
bool config_to_span_format(const ADAPTER_CONFIG& image, std::span<uint8_t> out, int channels, int span_mode);
// KestRAID_Config4 (span mode 4) or KestRAID_Config8 (else) -> image. The input must hold the count and the eight
// logical-drive records; a missing device table (the drive-stored 8-LD form) reads as empty.
bool span_format_to_config(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels, int span_mode);
// Image -> KestRAID_Config40 (25,412 bytes).
bool config_to_config40(std::span<uint8_t> out, const ADAPTER_CONFIG& image, int channels);
// KestRAID_Config40 -> image.
bool config40_to_config(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels);
// The drive-stored 40-LD form with its 4-byte header in front (see with_disk_header) -> image.
bool diskconfig_to_config(ADAPTER_CONFIG& image, std::span<const uint8_t> in, int channels);

// A drive-stored configuration (0xDF reply: 23,360 bytes from a 40-LD adapter, 1,600 from an 8-LD one) with the
// 4-byte header the converters expect: the counted logical drives in byte 0, three zero bytes. Empty when `disk` is
// shorter than the form of `kind`.
std::vector<uint8_t> with_disk_header(std::span<const uint8_t> disk, ADAPTER_KIND kind);

}  // namespace kest::console
