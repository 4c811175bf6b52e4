/*
 * Answers questions about an opcode's data length, direction and flags from the console's command
 * table. DataLen and DirectionForCmd find the opcode's row first and move on to a sub-command row
 * when CMD_BY_SUB is set. Those two report a missing row through the error sink, while the
 * predicates quietly answer 0.
 */
#include "protocol/opcodes.h"

#include <array>
#include <cstdio>

#include "protocol/command_tables.h"
#include "protocol/error_sink.h"

namespace kest {
namespace {

constexpr const COMMAND_TABLE& kTable = CONSOLE_COMMANDS;

// Every selector of the console's CMD_BY_SUB rows has a sub-command row: DataLen and DirectionForCmd never miss one.
consteval bool every_selector_has_a_row() {
  for (const COMMAND_ROW& r : kTable.rows())
    if ((r.flags & CMD_BY_SUB) && !kTable.has_sub_row(r.opcode, SUB_ANY + 1)) return false;
  return true;
}
// Both callers dereference the result of sub_row without a null test, so a table lacking such a
// row must not compile.
static_assert(every_selector_has_a_row());

// Only the low byte is printed: 0x1A1 is reported as 0xa1.
void unknown(const char* what, uint32_t opcode) {
  char caption[64];
  std::snprintf(caption, sizeof caption, "%s: Unknown KestRCall(0x%x)", what, static_cast<unsigned>(opcode & 0xFF));
  raise_error(caption, "");
}

bool has_flag(uint32_t opcode, uint8_t flag) {
  const COMMAND_ROW* r = kTable.row(opcode);
  return r != nullptr && (r->flags & flag) != 0;
}

}  // namespace

uint32_t DataLen(uint32_t opcode, uint32_t selector, std::span<const ADAPTER_KIND> adapter_kinds) {
  const COMMAND_ROW* r = kTable.row(opcode);
  if (r == nullptr) {
    unknown("DataLen", opcode);
    return 0;
  }
  // Here the selector is an adapter index, and its range is tested before adapter_kinds is read.
  if (r->flags & CMD_BY_KIND) {
    const bool wide = selector < adapter_kinds.size() && adapter_kinds[selector] == ADAPTER_KIND::LD40;
    return r->length(wide ? ADAPTER_KIND::LD40 : ADAPTER_KIND::LD8);
  }
  if (r->flags & CMD_BY_SUB) return kTable.sub_row(opcode, selector)->length;
  return r->len8;
}

int DirectionForCmd(uint32_t opcode, uint32_t p1) {
  const COMMAND_ROW* r = kTable.row(opcode);
  if (r == nullptr) {
    unknown("DirectionForCmd", opcode);
    return DIR_NONE;
  }
  if (r->flags & CMD_BY_SUB) return kTable.sub_row(opcode, p1)->dir;
  return r->dir;
}

int is_valid_opcode(uint32_t opcode) {
  return kTable.row(opcode) != nullptr ? 1 : 0;
}
int is_passthru_opcode(uint32_t opcode) {
  return has_flag(opcode, CMD_PASSTHRU) ? 1 : 0;
}
int is_async_opcode(uint32_t opcode) {
  return has_flag(opcode, CMD_ASYNC) ? 1 : 0;
}
int is_folded_opcode(uint32_t opcode) {
  return has_flag(opcode, CMD_FOLDED) ? 1 : 0;
}

int pack_target(int adapter, std::span<const ADAPTER_KIND> adapter_kinds, uint32_t opcode, uint32_t& p1, uint32_t& p2) {
  if (adapter < 0 || static_cast<size_t>(adapter) >= adapter_kinds.size()) return 0;
  if (adapter_kinds[static_cast<size_t>(adapter)] != ADAPTER_KIND::LD40) return 0;
  if (!is_folded_opcode(opcode)) return 0;
  // p2 has to be computed before p1 is cleared: channel 2, target 5 becomes p1 0, p2 37. Folding
  // that pair again leaves it unchanged, since p1 is already 0.
  p2 = p1 * 16 + p2;
  p1 = 0;
  return 1;
}

}  // namespace kest
