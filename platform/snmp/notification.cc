// net-snmp needs its configuration header first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include "platform/snmp/notification.h"

#include <vector>

namespace kest::snmp {

variable_list* notification_varbinds(const Trap& trap) {
  // Checked before the PDU exists, so there is nothing to release.
  if (trap.enterprise.size() > MAX_OID_LEN) return nullptr;
  // An SNMPv1 trap with the agent's fields, converted by net-snmp as it converts its own.
  netsnmp_pdu* v1 = snmp_pdu_create(SNMP_MSG_TRAP);
  if (v1 == nullptr) return nullptr;
  // With generic 6 and specific 3 the conversion makes snmpTrapOID.0 the enterprise followed by 0
  // and 3; generic 0 to 5 select the standard traps.
  v1->trap_type = trap.generic;
  v1->specific_type = trap.specific;
  v1->time = trap.time_stamp;
  // oid may be wider than uint32_t, so the components are converted one by one before the byte
  // copy.
  const std::vector<oid> enterprise(trap.enterprise.begin(), trap.enterprise.end());
  const auto bytes = static_cast<unsigned>(enterprise.size() * sizeof(oid));
  if (snmp_clone_mem(reinterpret_cast<void**>(&v1->enterprise), enterprise.data(), bytes) != 0) {
    snmp_free_pdu(v1);
    return nullptr;
  }
  v1->enterprise_length = enterprise.size();
  // Varbinds of type null or unsupported are left out of the notification.
  for (const Varbind& vb : trap.varbinds) {
    const std::vector<oid> name(vb.name.begin(), vb.name.end());
    if (vb.value.type == Value::Type::integer) {
      // net-snmp takes an ASN_INTEGER from a long, hence the widened copy.
      long n = vb.value.number;
      snmp_varlist_add_variable(&v1->variables, name.data(), name.size(), ASN_INTEGER, &n, sizeof(n));
    } else if (vb.value.type == Value::Type::octets) {
      snmp_varlist_add_variable(&v1->variables, name.data(), name.size(), ASN_OCTET_STR, vb.value.octets.data(),
                                vb.value.octets.size());
    }
  }
  netsnmp_pdu* v2 = convert_v1pdu_to_v2(v1);
  snmp_free_pdu(v1);
  if (v2 == nullptr) return nullptr;
  netsnmp_variable_list* vars = v2->variables;
  // Detached first, since snmp_free_pdu would otherwise free the list that is returned.
  v2->variables = nullptr;
  snmp_free_pdu(v2);
  return vars;
}

}  // namespace kest::snmp
