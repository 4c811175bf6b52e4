/*
 * Judges whether a value in a SET request may be applied, and answers with an SNMPv2 status. Most
 * checks compare the value with a fixed range or list, while those for rescans and drive states
 * also weigh the current state passed in by the caller. They neither read nor change shared data,
 * so the caller must supply a current copy of the state. For logical drives, logicaldrive_setcheck
 * calls them before it chooses a command and hands any refusal to refuse_value.
 */
#include "kestsnmp/mib_checkfns.h"

#include "kestsnmp/mib_enums.h"

namespace kest::agent {

namespace {

// Both ends are included, so the enum ranges checked with it must have no gaps that should be
// refused.
bool within(AsnInteger32 value, int low, int high) {
  return value >= low && value <= high;
}

// A value outside the states a manager may ask for is wrong; one inside them that the row cannot take now is
// inconsistent.
AsnInteger32 refusal(AsnInteger32 value, int first_settable, int last_settable) {
  return within(value, first_settable, last_settable) ? SNMP_ERRORSTATUS_INCONSISTENTVALUE
                                                      : SNMP_ERRORSTATUS_WRONGVALUE;
}

}  // namespace

AsnInteger32 check_adapter_rebuild_rate(AsnInteger32 value) {
  return within(value, 0, 100) ? SNMP_ERRORSTATUS_NOERROR : SNMP_ERRORSTATUS_WRONGVALUE;
}

// Accepts just the even numbers from 2 to 10; 0 and 5 are both wrong values.
AsnInteger32 check_adapter_flush_interval(AsnInteger32 value) {
  switch (value) {
    case 2:
    case 4:
    case 6:
    case 8:
    case 10:
      return SNMP_ERRORSTATUS_NOERROR;
    default:
      return SNMP_ERRORSTATUS_WRONGVALUE;
  }
}

// An idle adapter accepts any value here, and a busy one accepts only ADAPTERRESCAN_AGAIN. A
// refusal is therefore always inconsistent, never wrong.
AsnInteger32 check_adapter_rescan(AsnInteger32 value, uint32_t rescan_state) {
  if (rescan_state == ADAPTERRESCAN_IDLE || value == ADAPTERRESCAN_AGAIN) return SNMP_ERRORSTATUS_NOERROR;
  return SNMP_ERRORSTATUS_INCONSISTENTVALUE;
}

// An optimal drive may start an initialization, or a consistency check if its level is 1, 3 or 5.
// A drive busy with either job accepts only OPTIMAL, which logicaldrive_setcheck turns into an
// abort. Other states accept nothing.
AsnInteger32 check_logdrv_state(AsnInteger32 value, uint32_t state, uint32_t raid_level) {
  const bool redundant = raid_level == 1 || raid_level == 3 || raid_level == 5;
  bool ok = false;
  if (state == LOGDRVSTATE_OPTIMAL)
    ok = value == LOGDRVSTATE_INITIALIZE || (value == LOGDRVSTATE_CHKCON && redundant);
  else if (state == LOGDRVSTATE_INITIALIZE || state == LOGDRVSTATE_CHKCON)
    ok = value == LOGDRVSTATE_OPTIMAL;
  // Asking an optimal level 0 drive for CHKCON is inconsistent, since the value is settable but
  // not on this drive.
  return ok ? SNMP_ERRORSTATUS_NOERROR : refusal(value, LOGDRVSTATE_OPTIMAL, LOGDRVSTATE_CHKCON);
}

AsnInteger32 check_logdrv_read_policy(AsnInteger32 value) {
  return within(value, LOGDRVREADPOLICY_NORMAL, LOGDRVREADPOLICY_ADAPTIVE) ? SNMP_ERRORSTATUS_NOERROR
                                                                           : SNMP_ERRORSTATUS_WRONGVALUE;
}

AsnInteger32 check_logdrv_write_policy(AsnInteger32 value) {
  return within(value, LOGDRVWRITEPOLICY_WRITETHRU, LOGDRVWRITEPOLICY_WRITEBACK) ? SNMP_ERRORSTATUS_NOERROR
                                                                                 : SNMP_ERRORSTATUS_WRONGVALUE;
}

AsnInteger32 check_logdrv_cache_policy(AsnInteger32 value) {
  return within(value, LOGDRVCACHEPOLICY_CACHEDIO, LOGDRVCACHEPOLICY_DIRECTIO) ? SNMP_ERRORSTATUS_NOERROR
                                                                               : SNMP_ERRORSTATUS_WRONGVALUE;
}

// Lists the changes allowed from each current state; a state without a case allows none. Asking
// for the state the drive already has is refused as well.
AsnInteger32 check_physdrv_state(AsnInteger32 value, uint32_t state) {
  bool ok = false;
  switch (state) {
    case PHYSDRVSTATE_READY:
      ok = value == PHYSDRVSTATE_HOTSPARE;
      break;
    case PHYSDRVSTATE_ONLINE:
    case PHYSDRVSTATE_REBUILD:  // a rebuild can only be failed
    case PHYSDRVSTATE_HOTSPARE:
      ok = value == PHYSDRVSTATE_FAILED;
      break;
    case PHYSDRVSTATE_FAILED:
      ok = value == PHYSDRVSTATE_ONLINE || value == PHYSDRVSTATE_REBUILD;
      break;
    default:
      break;
  }
  return ok ? SNMP_ERRORSTATUS_NOERROR : refusal(value, PHYSDRVSTATE_ONLINE, PHYSDRVSTATE_HOTSPARE);
}

AsnInteger32 check_channel_activity(AsnInteger32 value) {
  return value == CHANNELACTIVITY_QUIET || value == CHANNELACTIVITY_ACTIVE ? SNMP_ERRORSTATUS_NOERROR
                                                                           : SNMP_ERRORSTATUS_WRONGVALUE;
}

}  // namespace kest::agent
