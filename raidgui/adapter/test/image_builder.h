// Test helper: places logical drives and devices in an ADAPTER_CONFIG.
#pragma once

#include <utility>
#include <vector>

#include "raidgui/adapter/config_image.h"

namespace kest::console::testing {

using Drive = std::pair<int, int>;  // channel, target

struct ImageBuilder {
  ADAPTER_CONFIG image;

  // A logical drive whose span k uses spans[k] (every span the same number of drives) at the given start and size.
  ImageBuilder& ld(uint8_t level, const std::vector<std::vector<Drive>>& spans, uint32_t size, uint32_t start = 0) {
    LD_RECORD& r = image.lds[image.ld_count++];
    r.raid_level = level;
    r.stripe_write = 7;
    r.drives_per_span = static_cast<uint8_t>(spans[0].size());
    for (size_t p = 0; p < spans[0].size(); ++p) {
      r.rows[p].span_count = static_cast<uint8_t>(spans.size());
      for (size_t k = 0; k < spans.size(); ++k) r.rows[p].drives[k] = drive_byte(spans[k][p].first, spans[k][p].second);
    }
    for (size_t k = 0; k < spans.size(); ++k) {
      r.span_start[k] = start;
      r.span_size[k] = size;
    }
    return *this;
  }
  ImageBuilder& device(Drive at, uint8_t type, uint8_t state, uint32_t capacity, uint8_t dedication = 0) {
    DEVICE_ENTRY& d = image.devices[static_cast<size_t>(at.first * 16 + at.second)];
    d.type = type;
    d.state = d.state_as_read = state;
    d.capacity = capacity;
    d.dedication = dedication;
    return *this;
  }
};

}  // namespace kest::console::testing
