// Memory for a window's pixels. A window's first paint writes all of its pixels, so the memory comes with its pages
// already in place: one call instead of a page fault for every 4 KiB the paint touches. Memory of at least
// kHugeFrom bytes is mapped in whole huge pages (at a huge page's boundary, asked of the kernel with MADV_HUGEPAGE):
// where the kernel gives them, it clears one (~250 us measured) in the time 130-190 small pages take to fault in
// (1.3-1.9 us each); where it does not, the pages are small and only those the pixels use are put in place. The memory
// of the last window that went is kept for the next one that fits in it. For the thread the windows live on.
#pragma once

#include <cstddef>

namespace kit_pixels {

// The kernel's huge page (a page table's span of 4 KiB pages), and the size from which memory is mapped in them:
// 128 small pages, from where a huge page costs about what they would, or less.
inline constexpr size_t kHugePage = size_t{2} << 20;
inline constexpr size_t kHugeFrom = kHugePage / 4;

struct PIXEL_MEMORY {
  void* pixels = nullptr;  // null when none could be mapped
  size_t bytes = 0;        // the memory's length: at least what was asked
};

// Writable memory of at least `bytes`: the kept memory when it is large enough, else (the kept memory unmapped) new
// memory filled with zeros, or none when it cannot be mapped.
PIXEL_MEMORY take(size_t bytes);

// Ends the use of `m`: it is kept for the next take() when it is larger than the memory kept, else unmapped.
void give_back(const PIXEL_MEMORY& m);

}  // namespace kit_pixels
