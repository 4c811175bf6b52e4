// The host's side of the interface against the built library: load, view, queries, phased sets, trap fetch.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/snmp/extension_loader.h"

namespace kest::snmp {
namespace {

const std::vector<uint32_t> kRoot{1, 3, 6, 1, 4, 1, 32473, 1, 1};

std::vector<uint32_t> under_root(std::initializer_list<uint32_t> tail) {
  std::vector<uint32_t> o = kRoot;
  o.insert(o.end(), tail.begin(), tail.end());
  return o;
}

TEST(ExtensionLoader, ServesTheLibraryThroughItsEntryPoints) {
  // The built-in simulated adapter; workers asleep for the length of the test.
  setenv("KEST_DRIVER", "sim", 1);
  setenv("KEST_SNMP_PERIOD", "3600000", 1);
  ExtensionAgent agent;
  std::string error;
  ASSERT_TRUE(agent.load(KESTSNMP_LIBRARY, uptime_reference(), error)) << error;
  EXPECT_EQ(agent.view(), kRoot);
  EXPECT_GE(agent.trap_fd(), 0);

  std::vector<Varbind> get{{under_root({1, 1, 1, 1}), {}}, {under_root({1, 1, 3, 1}), {}}};
  QueryResult r = agent.query(PDU_GET, get);
  EXPECT_EQ(r.error_status, STATUS_NOERROR);
  EXPECT_EQ(get[0].value.type, Value::Type::integer);
  EXPECT_EQ(get[0].value.number, 1);
  EXPECT_EQ(get[1].value.type, Value::Type::octets);
  EXPECT_EQ(get[1].value.octets.size(), 16u);

  std::vector<Varbind> walk{{kRoot, {}}};
  EXPECT_EQ(agent.query(PDU_GETNEXT, walk).error_status, STATUS_NOERROR);
  EXPECT_EQ(walk[0].name, under_root({1, 1, 1, 1}));

  std::vector<Varbind> bad{{under_root({1, 1, 6, 1}), {Value::Type::integer, 101, {}}},
                           {under_root({1, 1, 7, 1}), {Value::Type::octets, 0, "4"}}};
  r = agent.query(PDU_SET, bad);
  EXPECT_EQ(r.error_status, STATUS_BADVALUE);
  EXPECT_EQ(r.error_index, 1);

  // The phased set answers in SNMPv2 terms.
  std::vector<Varbind> typed{{under_root({1, 1, 6, 1}), {Value::Type::integer, 50, {}}},
                             {under_root({1, 1, 7, 1}), {Value::Type::octets, 0, "4"}}};
  r = agent.set(SetPhase::test, 1, typed);
  EXPECT_EQ(r.error_status, STATUS_WRONGTYPE);
  EXPECT_EQ(r.error_index, 2);
  EXPECT_EQ(agent.set(SetPhase::cleanup, 1, typed).error_status, STATUS_NOERROR);
}

}  // namespace
}  // namespace kest::snmp
