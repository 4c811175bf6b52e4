#include "protocol/opcodes.h"

#include <array>
#include <cstdio>

#include "protocol/error_sink.h"

namespace kest {
namespace {

// Flags of a table row.
constexpr uint8_t F = 0x01;        // channel and target folded on 40-LD adapters
constexpr uint8_t P = 0x02;        // pass-through
constexpr uint8_t A = 0x04;        // asynchronous job
constexpr uint8_t BY_KIND = 0x08;  // length by adapter kind (len8 / len40)
constexpr uint8_t BY_SUB = 0x10;   // length or direction by selector (handled in code)
constexpr uint8_t VALID = 0x80;

struct Row {
  uint16_t len8 = 0, len40 = 0;
  uint8_t dir = 0;
  uint8_t flags = 0;
};

struct Entry {
  uint8_t op;
  uint16_t len8, len40;
  uint8_t dir;
  uint8_t flags;
};

// The console's command table, one line per opcode.
constexpr Entry kEntries[] = {
    {0x04, 168, 168, 1, 0},     {0x05, 152, 152, 1, 0},
    {0x06, 0, 0, 0, F},         {0x07, 1436, 1436, 1, 0},
    {0x08, 0, 0, 0, F},         {0x09, 0, 0, 0, 0},
    {0x0A, 0, 0, 0, 0},         {0x0B, 0, 0, 0, 0},
    {0x0C, 1024, 1024, 1, 0},   {0x18, 4, 4, 1, F},
    {0x19, 4, 4, 1, 0},         {0x1B, 4, 4, 1, 0},
    {0x20, 1436, 1436, 2, 0},   {0x23, 1, 1, 1, 0},
    {0x24, 1, 1, 2, 0},         {0x26, 4, 4, 0, 0},
    {0x28, 0, 0, 0, F},         {0x29, 0, 0, 0, 0},
    {0x2B, 0, 0, 0, 0},         {0x31, 1, 1, 3, F},
    {0x32, 2, 2, 1, 0},         {0x33, 2, 2, 2, 0},
    {0x37, 8, 8, 3, 0},         {0x40, 16, 16, 1, BY_SUB},
    {0x51, 1, 1, 3, 0},         {0x53, 201, 201, 1, 0},
    {0x55, 1, 1, 3, 0},         {0x56, 1, 8, 3, BY_KIND},
    {0x60, 16, 40, 3, BY_KIND}, {0x61, 1, 1, 1, 0},
    {0x64, 4, 4, 3, 0},         {0x67, 2204, 2204, 1, 0},
    {0x68, 2204, 2204, 2, 0},   {0x6A, 0, 0, 0, F},
    {0x71, 8, 8, 1, 0},         {0x72, 8, 8, 2, 0},
    {0x73, 0, 0, 0, 0},         {0x74, 0, 0, 0, 0},
    {0x75, 0, 0, 0, F},         {0x76, 0, 0, 0, F},
    {0x77, 2, 2, 1, 0},         {0x7D, 1, 1, 1, 0},
    {0x97, 1, 1, 1, BY_SUB},    {0xA1, 0, 0, 1, BY_SUB},
    {0xA4, 0, 0, 1, BY_SUB},    {0xB1, 8, 8, 1, BY_SUB},
    {0xB2, 201, 201, 1, 0},     {0xC0, 1, 1, 1, 0},
    {0xC3, 960, 960, 1, 0},     {0xC4, 38, 38, 1, P | F},
    {0xC5, 8, 8, 1, P | F},     {0xC6, 0, 0, 0, P | A | F},
    {0xC7, 4, 4, 0, 0},         {0xC8, 4096, 4096, 0, P | A | F},
    {0xC9, 1, 1, 1, F},         {0xCA, 0, 0, 0, F},
    {0xCB, 0, 0, 0, P | A | F}, {0xCC, 0, 0, 0, P | A | F},
    {0xCD, 0, 0, 0, P | A | F}, {0xCE, 512, 512, 1, 0},
    {0xCF, 52, 52, 1, P},       {0xD1, 128, 128, 2, 0},
    {0xD2, 0, 0, 0, BY_SUB},    {0xD3, 0, 0, 0, 0},
    {0xD4, 0, 0, 0, 0},         {0xD5, 16, 16, 0, P},
    {0xD6, 16, 16, 0, P},       {0xD7, 4, 4, 1, P},
    {0xD8, 284, 284, 1, P},     {0xD9, 1024, 1024, 1, P},
    {0xDA, 1024, 1024, 1, P},   {0xDB, 1436, 1436, 1, 0},
    {0xDC, 1436, 1436, 2, 0},   {0xDD, 12, 12, 1, 0},
    {0xDE, 4, 4, 1, 0},         {0xDF, 1600, 23360, 1, P | BY_KIND},
    {0xE0, 100, 100, 0, P},     {0xE1, 4, 4, 0, 0},
    {0xE2, 2204, 2204, 1, 0},   {0xE3, 2204, 2204, 2, 0},
    {0xE4, 0, 0, 0, 0},
};

constexpr std::array<Row, 256> make_table() {
  std::array<Row, 256> t{};
  for (const auto& e : kEntries) t[e.op] = Row{e.len8, e.len40, e.dir, static_cast<uint8_t>(e.flags | VALID)};
  return t;
}

constexpr std::array<Row, 256> kTable = make_table();

void unknown(const char* what, uint32_t opcode) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s: Unknown KestRCall(0x%x)", what, static_cast<unsigned>(opcode & 0xFF));
  raise_error(caption, "");
}

uint32_t a4_length(uint32_t sub) {
  switch (sub) {
    case 2:
      return 40;
    case 3:
      return 41;
    case 15:
      return 32;
    case 18:
      return 512;
    case 19:  // the background-initialisation bitmap: one bit for each of 40 logical drives
      return 5;
    default:
      return 1;
  }
}

uint32_t a1_length(uint32_t sub) {
  switch (sub) {
    case 4:
    case 13:
      return 25412;
    case 12:
      return 1;
    case 14:
      return 1024;
    case 15:
      return 761;
    default:
      return a4_length(sub);
  }
}

}  // namespace

uint32_t DataLen(uint32_t opcode, uint32_t selector, std::span<const ADAPTER_KIND> adapter_kinds) {
  const uint8_t op = static_cast<uint8_t>(opcode);
  const Row& r = kTable[op];
  if (!(r.flags & VALID)) {
    unknown("DataLen", op);
    return 0;
  }
  if (r.flags & BY_KIND) {
    bool wide = selector < adapter_kinds.size() && adapter_kinds[selector] == ADAPTER_KIND::LD40;
    return wide ? r.len40 : r.len8;
  }
  switch (op) {
    case OP_EXTENDED:
      return a1_length(selector);
    case OP_EXTENDED_INFO:
      return a4_length(selector);
    case SRV_OPEN_SESSION:
      return selector == 1 ? 4 : 0;
    default:
      return r.len8;
  }
}

int DirectionForCmd(uint32_t opcode, uint32_t p1) {
  const uint8_t op = static_cast<uint8_t>(opcode);
  const Row& r = kTable[op];
  if (!(r.flags & VALID)) {
    unknown("DirectionForCmd", op);
    return 0;
  }
  switch (op) {
    case OP_ADAPTER_0x40:
    case OP_DEFECT_LIST_RESET:
      return p1 == 0 ? DIR_IN : DIR_OUT;
    case OP_READ_MODIFY_WRITE:
      return p1 == 0x11 ? DIR_OUT : DIR_IN;
    case OP_EXTENDED:
      return p1 == EXT_WRITE_CONFIG40 ? DIR_OUT : DIR_IN;
    case SRV_OPEN_SESSION:
      return p1 == 1 ? DIR_IN : DIR_NONE;
    default:
      return r.dir;
  }
}

int is_valid_opcode(uint32_t opcode) {
  return (kTable[opcode & 0xFF].flags & VALID) ? 1 : 0;
}
int is_passthru_opcode(uint32_t opcode) {
  return (kTable[opcode & 0xFF].flags & P) ? 1 : 0;
}
int is_async_opcode(uint32_t opcode) {
  return (kTable[opcode & 0xFF].flags & A) ? 1 : 0;
}
int is_folded_opcode(uint32_t opcode) {
  return (kTable[opcode & 0xFF].flags & F) ? 1 : 0;
}

int pack_target(int adapter, std::span<const ADAPTER_KIND> adapter_kinds, uint32_t opcode, uint32_t& p1, uint32_t& p2) {
  if (adapter < 0 || static_cast<size_t>(adapter) >= adapter_kinds.size()) return 0;
  if (adapter_kinds[static_cast<size_t>(adapter)] != ADAPTER_KIND::LD40) return 0;
  if (!is_folded_opcode(opcode)) return 0;
  p2 = p1 * 16 + p2;
  p1 = 0;
  return 1;
}

}  // namespace kest
