// The host's translations: an agent's SET refusal into the error a manager gets, and an agent's trap into the
// notification net-snmp sends.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

#include <gtest/gtest.h>

#include <vector>

#include "platform/snmp/extension_loader.h"
#include "platform/snmp/notification.h"

namespace kest::snmp {
namespace {

// The older codes noSuchName and readOnly are both expected as notWritable, and badValue as
// wrongValue. The last three rows hold codes that are no valid answer to a set and must fall back
// to genErr.
TEST(SetErrors, EveryRefusalBecomesTheSnmpV2ErrorItMeans) {
  const struct {
    int32_t agent, manager;
  } cases[] = {
      {STATUS_NOERROR, SNMP_ERR_NOERROR},
      {STATUS_NOSUCHNAME, SNMP_ERR_NOTWRITABLE},
      {STATUS_BADVALUE, SNMP_ERR_WRONGVALUE},
      {STATUS_READONLY, SNMP_ERR_NOTWRITABLE},
      {STATUS_GENERR, SNMP_ERR_GENERR},
      {STATUS_WRONGTYPE, SNMP_ERR_WRONGTYPE},
      {STATUS_WRONGLENGTH, SNMP_ERR_WRONGLENGTH},
      {STATUS_WRONGVALUE, SNMP_ERR_WRONGVALUE},
      {STATUS_NOCREATION, SNMP_ERR_NOCREATION},
      {STATUS_INCONSISTENTVALUE, SNMP_ERR_INCONSISTENTVALUE},
      {STATUS_RESOURCEUNAVAILABLE, SNMP_ERR_RESOURCEUNAVAILABLE},
      {STATUS_COMMITFAILED, SNMP_ERR_COMMITFAILED},
      {STATUS_NOTWRITABLE, SNMP_ERR_NOTWRITABLE},
      {STATUS_INCONSISTENTNAME, SNMP_ERR_INCONSISTENTNAME},
      {1, SNMP_ERR_GENERR},  // tooBig is no answer to a set
      {19, SNMP_ERR_GENERR},
      {-1, SNMP_ERR_GENERR},
  };
  // All rows share this line, so the agent's code is printed to tell which one failed.
  for (const auto& c : cases) EXPECT_EQ(snmpv2_set_error(c.agent), c.manager) << c.agent;
}

// name_length counts components, not bytes, so it serves directly as the end offset.
std::vector<oid> oid_of(const netsnmp_variable_list* v) {
  return std::vector<oid>(v->name, v->name + v->name_length);
}

// val_len counts bytes, so it is divided by the component size: with an 8-byte oid, 96 bytes are
// 12 components.
std::vector<oid> objid_of(const netsnmp_variable_list* v) {
  return std::vector<oid>(v->val.objid, v->val.objid + v->val_len / sizeof(oid));
}

// Builds an enterprise-specific trap with two bindings and expects five variables: uptime, trap
// identity, both bindings in their order, and the enterprise last. The same trap is then turned
// into a generic one.
TEST(Notifications, CarryTheAgentsTimeStampAndTrapIdentity) {
  Trap trap;
  trap.enterprise = {1, 3, 6, 1, 4, 1, 32473, 1, 1, 200};
  trap.generic = 6;
  trap.specific = 9002;
  trap.time_stamp = 4242;
  trap.varbinds = {{{1, 3, 6, 1, 4, 1, 32473, 1, 1, 200, 1001, 0}, {Value::Type::integer, 1, {}}},
                   {{1, 3, 6, 1, 4, 1, 32473, 1, 1, 200, 1005, 0}, {Value::Type::octets, 0, "ONLINE"}}};
  // The result is a linked list that the test owns and releases with snmp_free_varbind.
  netsnmp_variable_list* vars = reinterpret_cast<netsnmp_variable_list*>(notification_varbinds(trap));
  ASSERT_NE(vars, nullptr);
  std::vector<const netsnmp_variable_list*> list;
  for (const netsnmp_variable_list* v = vars; v != nullptr; v = v->next_variable) list.push_back(v);
  // A wrong count must end the test here, because the checks below index up to list[4].
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(oid_of(list[0]), (std::vector<oid>{1, 3, 6, 1, 2, 1, 1, 3, 0}));  // sysUpTime.0
  EXPECT_EQ(list[0]->type, ASN_TIMETICKS);
  EXPECT_EQ(*list[0]->val.integer, 4242);
  EXPECT_EQ(oid_of(list[1]), (std::vector<oid>{1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0}));  // snmpTrapOID.0
  // A specific trap is named by its enterprise, then 0, then the specific number, which gives
  // twelve components here.
  EXPECT_EQ(objid_of(list[1]), (std::vector<oid>{1, 3, 6, 1, 4, 1, 32473, 1, 1, 200, 0, 9002}));
  EXPECT_EQ(oid_of(list[2]), (std::vector<oid>{1, 3, 6, 1, 4, 1, 32473, 1, 1, 200, 1001, 0}));
  EXPECT_EQ(*list[2]->val.integer, 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(list[3]->val.string), list[3]->val_len), "ONLINE");
  EXPECT_EQ(oid_of(list[4]), (std::vector<oid>{1, 3, 6, 1, 6, 3, 1, 1, 4, 3, 0}));  // snmpTrapEnterprise.0
  EXPECT_EQ(objid_of(list[4]), (std::vector<oid>{1, 3, 6, 1, 4, 1, 32473, 1, 1, 200}));
  snmp_free_varbind(vars);

  // A generic trap is named by its own identity.
  trap.generic = 2;
  trap.varbinds.clear();
  vars = reinterpret_cast<netsnmp_variable_list*>(notification_varbinds(trap));
  ASSERT_NE(vars, nullptr);
  ASSERT_NE(vars->next_variable, nullptr);
  // Generic trap n is named by n + 1 under 1.3.6.1.6.3.1.1.5, so 2 ends in 3. The specific number
  // 9002 is still set and must have no effect.
  EXPECT_EQ(objid_of(vars->next_variable), (std::vector<oid>{1, 3, 6, 1, 6, 3, 1, 1, 5, 3}));  // linkDown
  snmp_free_varbind(vars);
}

}  // namespace
}  // namespace kest::snmp
