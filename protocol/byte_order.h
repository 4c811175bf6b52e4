// Explicit byte-order access to wire buffers. Adapter records are little-endian; SCSI command blocks and SCSI data
// (READ CAPACITY, INQUIRY lengths) are big-endian. Every access is by byte, so buffers need no alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kest::wire {

inline uint16_t get_le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t get_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
inline uint16_t get_be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t get_be32(const uint8_t* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline void put_be16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

// Bounded forms: an access that does not fit the buffer reads 0 and writes nothing, and says so.
inline bool fits(std::span<const uint8_t> b, size_t off, size_t n) {
  return off <= b.size() && n <= b.size() - off;
}
inline uint8_t get_u8(std::span<const uint8_t> b, size_t off) {
  return fits(b, off, 1) ? b[off] : 0;
}
inline uint16_t get_le16(std::span<const uint8_t> b, size_t off) {
  return fits(b, off, 2) ? get_le16(&b[off]) : 0;
}
inline uint32_t get_le32(std::span<const uint8_t> b, size_t off) {
  return fits(b, off, 4) ? get_le32(&b[off]) : 0;
}
inline uint32_t get_be32(std::span<const uint8_t> b, size_t off) {
  return fits(b, off, 4) ? get_be32(&b[off]) : 0;
}
inline bool put_u8(std::span<uint8_t> b, size_t off, uint8_t v) {
  if (off >= b.size()) return false;
  b[off] = v;
  return true;
}
inline bool put_le16(std::span<uint8_t> b, size_t off, uint16_t v) {
  if (!fits(b, off, 2)) return false;
  put_le16(&b[off], v);
  return true;
}
inline bool put_le32(std::span<uint8_t> b, size_t off, uint32_t v) {
  if (!fits(b, off, 4)) return false;
  put_le32(&b[off], v);
  return true;
}

}  // namespace kest::wire
