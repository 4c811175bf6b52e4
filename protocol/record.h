// How wire records are declared and moved between byte buffers and structs.
//
// A record is a struct with `static constexpr size_t kSize` and a member `template <class V> constexpr void
// visit(V& v)` that calls `v(offset, field)` once for every field, in offset order, fields being uint8_t, uint16_t,
// uint32_t (little-endian), char, std::array of those, nested records or std::array of records (contiguous, stride =
// element size). The fields of a record tile [0, kSize) exactly (bytes nobody reads are `reserved_*` arrays), so decode
// followed by encode gives back the same bytes. decode/encode never touch memory outside the buffer they are given.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <type_traits>
#include <vector>

#include "protocol/byte_order.h"

namespace kest::wire {

template <class T>
concept Record = requires {
  T::kSize;
};

template <class T>
struct wire_size;
template <>
struct wire_size<uint8_t> : std::integral_constant<size_t, 1> {};
template <>
struct wire_size<char> : std::integral_constant<size_t, 1> {};
template <>
struct wire_size<uint16_t> : std::integral_constant<size_t, 2> {};
template <>
struct wire_size<uint32_t> : std::integral_constant<size_t, 4> {};
template <Record R>
struct wire_size<R> : std::integral_constant<size_t, R::kSize> {};
template <class T, size_t N>
struct wire_size<std::array<T, N>> : std::integral_constant<size_t, N * wire_size<T>::value> {};

// Checks a record's layout at compile time: the fields, in the order visit() names them, lie end to end from byte 0,
// and the last ends at kSize. Each record is followed by static_assert(wire::laid_out<R>(size)), which also states
// its size in bytes.
class LayoutCheck {
 public:
  template <class T>
  constexpr void operator()(size_t off, const T&) {
    if (off != end_) gap_or_overlap_ = true;
    end_ = off + wire_size<T>::value;
  }
  constexpr bool tiles(size_t size) const { return !gap_or_overlap_ && end_ == size; }

 private:
  size_t end_ = 0;
  bool gap_or_overlap_ = false;
};

template <Record R>
consteval bool laid_out(size_t size) {
  R r{};
  LayoutCheck check;
  r.visit(check);
  return R::kSize == size && check.tiles(size);
}

// Whether a field's bytes in memory are its bytes on the wire, so it can be copied whole: bytes, chars and, on a
// little-endian host, 16- and 32-bit numbers; arrays of such fields without padding; and records whose fields all
// are, each at its wire offset and nothing between them (found once per record type, at start, by looking at where
// its fields lie; until then a record reads as not the same, which only costs speed). Large records (a 40-drive
// configuration is 25 KiB) then move in a few copies instead of field by field.
namespace detail {

template <class T>
bool compute_same_in_memory();

class FlatCheck {
 public:
  explicit FlatCheck(const void* record) : record_(reinterpret_cast<uintptr_t>(record)) {}
  template <class T>
  void operator()(size_t off, T& f) {
    if (reinterpret_cast<uintptr_t>(&f) - record_ != off || !compute_same_in_memory<T>()) flat_ = false;
  }
  bool flat() const { return flat_; }

 private:
  uintptr_t record_;
  bool flat_ = true;
};

template <class T>
bool compute_same_in_memory() {
  constexpr bool little = std::endian::native == std::endian::little;
  if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, char>) {
    return true;
  } else if constexpr (std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t>) {
    return little;
  } else if constexpr (Record<T>) {
    if constexpr (!std::is_trivially_copyable_v<T> || sizeof(T) != T::kSize) {
      return false;
    } else {
      T r{};  // once per record type, at start: the largest is 25 KiB of stack
      FlatCheck check(&r);
      r.visit(check);
      return check.flat();
    }
  } else {
    // std::array<E, N>: its elements end to end, each the same in memory as on the wire.
    using E = typename T::value_type;
    return sizeof(T) == wire_size<T>::value && sizeof(E) == wire_size<E>::value && compute_same_in_memory<E>();
  }
}

template <class T>
inline const bool same_in_memory_v = compute_same_in_memory<T>();

}  // namespace detail

template <class T>
inline bool same_in_memory() {
  return detail::same_in_memory_v<T>;
}

// Reads fields from a buffer; bytes past the end of the buffer read as 0.
class Decoder {
 public:
  Decoder(std::span<const uint8_t> buf, size_t base) : buf_(buf), base_(base) {}
  void operator()(size_t off, uint8_t& f) { f = get_u8(buf_, base_ + off); }
  void operator()(size_t off, char& f) { f = static_cast<char>(get_u8(buf_, base_ + off)); }
  void operator()(size_t off, uint16_t& f) { f = static_cast<uint16_t>(get(base_ + off, 2)); }
  void operator()(size_t off, uint32_t& f) { f = get(base_ + off, 4); }
  template <class T, size_t N>
  void operator()(size_t off, std::array<T, N>& a) {
    if (copied(off, a)) return;
    for (size_t i = 0; i < N; ++i) (*this)(off + i * wire_size<T>::value, a[i]);
  }
  template <Record R>
  void operator()(size_t off, R& r) {
    if (copied(off, r)) return;
    Decoder sub(buf_, base_ + off);
    r.visit(sub);
  }

 private:
  // A field cut by the end of the buffer keeps the bytes that are there.
  uint32_t get(size_t at, size_t n) const {
    if (fits(buf_, at, n)) return n == 2 ? get_le16(&buf_[at]) : get_le32(&buf_[at]);
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint32_t>(get_u8(buf_, at + i)) << (8 * i);
    return v;
  }
  template <class T>
  bool copied(size_t off, T& f) const {
    if (!fits(buf_, base_ + off, sizeof(T)) || !same_in_memory<T>()) return false;
    std::memcpy(&f, buf_.data() + base_ + off, sizeof(T));
    return true;
  }

  std::span<const uint8_t> buf_;
  size_t base_;
};

// Writes fields into a buffer; fields past its end are dropped.
class Encoder {
 public:
  Encoder(std::span<uint8_t> buf, size_t base) : buf_(buf), base_(base) {}
  void operator()(size_t off, const uint8_t& f) { put_u8(buf_, base_ + off, f); }
  void operator()(size_t off, const char& f) { put_u8(buf_, base_ + off, static_cast<uint8_t>(f)); }
  void operator()(size_t off, const uint16_t& f) { put_le16(buf_, base_ + off, f); }
  void operator()(size_t off, const uint32_t& f) { put_le32(buf_, base_ + off, f); }
  template <class T, size_t N>
  void operator()(size_t off, const std::array<T, N>& a) {
    if (copied(off, a)) return;
    for (size_t i = 0; i < N; ++i) (*this)(off + i * wire_size<T>::value, a[i]);
  }
  template <Record R>
  void operator()(size_t off, const R& r) {
    if (copied(off, r)) return;
    Encoder sub(buf_, base_ + off);
    // visit() only hands fields to the visitor; the encoder reads them and changes nothing.
    const_cast<R&>(r).visit(sub);
  }

 private:
  template <class T>
  bool copied(size_t off, const T& f) const {
    if (!fits(buf_, base_ + off, sizeof(T)) || !same_in_memory<T>()) return false;
    std::memcpy(buf_.data() + base_ + off, &f, sizeof(T));
    return true;
  }

  std::span<uint8_t> buf_;
  size_t base_;
};

// Fills `out` from `in`. Fails (and leaves `out` zeroed) when `in` is shorter than `min_size`; bytes between the end
// of `in` and kSize read as 0, for replies that are legitimately shorter than the longest form of their record.
template <Record R>
bool decode(std::span<const uint8_t> in, R& out, size_t min_size = R::kSize) {
  out = R{};
  if (in.size() < min_size) return false;
  Decoder d(in, 0);
  d(0, out);
  return true;
}

// Writes every field of `in` into `out`. Fails and writes nothing when `out` is shorter than `min_size` (default the
// whole record); with a smaller min_size only the fields that fit are written, for replies asked shorter.
template <Record R>
bool encode(const R& in, std::span<uint8_t> out, size_t min_size = R::kSize) {
  if (out.size() < min_size) return false;
  Encoder e(out, 0);
  e(0, in);
  return true;
}

template <Record R>
std::vector<uint8_t> to_bytes(const R& in) {
  std::vector<uint8_t> out(R::kSize);
  encode(in, std::span<uint8_t>(out));
  return out;
}

}  // namespace kest::wire
