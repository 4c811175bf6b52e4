// The six statistics scalars root.9.0 to root.14.0: agent-wide sums of the logical drives' rates.
#include "kestsnmp/mib.h"

namespace kest::agent {

int scalar_attrget(SnmpVarBind* vb, int n) {
  if (n < SCALAR_TOTALSTATRATE1 || n > SCALAR_TOTALSTATRATE6) {
    debug_msg("unknown adapter_attrget");
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  Agent& g = agent();
  const size_t k = static_cast<size_t>(n - SCALAR_TOTALSTATRATE1);
  uint32_t sum = 0;
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    for (int a = 0; a < g.adapter_count; ++a) {
      const ADAPTER_ROW& row = g.adapter(a);
      if (row.up.load() == 0) continue;
      sum += rate_sum(row, k);
    }
  }
  return set_integer(vb, sum);
}

int scalarfunc(uint8_t pdu, const MIB_ENTRY&, SnmpVarBind* vb, SetPlan*) {
  // Counted from root: the scalar's number and its instance 0.
  const UINT n = vb->name.idLength > AGENT_ROOT_LEN ? vb->name.idLength - AGENT_ROOT_LEN : 0;
  if (pdu != SNMP_PDU_GET) return SNMP_ERRORSTATUS_NOSUCHNAME;  // scalar_getnext and scalar_set
  if (n != 2) {
    report_nid("scalarfunc", n);
    return SNMP_ERRORSTATUS_NOSUCHNAME;
  }
  if (vb->name.ids[AGENT_ROOT_LEN + 1] != 0) return SNMP_ERRORSTATUS_NOSUCHNAME;
  return scalar_attrget(vb, static_cast<int>(vb->name.ids[AGENT_ROOT_LEN]));
}

}  // namespace kest::agent
