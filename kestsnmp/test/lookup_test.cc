// Entry points, mib_lookup and the walk across the four tables and the scalars.
#include "kestsnmp/test/agent_fixture.h"

namespace kest::agent::test {
namespace {

// Sends GET, GETNEXT and SET requests to an agent over a simulated adapter and compares the
// status, error index, names and values that come back. Requests go through the fixture's get,
// next, set and query, or through query_ex where a set is driven phase by phase under a request
// number. An accepted set only queues commands; run_setcmds carries them out, so the set tests
// look at packets and values after that call. The packet log is cleared beforehand where its whole
// contents are compared. The constant is the name just past the agent's subtree, which a walk
// answers when nothing is left.
const Oid kEndOfView{1, 3, 6, 1, 4, 1, 32473, 1, 2};

class Lookup : public AgentTest {};

// The requested name need not exist: the answer is the first instance that sorts after it. Columns
// are walked before rows, so after drive 3 of column 3, {2, 1, 3, 1, 3}, comes drive 1 of column
// 4, {2, 1, 4, 1, 1}.
TEST_F(Lookup, GetNextAnswersTheNextObjectInLexicographicOrder) {
  start(kOne40);
  struct Case {
    Oid request, expected;
  } cases[] = {
      {R({}), R({1, 1, 1, 1})},
      {R({1, 1}), R({1, 1, 1, 1})},
      {R({1, 1, 0, 7}), R({1, 1, 1, 1})},
      {R({1, 1, 23, 1}), R({2, 1, 1, 1, 1})},
      {R({1, 1, 99}), R({2, 1, 1, 1, 1})},
      {R({2, 1, 5}), R({2, 1, 5, 1, 1})},
      // A partial instance continues inside the table, an over-long one after the instance it extends.
      {R({2, 1, 3, 1}), R({2, 1, 3, 1, 1})},
      {R({2, 1, 3, 1, 1, 9}), R({2, 1, 3, 1, 2})},
      {R({2, 1, 3, 1, 3}), R({2, 1, 4, 1, 1})},
      // Target 7 (the adapter's own id) is left out of walks.
      {R({3, 1, 1, 1, 1, 2}), R({3, 1, 1, 1, 2, 0})},
      {R({3, 1, 15, 1, 2, 4}), R({4, 1, 1, 1, 1})},
      {R({4, 1, 4, 1, 2}), R({9, 0})},
      {R({5}), R({9, 0})},
      {R({9, 0}), R({10, 0})},
      {R({13, 5}), R({14, 0})},
      {R({14, 0}), kEndOfView},
      {R({200, 1001}), kEndOfView},
  };
  for (const auto& c : cases) {
    Answer a = next(c.request);
    EXPECT_EQ(a.status, SNMP_ERRORSTATUS_NOERROR) << oid_text(c.request);
    EXPECT_EQ(oid_text(a.name()), oid_text(c.expected)) << "after " << oid_text(c.request);
  }
  EXPECT_EQ(next(R({2, 1, 5})).number(), 5);  // logDrvRaidLevel of the first drive
  EXPECT_EQ(next(R({5})).values[0].type, ASN_INTEGER);
  // Running off the end is no error: the status stays NOERROR and the null value, together with
  // the name outside the subtree, marks the end.
  EXPECT_EQ(next(R({14, 0})).values[0].type, ASN_NULL);
}

// Each answered name becomes the next request, as a manager walks. The limit of 1000 steps lies
// well above the 214 objects expected, so a walk that never ends fails on the count instead of
// hanging.
TEST_F(Lookup, AWalkReachesEveryObjectInIncreasingOrderAndEnds) {
  start(kOne40);
  Oid at = R({});
  std::vector<Oid> seen;
  for (int i = 0; i < 1000; ++i) {
    Answer a = next(at);
    ASSERT_EQ(a.status, SNMP_ERRORSTATUS_NOERROR) << oid_text(at);
    // Tested before the type check below, because the end of the view carries a null value that
    // would fail it.
    if (a.name() == kEndOfView) break;
    ASSERT_GT(a.name(), at) << oid_text(a.name()) << " after " << oid_text(at);
    ASSERT_NE(a.values[0].type, ASN_NULL) << oid_text(a.name());
    seen.push_back(a.name());
    at = a.name();
  }
  // 23 adapter columns, 19 columns of 3 logical drives, 15 columns of 8 devices (target 7 left out), 4 columns of
  // 2 channels and the 6 scalars.
  EXPECT_EQ(seen.size(), 23u + 19 * 3 + 15 * 8 + 4 * 2 + 6);
  // The root has 9 numbers, so o[9] is the table, and a device row's name has 15 with the target
  // last, at o[14].
  for (const Oid& o : seen) EXPECT_FALSE(o.size() == 15 && o[9] == 3 && o[14] == 7) << oid_text(o);
  EXPECT_EQ(seen.back(), R({14, 0}));
}

// The names stop short of an instance, run past one, or give a column, scalar or adapter that does
// not exist: 24 is one past the last adapter column.
TEST_F(Lookup, GetAndSetAnswerNoSuchNameWithoutAFullInstance) {
  start(kOne40);
  for (const Oid& o : {R({}), R({1, 1}), R({1, 1, 3}), R({2, 1, 3, 1}), R({2, 1, 3, 1, 1, 1}), R({9}), R({9, 1}),
                       R({9, 0, 0}), R({15, 0}), R({1, 1, 0, 1}), R({1, 1, 24, 1}), R({1, 1, 1, 2})}) {
    Answer a = get(o);
    EXPECT_EQ(a.status, SNMP_ERRORSTATUS_NOSUCHNAME) << oid_text(o);
    EXPECT_EQ(a.index, 1);
    EXPECT_EQ(set(o, integer(1)).status, SNMP_ERRORSTATUS_NOSUCHNAME) << oid_text(o);
  }
  Answer total = get(R({9, 0}));
  EXPECT_EQ(total.status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(total.values[0].type, ASN_INTEGER);
  // The total can be read but not written, and a set on it gets the same answer as a missing
  // object.
  EXPECT_EQ(set(R({9, 0}), integer(1)).status, SNMP_ERRORSTATUS_NOSUCHNAME);
}

// The error index counts from 1, so the failure of the second name gives 2. The first name's value
// is already filled in by then.
TEST_F(Lookup, AFailingVarbindStopsTheRequestWithItsPosition) {
  start(kOne40);
  Answer a = query(SNMP_PDU_GET, {R({1, 1, 1, 1}), R({1, 1, 1, 9}), R({1, 1, 2, 1})});
  EXPECT_EQ(a.status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(a.index, 2);
  EXPECT_EQ(a.values[0].number, 1);
  EXPECT_EQ(a.values[2].type, ASN_NULL);  // never looked at

  Answer ok = query(SNMP_PDU_GET, {R({1, 1, 1, 1}), R({1, 1, 5, 1})});
  EXPECT_EQ(ok.status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(ok.index, 0);
  EXPECT_EQ(ok.values[1].number, 64);
}

// No start() here: the test depends on the agent having no adapters or scalars yet, so even the
// totals are missing and a walk ends at once.
TEST_F(Lookup, BeforeInitialisationNothingIsServed) {
  EXPECT_EQ(get(R({9, 0})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(set(R({1, 1, 6, 1}), integer(5)).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  Answer a = next(R({}));
  EXPECT_EQ(a.status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(a.name(), kEndOfView);
}

TEST_F(Lookup, WithoutAdaptersOnlyTheTotalsAreServed) {
  // A port that does not answer is no adapter.
  start(R"({"adapters": [{"kind": 40, "faults": {"silent": true}}]})");
  EXPECT_EQ(get(R({1, 1, 1, 1})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  EXPECT_EQ(get(R({4, 1, 1, 1, 1})).status, SNMP_ERRORSTATUS_NOSUCHNAME);
  Answer a = next(R({}));
  EXPECT_EQ(a.name(), R({9, 0}));
  EXPECT_EQ(a.number(), 0);
  EXPECT_EQ(next(R({14, 0})).name(), kEndOfView);
}

TEST_F(Lookup, ASetRequestIsCheckedWholeBeforeAnythingIsQueued) {
  start(kOne40);
  // 50 is a valid rebuild rate, but 5 is refused as a flush interval. The first varbind passes its
  // own check and must still leave nothing in the queue.
  Answer refused = query(SNMP_PDU_SET, {R({1, 1, 6, 1}), R({1, 1, 7, 1})}, {integer(50), integer(5)});
  EXPECT_EQ(refused.status, SNMP_ERRORSTATUS_BADVALUE);
  EXPECT_EQ(refused.index, 2);
  run_setcmds();
  EXPECT_EQ(count(OP_SET_REBUILD_RATE), 0);
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 30);

  Answer accepted = query(SNMP_PDU_SET, {R({1, 1, 6, 1}), R({1, 1, 7, 1})}, {integer(50), integer(6)});
  EXPECT_EQ(accepted.status, SNMP_ERRORSTATUS_NOERROR);
  // Leaves only the packets of the coming run in the log, so the opcodes can be compared as a
  // complete, ordered list.
  clear_packets();
  run_setcmds();
  EXPECT_EQ(opcodes(), (std::vector<int>{OP_SET_REBUILD_RATE, OP_SET_FLUSH_INTERVAL}));
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 50);
  EXPECT_EQ(get(R({1, 1, 7, 1})).number(), 6);
}

TEST_F(Lookup, ASetIsQueuedOnlyWhenItsTestedRequestIsCommitted) {
  start(kOne40);
  const std::vector<Oid> names = {R({1, 1, 6, 1}), R({2, 1, 3, 1, 1})};
  const std::vector<Cell> values = {integer(50), integer(3)};
  // Runs the queue and expects no packet and the starting values, 30 for the rebuild rate and 2
  // for the drive state. A command queued too early would be executed here and show up.
  auto nothing_queued = [&] {
    clear_packets();
    run_setcmds();
    EXPECT_TRUE(packets().empty());
    EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 30);
    EXPECT_EQ(get(R({2, 1, 3, 1, 1})).number(), 2);
  };
  // Tested, then dropped by a cleanup or an undo, as when another part of the request was refused.
  for (UINT end : {SNMP_EXTENSION_SET_CLEANUP, SNMP_EXTENSION_SET_UNDO}) {
    Answer tested = query_ex(SNMP_EXTENSION_SET_TEST, 7, names, values);
    EXPECT_EQ(tested.status, SNMP_ERRORSTATUS_NOERROR);
    // One slot is held for each varbind. A reservation is not yet a command, so running the queue
    // in between finds nothing to do.
    EXPECT_EQ(agent().reserved, 2);
    nothing_queued();
    EXPECT_EQ(query_ex(end, 7, names, values).status, SNMP_ERRORSTATUS_NOERROR);
    EXPECT_EQ(agent().reserved, 0);
    nothing_queued();
  }
  // A test the host never ended gives its slots back to the next one, and can no longer be committed.
  ASSERT_EQ(query_ex(SNMP_EXTENSION_SET_TEST, 8, names, values).status, SNMP_ERRORSTATUS_NOERROR);
  ASSERT_EQ(query_ex(SNMP_EXTENSION_SET_TEST, 9, names, values).status, SNMP_ERRORSTATUS_NOERROR);
  // Still 2 and not 4: test 9 took over from test 8 instead of adding to it.
  EXPECT_EQ(agent().reserved, 2);
  Answer stale = query_ex(SNMP_EXTENSION_SET_COMMIT, 8, names, values);
  EXPECT_EQ(stale.status, SNMP_ERRORSTATUS_COMMITFAILED);
  nothing_queued();

  // The failed commit of 8 left the reservation of 9 intact. The cleanup after this commit must
  // not take back what was committed, which the run below proves by sending both commands.
  EXPECT_EQ(query_ex(SNMP_EXTENSION_SET_COMMIT, 9, names, values).status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(query_ex(SNMP_EXTENSION_SET_CLEANUP, 9, names, values).status, SNMP_ERRORSTATUS_NOERROR);
  EXPECT_EQ(agent().reserved, 0);
  clear_packets();
  run_setcmds();
  EXPECT_EQ(opcodes(), (std::vector<int>{OP_SET_REBUILD_RATE, OP_START_INIT}));
  EXPECT_EQ(get(R({1, 1, 6, 1})).number(), 50);
}

TEST_F(Lookup, ASetThatDoesNotFitTheQueueChangesNothing) {
  start(kOne40);
  // Leaves a single free slot, so the first varbind gets it and the second finds none.
  for (int i = 0; i < SETCMD_SLOTS - 1; ++i)
    ASSERT_EQ(submit_setcmd(0, OP_SET_FLUSH_INTERVAL, 0, nullptr, 0, 4, 0, 0), 0);
  const std::vector<Oid> names = {R({1, 1, 6, 1}), R({2, 1, 3, 1, 1})};
  const std::vector<Cell> values = {integer(50), integer(3)};
  // The error names the first varbind without a slot.
  Answer tested = query_ex(SNMP_EXTENSION_SET_TEST, 1, names, values);
  EXPECT_EQ(tested.status, SNMP_ERRORSTATUS_RESOURCEUNAVAILABLE);
  EXPECT_EQ(tested.index, 2);
  // The slot taken for the first varbind is given back when the second fails.
  EXPECT_EQ(agent().reserved, 0);
  query_ex(SNMP_EXTENSION_SET_CLEANUP, 1, names, values);
  // The same set as a plain SET request meets the same full queue, but reports it as GENERR.
  Answer a = query(SNMP_PDU_SET, names, values);
  EXPECT_EQ(a.status, SNMP_ERRORSTATUS_GENERR);
  EXPECT_EQ(a.index, 2);
  EXPECT_TRUE(debugged("submit failed"));
  EXPECT_EQ(agent().adapter(0).pending.load(), 0u);
  clear_packets();
  run_setcmds();
  // The filler commands do run and send packets, so the two refused opcodes are counted instead of
  // expecting an empty log.
  EXPECT_EQ(count(OP_SET_REBUILD_RATE), 0);
  EXPECT_EQ(count(OP_START_INIT), 0);
  EXPECT_EQ(get(R({2, 1, 3, 1, 1})).number(), 2);
}

}  // namespace
}  // namespace kest::agent::test
