// Helpers for checking record layouts against their documented offsets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "protocol/record.h"

namespace kest::test {

// Counts how many fields cover each byte of a record.
class Coverage {
 public:
  Coverage(std::vector<int>& counts, size_t base) : counts_(counts), base_(base) {}
  void operator()(size_t off, uint8_t&) { mark(off, 1); }
  void operator()(size_t off, char&) { mark(off, 1); }
  void operator()(size_t off, uint16_t&) { mark(off, 2); }
  void operator()(size_t off, uint32_t&) { mark(off, 4); }
  template <class T, size_t N>
  void operator()(size_t off, std::array<T, N>& a) {
    for (size_t i = 0; i < N; ++i) (*this)(off + i * wire::wire_size<T>::value, a[i]);
  }
  template <wire::Record R>
  void operator()(size_t off, R& r) {
    Coverage sub(counts_, base_ + off);
    r.visit(sub);
  }

 private:
  void mark(size_t off, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      size_t at = base_ + off + i;
      if (at >= counts_.size()) counts_.resize(at + 1, 0);
      ++counts_[at];
    }
  }
  std::vector<int>& counts_;
  size_t base_;
};

// One documented field: its offset, width in bytes and how to reach it in the struct.
template <class R>
struct FieldCase {
  std::string name;
  size_t offset;
  int width;
  std::function<uint32_t(const R&)> get;
  std::function<void(R&, uint32_t)> set;
};

#define KEST_FIELD(R, off, width, expr)                                                                                                                                 \
  ::kest::test::FieldCase<R> {                                                                                                                                          \
#expr, off, width, [](const R& r) { return static_cast<uint32_t>(static_cast<std::make_unsigned_t<std::remove_cvref_t<decltype(r.expr)>>>(r.expr)); },                \
        [](R& r, uint32_t v) { r.expr = static_cast<std::remove_reference_t<decltype(r.expr)>>(v); } \
  }

inline uint32_t pattern(int width) {
  return width == 1 ? 0xA5u : width == 2 ? 0xA5B6u : 0xA5B6C7D8u;
}

// Writes each field's pattern at its offset and expects the decoded struct to hold it; then sets the field in a
// zeroed struct and expects exactly those bytes (and no other) in the encoded record.
template <class R>
void check_fields(const std::vector<FieldCase<R>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " at " + std::to_string(c.offset));
    const uint32_t v = pattern(c.width);
    std::vector<uint8_t> bytes(R::kSize, 0);
    for (int i = 0; i < c.width; ++i) bytes[c.offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    auto r = std::make_unique<R>();
    ASSERT_TRUE(wire::decode(std::span<const uint8_t>(bytes), *r));
    EXPECT_EQ(c.get(*r), v);

    auto z = std::make_unique<R>();
    *z = R{};
    std::vector<uint8_t> zero_bytes = wire::to_bytes(*z);
    c.set(*z, v);
    std::vector<uint8_t> out = wire::to_bytes(*z);
    for (size_t i = 0; i < R::kSize; ++i) {
      bool inside = i >= c.offset && i < c.offset + static_cast<size_t>(c.width);
      uint8_t want = inside ? static_cast<uint8_t>(v >> (8 * (i - c.offset))) : zero_bytes[i];
      if (out[i] != want) {
        ADD_FAILURE() << "byte " << i << " is " << int(out[i]) << ", want " << int(want);
        break;
      }
    }
  }
}

inline std::vector<uint8_t> random_bytes(size_t n, uint32_t salt) {
  std::mt19937 rng(salt);
  std::vector<uint8_t> b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

}  // namespace kest::test
