// Feeds arbitrary bytes to the record readers: every record must decode without touching memory outside the input,
// encode back to exactly the bytes it came from, and the notify and conversion helpers must stay inside their tables.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "protocol/config_records.h"
#include "protocol/error_sink.h"
#include "protocol/opcodes.h"
#include "protocol/packet.h"
#include "protocol/records.h"

namespace {

using namespace kest;

// Decodes the input as an R, encodes it again and aborts on a difference. A 10-byte input read as
// KestRAID_Config4 must give back those 10 bytes followed by 1,426 zeros.
template <class R>
void round_trip(std::span<const uint8_t> in) {
  auto r = std::make_unique<R>();
  const bool whole = wire::decode(in, *r);
  if (!whole) {
    // Once the plain decode has refused the input, the decode with 0 as its third argument has to
    // accept it.
    if (wire::decode(in, *r, 0) == false) std::abort();
  }
  std::vector<uint8_t> out = wire::to_bytes(*r);
  // Input beyond the record's size takes no part in the comparison.
  const size_t n = in.size() < R::kSize ? in.size() : R::kSize;
  if (std::memcmp(out.data(), in.data(), n) != 0) std::abort();
  for (size_t i = n; i < R::kSize; ++i)
    if (out[i] != 0) std::abort();
}

// Arbitrary input often names unknown opcodes, and the default sink would write a line to stderr
// for each.
void quiet(const char*, const char*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A static initializer runs once per process, so later inputs skip the installation.
  static const bool installed = (set_error_sink(&quiet), true);
  (void)installed;
  const uint8_t which = data[0];
  std::span<const uint8_t> in(data + 1, size - 1);
  // The first byte picks the case and the rest is the payload; remainder 11, such as from byte 23,
  // goes to default.
  switch (which % 12) {
    case 0:
      round_trip<KestRAID_Enquiry>(in);
      break;
    case 1:
      round_trip<KestRAID_Enquiry3>(in);
      break;
    case 2:
      round_trip<KestRAID_ProductInfo>(in);
      break;
    case 3:
      round_trip<KestRAID_BoardInfo>(in);
      break;
    case 4:
      round_trip<KestRAID_SenseLog>(in);
      round_trip<KestRAID_SenseLogOld>(in);
      break;
    case 5:
      round_trip<KestRAID_Config4>(in);
      round_trip<KestRAID_Config8>(in);
      break;
    case 6:
      round_trip<KestRAID_Config40>(in);
      break;
    case 7:
      round_trip<KestRAID_DiskConfig>(in);
      round_trip<KestRAID_DiskConfig8>(in);
      break;
    // The enquiry starts at byte 44 of the same payload; with 44 bytes or fewer an empty span
    // stands in, as subspan must not start past the end.
    case 8: {
      KestRAID_Notify n;
      KestRAID_Enquiry3 e3;
      wire::decode(in, n, 0);
      wire::decode(in.size() > 44 ? in.subspan(44) : std::span<const uint8_t>(), e3, 0);
      apply_notify(n, e3);
      KestRAID_Enquiry e;
      wire::decode(in, e, 0);
      enquiry_to_enquiry3(e, e3);
      break;
    }
    case 9: {
      KestRAID_Statistics s;
      decode_statistics(in, ADAPTER_KIND::LD8, s);
      decode_statistics(in, ADAPTER_KIND::LD40, s);
      break;
    }
    // The accessors run only on a packet that from_bytes accepted.
    case 10: {
      IOCTL_PACKET p;
      if (IOCTL_PACKET::from_bytes(in, p)) {
        (void)p.mailbox();
        (void)p.passthru();
        (void)p.scsi_data();
      }
      break;
    }
    default: {
      if (in.size() < 6) break;
      const std::array<ADAPTER_KIND, 2> kinds = {ADAPTER_KIND::LD8, ADAPTER_KIND::LD40};
      uint32_t p1 = in[2], p2 = in[3];
      (void)DataLen(in[0], in[1], kinds);
      (void)DirectionForCmd(in[0], in[1]);
      // The signed cast also yields adapter indexes that are out of range: 0xFF becomes -1 and 5
      // lies past the two kinds, and both must leave p1 and p2 alone.
      pack_target(static_cast<int8_t>(in[4]), kinds, in[0], p1, p2);
      break;
    }
  }
  return 0;
}
