// An agent's trap in the SNMPv2 form net-snmp sends: sysUpTime.0 with the agent's own time stamp, snmpTrapOID.0 from
// the generic and specific numbers and the enterprise, the trap's varbinds, then snmpTrapEnterprise.0 (the SNMPv1 to
// SNMPv2 conversion of RFC 3584), so that a manager sees when the agent noticed the event, not when it was sent.
#pragma once

#include "platform/snmp/extension_loader.h"

struct variable_list;  // net-snmp's netsnmp_variable_list

namespace kest::snmp {

// The notification's varbinds (free them with snmp_free_varbind), or nullptr when net-snmp cannot build them.
variable_list* notification_varbinds(const Trap& trap);

}  // namespace kest::snmp
