// Test helpers for the wizard engine: a host that records what the engine asks and writes, and a hand-made adapter
// (an image from ImageBuilder, its array table as the selector builds it) to open the engine on.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <vector>

#include "raidgui/adapter/test/image_builder.h"
#include "raidgui/wizard/wizard_engine.h"

namespace kest::console::testing {

inline constexpr uint32_t MB = 2048;  // sectors

// Answers questions from a script (OK once it runs out) and keeps an adapter mask of its own.
struct FakeHost : WizardHost {
  VSIZE_MASK adapter_mask{0xFFFFFFFFu, 0xFFFFFFFFu};
  uint32_t read_status = 0, write_status = 0;
  int reads = 0;
  std::vector<VSIZE_MASK> writes;
  std::deque<bool> answers;
  std::vector<std::vector<int>> asked;
  int arrays = -1, lds = -1;

  uint32_t read_vsize_mask(VSIZE_MASK& mask) override {
    ++reads;
    if (read_status == 0) mask = adapter_mask;
    return read_status;
  }
  uint32_t write_vsize_mask(const VSIZE_MASK& mask) override {
    writes.push_back(mask);
    if (write_status == 0) adapter_mask = mask;
    return write_status;
  }
  bool ask(std::initializer_list<int> messages) override {
    asked.emplace_back(messages);
    if (answers.empty()) return true;
    const bool ok = answers.front();
    answers.pop_front();
    return ok;
  }
  void set_counts(int a, int l) override {
    arrays = a;
    lds = l;
  }
};

// The selector's side: its images and hand-off table, which the engine copies in and finish() writes back.
struct Selector {
  ADAPTER_CONFIG working, as_read;
  ARRAY_TABLE saved;
  ADAPTER_KIND kind = ADAPTER_KIND::LD40;
  int max_spans = static_cast<int>(MAX_SPANS);
  int channels = 4;
  bool restricted = false;
  uint16_t subsystem_id = 0;
  bool cache_off = false;
  int array_count = -1;  // the selector's count; -1: the table's
  FakeHost host;

  // Takes an image as read: as-read and working alike, the arrays built from its logical drives.
  explicit Selector(const ADAPTER_CONFIG& image = {}) : working(image), as_read(image) {
    build_span_list(saved, working);
  }
  std::unique_ptr<WizardEngine> open() {
    const WizardAdapter a{.working = working,
                          .saved_table = saved,
                          .as_read = as_read,
                          .array_count = array_count < 0 ? static_cast<int>(saved.count) : array_count,
                          .ld_count = as_read.ld_count,
                          .kind = kind,
                          .max_spans = max_spans,
                          .channels = channels,
                          .restricted_mode = restricted,
                          .subsystem_id = subsystem_id,
                          .cache_off_model = cache_off};
    return std::make_unique<WizardEngine>(a, host);
  }
};

// Ready disks of one size on a channel, targets first .. first + count - 1.
inline ImageBuilder& ready_disks(ImageBuilder& b, int channel, int first, int count, uint32_t sectors) {
  for (int t = first; t < first + count; ++t) b.device({channel, t}, DEV_DISK, DEV_READY, sectors);
  return b;
}

// The members of array a as (channel, target) pairs.
inline std::vector<Drive> members(const ARRAY_TABLE& t, int a) {
  std::vector<Drive> m;
  const ARRAY_ENTRY& e = t.arrays[static_cast<size_t>(a)];
  for (size_t i = 0; i < e.members && i < MAX_DRIVES_PER_SPAN; ++i)
    m.emplace_back(static_cast<int>(e.channel[i]), static_cast<int>(e.target[i]));
  return m;
}

// Whole tables, entry by entry (places past the members included).
inline bool same_table(const ARRAY_TABLE& x, const ARRAY_TABLE& y) {
  if (x.count != y.count) return false;
  for (size_t a = 0; a < MAX_ARRAYS; ++a) {
    const ARRAY_ENTRY &p = x.arrays[a], &q = y.arrays[a];
    if (p.size != q.size || p.members != q.members || p.channel != q.channel || p.target != q.target) return false;
  }
  return true;
}

}  // namespace kest::console::testing
