// The adapter, logical-drive, physical-drive and channel tables: reads, refreshes, SET rules and their commands.
#include <cstring>

#include "kestsnmp/mib.h"
#include "kestsnmp/test/agent_fixture.h"

namespace kest::agent::test {
namespace {

// Drives the four SNMP tables end to end against a simulated adapter. A test starts the agent with
// a JSON description of the hardware, sends GET, GETNEXT and SET requests, and checks both the
// answers and the packets the adapter received. An accepted SET only queues a command, which goes
// out when run_setcmds() is called, so a test can look at the time in between, when reads come
// from cached data. Table rows count adapters, channels and logical drives from 1 and targets from
// 0, while packets and simulator calls count them all from 0.
class Tables : public AgentTest {
 protected:
  // One SET and the two errors it must give. They differ because SNMPv1 has few error codes: a
  // wrong value, an inconsistent value and often a wrong type all come back as BADVALUE, and
  // read-only or absent objects mostly as NOSUCHNAME. The extended entry point tells these cases
  // apart.
  struct Refusal {
    Oid name;
    Cell value;
    int status;  // SnmpExtensionQuery's
    int snmpv2;  // SnmpExtensionQueryEx's test
  };
  // Each set is refused with its statuses, by both entry points, and queues nothing.
  void expect_refused(std::initializer_list<Refusal> cases) {
    // Each case gets its own transaction number, which its test and cleanup phases share.
    UINT transaction = 0;
    for (const auto& c : cases) {
      Answer a = set(c.name, c.value);
      EXPECT_EQ(a.status, c.status) << oid_text(c.name) << " = " << c.value.number << c.value.text;
      Answer t = query_ex(SNMP_EXTENSION_SET_TEST, ++transaction, {c.name}, {c.value});
      EXPECT_EQ(t.status, c.snmpv2) << oid_text(c.name) << " = " << c.value.number << c.value.text;
      EXPECT_EQ(t.index, 1);
      // Cleanup ends the transaction that the test phase opened, even though the test was refused.
      // The check of reserved below relies on nothing being held over from these transactions.
      query_ex(SNMP_EXTENSION_SET_CLEANUP, transaction, {c.name}, {c.value});
    }
    // Checking the SETs may itself have read from the adapter, so the log is emptied first. A
    // packet seen after this point can only come from a queued command.
    clear_packets();
    run_setcmds();
    EXPECT_TRUE(packets().empty());
    // An empty packet log alone would not show a leaked count, so the pending counter of each
    // adapter and the agent's reservations must be back at zero too.
    for (int a = 0; a < agent().adapter_count; ++a) EXPECT_EQ(agent().adapter(a).pending.load(), 0u);
    EXPECT_EQ(agent().reserved, 0);
  }
  // Runs the queued commands and gives what they sent.
  std::vector<kest::driver::PacketRecord> run() {
    // Packets from earlier reads are dropped first, so the result holds the commands' own packets
    // in the order they were sent, and a test can index it directly.
    clear_packets();
    run_setcmds();
    return packets();
  }
};

// --- adapterTable

TEST_F(Tables, AdapterSetsOutsideTheirRulesAreRefused) {
  start(kOne40);
  // For the read-only text column 3 the old entry point looks at the type first: an integer gives
  // BADVALUE, while octets, the matching type, give NOSUCHNAME. The extended one answers
  // NOTWRITABLE to both. Row 2 names an adapter that does not exist, hence NOCREATION.
  expect_refused({
      {R({1, 1, 6, 1}), integer(101), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({1, 1, 6, 1}), integer(-1), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({1, 1, 6, 1}), octets("50"), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGTYPE},
      {R({1, 1, 7, 1}), integer(5), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({1, 1, 3, 1}), integer(1), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({1, 1, 3, 1}), octets("x"), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({1, 1, 5, 1}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({1, 1, 24, 1}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({1, 1, 6, 2}), integer(10), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION},
      {R({9, 0}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({5, 1}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
  });
}

TEST_F(Tables, AcceptedAdapterSetsSendTheirCommands) {
  start(kOne40);
  // 100 is the highest rate taken, as 101 is refused in the test above; for column 7, 5 is refused
  // and 10 accepted.
  ASSERT_EQ(set(R({1, 1, 6, 1}), integer(100)).status, SNMP_ERRORSTATUS_NOERROR);
  ASSERT_EQ(set(R({1, 1, 7, 1}), integer(10)).status, SNMP_ERRORSTATUS_NOERROR);
  auto sent = run();
  // Commands leave in the order of their SETs. The rebuild rate travels as one data byte, the
  // flush interval in the packet's first parameter.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].opcode, OP_SET_REBUILD_RATE);
  EXPECT_EQ(sent[0].data_length, 1u);
  EXPECT_EQ(sent[1].opcode, OP_SET_FLUSH_INTERVAL);
  EXPECT_EQ(sent[1].p1, 10);
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 100);  // read back from the adapter
  EXPECT_EQ(get(R({1, 1, 7, 1})).number(), 10);
}

TEST_F(Tables, ASetValueIsServedFromTheCacheUntilItsCommandHasRun) {
  start(kOne40);
  // Makes the adapter refuse the rate command once, so that the cached value and the adapter's own
  // value differ afterwards.
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_SET_REBUILD_RATE, -1, 1));
  ASSERT_EQ(set(R({1, 1, 6, 1}), integer(66)).status, SNMP_ERRORSTATUS_NOERROR);
  clear_packets();
  // While the command waits, the read gives the requested 66 and sends no packet, so a manager
  // sees its own SET at once.
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 66);
  EXPECT_TRUE(packets().empty());
  run_setcmds();  // the adapter refuses it
  // With nothing pending the column is read from the adapter again. It still has its rate of 30,
  // so the refused 66 does not linger in the cache.
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 30);
}

TEST_F(Tables, TheRescanColumnShowsAPendingRescan) {
  start(kOne40);
  ASSERT_EQ(set(R({1, 1, 17, 1}), integer(7)).status, SNMP_ERRORSTATUS_NOERROR);
  // The column does not echo the 7 that was set: it reads 3 while the rescan waits and 1 once the
  // command has run.
  EXPECT_EQ(get(R({1, 1, 17, 1})).number(), 3);
  EXPECT_EQ(set(R({1, 1, 17, 1}), integer(5)).status, SNMP_ERRORSTATUS_BADVALUE);
  // The extended entry point says inconsistent rather than wrong: 5 is turned down because of the
  // present state. A 2 is accepted in that same state.
  EXPECT_EQ(query_ex(SNMP_EXTENSION_SET_TEST, 1, {R({1, 1, 17, 1})}, {integer(5)}).status,
            SNMP_ERRORSTATUS_INCONSISTENTVALUE);
  // Closes transaction 1 before the next SET, so that its test phase leaves nothing reserved.
  query_ex(SNMP_EXTENSION_SET_CLEANUP, 1, {});
  EXPECT_EQ(set(R({1, 1, 17, 1}), integer(2)).status, SNMP_ERRORSTATUS_NOERROR);
  run_setcmds();
  EXPECT_EQ(get(R({1, 1, 17, 1})).number(), 1);
}

TEST_F(Tables, EachAdapterColumnSendsWhatItNeeds) {
  start(kOne40);
  // A column and the exact opcodes, in order, that one read of it sends. Extra packets fail the
  // test as much as missing ones, which keeps a read from refreshing data its column does not use.
  struct Case {
    UINT column;
    std::vector<int> opcodes;
  } cases[] = {
      {9, {OP_CHANNEL_INFO, OP_GET_ADAPTER_PARAM}},
      {11, {OP_CHANNEL_INFO}},
      {1, {OP_CHANNEL_INFO}},
      {3, {OP_CHANNEL_INFO, OP_EXTENDED, OP_EXTENDED}},
  };
  for (const auto& c : cases) {
    // Emptied for each column, so that a read is judged by its own packets alone.
    clear_packets();
    EXPECT_EQ(get(R({1, 1, c.column, 1})).status, SNMP_ERRORSTATUS_NOERROR);
    EXPECT_EQ(opcodes(), c.opcodes) << c.column;
  }
  // Texts have a fixed width and are padded with blanks, so a short firmware version keeps its
  // trailing spaces.
  EXPECT_EQ(get(R({1, 1, 3, 1})).text(), "4.10            ");
  EXPECT_EQ(get(R({1, 1, 23, 1})).text().size(), 80u);
}

TEST_F(Tables, AnAdapterWhoseCommandFailedLeavesWalksUntilTheNextSweep) {
  start(kOne40);
  // The parameter command fails a single time, so a later attempt can succeed.
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_GET_ADAPTER_PARAM, -1, 1, 1));
  EXPECT_EQ(get(R({1, 1, 9, 1})).status, SNMP_ERRORSTATUS_GENERR);
  // With its only adapter out of service, the walk passes over the four tables and lands on the
  // scalar 9.0. The sweep below brings the adapter back, and the walk starts at its first cell
  // again.
  EXPECT_EQ(next(R({})).name(), R({9, 0}));
  poll_once();
  EXPECT_EQ(next(R({})).name(), R({1, 1, 1, 1}));
  EXPECT_EQ(get(R({1, 1, 9, 1})).status, SNMP_ERRORSTATUS_NOERROR);
}

TEST_F(Tables, AWalkGoesOnPastAnAdapterCellThatCannotBeRead) {
  start(with_first_adapter(kOne40, R"("unsupported_opcodes": ["0xA1/0x0E"])"));
  // A GET of the unreadable cell reports an error, but GETNEXT skips to the next cell it can read.
  // Otherwise a walk would stop at column 2 and not reach the rest of the MIB.
  EXPECT_EQ(get(R({1, 1, 2, 1})).status, SNMP_ERRORSTATUS_GENERR);
  // Columns 2-8 and 17-23 need the product information.
  EXPECT_EQ(oid_text(next(R({1, 1, 1, 1})).name()), oid_text(R({1, 1, 9, 1})));
  // Columns 17 to 23 are skipped as well, and as they end the adapter table the walk continues in
  // the first row of the logical-drive table.
  EXPECT_EQ(oid_text(next(R({1, 1, 16, 1})).name()), oid_text(R({2, 1, 1, 1, 1})));
}

TEST_F(Tables, AnEightLdAdapterOfAnUnknownBoardHasABlankName) {
  start(R"({"adapters": [{"kind": 8, "firmware": "1.23", "board_signature": "0x12345678"}]})");
  // The name is 80 blanks, not an empty text, so the column keeps its width. The firmware version
  // does not depend on the board being known.
  EXPECT_EQ(get(R({1, 1, 23, 1})).text(), std::string(80, ' '));
  EXPECT_EQ(get(R({1, 1, 3, 1})).text(), "1.23            ");
}

// --- logDrvTable

TEST_F(Tables, LogicalDriveSetsFollowTheStateRules) {
  start(kOne40);
  // In column 3, 1 is degraded, 2 optimal, 3 initialising and 4 checking. Setting 2 only makes
  // sense while an operation runs, so on an idle drive it is inconsistent; 1 is a state that can
  // be read but not requested, so it is a wrong value. Octets give NOSUCHNAME here in the old
  // entry point, where the writable adapter columns give BADVALUE.
  expect_refused({
      {R({2, 1, 3, 1, 3}), integer(4), SNMP_ERRORSTATUS_BADVALUE,
       SNMP_ERRORSTATUS_INCONSISTENTVALUE},  // no check on RAID 0
      {R({2, 1, 3, 1, 1}), integer(2), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_INCONSISTENTVALUE},
      {R({2, 1, 3, 1, 1}), integer(1), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({2, 1, 3, 1, 1}), octets("3"), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_WRONGTYPE},
      {R({2, 1, 7, 1, 1}), integer(3), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({2, 1, 8, 1, 1}), integer(2), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({2, 1, 9, 1, 1}), integer(-1), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({2, 1, 5, 1, 1}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({2, 1, 3, 1, 4}), integer(3), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION},
      {R({2, 1, 3, 1}), integer(3), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
  });
  ASSERT_EQ(set(R({2, 1, 3, 1, 3}), integer(3)).status, SNMP_ERRORSTATUS_NOERROR);
  ASSERT_EQ(set(R({2, 1, 3, 1, 1}), integer(4)).status, SNMP_ERRORSTATUS_NOERROR);
  ASSERT_EQ(set(R({2, 1, 7, 1, 2}), integer(2)).status, SNMP_ERRORSTATUS_NOERROR);
  ASSERT_EQ(set(R({2, 1, 9, 1, 2}), integer(1)).status, SNMP_ERRORSTATUS_NOERROR);
  auto sent = run();
  ASSERT_EQ(sent.size(), 4u);
  // Row 3 becomes drive 2 in the packet and row 1 becomes drive 0.
  EXPECT_EQ(sent[0].opcode, OP_START_INIT);
  EXPECT_EQ(sent[0].p1, 2);
  EXPECT_EQ(sent[1].opcode, OP_START_CHECK);
  EXPECT_EQ(sent[1].p1, 0);
  // Both policy columns use one opcode: the second parameter selects the policy, 3 for column 7
  // and 2 for column 9, and the third carries the value as it was set.
  EXPECT_EQ(sent[2].opcode, OP_SET_LD_POLICY);
  EXPECT_EQ(sent[2].p1, 1);
  EXPECT_EQ(sent[2].p2, 3);
  EXPECT_EQ(sent[2].p3, 2);
  EXPECT_EQ(sent[3].p2, 2);
  EXPECT_EQ(sent[3].p3, 1);
  EXPECT_EQ(get(R({2, 1, 7, 1, 2})).number(), 2);

  // Running operations are aborted by setting the drive optimal again.
  EXPECT_EQ(get(R({2, 1, 3, 1, 3})).number(), 3);
  EXPECT_EQ(get(R({2, 1, 3, 1, 1})).number(), 4);
  // A check cannot be requested while the drive is initialising.
  EXPECT_EQ(set(R({2, 1, 3, 1, 3}), integer(4)).status, SNMP_ERRORSTATUS_BADVALUE);
  ASSERT_EQ(set(R({2, 1, 3, 1, 3}), integer(2)).status, SNMP_ERRORSTATUS_NOERROR);
  ASSERT_EQ(set(R({2, 1, 3, 1, 1}), integer(2)).status, SNMP_ERRORSTATUS_NOERROR);
  sent = run();
  ASSERT_EQ(sent.size(), 2u);
  // The same value, 2, gives two different commands: the abort is chosen by the operation that is
  // running on the drive.
  EXPECT_EQ(sent[0].opcode, OP_ABORT_INIT);
  EXPECT_EQ(sent[1].opcode, OP_ABORT_CHECK);

  // A degraded drive takes no state change.
  ASSERT_TRUE(kest::driver::fail_drive(0, 1, 0));
  kest::driver::advance(1);
  EXPECT_EQ(get(R({2, 1, 3, 1, 2})).number(), 1);
  // Initialising was accepted for an optimal drive above, so here it is the degraded state that
  // refuses it.
  EXPECT_EQ(set(R({2, 1, 3, 1, 2}), integer(3)).status, SNMP_ERRORSTATUS_BADVALUE);
}

TEST_F(Tables, LogicalDriveValuesAndTexts) {
  // Twelve drives are defined so that one lies beyond the eight of the smaller adapters and has a
  // two-digit number in its text. The first is 40% through an initialisation, the second is idle.
  start(R"({"adapters": [{"kind": 40, "auto_bgi": false, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 512, "state": "online"}],
    "logical_drives": [
      {"raid": 1, "stripe_kb": 128, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 100}],
       "running": "init", "progress": 40},
      {"raid": 1, "stripe_kb": 64, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 30}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]},
      {"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]}]}]})");
  EXPECT_EQ(get(R({2, 1, 6, 1, 1})).number(), 128);  // stored 0
  EXPECT_EQ(get(R({2, 1, 6, 1, 2})).number(), 64);
  EXPECT_EQ(get(R({2, 1, 4, 1, 2})).number(), 30);
  EXPECT_EQ(get(R({2, 1, 13, 1, 1})).text(), "40%");
  EXPECT_EQ(get(R({2, 1, 13, 1, 2})).text(), "not in prog");
  EXPECT_EQ(get(R({2, 1, 1, 1, 12})).number(), 1);  // 40-LD adapters have drive 12
  // The identification text: the drive number follows "LD", two digits from drive 10 on.
  EXPECT_EQ(get(R({2, 1, 10, 1, 2})).text().substr(8, 12), "LD1 Logical ");
  EXPECT_EQ(get(R({2, 1, 10, 1, 12})).text().substr(8, 12), "LD11 Logical");
  // If the progress cannot be fetched the column still answers, with a text that says so, rather
  // than failing the request.
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_INIT_PROGRESS, -1, 1, 1));
  EXPECT_EQ(get(R({2, 1, 13, 1, 1})).text(), "init failure");

  // A failed enquiry makes every drive of the adapter unreadable until a refresh finds them again.
  ASSERT_TRUE(kest::driver::fail_opcode(0, OP_EXTENDED, EXT_ENQUIRY3, 1, 1));
  EXPECT_EQ(get(R({2, 1, 4, 1, 2})).status, SNMP_ERRORSTATUS_GENERR);
  // Index 5 is row 6. The failed read was for row 2, yet this row is invalid too, and the next
  // read, which the adapter answers, fills it in again.
  EXPECT_EQ(agent().ld(0, 5).valid, 0u);
  EXPECT_EQ(get(R({2, 1, 4, 1, 6})).number(), 10);
}

TEST_F(Tables, EightLdAdaptersHaveEightLogicalDrives) {
  start(kOld8);
  EXPECT_EQ(get(R({2, 1, 1, 1, 3})).number(), 1);
  // Row 9 is outside the table for this kind of adapter, so it is an unknown name and not a read
  // error.
  EXPECT_EQ(get(R({2, 1, 1, 1, 9})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(get(R({2, 1, 10, 1, 1})).text().size(), 28u);
}

TEST_F(Tables, TheIdentificationWritesDriveNumbersFromTenInTwoDigits) {
  Text<29> text{};
  // The number is one character counted up from '0', so drive 11 arrives as ';', which is '0' +
  // 11. It is replaced by "11", the rest shifts right by one and the last of the 28 characters,
  // here X, falls off.
  std::memcpy(text.data(), "KESTRAIDLD;     RAID1  4.10X", 28);
  rewrite_drive_number(text);
  EXPECT_EQ(std::string(text.data(), 28), "KESTRAIDLD11     RAID1  4.10");
  // A digit up to 9 is already right, so the text must come back unchanged.
  std::memcpy(text.data(), "KESTRAIDLD3      RAID1  4.10", 28);
  rewrite_drive_number(text);
  EXPECT_EQ(std::string(text.data(), 28), "KESTRAIDLD3      RAID1  4.10");
}

TEST_F(Tables, ThePendingIdentificationComesFromTheSavedCopy) {
  // Eleven logical drives: the eleventh one's name has a two-digit number.
  std::string lds;
  for (int d = 0; d < 11; ++d)
    lds += std::string(d ? "," : "") + R"({"raid": 1, "spans": [{"drives": ["0:0", "0:1"], "size_mb": 10}]})";
  start(R"({"adapters": [{"kind": 40, "auto_bgi": false, "devices": [
    {"at": "0:0", "type": "disk", "capacity_mb": 512, "state": "online"},
    {"at": "0:1", "type": "disk", "capacity_mb": 512, "state": "online"}], "logical_drives": [)" +
        lds + "]}]}");
  // Before any read the texts are those the start-up read.
  ASSERT_EQ(set(R({2, 1, 8, 1, 1}), integer(1)).status, SNMP_ERRORSTATUS_NOERROR);
  std::vector<std::string> pending;
  // Rows 1 and 11 are read, and d / 11 below turns these numbers into the indexes 0 and 1.
  for (UINT d : {1u, 11u}) pending.push_back(get(R({2, 1, 10, 1, d})).text());
  run_setcmds();
  // The saved copy must have had the same number rewriting as a fresh read; otherwise row 11 would
  // change once the queue is empty.
  for (UINT d : {1u, 11u}) EXPECT_EQ(pending[d / 11], get(R({2, 1, 10, 1, d})).text()) << d;
  // Row 11 is drive 10 in the text, and its two digits start at offset 10, right after "LD".
  EXPECT_EQ(pending[1].substr(10, 2), "10");
  std::string text = get(R({2, 1, 10, 1, 1})).text();
  ASSERT_EQ(set(R({2, 1, 8, 1, 1}), integer(1)).status, SNMP_ERRORSTATUS_NOERROR);
  clear_packets();
  EXPECT_EQ(get(R({2, 1, 10, 1, 1})).text(), text);
  EXPECT_TRUE(packets().empty());
}

// --- physDrvTable

TEST_F(Tables, PhysicalDriveSetsFollowTheStateRules) {
  start(kOne40);
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).number(), 1);  // the ready disk
  // In column 4, 1 is ready, 3 online, 4 failed, 5 rebuilding and 6 hot spare. A rebuild of an
  // online disk and putting a ready disk online are inconsistent with the present state, whereas 1
  // and 7 are wrong values. The last two rows name an empty slot and a channel that is not there.
  expect_refused({
      {R({3, 1, 4, 1, 1, 0}), integer(5), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_INCONSISTENTVALUE},
      {R({3, 1, 4, 1, 1, 0}), integer(7), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({3, 1, 4, 1, 1, 0}), octets("4"), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGTYPE},
      {R({3, 1, 4, 1, 2, 2}), integer(3), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_INCONSISTENTVALUE},
      {R({3, 1, 4, 1, 2, 3}), integer(1), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({3, 1, 5, 1, 1, 0}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({3, 1, 4, 1, 1, 5}), integer(4), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION},
      {R({3, 1, 4, 1, 6, 0}), integer(4), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOCREATION},
  });
  ASSERT_EQ(set(R({3, 1, 4, 1, 2, 2}), integer(6)).status, SNMP_ERRORSTATUS_NOERROR);
  // The requested state shows at once, before the command has been sent.
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).number(), 6);
  auto sent = run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].opcode, OP_SET_DEVICE_STATE);
  EXPECT_EQ(sent[0].p1, 1);
  EXPECT_EQ(sent[0].p2, 2);
  EXPECT_EQ(sent[0].p3, 6);
  EXPECT_EQ(sent[0].data_length, 4u);
  EXPECT_EQ(kest::driver::drive(0, 1, 2)->state, "hot-spare");
}

TEST_F(Tables, PresentDevicesAreKnownBeforeAnythingHasReadThem) {
  start(kOne40);
  ASSERT_EQ(set(R({3, 1, 4, 1, 2, 2}), integer(6)).status, SNMP_ERRORSTATUS_NOERROR);  // the ready disk
  // While that set waits, a walk reads the rows as they are: the ready disk and the CD-ROM are among them.
  std::vector<std::string> rows;
  // The walk stays in column 4: a full name has 15 parts, of which index 11 is the column, 13 the
  // channel and 14 the target. Without the test on the column it would run on into column 5.
  for (Answer a = next(R({3, 1, 4})); a.name().size() == 15 && a.name()[11] == 4; a = next(a.name()))
    rows.push_back(std::to_string(a.name()[13]) + ":" + std::to_string(a.name()[14]) + "=" +
                   std::to_string(a.number()));
  EXPECT_EQ(rows, (std::vector<std::string>{"1:0=3", "1:1=3", "1:2=3", "2:0=3", "2:1=3", "2:2=6", "2:3=6", "2:4=20"}));
  auto sent = run();
  // Walking the rows while the SET waited neither sent it early nor lost it.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].opcode, OP_SET_DEVICE_STATE);
  EXPECT_EQ(sent[0].p3, 6);
  EXPECT_EQ(kest::driver::drive(0, 1, 2)->state, "hot-spare");
}

TEST_F(Tables, ADriveOutsideEveryArrayShowsTheStateItsEntryHolds) {
  start(kOne40);
  ASSERT_TRUE(kest::driver::fail_drive(0, 1, 1));  // the hot spare 1:3 takes its place in the array
  // Once the spare has replaced it, the drive belongs to no array, but its state remains failed
  // and does not turn into ready.
  EXPECT_EQ(get(R({3, 1, 5, 1, 2, 1})).text(), "not configured");
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 1})).number(), 4);
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).number(), 1);  // a ready disk, as its INQUIRY says
  expect_refused({
      {R({3, 1, 4, 1, 2, 1}), integer(6), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_INCONSISTENTVALUE},
  });
  // A failed drive may be put online but not made a hot spare, the reverse of the rules for a
  // ready disk.
  ASSERT_EQ(set(R({3, 1, 4, 1, 2, 1}), integer(3)).status, SNMP_ERRORSTATUS_NOERROR);
  auto sent = run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].opcode, OP_SET_DEVICE_STATE);
  EXPECT_EQ(sent[0].p3, 3);
}

TEST_F(Tables, AFailedDriveIsRebuiltAfterItsDriveCommand) {
  start(kOld8);
  ASSERT_TRUE(kest::driver::fail_drive(0, 0, 1));
  EXPECT_EQ(get(R({3, 1, 4, 1, 1, 1})).number(), 4);
  ASSERT_EQ(set(R({3, 1, 4, 1, 1, 1}), integer(5)).status, SNMP_ERRORSTATUS_NOERROR);
  auto sent = run();
  ASSERT_EQ(sent.size(), 2u);
  // One SET gives two packets, and their order matters: the drive command has to come before the
  // rebuild starts.
  EXPECT_EQ(sent[0].opcode, OP_DRIVE_COMMAND_75);
  EXPECT_EQ(sent[1].opcode, OP_START_REBUILD);
  kest::driver::advance(10);
  EXPECT_EQ(get(R({3, 1, 4, 1, 1, 1})).number(), 5);
  std::string progress = get(R({3, 1, 11, 1, 1, 1})).text();
  EXPECT_EQ(progress.back(), '%');
  // Time was moved on so that the rebuild has made progress; a fixed "0%" would otherwise pass.
  EXPECT_NE(progress, "0%");
}

TEST_F(Tables, PhysicalDriveColumns) {
  start(kOne40);
  // A cell and its expected value. An empty text means that the number is compared; where a text
  // is given, the number is not looked at.
  struct Case {
    Oid name;
    int32_t number;
    std::string text;
  } cases[] = {
      {R({3, 1, 10, 1, 1, 7}), 32, ""},  // the first read of target 7, which no rescan probes
      {R({3, 1, 4, 1, 1, 7}), 1, ""},    // target 7 reads like any other slot
      {R({3, 1, 5, 1, 1, 7}), 0, "not configured"},
      {R({3, 1, 5, 1, 1, 2}), 0, "A1-3   "},
      {R({3, 1, 5, 1, 2, 1}), 0, "A2-2   "},
      {R({3, 1, 6, 1, 1, 7}), 2047, ""},
      {R({3, 1, 7, 1, 2, 4}), 5, ""},
      {R({3, 1, 6, 1, 2, 4}), 0, ""},
      {R({3, 1, 10, 1, 1, 0}), 32, ""},
      {R({3, 1, 11, 1, 1, 0}), 0, "not in prog"},
      {R({3, 1, 13, 1, 1, 0}), 0, ""},
      {R({3, 1, 14, 1, 1, 0}), 0, ""},
  };
  // The cases run in the order listed, and the first depends on that, since it must be the first
  // read of its slot.
  for (const auto& c : cases) {
    Answer a = get(c.name);
    ASSERT_EQ(a.status, SNMP_ERRORSTATUS_NOERROR) << oid_text(c.name);
    if (c.text.empty())
      EXPECT_EQ(a.number(), c.number) << oid_text(c.name);
    else
      EXPECT_EQ(a.text(), c.text) << oid_text(c.name);
  }
  EXPECT_EQ(get(R({3, 1, 8, 1, 1, 0})).text().substr(0, 12), "KESTSIM Disk");
  // A pending set leaves the rows as they are: a row the start-up made reads the same then.
  ASSERT_EQ(set(R({1, 1, 6, 1}), integer(50)).status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(get(R({3, 1, 10, 1, 2, 1})).number(), 32);
}

TEST_F(Tables, EightLdArrayPositionsAreFourCharacters) {
  start(kOld8);
  // The text is array, dash and position, without the blanks that pad it to seven characters on
  // the 40-drive adapters.
  EXPECT_EQ(get(R({3, 1, 5, 1, 3, 1})).text(), "A3-2");
  EXPECT_EQ(get(R({3, 1, 5, 1, 3, 15})).text(), "A3-3");
}

TEST_F(Tables, AnEmptySlotIsProbedOnceUntilADriveIsInsertedThere) {
  start(kOne40);
  // Counts the SCSI INQUIRY commands, operation code 0x12, passed through to channel 1, target 2.
  // Other traffic in the log does not matter.
  auto inquiries = [this] {
    int n = 0;
    for (const auto& p : packets()) n += p.opcode == OP_PASSTHRU && p.cdb[0] == 0x12 && p.p1 == 1 && p.p2 == 2;
    return n;
  };
  ASSERT_TRUE(kest::driver::remove_drive(0, 1, 2));
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(inquiries(), 1);
  clear_packets();
  // The slot is remembered as empty, so the second read gives the same answer without asking the
  // drive again.
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(inquiries(), 0);
  // An insertion is found by comparing two sweeps. Without this one the new drive would be part of
  // the first state seen and the slot would stay marked as empty.
  poll_once();  // the baseline
  ASSERT_TRUE(kest::driver::insert_drive(0, 1, 2));
  poll_once();
  clear_packets();
  EXPECT_EQ(get(R({3, 1, 4, 1, 2, 2})).number(), 1);
  EXPECT_EQ(inquiries(), 1);
}

// --- channelTable

TEST_F(Tables, ChannelActivitySets) {
  start(kOne40);
  // Column 4 takes 1 for quiet and 2 for active; 3 is a wrong value.
  expect_refused({
      {R({4, 1, 4, 1, 1}), integer(3), SNMP_ERRORSTATUS_BADVALUE, SNMP_ERRORSTATUS_WRONGVALUE},
      {R({4, 1, 4, 1, 1}), octets("1"), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_WRONGTYPE},
      {R({4, 1, 3, 1, 1}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME, SNMP_ERRORSTATUS_NOTWRITABLE},
      {R({4, 1, 4, 1, 3}), integer(1), SNMP_ERRORSTATUS_NOSUCHNAME,
       SNMP_ERRORSTATUS_NOCREATION},  // the adapter has two channels
  });
  EXPECT_EQ(get(R({4, 1, 3, 1, 3})).status, SNMP_ERRORSTATUS_NOERROR);  // reads go up to five
  ASSERT_EQ(set(R({4, 1, 4, 1, 2}), integer(1)).status, SNMP_ERRORSTATUS_NOERROR);
  // Read from the waiting SET, as its command has not been sent yet.
  EXPECT_EQ(get(R({4, 1, 4, 1, 2})).number(), 1);
  auto sent = run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].opcode, OP_CHANNEL_OFF);
  // Row 2 is channel 1 in the packet.
  EXPECT_EQ(sent[0].p1, 1);
  EXPECT_EQ(get(R({4, 1, 4, 1, 2})).number(), 1);  // the adapter says quiet now
  ASSERT_EQ(set(R({4, 1, 4, 1, 2}), integer(2)).status, SNMP_ERRORSTATUS_NOERROR);
  sent = run();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].opcode, OP_CHANNEL_ON);
  EXPECT_EQ(get(R({4, 1, 4, 1, 2})).number(), 2);
}

TEST_F(Tables, AChannelWalkGoesOnToTheNextAdapter) {
  start(R"({"adapters": [{"kind": 40, "channels": 2}, {"kind": 8, "channels": 1}]})");
  // GETNEXT goes through the channels of an adapter, then the next adapter, then the next column.
  // It stops at the number of channels an adapter has, so after channel 2 of the first comes
  // channel 1 of the second, although a GET may ask for higher channels.
  EXPECT_EQ(next(R({4, 1, 2, 1, 1})).name(), R({4, 1, 2, 1, 2}));
  EXPECT_EQ(next(R({4, 1, 2, 1, 2})).name(), R({4, 1, 2, 2, 1}));
  EXPECT_EQ(next(R({4, 1, 2, 2, 1})).name(), R({4, 1, 3, 1, 1}));
}

}  // namespace
}  // namespace kest::agent::test
