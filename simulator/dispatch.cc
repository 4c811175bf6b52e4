// The adapter's opcode table: opcode -> handler. Sub-commands (0xA1, 0xA4) are told apart inside their handlers.
#include <array>

#include "simulator/commands.h"

namespace kest::sim {
namespace {

// Maps an opcode byte to the function that serves it and holds small helpers shared by the
// handlers. The opcode and handler pairs are spread at compile time into an array with a slot for
// every byte value, so a lookup is one index with no search. A handler found this way works on a
// Cmd and can send its answer through reply_bytes. The other two helpers keep no state and turn a
// drive address or an opcode text into one number.
struct Entry {
  uint8_t op;
  Handler h;
};

constexpr Entry kTable[] = {
    {0x03, op_passthru},         {0x04, op_enquiry_long},      {0x05, op_enquiry},
    {0x06, op_set_device_state}, {0x07, op_read_config4},      {0x08, op_start_rebuild},
    {0x09, op_start_check},      {0x0A, op_flush_cache},       {0x0B, op_start_init},
    {0x0C, op_board_info},       {0x18, op_rebuild_progress},  {0x19, op_check_progress},
    {0x1B, op_init_progress},    {0x20, op_write_config4},     {0x23, op_get_rebuild_rate},
    {0x24, op_set_rebuild_rate}, {0x26, op_set_policy},        {0x28, op_abort_rebuild},
    {0x29, op_abort_check},      {0x2B, op_abort_init},        {0x2E, op_set_flush_interval},
    {0x31, op_drive_0x31},       {0x32, op_get_param},         {0x33, op_set_param},
    {0x37, op_adapter_0x37},     {0x40, op_adapter_0x40},      {0x51, op_alarm},
    {0x53, op_sense_log_old},    {0x55, op_capacity_flag},     {0x56, op_ld_bit_mask},
    {0x57, op_defect_list},      {0x60, op_reconstruct},       {0x61, op_reconstruct_progress},
    {0x64, op_battery},          {0x65, op_predictive_flags},  {0x67, op_read_config8},
    {0x68, op_write_config8},    {0x69, op_device_log},        {0x6A, op_drive_command},
    {0x71, op_channel_info},     {0x72, op_set_channel_info},  {0x73, op_channel_off},
    {0x74, op_channel_on},       {0x75, op_drive_command},     {0x76, op_drive_command},
    {0x77, op_error_counts},     {0x7D, op_initiator_id},      {0x92, op_fail_history},
    {0x93, op_device_log},       {0x97, op_read_modify_write}, {0xA1, op_extended},
    {0xA4, op_extended_info},    {0xAF, op_fail_history},      {0xB1, op_defect_list_reset},
    {0xB2, op_sense_log},        {0xC3, op_statistics},        {0xCE, op_read_ld_sector},
};

constexpr std::array<Handler, 256> make_table() {
  std::array<Handler, 256> t{};
  // Opcodes without a pair keep an empty handler. If an opcode were listed twice, the later pair
  // would silently win.
  for (const auto& e : kTable) t[e.op] = e.h;
  return t;
}

constexpr std::array<Handler, 256> kHandlers = make_table();

}  // namespace

// The result is null for an opcode outside the table, so it has to be tested before it is called.
Handler handler_for(uint8_t opcode) {
  return kHandlers[opcode];
}

uint8_t reply_bytes(Cmd& c, std::span<const uint8_t> bytes) {
  // Clearing the whole buffer first keeps the host's own bytes out of the tail of a short reply; a
  // reply longer than the buffer is cut and still returns ST_OK. The source must not lie inside
  // c.data, or this would wipe it.
  std::fill(c.data.begin(), c.data.end(), uint8_t{0});
  std::copy_n(bytes.begin(), std::min(bytes.size(), c.data.size()), c.data.begin());
  return ST_OK;
}

int row_of(const Adapter& a, int channel, int target) {
  // Channel 0 with a target of 16 or more is a folded address here: target 35 becomes channel 2,
  // target 3, row 35. The range check comes after unfolding, so it tests the real channel.
  if (a.kind == ADAPTER_KIND::LD40 && channel == 0 && target >= 16) {
    channel = target / 16;
    target %= 16;
  }
  if (channel < 0 || channel >= a.channels || target < 0 || target > 15) return -1;
  return channel * 16 + target;
}

// The opcode goes in the high byte and the sub-command in the low one: "0xA1/4" gives 0xA104.
// Without a slash the low byte is 0xFF, so "6" and "6/255" give the same key, 0x06FF.
std::optional<uint16_t> parse_opcode_key(const std::string& text) {
  const auto slash = text.find('/');
  auto num = [](const std::string& s) -> int {
    try {
      size_t used = 0;
      const int v = std::stoi(s, &used, 0);
      // Base 0 takes decimal, 0x hex and leading-zero octal ("010" is 8). Trailing text fails the
      // length test, while empty or huge numbers throw and end as -1 too.
      return used == s.size() && v >= 0 && v <= 255 ? v : -1;
    } catch (const std::exception&) {
      return -1;
    }
  };
  const int op = num(text.substr(0, slash));
  const int sub = slash == std::string::npos ? 0xFF : num(text.substr(slash + 1));
  if (op < 0 || sub < 0) return std::nullopt;
  return static_cast<uint16_t>(op << 8 | sub);
}

}  // namespace kest::sim
