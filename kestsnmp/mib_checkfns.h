// The value checks of the writable columns, one per column as net-snmp's generated *_checkfns.c has them. Each takes
// a SET value whose type its table has already checked and, where the rule depends on them, the row's present state;
// it answers SNMP_ERRORSTATUS_NOERROR when the column takes the value, otherwise the SNMPv2 status of the refusal:
// wrongValue for a value no state takes, inconsistentValue for one the row's present state refuses. Through
// SnmpExtensionQuery every such refusal is badValue.
#pragma once

#include <cstdint>

#include "platform/snmp/snmp.h"

namespace kest::agent {

// adapterRebuildRate: 0 to 100 (a negative number would reach the adapter as its low byte).
AsnInteger32 check_adapter_rebuild_rate(AsnInteger32 value);
// adapterFlushInterval: 2, 4, 6, 8 or 10 seconds.
AsnInteger32 check_adapter_flush_interval(AsnInteger32 value);
// adapterRescan: any value starts a rescan when none is pending; while one is, only ADAPTERRESCAN_AGAIN.
AsnInteger32 check_adapter_rescan(AsnInteger32 value, uint32_t rescan_state);
// logDrvState: an optimal drive may be initialised, or checked when its RAID level is redundant (1, 3, 5); a running
// initialisation or check is aborted by setting optimal.
AsnInteger32 check_logdrv_state(AsnInteger32 value, uint32_t state, uint32_t raid_level);
// logDrvReadPolicy, logDrvWritePolicy, logDrvCachePolicy: one of the MIB's labels.
AsnInteger32 check_logdrv_read_policy(AsnInteger32 value);
AsnInteger32 check_logdrv_write_policy(AsnInteger32 value);
AsnInteger32 check_logdrv_cache_policy(AsnInteger32 value);
// physDrvState: ready becomes a hot spare; online, rebuilding and hot-spare drives fail; a failed drive comes online
// or is rebuilt.
AsnInteger32 check_physdrv_state(AsnInteger32 value, uint32_t state);
// channelActivity: quiet or active.
AsnInteger32 check_channel_activity(AsnInteger32 value);

}  // namespace kest::agent
