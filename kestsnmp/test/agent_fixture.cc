/*
 * Runs the agent inside the test process against simulated adapters and turns its SNMP structures
 * into plain values. A test calls start() with one of the JSON setups, then sends queries that
 * build a varbind list, call the agent's exported entry points and copy the result out before the
 * list is freed. Traps are drained through the same kind of copy. Debug messages reach the fixture
 * through a sink guarded by a mutex, and TearDown undoes start(), so that each test begins with a
 * fresh simulation.
 */
#include "kestsnmp/test/agent_fixture.h"

#include <algorithm>
#include <cstring>

extern "C" BOOL SnmpExtensionQuery(BYTE pdu_type, SnmpVarBindList* varbinds, AsnInteger32* error_status,
                                   AsnInteger32* error_index);
extern "C" BOOL SnmpExtensionQueryEx(UINT request_type, UINT transaction_id, SnmpVarBindList* varbinds,
                                     AsnOctetString* context_info, AsnInteger32* error_status,
                                     AsnInteger32* error_index);
extern "C" BOOL SnmpExtensionTrap(AsnObjectIdentifier* enterprise, AsnInteger32* generic_trap,
                                  AsnInteger32* specific_trap, AsnTimeticks* time_stamp, SnmpVarBindList* varbinds);

namespace kest::agent::test {

// Only the first logical drive has a load, so the adapter's and the agent's rates equal that
// drive's. Logical drives 1 and 3 name the same three disks, which makes them share an array.
const char* const kOne40 = R"({"adapters": [{
  "kind": 40, "channels": 2, "initiator_ids": [6, 7], "auto_bgi": false, "rebuild_rate": 30,
  "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 4096, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 4096, "state": "online"},
    {"at": "0:2", "type": "disk", "capacity_mb": 4096, "state": "online"},
    {"at": "0:7", "type": "disk", "capacity_mb": 2048, "state": "ready"},
    {"at": "1:0", "type": "disk", "capacity_mb": 8192, "state": "online"},
    {"at": "1:1", "type": "disk", "capacity_mb": 8192, "state": "online"},
    {"at": "1:2", "type": "disk", "capacity_mb": 8192, "state": "ready"},
    {"at": "1:3", "type": "disk", "capacity_mb": 8192, "state": "hot-spare"},
    {"at": "1:4", "type": "cdrom"}
  ],
  "logical_drives": [
    {"raid": 5, "stripe_kb": 64, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 2048}],
     "load": {"reads_per_s": 150, "writes_per_s": 50}},
    {"raid": 1, "stripe_kb": 128, "spans": [{"drives": ["1:0", "1:1"], "size_mb": 4096}]},
    {"raid": 0, "stripe_kb": 32, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 1024}]}
  ]}]})";

const char* const kOld8 = R"({"adapters": [{
  "kind": 8, "channels": 3, "auto_bgi": false, "firmware": "1.23", "bios": "4.56",
  "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "1:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "1:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "2:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "2:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
    {"at": "2:15", "type": "disk", "capacity_mb": 1024, "state": "online"}
  ],
  "logical_drives": [
    {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 512}]},
    {"raid": 1, "spans": [{"drives": ["1:0", "1:1"], "size_mb": 512}]},
    {"raid": 5, "spans": [{"drives": ["2:0", "2:1", "2:15"], "size_mb": 512}]}
  ]}]})";

// Inserts right after the first brace that follows "adapters", so `[{"kind": 8}` becomes
// `[{"rebuild_rate": 50, "kind": 8}`. The setup must hold an adapter with at least one member,
// because a comma is always added.
std::string with_first_adapter(std::string_view setup, std::string_view member) {
  std::string s(setup);
  const size_t open = s.find('{', s.find("\"adapters\""));
  return s.insert(open + 1, std::string(member) + ", ");
}

// R({9, 0}) is the name root.9.0, the first of the statistics scalars.
Oid R(std::initializer_list<UINT> tail) {
  Oid o(agentRoot, agentRoot + AGENT_ROOT_LEN);
  o.insert(o.end(), tail.begin(), tail.end());
  return o;
}

// Each number gets a leading dot, the first included: {1, 3, 6} gives ".1.3.6".
std::string oid_text(const Oid& o) {
  std::string s;
  for (UINT c : o) s += "." + std::to_string(c);
  return s;
}

namespace {

// Copies the octets, so the Cell outlives the varbind list. A value that is neither an integer nor
// an octet string keeps just its type.
Cell cell_of(const AsnAny& v) {
  Cell c;
  c.type = v.asnType;
  if (v.asnType == ASN_INTEGER) c.number = v.asnValue.number;
  if (v.asnType == ASN_OCTETSTRING)
    c.text.assign(reinterpret_cast<const char*>(v.asnValue.string.stream), v.asnValue.string.length);
  return c;
}

}  // namespace

namespace {

// Builds the varbind list, makes the call, and gives back what the list holds afterwards.
template <class Call>
Answer call_with(const std::vector<Oid>& names, const std::vector<Cell>& values, Call call) {
  // The array comes from the SNMP allocator because SnmpUtilVarBindListFree releases it below.
  SnmpVarBindList list{
      static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(static_cast<UINT>(names.size() * sizeof(SnmpVarBind)))),
      static_cast<UINT>(names.size())};
  for (size_t i = 0; i < names.size(); ++i) {
    SnmpVarBind& vb = list.list[i];
    AsnObjectIdentifier n{static_cast<UINT>(names[i].size()), const_cast<UINT*>(names[i].data())};
    // Each name is a deep copy, since the agent may replace it (GETNEXT does) and the list's free
    // releases it; the caller's Oid is only read.
    SnmpUtilOidCpy(&vb.name, &n);
    // A name without a matching value goes out as ASN_NULL, which is how GET and GETNEXT pass all
    // of theirs.
    vb.value.asnType = ASN_NULL;
    if (i < values.size()) {
      vb.value.asnType = values[i].type;
      if (values[i].type == ASN_INTEGER) vb.value.asnValue.number = values[i].number;
      if (values[i].type == ASN_OCTETSTRING) {
        vb.value.asnValue.string.stream = reinterpret_cast<BYTE*>(const_cast<char*>(values[i].text.data()));
        vb.value.asnValue.string.length = static_cast<UINT>(values[i].text.size());
        // The stream points into the caller's string, which outlives the call. With dynamic FALSE,
        // freeing the list leaves that memory alone.
        vb.value.asnValue.string.dynamic = FALSE;
      }
    }
  }
  // -1 is no SNMP error status, so an agent that never writes the status shows up in the answer.
  AsnInteger32 status = -1, index = 0;
  // A non-fatal check, because the function returns a value and must still free the list when the
  // call fails.
  EXPECT_TRUE(call(&list, &status, &index));
  Answer a;
  a.status = status;
  a.index = index;
  // Reads the list back by its own length and pointers, which the agent may have changed, and must
  // finish before the free.
  for (UINT i = 0; i < list.len; ++i) {
    a.names.emplace_back(list.list[i].name.ids, list.list[i].name.ids + list.list[i].name.idLength);
    a.values.push_back(cell_of(list.list[i].value));
  }
  SnmpUtilVarBindListFree(&list);
  return a;
}

}  // namespace

Answer query(BYTE pdu, const std::vector<Oid>& names, const std::vector<Cell>& values) {
  return call_with(names, values, [pdu](SnmpVarBindList* list, AsnInteger32* status, AsnInteger32* index) {
    return SnmpExtensionQuery(pdu, list, status, index);
  });
}

Answer query_ex(UINT request, UINT transaction, const std::vector<Oid>& names, const std::vector<Cell>& values) {
  return call_with(names, values,
                   [request, transaction](SnmpVarBindList* list, AsnInteger32* status, AsnInteger32* index) {
                     AsnOctetString context{nullptr, 0, FALSE};
                     return SnmpExtensionQueryEx(request, transaction, list, &context, status, index);
                   });
}

std::vector<Trap> drain_traps() {
  std::vector<Trap> out;
  for (;;) {
    AsnObjectIdentifier enterprise{0, nullptr};
    AsnInteger32 generic = 0, specific = 0;
    AsnTimeticks stamp = 0;
    SnmpVarBindList list{nullptr, 0};
    // FALSE means that no trap is left. The outputs are declared inside the loop, so nothing
    // carries over from the trap before.
    if (!SnmpExtensionTrap(&enterprise, &generic, &specific, &stamp, &list)) break;
    Trap t;
    t.enterprise.assign(enterprise.ids, enterprise.ids + enterprise.idLength);
    t.generic = generic;
    t.specific = specific;
    t.stamp = stamp;
    for (UINT i = 0; i < list.len; ++i) {
      t.names.emplace_back(list.list[i].name.ids, list.list[i].name.ids + list.list[i].name.idLength);
      t.values.push_back(cell_of(list.list[i].value));
    }
    SnmpUtilVarBindListFree(&list);
    out.push_back(std::move(t));
  }
  return out;
}

// The order matters: the setup must be loaded before `before_init` can plant faults in its
// adapters, and the sink must be in place before agent_init so that start-up messages are kept.
// The packet log is cleared last, which leaves the start-up commands out of a test's counts. A
// failed ASSERT here returns from start() only, not from the test that called it.
void AgentTest::start(std::string_view setup, bool threads, const std::function<void()>& before_init) {
  std::string error;
  ASSERT_TRUE(kest::driver::use_setup_text(setup, &error)) << error;
  kest::driver::advance(0);
  if (before_init) before_init();
  set_debug_sink([this](const std::string& text) {
    // The sink captures `this` and can be called from worker threads, hence the lock and the
    // removal in TearDown.
    std::lock_guard<std::mutex> l(debug_lock_);
    debug_.push_back(text);
  });
  HANDLE event = nullptr;
  AsnObjectIdentifier view{0, nullptr};
  ASSERT_TRUE(agent_init(0, &event, &view, threads));
  ASSERT_NE(event, nullptr);
  ASSERT_EQ(view.idLength, AGENT_ROOT_LEN);
  kest::driver::clear_packet_log();
}

// The agent stops first, while the sink and the simulated adapters it uses still exist. The sink
// goes next, because it points at this fixture, and the simulation is reset last.
void AgentTest::TearDown() {
  agent_stop();
  set_debug_sink(nullptr);
  kest::driver::reset();
}

std::vector<int> AgentTest::opcodes() {
  std::vector<int> out;
  for (const auto& p : packets()) out.push_back(p.opcode);
  return out;
}

int AgentTest::count(uint8_t opcode) {
  // packets() returns a new vector on each call, so one copy is held to take begin and end from
  // the same log.
  auto log = packets();
  return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const auto& p) { return p.opcode == opcode; }));
}

// Matches the whole message, not a part of it, among all those since start(); clear_packets() does
// not empty this list.
bool AgentTest::debugged(const std::string& text) {
  std::lock_guard<std::mutex> l(debug_lock_);
  return std::find(debug_.begin(), debug_.end(), text) != debug_.end();
}

}  // namespace kest::agent::test
