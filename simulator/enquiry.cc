// Enquiries, product and board information, channel information and the extended commands 0xA1 / 0xA4.
#include <algorithm>

#include "simulator/commands.h"

namespace kest::sim {
namespace {

// Answers questions about the adapter's identity, channels and background initialisation from the
// live Adapter state, and takes a few channel and clock settings. A handler checks the parameter
// bytes in c.p, fills a record or byte array from c.a and passes it to reply or reply_bytes. The
// adapter kind decides what is answered: board information is refused on 40-LD adapters, the
// extended command on all others. The channel setters write the same fields that op_channel_info
// reads, so a change shows in the next query.
bool is40(const Adapter& a) {
  return a.kind == ADAPTER_KIND::LD40;
}

template <size_t N>
void put_text(std::array<char, N>& f, const std::string& s) {
  // Text longer than the field is cut, with no terminator. Shorter text is padded with spaces in
  // fields of up to 16 characters and with NULs in larger ones: "AB" in a 16-character field is
  // followed by 14 spaces.
  for (size_t i = 0; i < N; ++i) f[i] = i < s.size() ? s[i] : (N <= 16 ? ' ' : '\0');
}

}  // namespace

// The 8-LD enquiry; 40-LD adapters answer it too (old readers probe with it), from the same state.
uint8_t op_enquiry_long(Cmd& c) {
  return reply(c, make_enquiry(c.a));
}

uint8_t op_enquiry(Cmd& c) {
  const auto bytes = wire::to_bytes(make_enquiry(c.a));
  // Cuts the record that op_enquiry_long sends, so both forms agree in the bytes they share.
  return reply_bytes(c, std::span<const uint8_t>(bytes).first(KestRAID_Enquiry::kShortSize));
}

uint8_t op_board_info(Cmd& c) {
  // An 8-LD adapter can refuse this as well, when its board_info setting is off.
  if (is40(c.a) || !c.a.board_info) return ST_INVALID;
  KestRAID_BoardInfo b;
  b.enquiry = make_enquiry(c.a);
  b.subsystem_id = c.a.subsystem_id;
  b.subsystem_vendor_id = c.a.subsystem_vendor_id;
  b.board_signature = c.a.board_signature;
  b.board_value = c.a.board_value;
  return reply(c, b);
}

namespace {

// Reached only through op_extended, after its check of the adapter kind.
uint8_t product_info(Cmd& c) {
  KestRAID_ProductInfo p;
  put_text(p.firmware_version, c.a.firmware);
  put_text(p.bios_version, c.a.bios);
  put_text(p.product_name, c.a.product);
  p.max_commands = c.a.max_commands;
  p.channel_count = c.a.channels;
  p.extra_channel_count = c.a.extra_channels;
  p.board_signature = c.a.board_signature;
  p.dram_mb = c.a.dram_mb;
  p.subsystem_id = c.a.subsystem_id;
  p.subsystem_vendor_id = c.a.subsystem_vendor_id;
  return reply(c, p);
}

}  // namespace

// 0xA1: only 40-LD firmware knows it (an 8-LD adapter refusing it is how readers tell the kinds apart).
uint8_t op_extended(Cmd& c) {
  if (!is40(c.a)) return ST_INVALID;
  switch (c.p[0]) {
    case EXT_READ_CONFIG40:
      return read_config40(c);
    case EXT_WRITE_CONFIG40:
      return write_config40(c);
    case EXT_PRODUCT_INFO:
      return product_info(c);
    case EXT_ENQUIRY3:
      if (c.p[1] == EXT_ENQUIRY3_FULL) return reply(c, make_enquiry3(c.a));
      if (c.p[1] == EXT_ENQUIRY3_NOTIFY) {
        // The notify record follows a leading u32.
        std::fill(c.data.begin(), c.data.end(), uint8_t{0});
        // The size test guards subspan, which needs at least 4 bytes. A buffer of 4 bytes or fewer
        // gets only zeros and still ST_OK.
        if (c.data.size() > 4) wire::encode(c.a.notify, c.data.subspan(4), 0);
        return ST_OK;
      }
      return ST_INVALID;
    case 0x0C: {
      const uint8_t one = 0;
      return reply_bytes(c, std::span<const uint8_t>(&one, 1));
    }
    case EXT_SET_CLOCK:
      // A short buffer fills the rest with zeros, so nothing of an earlier clock setting remains;
      // extra bytes are ignored.
      for (size_t i = 0; i < c.a.clock_set.size(); ++i) c.a.clock_set[i] = i < c.data.size() ? c.data[i] : 0;
      return ST_OK;
    default:
      return ST_INVALID;
  }
}

uint8_t op_extended_info(Cmd& c) {
  Adapter& a = c.a;
  switch (c.p[0]) {
    case INFO_BGI_STATES: {
      std::array<uint8_t, 40> s{};
      for (size_t l = 0; l < a.lds.size() && l < s.size(); ++l) s[l] = a.lds[l].bgi_state;
      return reply_bytes(c, s);
    }
    case INFO_BGI_SETTING: {
      // Byte 0 is the adapter-wide setting, which shifts the drives by one: logical drive 0 is in
      // byte 1, drive 39 in byte 40. Any nonzero bgi_state is reported as 1.
      std::array<uint8_t, 41> s{};
      s[0] = a.auto_bgi;
      for (size_t l = 0; l < a.lds.size() && l < 40; ++l) s[l + 1] = a.lds[l].bgi_state == 0 ? 0 : 1;
      return reply_bytes(c, s);
    }
    case INFO_PREDICTIVE_BITMAP:
      return reply(c, predictive_bitmap(a));
    case INFO_0x12:
      std::fill(c.data.begin(), c.data.end(), uint8_t{0});
      return ST_OK;
    case INFO_BGI_BITMAP: {
      std::array<uint8_t, 5> bits{};
      for (size_t l = 0; l < a.lds.size() && l < 40; ++l) {
        const auto& ld = a.lds[l];
        // A held initialisation counts as well as a running one. Logical drive 10 sets bit 2 of
        // byte 1.
        if (ld.op == OpKind::bgi || ld.held_op == OpKind::bgi)
          bits[l / 8] = static_cast<uint8_t>(bits[l / 8] | (1u << (l % 8)));
      }
      return reply_bytes(c, bits);
    }
    default:
      return ST_INVALID;
  }
}

uint8_t op_initiator_id(Cmd& c) {
  // Channels count from 0 and the check precedes the array access: with two channels, 0 and 1 pass
  // and 2 is refused.
  if (c.p[0] >= c.a.channels) return ST_INVALID;
  const uint8_t id = c.a.initiator_id[c.p[0]];
  return reply_bytes(c, std::span<const uint8_t>(&id, 1));
}

// Channel information: bit c of bytes 0 and 1 the two termination flags of channel c, byte 2 + c its activity.
uint8_t op_channel_info(Cmd& c) {
  std::array<uint8_t, 8> info{};
  info[0] = c.a.termination_a;
  info[1] = c.a.termination_b;
  // Bytes of channels the adapter does not have stay 0.
  for (int ch = 0; ch < c.a.channels && ch < kMaxChannels; ++ch)
    info[2 + static_cast<size_t>(ch)] = c.a.channel_active[ch];
  return reply_bytes(c, info);
}

uint8_t op_set_channel_info(Cmd& c) {
  // Tested before either byte is stored, so a refused command changes neither termination field.
  if (c.data.size() < 2) return ST_INVALID;
  c.a.termination_a = c.data[0];
  c.a.termination_b = c.data[1];
  return ST_OK;
}

// Leaves channel_mode as it was; only op_channel_on writes a new mode, from the second parameter
// byte.
uint8_t op_channel_off(Cmd& c) {
  if (c.p[0] >= c.a.channels) return ST_INVALID;
  c.a.channel_active[c.p[0]] = 0;
  return ST_OK;
}

uint8_t op_channel_on(Cmd& c) {
  if (c.p[0] >= c.a.channels) return ST_INVALID;
  c.a.channel_active[c.p[0]] = 1;
  c.a.channel_mode[c.p[0]] = c.p[1];
  return ST_OK;
}

}  // namespace kest::sim
