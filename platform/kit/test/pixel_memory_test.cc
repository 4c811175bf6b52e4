#include "platform/kit/pixel_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

using kit_pixels::PIXEL_MEMORY;

// Whether a page of `old` is still mapped outside `now`, the memory mapped after it (which may take its addresses).
bool mapped_outside(const PIXEL_MEMORY& old, const PIXEL_MEMORY& now) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  char* const from = static_cast<char*>(now.pixels);
  for (size_t at = 0; at < old.bytes; at += page) {
    char* const p = static_cast<char*>(old.pixels) + at;
    if (p >= from && p < from + now.bytes) continue;
    unsigned char in_core = 0;
    if (mincore(p, page, &in_core) == 0 || errno != ENOMEM) return true;
  }
  return false;
}

// Sizes on each side of the two ways memory is mapped and of a huge page, each larger than the memory before it (so
// that this is unmapped): new memory is as long as asked at least, zero-filled, writable to its end, and in
// huge-page-aligned whole huge pages from kHugeFrom on.
TEST(PixelMemoryTest, NewMemoryIsZeroedWritableAndInWholeAlignedHugePagesWhenLarge) {
  using kit_pixels::kHugeFrom;
  using kit_pixels::kHugePage;
  // More than can be mapped: none, and the memory kept (by another test) is unmapped.
  ASSERT_EQ(kit_pixels::take(SIZE_MAX / 2).pixels, nullptr);
  PIXEL_MEMORY before;
  for (const size_t bytes : {size_t{4}, size_t{4097}, kHugeFrom - 4, kHugeFrom, kHugePage + 4, 5 * kHugePage / 2}) {
    SCOPED_TRACE(bytes);
    const PIXEL_MEMORY m = kit_pixels::take(bytes);
    ASSERT_NE(m.pixels, nullptr);
    ASSERT_GE(m.bytes, bytes);
    if (before.pixels) {
      EXPECT_FALSE(mapped_outside(before, m));
    }
    const auto* bytes_of = static_cast<const unsigned char*>(m.pixels);
    EXPECT_EQ(std::count(bytes_of, bytes_of + m.bytes, 0), static_cast<std::ptrdiff_t>(m.bytes));
    std::memset(m.pixels, 0xA5, m.bytes);
    if (bytes >= kHugeFrom) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(m.pixels) % kHugePage, 0u);
      EXPECT_EQ(m.bytes % kHugePage, 0u);
    }
    kit_pixels::give_back(m);
    before = m;
  }
}

// The last memory given back serves the next window that fits in it, as it is; one that does not fit gets new memory
// and the kept memory is unmapped.
TEST(PixelMemoryTest, KeptMemoryServesTheNextWindowThatFitsAndIsUnmappedForOneThatDoesNot) {
  const PIXEL_MEMORY first = kit_pixels::take(kit_pixels::kHugeFrom);
  std::memset(first.pixels, 0x5A, first.bytes);
  kit_pixels::give_back(first);
  const PIXEL_MEMORY again = kit_pixels::take(first.bytes);
  EXPECT_EQ(again.pixels, first.pixels);
  EXPECT_EQ(again.bytes, first.bytes);
  EXPECT_EQ(static_cast<unsigned char*>(again.pixels)[first.bytes - 1], 0x5A);

  kit_pixels::give_back(again);
  const PIXEL_MEMORY bigger = kit_pixels::take(first.bytes + 1);
  EXPECT_NE(bigger.pixels, first.pixels);
  EXPECT_FALSE(mapped_outside(first, bigger));
  kit_pixels::give_back(bigger);
}

}  // namespace
