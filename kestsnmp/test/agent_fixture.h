// The agent's unit-test frame: simulated adapters in this process (driven time), the agent started without its worker
// threads, and queries through SnmpExtensionQuery and SnmpExtensionQueryEx with plain values in and out.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kestsnmp/agent.h"
#include "platform/driver/driver.h"

namespace kest::agent::test {

using Oid = std::vector<UINT>;

// root + tail.
Oid R(std::initializer_list<UINT> tail);
std::string oid_text(const Oid& o);

struct Cell {
  BYTE type = ASN_NULL;
  int32_t number = 0;
  std::string text;
};
inline Cell integer(int32_t n) {
  return Cell{ASN_INTEGER, n, {}};
}
inline Cell octets(std::string s) {
  return Cell{ASN_OCTETSTRING, 0, std::move(s)};
}

struct Answer {
  int status = 0;
  int index = 0;
  std::vector<Oid> names;
  std::vector<Cell> values;
  // The first varbind's value and name.
  int32_t number() const { return values.at(0).number; }
  const std::string& text() const { return values.at(0).text; }
  const Oid& name() const { return names.at(0); }
};

Answer query(BYTE pdu, const std::vector<Oid>& names, const std::vector<Cell>& values = {});
// One call of SnmpExtensionQueryEx (a SET phase: SNMP_EXTENSION_SET_TEST, _COMMIT, _UNDO, _CLEANUP).
Answer query_ex(UINT request, UINT transaction, const std::vector<Oid>& names, const std::vector<Cell>& values = {});

struct Trap {
  Oid enterprise;
  int32_t generic = 0, specific = 0;
  uint32_t stamp = 0;
  std::vector<Oid> names;
  std::vector<Cell> values;
};
// Every trap the agent has queued, oldest first.
std::vector<Trap> drain_traps();

// Setups.
// One 40-LD adapter on two channels: a RAID 5 array (0:0-0:2) carrying logical drives 1 and 3, a RAID 1 array
// (1:0, 1:1) with logical drive 2, a ready disk at 1:2, a global hot spare at 1:3, a CD-ROM at 1:4 and a ready disk at
// target 7 of channel 0 (the adapter's id on that channel is 6).
extern const char* const kOne40;
// One 8-LD adapter on three channels: RAID 1 arrays on 0:0/0:1 and 1:0/1:1, a RAID 5 array on 2:0, 2:1 and 2:15.
extern const char* const kOld8;
// `setup` with `member` (a JSON member such as "\"rebuild_rate\": 50") added to its first adapter.
std::string with_first_adapter(std::string_view setup, std::string_view member);

class AgentTest : public ::testing::Test {
 protected:
  // Loads the setup, freezes the simulated clock, runs `before_init` (faults the agent's start-up meets) and starts
  // the agent without threads; the packet log starts empty.
  void start(std::string_view setup, bool threads = false, const std::function<void()>& before_init = {});
  void TearDown() override;

  Answer get(const Oid& name) { return query(SNMP_PDU_GET, {name}); }
  Answer next(const Oid& name) { return query(SNMP_PDU_GETNEXT, {name}); }
  Answer set(const Oid& name, Cell value) { return query(SNMP_PDU_SET, {name}, {std::move(value)}); }

  // Packets the adapters received since start() or the last clear.
  std::vector<kest::driver::PacketRecord> packets() { return kest::driver::packet_log(); }
  void clear_packets() { kest::driver::clear_packet_log(); }
  // Opcodes received, in order (pass-through commands as 0x03).
  std::vector<int> opcodes();
  int count(uint8_t opcode);
  bool debugged(const std::string& text);

  std::mutex debug_lock_;  // the worker threads report too
  std::vector<std::string> debug_;
};

}  // namespace kest::agent::test
