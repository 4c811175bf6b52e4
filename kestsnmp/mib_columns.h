// The column numbers of the agent's four tables, the numbers of its six scalars and the trap objects, named after
// the MIB's objects (resources/mib/KESTRAID-MIB.txt) as net-snmp's generated *_columns.h headers name them:
// COLUMN_ + the object's name in capitals.
#pragma once

namespace kest::agent {

// adapterTable (root.1.1), indexed by adapterNumber.
inline constexpr int COLUMN_ADAPTERNUMBER = 1;
inline constexpr int COLUMN_ADAPTERLOGDRVCOUNT = 2;
inline constexpr int COLUMN_ADAPTERFIRMWAREVERSION = 3;
inline constexpr int COLUMN_ADAPTERBIOSVERSION = 4;
inline constexpr int COLUMN_ADAPTERDRAMSIZE = 5;
inline constexpr int COLUMN_ADAPTERREBUILDRATE = 6;
inline constexpr int COLUMN_ADAPTERFLUSHINTERVAL = 7;
inline constexpr int COLUMN_ADAPTERMAXCOMMANDS = 8;
inline constexpr int COLUMN_ADAPTEROP32BYTE1 = 9;
inline constexpr int COLUMN_ADAPTEROP32BYTE0 = 10;
inline constexpr int COLUMN_ADAPTERSTATRATE1 = 11;  // to COLUMN_ADAPTERSTATRATE1 + 5: the six rate sums
inline constexpr int COLUMN_ADAPTERSTATRATE6 = 16;
inline constexpr int COLUMN_ADAPTERRESCAN = 17;
inline constexpr int COLUMN_ADAPTERBOARDVALUE = 18;
inline constexpr int COLUMN_ADAPTERCHANNELCOUNT = 19;
inline constexpr int COLUMN_ADAPTERPRODUCTBYTE122 = 20;
inline constexpr int COLUMN_ADAPTERSUBSYSTEMID = 21;
inline constexpr int COLUMN_ADAPTERSUBSYSTEMVENDORID = 22;
inline constexpr int COLUMN_ADAPTERPRODUCTNAME = 23;
inline constexpr int ADAPTERTABLE_MAX_COLUMN = COLUMN_ADAPTERPRODUCTNAME;

// logDrvTable (root.2.1), indexed by logDrvAdapter, logDrvNumber.
inline constexpr int COLUMN_LOGDRVADAPTER = 1;
inline constexpr int COLUMN_LOGDRVNUMBER = 2;
inline constexpr int COLUMN_LOGDRVSTATE = 3;
inline constexpr int COLUMN_LOGDRVSIZE = 4;
inline constexpr int COLUMN_LOGDRVRAIDLEVEL = 5;
inline constexpr int COLUMN_LOGDRVSTRIPESIZE = 6;
inline constexpr int COLUMN_LOGDRVREADPOLICY = 7;
inline constexpr int COLUMN_LOGDRVWRITEPOLICY = 8;
inline constexpr int COLUMN_LOGDRVCACHEPOLICY = 9;
inline constexpr int COLUMN_LOGDRVINQUIRY = 10;
inline constexpr int COLUMN_LOGDRVSPANDEPTH = 11;
inline constexpr int COLUMN_LOGDRVSPANWIDTH = 12;
inline constexpr int COLUMN_LOGDRVPROGRESS = 13;
inline constexpr int COLUMN_LOGDRVSTATRATE1 = 14;  // to COLUMN_LOGDRVSTATRATE1 + 5: the six rates
inline constexpr int COLUMN_LOGDRVSTATRATE6 = 19;
inline constexpr int LOGDRVTABLE_MAX_COLUMN = COLUMN_LOGDRVSTATRATE6;

// physDrvTable (root.3.1), indexed by physDrvAdapter, physDrvChannel, physDrvTarget.
inline constexpr int COLUMN_PHYSDRVADAPTER = 1;
inline constexpr int COLUMN_PHYSDRVCHANNEL = 2;
inline constexpr int COLUMN_PHYSDRVTARGET = 3;
inline constexpr int COLUMN_PHYSDRVSTATE = 4;
inline constexpr int COLUMN_PHYSDRVARRAYPOS = 5;
inline constexpr int COLUMN_PHYSDRVSIZE = 6;
inline constexpr int COLUMN_PHYSDRVDEVICETYPE = 7;
inline constexpr int COLUMN_PHYSDRVINQUIRY = 8;
inline constexpr int COLUMN_PHYSDRVSCSILEVEL = 9;
inline constexpr int COLUMN_PHYSDRVPARAM10 = 10;
inline constexpr int COLUMN_PHYSDRVPROGRESS = 11;
inline constexpr int COLUMN_PHYSDRVMEDIAERRORS = 12;
inline constexpr int COLUMN_PHYSDRVCOUNT13 = 13;
inline constexpr int COLUMN_PHYSDRVCOUNT14 = 14;
inline constexpr int COLUMN_PHYSDRVOTHERERRORS = 15;
inline constexpr int PHYSDRVTABLE_MAX_COLUMN = COLUMN_PHYSDRVOTHERERRORS;

// channelTable (root.4.1), indexed by channelAdapter, channelNumber.
inline constexpr int COLUMN_CHANNELADAPTER = 1;
inline constexpr int COLUMN_CHANNELNUMBER = 2;
inline constexpr int COLUMN_CHANNELSTATE = 3;
inline constexpr int COLUMN_CHANNELACTIVITY = 4;
inline constexpr int CHANNELTABLE_MAX_COLUMN = COLUMN_CHANNELACTIVITY;

// The six statistics totals root.9.0 to root.14.0.
inline constexpr int SCALAR_TOTALSTATRATE1 = 9;  // to SCALAR_TOTALSTATRATE1 + 5
inline constexpr int SCALAR_TOTALSTATRATE6 = 14;

// The trap objects under stateTraps (root.200): the variables a trap carries (root.200.n.0) ...
inline constexpr int TRAPVAR_ADAPTER = 1001;
inline constexpr int TRAPVAR_LOGDRV = 1002;
inline constexpr int TRAPVAR_CHANNEL = 1003;
inline constexpr int TRAPVAR_TARGET = 1004;
inline constexpr int TRAPVAR_OLDSTATE = 1005;
inline constexpr int TRAPVAR_NEWSTATE = 1006;
inline constexpr int TRAPVAR_SENSECODE = 1007;
inline constexpr int TRAPVAR_SENSEINFO1 = 1008;
inline constexpr int TRAPVAR_SENSEINFO2 = 1009;
inline constexpr int TRAPVAR_DEVICETEXT = 1010;

// ... and the traps, by their row in the agent's trap table; the specific trap number is TRAP_SPECIFIC_BASE + row.
enum TrapRow : int {
  TRAP_ADAPTERCHANGED,
  TRAP_PHYSDRVSTATE,
  TRAP_LOGDRVSTATE,
  TRAP_INITSTART,
  TRAP_INITEND0,
  TRAP_INITEND2,
  TRAP_INITENDOTHER,
  TRAP_CHECKSTART,
  TRAP_CHECKEND0,
  TRAP_CHECKEND2,
  TRAP_CHECKEND3,
  TRAP_CHECKEND1,
  TRAP_RECONSTART,
  TRAP_RECONEND0,
  TRAP_RECONENDOTHER,
  TRAP_PREDICTFAIL,
  TRAP_PREDICTFAILTEST,
  TRAP_SENSEEVENT,
  TRAP_DRIVEINSERT,
  TRAP_BATTERY09,
  TRAP_BATTERY02,
  TRAP_BATTERY04,
  TRAP_ROWS
};
inline constexpr int TRAP_SPECIFIC_BASE = 9001;

}  // namespace kest::agent
