// Rectangles of the kit: inclusive on all four sides (a region from 10 to 19 is ten pixels wide).
#pragma once

#include <algorithm>
#include <vector>

struct UI_REGION {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;

  int Width() const { return right - left + 1; }
  int Height() const { return bottom - top + 1; }
  bool Empty() const { return right < left || bottom < top; }
  bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
  bool Overlap(const UI_REGION& o) const {
    return !Empty() && !o.Empty() && left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom;
  }
  UI_REGION Intersect(const UI_REGION& o) const {
    return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
  }
  UI_REGION Union(const UI_REGION& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  UI_REGION Offset(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  UI_REGION Inset(int d) const { return {left + d, top + d, right - d, bottom - d}; }
  bool operator==(const UI_REGION&) const = default;
};

// The parts of `regions` outside `cut`: a region that overlaps it leaves up to four, the bands above and below it and
// the pieces left and right of it between them.
inline std::vector<UI_REGION> subtract(const std::vector<UI_REGION>& regions, const UI_REGION& cut) {
  std::vector<UI_REGION> rest;
  for (const UI_REGION& r : regions) {
    if (!r.Overlap(cut)) {
      if (!r.Empty()) rest.push_back(r);
      continue;
    }
    const UI_REGION middle = r.Intersect(cut);
    for (const UI_REGION& part :
         {UI_REGION{r.left, r.top, r.right, middle.top - 1}, UI_REGION{r.left, middle.bottom + 1, r.right, r.bottom},
          UI_REGION{r.left, middle.top, middle.left - 1, middle.bottom},
          UI_REGION{middle.right + 1, middle.top, r.right, middle.bottom}})
      if (!part.Empty()) rest.push_back(part);
  }
  return rest;
}

struct UI_POSITION {
  int column = 0;
  int line = 0;
};
