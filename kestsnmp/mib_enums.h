// The values of the agent's enumerated columns, named after the MIB's labels as net-snmp's generated *_enums.h
// headers name them: the object's name and the label in capitals. Where the agent passes an adapter's state through
// unchanged, the assertions below hold the MIB's numbers to the adapters'.
#pragma once

#include "protocol/states.h"

namespace kest::agent {

// adapterRescan: idle, or a rescan queued or running. While one is pending a set takes only AGAIN.
inline constexpr int ADAPTERRESCAN_IDLE = 1;
inline constexpr int ADAPTERRESCAN_AGAIN = 2;
inline constexpr int ADAPTERRESCAN_PENDING = 3;

// logDrvState: the adapter's state, or the operation running on the drive.
inline constexpr int LOGDRVSTATE_OFFLINE = 0;
inline constexpr int LOGDRVSTATE_DEGRADED = 1;
inline constexpr int LOGDRVSTATE_OPTIMAL = 2;
inline constexpr int LOGDRVSTATE_INITIALIZE = 3;
inline constexpr int LOGDRVSTATE_CHKCON = 4;
static_assert(LOGDRVSTATE_OFFLINE == WIRE_LD_OFFLINE && LOGDRVSTATE_DEGRADED == WIRE_LD_DEGRADED &&
              LOGDRVSTATE_OPTIMAL == WIRE_LD_OPTIMAL);

// logDrvReadPolicy, logDrvWritePolicy, logDrvCachePolicy: the configuration's bytes, unchanged.
inline constexpr int LOGDRVREADPOLICY_NORMAL = 0;
inline constexpr int LOGDRVREADPOLICY_READAHEAD = 1;
inline constexpr int LOGDRVREADPOLICY_ADAPTIVE = 2;
inline constexpr int LOGDRVWRITEPOLICY_WRITETHRU = 0;
inline constexpr int LOGDRVWRITEPOLICY_WRITEBACK = 1;
inline constexpr int LOGDRVCACHEPOLICY_CACHEDIO = 0;
inline constexpr int LOGDRVCACHEPOLICY_DIRECTIO = 1;

// physDrvState: the configuration's device state for a drive of the configuration; READY or OTHERDEVICE for a device
// outside it.
inline constexpr int PHYSDRVSTATE_ABSENT = 0;
inline constexpr int PHYSDRVSTATE_READY = 1;
inline constexpr int PHYSDRVSTATE_ONLINE = 3;
inline constexpr int PHYSDRVSTATE_FAILED = 4;
inline constexpr int PHYSDRVSTATE_REBUILD = 5;
inline constexpr int PHYSDRVSTATE_HOTSPARE = 6;
inline constexpr int PHYSDRVSTATE_FORMAT = 7;
inline constexpr int PHYSDRVSTATE_OTHERDEVICE = 20;
static_assert(PHYSDRVSTATE_ABSENT == WIRE_DEV_ABSENT && PHYSDRVSTATE_READY == WIRE_DEV_READY_PRESENT &&
              PHYSDRVSTATE_ONLINE == WIRE_DEV_ONLINE && PHYSDRVSTATE_FAILED == WIRE_DEV_FAILED &&
              PHYSDRVSTATE_REBUILD == WIRE_DEV_REBUILD && PHYSDRVSTATE_HOTSPARE == WIRE_DEV_HOT_SPARE &&
              PHYSDRVSTATE_FORMAT == WIRE_DEV_FORMAT);

// channelState: the termination flags of the channel-information reply.
inline constexpr int CHANNELSTATE_NONE = 0;
inline constexpr int CHANNELSTATE_SECOND = 1;  // only the second flag
inline constexpr int CHANNELSTATE_BOTH = 2;

// channelActivity.
inline constexpr int CHANNELACTIVITY_QUIET = 1;
inline constexpr int CHANNELACTIVITY_ACTIVE = 2;

}  // namespace kest::agent
