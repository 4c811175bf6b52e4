// The framing between the driver stand-in and the kestsim daemon on a unix stream socket. A request is a 16-byte
// head {magic, kind, code, length} and `length` payload bytes; a reply is {magic, result, 0, length} and payload.
// Kind 1: a DeviceIoControl on the port the socket belongs to (code = the control code, payload = the packet; the
// reply's result is 0 or a Win32 error, its payload the answered packet). Kind 2: a control command (payload = the
// line; reply payload = the answer line). All numbers little-endian.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kest::sim {

inline constexpr uint32_t kFrameMagic = 0x4D49534B;  // "KSIM"
inline constexpr uint32_t kFrameIoctl = 1;
inline constexpr uint32_t kFrameControl = 2;
inline constexpr uint32_t kMaxFramePayload = 16u << 20;  // the state of twelve busy adapters fits

struct Frame {
  uint32_t kind_or_result = 0;
  uint32_t code = 0;
  std::vector<uint8_t> payload;
};

// false when the peer is gone.
bool write_frame(int fd, uint32_t kind_or_result, uint32_t code, const uint8_t* payload, size_t length);
// closed: the peer left (or the stream broke); malformed: the head is not a frame (bad magic, payload above the
// limit), after which nothing more on that stream can be trusted. The payload's buffer grows as its bytes arrive (a
// step of 64 KiB at a time), not from the length the head announces.
enum class ReadResult { ok, closed, malformed };
ReadResult read_frame(int fd, Frame& out);

// One request and its answer: false when there is no answer. A peer that turns a connection away answers and closes
// before it reads the request, so an answer already waiting is read even when the write failed.
bool exchange(int fd, uint32_t kind, uint32_t code, const uint8_t* payload, size_t length, Frame& answer);

// Connects to a unix socket path; -1 on failure (errno set).
int connect_unix(const std::string& path);

}  // namespace kest::sim
