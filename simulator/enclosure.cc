// Enclosure processors. SAF-TE processors answer READ BUFFER pages (0 configuration, 1 status, 2 usage counters,
// 3 insertion counts) and WRITE BUFFER commands; the "kest" kind also answers RECEIVE DIAGNOSTIC RESULTS pages 1
// and 2. The two older kinds use their own command 0x08 with the page in the last CDB byte (0x0A writes a setting).
// SEND DIAGNOSTIC runs the processor's self-test, which reports its result as a check condition.
#include "simulator/commands.h"

namespace kest::sim {
namespace {

std::vector<uint8_t> config_page(const Enclosure& e) {
  std::vector<uint8_t> p(64, 0);
  p[0] = static_cast<uint8_t>(e.fans.size());
  p[1] = static_cast<uint8_t>(e.supplies.size());
  p[2] = static_cast<uint8_t>(e.slot_targets.size());
  p[3] = 1;  // door lock installed
  p[4] = static_cast<uint8_t>(e.temperatures.size());
  p[5] = 1;  // audible alarm installed
  return p;
}

uint8_t slot_byte(const Adapter& a, int channel, const Enclosure& e, size_t i) {
  const Device& d = a.dev(channel * 16 + e.slot_targets[i]);
  return d.type != DevType::none && d.present ? e.slot_targets[i] : 0xFF;
}

// SAF-TE status page: fans, supplies, slot SCSI ids (0xFF empty), door lock, speaker, temperatures (degrees F plus
// 10), two temperature flag bytes. The older ROZIZU kind keeps two bytes per slot and one temperature.
std::vector<uint8_t> status_page(const Adapter& a, int channel, const Enclosure& e, bool two_per_slot) {
  std::vector<uint8_t> p;
  p.insert(p.end(), e.fans.begin(), e.fans.end());
  p.insert(p.end(), e.supplies.begin(), e.supplies.end());
  for (size_t i = 0; i < e.slot_targets.size(); ++i) {
    p.push_back(slot_byte(a, channel, e, i));
    if (two_per_slot) p.push_back(slot_byte(a, channel, e, i) == 0xFF ? 0x00 : 0x01);
  }
  p.push_back(e.door_lock);
  if (two_per_slot) {
    p.push_back(static_cast<uint8_t>(e.temperatures.empty() ? 0 : e.temperatures[0] + 10));
  } else {
    p.push_back(e.speaker);
    for (uint8_t t : e.temperatures) p.push_back(static_cast<uint8_t>(t + 10));
    p.push_back(e.temperature_flags[0]);
    p.push_back(e.temperature_flags[1]);
  }
  p.resize(std::max<size_t>(p.size(), 100), 0);
  return p;
}

std::vector<uint8_t> usage_page(const Enclosure& e, bool short_form) {
  std::vector<uint8_t> p(16, 0);
  if (short_form) {
    p[0] = static_cast<uint8_t>(e.power_on_minutes >> 16);
    p[1] = static_cast<uint8_t>(e.power_on_minutes >> 8);
    p[2] = static_cast<uint8_t>(e.power_on_minutes);
    p[3] = static_cast<uint8_t>(e.power_cycles >> 8);
    p[4] = static_cast<uint8_t>(e.power_cycles);
  } else {
    wire::put_be32(p.data(), e.power_on_minutes);
    wire::put_be32(p.data() + 4, e.power_cycles);
  }
  return p;
}

std::vector<uint8_t> insertion_page(const Enclosure& e, size_t slots) {
  std::vector<uint8_t> p(std::max<size_t>(2 * slots, 32), 0);
  for (size_t i = 0; i < e.insertions.size() && i < slots; ++i) wire::put_be16(&p[2 * i], e.insertions[i]);
  return p;
}

uint8_t out(std::span<uint8_t> data, const std::vector<uint8_t>& bytes, size_t limit) {
  const size_t n = std::min({bytes.size(), data.size(), limit});
  std::copy_n(bytes.begin(), n, data.begin());
  return SCSI_GOOD;
}

uint8_t bad(std::array<uint8_t, 32>& sense) {
  set_sense(sense, 0x05, 0x24);
  return SCSI_CHECK_CONDITION;
}

// Writes from the host: 0x12 performs a slot operation (slot, flags), 0x15 the enclosure setting.
uint8_t write_buffer(Enclosure& e, std::span<const uint8_t> data, std::array<uint8_t, 32>& sense) {
  if (data.empty()) return bad(sense);
  switch (data[0]) {
    case 0x12:
      if (data.size() < 3 || data[1] >= e.slot_targets.size()) return bad(sense);
      e.last_slot_op_slot = data[1];
      e.last_slot_op_flags = data[2];
      return SCSI_GOOD;
    case 0x15:
      e.setting = data.size() > 1 && data[1] ? 1 : 0;
      return SCSI_GOOD;
    case 0x10:
      return SCSI_GOOD;
    default:
      return bad(sense);
  }
}

// Kind "cr6": page 1 usage (24-bit minutes, 16-bit cycles), page 0 channel state, six values masked by byte 10,
// fan failure bits (byte 7) and supply failure bits (byte 8), page 2 six insertion counts.
std::vector<uint8_t> cr6_page(const Enclosure& e, uint8_t page) {
  std::vector<uint8_t> p(16, 0);
  if (page == 1) return usage_page(e, true);
  if (page == 2) return insertion_page(e, 6);
  p[0] = 2;
  for (size_t i = 0; i < 6 && i < e.temperatures.size(); ++i) {
    p[1 + i] = e.temperatures[i];
    p[10] = static_cast<uint8_t>(p[10] | (1u << i));
  }
  for (size_t i = 0; i < e.fans.size() && i < 8; ++i)
    if (e.fans[i] == 1) p[7] = static_cast<uint8_t>(p[7] | (1u << i));
  for (size_t i = 0; i < e.supplies.size() && i < 8; ++i)
    if (e.supplies[i] & 0x10) p[8] = static_cast<uint8_t>(p[8] | (1u << i));
  return p;
}

}  // namespace

uint8_t enclosure_command(Cmd& c, int row, std::span<const uint8_t> cdb, std::span<uint8_t> data,
                          std::array<uint8_t, 32>& sense) {
  auto it = c.a.enclosures.find(row);
  if (it == c.a.enclosures.end()) return bad(sense);
  Enclosure& e = it->second;
  const int channel = row / 16;
  const bool older = e.kind == EnclosureKind::rozizu || e.kind == EnclosureKind::cr6;
  switch (cdb[0]) {
    case 0x1D:  // SEND DIAGNOSTIC: the self-test passed
      set_sense(sense, 0x01, 0x00, 0x00);
      return SCSI_CHECK_CONDITION;
    case 0x3C: {
      if (older || cdb[1] != 1) return bad(sense);
      const size_t length = (static_cast<size_t>(cdb[6]) << 16) | (cdb[7] << 8) | cdb[8];
      switch (cdb[2]) {
        case 0:
          return out(data, config_page(e), length);
        case 1:
          return out(data, status_page(c.a, channel, e, false), length);
        case 2:
          return out(data, usage_page(e, false), length);
        case 3:
          return out(data, insertion_page(e, e.slot_targets.size()), length);
        default:
          return bad(sense);
      }
    }
    case 0x3B:
      if (older || cdb[1] != 1) return bad(sense);
      return write_buffer(e, data, sense);
    case 0x1C: {
      if (e.kind != EnclosureKind::kest || (cdb[2] != 1 && cdb[2] != 2)) return bad(sense);
      std::vector<uint8_t> body = cdb[2] == 1 ? config_page(e) : status_page(c.a, channel, e, false);
      std::vector<uint8_t> page{cdb[2], 0, static_cast<uint8_t>(body.size() >> 8), static_cast<uint8_t>(body.size())};
      page.insert(page.end(), body.begin(), body.end());
      return out(data, page, cdb[4]);
    }
    case 0x08: {
      if (!older) return bad(sense);
      const uint8_t page = cdb[5];
      if (e.kind == EnclosureKind::cr6) return out(data, cr6_page(e, page), cdb[4]);
      switch (page) {
        case 0:
          return out(data, config_page(e), cdb[4]);
        case 1:
          return out(data, status_page(c.a, channel, e, true), cdb[4]);
        case 2:
          return out(data, usage_page(e, true), cdb[4]);
        case 3:
          return out(data, insertion_page(e, e.slot_targets.size()), cdb[4]);
        default:
          return bad(sense);
      }
    }
    case 0x0A:
      if (!older || data.size() < 2) return bad(sense);
      e.setting = data[0] == 1 && data[1] != 0 ? 1 : 0;
      return SCSI_GOOD;
    default:
      set_sense(sense, 0x05, 0x20);
      return SCSI_CHECK_CONDITION;
  }
}

}  // namespace kest::sim
