// The command tables of the console and of the monitor service, side by side in one row format. A row gives an
// opcode's data length on 8-LD and on 40-LD adapters, its data direction (DIR_*) and its flags (CMD_*); where a row
// says that length and direction depend on a selector (the sub-command of 0xA1 / 0xA4, or p1), sub-command rows give
// them. Lookups only find rows: what a missing row means is each reader's own (opcodes.h for the console,
// kestserv/ntrc.h for the service).
//
// The two tables differ where the two programs do: the service asks some replies longer (the enquiry 178 or 562
// bytes, the 40-LD enquiry 1,072, the product information 2,068), knows fewer commands, reads 0xE0 and 0xE1 as the
// two READ BUFFER pages of an enclosure processor, and takes the kind of the adapter it is working on for every row,
// where the console takes it from the adapter index for the CMD_BY_KIND rows only.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "protocol/opcodes.h"

namespace kest {

// Flags of a row.
inline constexpr uint8_t CMD_FOLDED = 0x01;    // channel and target travel folded on 40-LD adapters
inline constexpr uint8_t CMD_PASSTHRU = 0x02;  // the packet carries a PASSTHRU_BLOCK
inline constexpr uint8_t CMD_ASYNC = 0x04;     // a drive job whose packet a worker thread may keep
inline constexpr uint8_t CMD_BY_KIND = 0x08;   // the length differs by adapter kind (len8, len40)
inline constexpr uint8_t CMD_BY_SUB = 0x10;    // length and direction come from the sub-command rows

struct COMMAND_ROW {
  uint8_t opcode = 0;
  uint16_t len8 = 0, len40 = 0;
  uint8_t dir = DIR_NONE;
  uint8_t flags = 0;
  constexpr uint32_t length(ADAPTER_KIND kind) const { return kind == ADAPTER_KIND::LD40 ? len40 : len8; }
};

inline constexpr uint16_t SUB_ANY = 0x100;  // a sub-command row for every selector its opcode does not list

struct SUB_COMMAND_ROW {
  uint8_t opcode = 0;
  uint16_t sub = 0;  // the selector value, or SUB_ANY
  uint16_t length = 0;
  uint8_t dir = DIR_NONE;
};

class COMMAND_TABLE {
 public:
  consteval COMMAND_TABLE(std::span<const COMMAND_ROW> rows, std::span<const SUB_COMMAND_ROW> sub_rows)
      : rows_(rows), sub_rows_(sub_rows) {
    for (size_t i = 0; i < rows.size(); ++i) index_[rows[i].opcode] = static_cast<uint8_t>(i + 1);
    for (size_t i = sub_rows.size(); i-- > 0;) {
      sub_begin_[sub_rows[i].opcode] = static_cast<uint8_t>(i);
      if (sub_end_[sub_rows[i].opcode] == 0) sub_end_[sub_rows[i].opcode] = static_cast<uint8_t>(i + 1);
    }
  }

  // The row of an opcode (its low byte counts); null when the table has none.
  constexpr const COMMAND_ROW* row(uint32_t opcode) const {
    const uint8_t i = index_[opcode & 0xFF];
    return i == 0 ? nullptr : &rows_[i - 1];
  }
  // The sub-command row of an opcode for a selector: the row naming the selector, else the opcode's SUB_ANY row;
  // null when there is neither.
  constexpr const SUB_COMMAND_ROW* sub_row(uint32_t opcode, uint32_t selector) const {
    const SUB_COMMAND_ROW* any = nullptr;
    for (const SUB_COMMAND_ROW& r : subs_of(opcode)) {
      if (r.sub == selector) return &r;
      if (r.sub == SUB_ANY) any = &r;
    }
    return any;
  }
  // Whether a sub-command row answers for the selector (its own row or a SUB_ANY row).
  constexpr bool has_sub_row(uint32_t opcode, uint32_t selector) const {
    for (const SUB_COMMAND_ROW& r : subs_of(opcode))
      if (r.sub == selector || r.sub == SUB_ANY) return true;
    return false;
  }
  constexpr std::span<const COMMAND_ROW> rows() const { return rows_; }
  constexpr std::span<const SUB_COMMAND_ROW> sub_rows() const { return sub_rows_; }

  // The rules every table keeps: one row per opcode, lengths that differ by kind only on CMD_BY_KIND rows, a
  // sub-command row for every CMD_BY_SUB row, and no selector listed twice.
  consteval bool well_formed() const {
    for (size_t i = 0; i < rows_.size(); ++i) {
      const COMMAND_ROW& r = rows_[i];
      if (index_[r.opcode] != i + 1) return false;
      if (r.len8 != r.len40 && !(r.flags & CMD_BY_KIND)) return false;
      bool has_sub = false;
      for (const SUB_COMMAND_ROW& s : sub_rows_) has_sub = has_sub || s.opcode == r.opcode;
      if ((r.flags & CMD_BY_SUB) && !has_sub) return false;
    }
    for (size_t i = 0; i < sub_rows_.size(); ++i) {
      const SUB_COMMAND_ROW& r = sub_rows_[i];
      if (i < sub_begin_[r.opcode] || i >= sub_end_[r.opcode]) return false;  // an opcode's rows stand together
      for (size_t j = i + 1; j < sub_rows_.size(); ++j)
        if (r.opcode == sub_rows_[j].opcode && r.sub == sub_rows_[j].sub) return false;
    }
    for (size_t op = 0; op < 256; ++op)
      for (size_t i = sub_begin_[op]; i < sub_end_[op]; ++i)
        if (sub_rows_[i].opcode != op) return false;
    return true;
  }

 private:
  constexpr std::span<const SUB_COMMAND_ROW> subs_of(uint32_t opcode) const {
    const uint8_t op = static_cast<uint8_t>(opcode);
    return sub_rows_.subspan(sub_begin_[op], static_cast<size_t>(sub_end_[op] - sub_begin_[op]));
  }

  std::span<const COMMAND_ROW> rows_;
  std::span<const SUB_COMMAND_ROW> sub_rows_;
  std::array<uint8_t, 256> index_{};  // row number + 1 by opcode, 0 for none
  // The sub-command rows of an opcode, [begin, end); empty for an opcode without any.
  std::array<uint8_t, 256> sub_begin_{}, sub_end_{};
};

namespace command_rows {

constexpr uint8_t F = CMD_FOLDED, P = CMD_PASSTHRU, A = CMD_ASYNC, K = CMD_BY_KIND, S = CMD_BY_SUB;

// The console's table. 0xD0, 0xF8 and 0xF9 are answered before it is read and have no row.
inline constexpr COMMAND_ROW kConsole[] = {
    {0x04, 168, 168, DIR_IN, 0},       {0x05, 152, 152, DIR_IN, 0},
    {0x06, 0, 0, DIR_NONE, F},         {0x07, 1436, 1436, DIR_IN, 0},
    {0x08, 0, 0, DIR_NONE, F},         {0x09, 0, 0, DIR_NONE, 0},
    {0x0A, 0, 0, DIR_NONE, 0},         {0x0B, 0, 0, DIR_NONE, 0},
    {0x0C, 1024, 1024, DIR_IN, 0},     {0x18, 4, 4, DIR_IN, F},
    {0x19, 4, 4, DIR_IN, 0},           {0x1B, 4, 4, DIR_IN, 0},
    {0x20, 1436, 1436, DIR_OUT, 0},    {0x23, 1, 1, DIR_IN, 0},
    {0x24, 1, 1, DIR_OUT, 0},          {0x26, 4, 4, DIR_NONE, 0},
    {0x28, 0, 0, DIR_NONE, F},         {0x29, 0, 0, DIR_NONE, 0},
    {0x2B, 0, 0, DIR_NONE, 0},         {0x31, 1, 1, DIR_BOTH, F},
    {0x32, 2, 2, DIR_IN, 0},           {0x33, 2, 2, DIR_OUT, 0},
    {0x37, 8, 8, DIR_BOTH, 0},         {0x40, 16, 16, DIR_IN, S},
    {0x51, 1, 1, DIR_BOTH, 0},         {0x53, 201, 201, DIR_IN, 0},
    {0x55, 1, 1, DIR_BOTH, 0},         {0x56, 1, 8, DIR_BOTH, K},
    {0x60, 16, 40, DIR_BOTH, K},       {0x61, 1, 1, DIR_IN, 0},
    {0x64, 4, 4, DIR_BOTH, 0},         {0x67, 2204, 2204, DIR_IN, 0},
    {0x68, 2204, 2204, DIR_OUT, 0},    {0x6A, 0, 0, DIR_NONE, F},
    {0x71, 8, 8, DIR_IN, 0},           {0x72, 8, 8, DIR_OUT, 0},
    {0x73, 0, 0, DIR_NONE, 0},         {0x74, 0, 0, DIR_NONE, 0},
    {0x75, 0, 0, DIR_NONE, F},         {0x76, 0, 0, DIR_NONE, F},
    {0x77, 2, 2, DIR_IN, 0},           {0x7D, 1, 1, DIR_IN, 0},
    {0x97, 1, 1, DIR_IN, S},           {0xA1, 0, 0, DIR_IN, S},
    {0xA4, 0, 0, DIR_IN, S},           {0xB1, 8, 8, DIR_IN, S},
    {0xB2, 201, 201, DIR_IN, 0},       {0xC0, 1, 1, DIR_IN, 0},
    {0xC3, 960, 960, DIR_IN, 0},       {0xC4, 38, 38, DIR_IN, P | F},
    {0xC5, 8, 8, DIR_IN, P | F},       {0xC6, 0, 0, DIR_NONE, P | A | F},
    {0xC7, 4, 4, DIR_NONE, 0},         {0xC8, 4096, 4096, DIR_NONE, P | A | F},
    {0xC9, 1, 1, DIR_IN, F},           {0xCA, 0, 0, DIR_NONE, F},
    {0xCB, 0, 0, DIR_NONE, P | A | F}, {0xCC, 0, 0, DIR_NONE, P | A | F},
    {0xCD, 0, 0, DIR_NONE, P | A | F}, {0xCE, 512, 512, DIR_IN, 0},
    {0xCF, 52, 52, DIR_IN, P},         {0xD1, 128, 128, DIR_OUT, 0},
    {0xD2, 0, 0, DIR_NONE, S},         {0xD3, 0, 0, DIR_NONE, 0},
    {0xD4, 0, 0, DIR_NONE, 0},         {0xD5, 16, 16, DIR_NONE, P},
    {0xD6, 16, 16, DIR_NONE, P},       {0xD7, 4, 4, DIR_IN, P},
    {0xD8, 284, 284, DIR_IN, P},       {0xD9, 1024, 1024, DIR_IN, P},
    {0xDA, 1024, 1024, DIR_IN, P},     {0xDB, 1436, 1436, DIR_IN, 0},
    {0xDC, 1436, 1436, DIR_OUT, 0},    {0xDD, 12, 12, DIR_IN, 0},
    {0xDE, 4, 4, DIR_IN, 0},           {0xDF, 1600, 23360, DIR_IN, P | K},
    {0xE0, 100, 100, DIR_NONE, P},     {0xE1, 4, 4, DIR_NONE, 0},
    {0xE2, 2204, 2204, DIR_IN, 0},     {0xE3, 2204, 2204, DIR_OUT, 0},
    {0xE4, 0, 0, DIR_NONE, 0},
};

// The console's selectors: the sub-command of 0xA1 and 0xA4, the mode of 0x40, 0x97, 0xB1 and 0xD2 (p1). Sub-command
// 0x13 asks the whole 5-byte background-initialisation bitmap, a bit for each of 40 logical drives.
inline constexpr SUB_COMMAND_ROW kConsoleSubs[] = {
    {0x40, 0, 16, DIR_IN},       {0x40, SUB_ANY, 16, DIR_OUT}, {0x97, 0x11, 1, DIR_OUT},
    {0x97, SUB_ANY, 1, DIR_IN},  {0xA1, 0x02, 40, DIR_IN},     {0xA1, 0x03, 41, DIR_IN},
    {0xA1, 0x04, 25412, DIR_IN}, {0xA1, 0x0C, 1, DIR_IN},      {0xA1, 0x0D, 25412, DIR_OUT},
    {0xA1, 0x0E, 1024, DIR_IN},  {0xA1, 0x0F, 761, DIR_IN},    {0xA1, 0x12, 512, DIR_IN},
    {0xA1, 0x13, 5, DIR_IN},     {0xA1, SUB_ANY, 1, DIR_IN},   {0xA4, 0x02, 40, DIR_IN},
    {0xA4, 0x03, 41, DIR_IN},    {0xA4, 0x0F, 32, DIR_IN},     {0xA4, 0x12, 512, DIR_IN},
    {0xA4, 0x13, 5, DIR_IN},     {0xA4, SUB_ANY, 1, DIR_IN},   {0xB1, 0, 8, DIR_IN},
    {0xB1, SUB_ANY, 8, DIR_OUT}, {0xD2, 1, 4, DIR_IN},         {0xD2, SUB_ANY, 0, DIR_NONE},
};

// The service's table. Every length follows the kind of the adapter the service is working on.
inline constexpr COMMAND_ROW kService[] = {
    {0x04, 178, 562, DIR_IN, K},    {0x05, 152, 526, DIR_IN, K},
    {0x06, 0, 0, DIR_NONE, 0},      {0x07, 1436, 1436, DIR_IN, 0},
    {0x08, 0, 0, DIR_NONE, 0},      {0x09, 0, 0, DIR_NONE, 0},
    {0x0A, 0, 0, DIR_NONE, 0},      {0x0B, 0, 0, DIR_NONE, 0},
    {0x0C, 1024, 2158, DIR_IN, K},  {0x18, 4, 4, DIR_IN, 0},
    {0x19, 4, 4, DIR_IN, 0},        {0x1B, 4, 4, DIR_IN, 0},
    {0x20, 1436, 1436, DIR_OUT, 0}, {0x23, 1, 1, DIR_IN, 0},
    {0x24, 1, 1, DIR_OUT, 0},       {0x26, 0, 0, DIR_NONE, 0},
    {0x28, 0, 0, DIR_NONE, 0},      {0x29, 0, 0, DIR_NONE, 0},
    {0x2B, 0, 0, DIR_NONE, 0},      {0x31, 1, 1, DIR_BOTH, 0},
    {0x32, 2, 2, DIR_IN, 0},        {0x33, 2, 2, DIR_OUT, 0},
    {0x40, 16, 16, DIR_NONE, S},    {0x51, 1, 1, DIR_BOTH, 0},
    {0x55, 1, 1, DIR_BOTH, 0},      {0x56, 1, 1, DIR_BOTH, 0},
    {0x60, 16, 40, DIR_BOTH, K},    {0x61, 1, 1, DIR_IN, 0},
    {0x64, 4, 4, DIR_BOTH, 0},      {0x67, 2204, 2204, DIR_IN, 0},
    {0x68, 2204, 2204, DIR_OUT, 0}, {0x69, 101, 101, DIR_IN, 0},
    {0x6A, 0, 0, DIR_NONE, 0},      {0x71, 8, 8, DIR_IN, 0},
    {0x72, 8, 8, DIR_OUT, 0},       {0x73, 0, 0, DIR_NONE, 0},
    {0x74, 0, 0, DIR_NONE, 0},      {0x75, 0, 0, DIR_NONE, 0},
    {0x76, 0, 0, DIR_NONE, 0},      {0x77, 2, 2, DIR_IN, 0},
    {0x7D, 1, 1, DIR_IN, 0},        {0x92, 150, 150, DIR_IN, 0},
    {0x93, 101, 101, DIR_IN, 0},    {0xAF, 150, 150, DIR_IN, 0},
    {0xB2, 201, 201, DIR_IN, S},    {0xC0, 1, 1, DIR_IN, 0},
    {0xC3, 192, 192, DIR_IN, 0},    {0xC4, 56, 56, DIR_IN, P},
    {0xC5, 8, 8, DIR_IN, P},        {0xC6, 0, 0, DIR_NONE, P | A},
    {0xC7, 4, 4, DIR_NONE, 0},      {0xC8, 4096, 4096, DIR_NONE, P | A},
    {0xC9, 1, 1, DIR_IN, 0},        {0xCA, 0, 0, DIR_NONE, 0},
    {0xCB, 0, 0, DIR_NONE, P | A},  {0xCC, 0, 0, DIR_NONE, P | A},
    {0xCD, 0, 0, DIR_NONE, P | A},  {0xCE, 512, 512, DIR_IN, 0},
    {0xD2, 0, 0, DIR_NONE, 0},      {0xD3, 0, 0, DIR_NONE, 0},
    {0xD4, 0, 0, DIR_NONE, 0},      {0xE0, 100, 100, DIR_IN, P},
    {0xE1, 100, 100, DIR_IN, P},
};

// The service's sub-commands of 0xA1 and 0xA4, and the sub-parameter of 0x40 and 0xB2. 0xA1 and 0xA4 have no row of
// their own: the service reads them through the sub-command rows only.
inline constexpr SUB_COMMAND_ROW kServiceSubs[] = {
    {0x40, 0, 16, DIR_IN},      {0x40, 1, 16, DIR_OUT},     {0xA1, 0x04, 25412, DIR_IN}, {0xA1, 0x0A, 512, DIR_IN},
    {0xA1, 0x0C, 1, DIR_IN},    {0xA1, 0x0E, 2068, DIR_IN}, {0xA1, 0x0F, 1072, DIR_IN},  {0xA1, 0xC0, 8, DIR_OUT},
    {0xA1, 0xE0, 8, DIR_OUT},   {0xA4, 0x02, 40, DIR_IN},   {0xA4, 0x13, 5, DIR_IN},     {0xB2, 0, 201, DIR_IN},
    {0xB2, SUB_ANY, 0, DIR_IN},
};

}  // namespace command_rows

inline constexpr COMMAND_TABLE CONSOLE_COMMANDS{command_rows::kConsole, command_rows::kConsoleSubs};
inline constexpr COMMAND_TABLE SERVICE_COMMANDS{command_rows::kService, command_rows::kServiceSubs};
static_assert(CONSOLE_COMMANDS.well_formed());
static_assert(SERVICE_COMMANDS.well_formed());

}  // namespace kest
