#include "platform/kit/pixel_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace kit_pixels {
namespace {

PIXEL_MEMORY kept;  // the last window's memory, waiting for the next window

size_t round_up(size_t n, size_t to) {
  return (n + to - 1) / to * to;
}

PIXEL_MEMORY map_small_pages(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  return p == MAP_FAILED ? PIXEL_MEMORY{} : PIXEL_MEMORY{p, bytes};
}

// Whole huge pages starting at a huge page's boundary: one huge page more is reserved, so that such a start lies
// inside, and what lies outside the pages is given back at once.
PIXEL_MEMORY map_huge_pages(size_t bytes) {
  const size_t whole = round_up(bytes, kHugePage), reserved = whole + kHugePage;
  void* p = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return {};
  char* const base = static_cast<char*>(p);
  char* const start = base + (kHugePage - reinterpret_cast<uintptr_t>(base) % kHugePage) % kHugePage;
  char* const end = start + whole;
  if (start != base) munmap(base, static_cast<size_t>(start - base));
  if (end != base + reserved) munmap(end, static_cast<size_t>(base + reserved - end));
  // Either call may be refused (a kernel without huge pages, or one older than MADV_POPULATE_WRITE); the memory is
  // then in small pages, or its pages fault in as the first paint touches them.
  madvise(start, whole, MADV_HUGEPAGE);
  madvise(start, round_up(bytes, static_cast<size_t>(sysconf(_SC_PAGESIZE))), MADV_POPULATE_WRITE);
  return {start, whole};
}

}  // namespace

PIXEL_MEMORY take(size_t bytes) {
  PIXEL_MEMORY m = std::exchange(kept, PIXEL_MEMORY{});
  if (m.pixels && m.bytes >= bytes) return m;
  if (m.pixels) munmap(m.pixels, m.bytes);
  return bytes >= kHugeFrom ? map_huge_pages(bytes) : map_small_pages(bytes);
}

void give_back(const PIXEL_MEMORY& m) {
  if (!m.pixels) return;
  if (kept.bytes >= m.bytes) {
    munmap(m.pixels, m.bytes);
    return;
  }
  if (kept.pixels) munmap(kept.pixels, kept.bytes);
  kept = m;
}

}  // namespace kit_pixels
