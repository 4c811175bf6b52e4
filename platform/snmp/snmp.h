// The SNMP extension-agent interface: the value, name and varbind types an extension agent and its host exchange,
// the ASN type, PDU, request-type, error-status and trap numbers, the signatures of the entry points an extension
// agent exports (C linkage), and the SnmpUtil* helpers both sides use to build and release what they hand over.
//
// Ownership: memory that crosses the interface comes from SnmpUtilMemAlloc. The host frees the varbind names an
// agent rewrote, OCTET STRING values marked dynamic, and the varbind arrays of traps (SnmpUtilVarBindListFree).
// Deliberately not the net-snmp names: this header never meets net-snmp's headers in one translation unit.
#pragma once

#include <cstdint>

#include "platform/win32/handle.h"
#include "platform/win32/types.h"

extern "C" {

typedef int32_t AsnInteger32;
typedef AsnInteger32 AsnInteger;
typedef uint32_t AsnUnsigned32;
typedef uint32_t AsnCounter32;
typedef uint32_t AsnGauge32;
typedef uint32_t AsnTimeticks;

struct AsnOctetString {
  BYTE* stream;
  UINT length;
  BOOL dynamic;  // TRUE: stream came from SnmpUtilMemAlloc and the receiver frees it
};

struct AsnObjectIdentifier {
  UINT idLength;
  UINT* ids;
};
typedef AsnObjectIdentifier AsnObjectName;

struct AsnAny {
  BYTE asnType;
  union {
    AsnInteger32 number;
    AsnUnsigned32 unsigned32;
    AsnCounter32 counter;
    AsnGauge32 gauge;
    AsnTimeticks ticks;
    AsnOctetString string;
    AsnObjectIdentifier object;
  } asnValue;
};
typedef AsnAny AsnObjectSyntax;

struct SnmpVarBind {
  AsnObjectName name;
  AsnObjectSyntax value;
};

struct SnmpVarBindList {
  SnmpVarBind* list;
  UINT len;
};

typedef SnmpVarBind RFC1157VarBind;
typedef SnmpVarBindList RFC1157VarBindList;

// The entry points of an extension agent, as the host looks them up. SnmpExtensionQueryEx carries a SET request
// through its phases (SNMP_EXTENSION_SET_*), with one transaction id from the test to the cleanup; its refusals are
// SNMPv2 error statuses. The host gives context_info empty and never frees it.
typedef BOOL (*PFNSNMPEXTENSIONINIT)(DWORD uptime_reference, HANDLE* trap_event, AsnObjectIdentifier* view);
typedef BOOL (*PFNSNMPEXTENSIONQUERY)(BYTE pdu_type, SnmpVarBindList* varbinds, AsnInteger32* error_status,
                                      AsnInteger32* error_index);
typedef BOOL (*PFNSNMPEXTENSIONQUERYEX)(UINT request_type, UINT transaction_id, SnmpVarBindList* varbinds,
                                        AsnOctetString* context_info, AsnInteger32* error_status,
                                        AsnInteger32* error_index);
typedef BOOL (*PFNSNMPEXTENSIONTRAP)(AsnObjectIdentifier* enterprise, AsnInteger32* generic_trap,
                                     AsnInteger32* specific_trap, AsnTimeticks* time_stamp, SnmpVarBindList* varbinds);

// A zeroed block, or NULL.
LPVOID SnmpUtilMemAlloc(UINT bytes);
// Frees a block of SnmpUtilMemAlloc; NULL is ignored.
void SnmpUtilMemFree(LPVOID block);
// dst gets a new component array copied from src (dst's old array is not freed). 1 on success, 0 on failure.
int SnmpUtilOidCpy(AsnObjectIdentifier* dst, AsnObjectIdentifier* src);
// Appends src's components to dst, reallocating dst's array. 1 on success, 0 on failure (dst unchanged).
int SnmpUtilOidAppend(AsnObjectIdentifier* dst, AsnObjectIdentifier* src);
// Compares the first n components: the first differing component decides (-1 / 1). When all compared components are
// equal and n of them were compared, 0; otherwise the shorter OID sorts first, and equal lengths give 0.
int SnmpUtilOidNCmp(AsnObjectIdentifier* a, AsnObjectIdentifier* b, UINT n);
// The whole-OID comparison (-1, 0, 1).
int SnmpUtilOidCmp(AsnObjectIdentifier* a, AsnObjectIdentifier* b);
// Frees the component array and leaves an empty OID.
void SnmpUtilOidFree(AsnObjectIdentifier* oid);
// Frees the name and, when dynamic, an OCTET STRING value (an OBJECT IDENTIFIER value always); leaves both empty.
void SnmpUtilVarBindFree(SnmpVarBind* varbind);
// Frees every varbind and the array, and leaves an empty list.
void SnmpUtilVarBindListFree(SnmpVarBindList* list);

}  // extern "C"

// ASN types (the BER tags).
inline constexpr BYTE ASN_INTEGER = 0x02;
inline constexpr BYTE ASN_OCTETSTRING = 0x04;
inline constexpr BYTE ASN_NULL = 0x05;
inline constexpr BYTE ASN_OBJECTIDENTIFIER = 0x06;

// PDU types.
inline constexpr BYTE SNMP_PDU_GET = 0xA0;
inline constexpr BYTE SNMP_PDU_GETNEXT = 0xA1;
inline constexpr BYTE SNMP_PDU_SET = 0xA3;

// Request types of SnmpExtensionQueryEx: a SET is tested whole, then committed, or undone or cleaned up.
inline constexpr UINT SNMP_EXTENSION_GET = SNMP_PDU_GET;
inline constexpr UINT SNMP_EXTENSION_GET_NEXT = SNMP_PDU_GETNEXT;
inline constexpr UINT SNMP_EXTENSION_SET_TEST = 0xE0;
inline constexpr UINT SNMP_EXTENSION_SET_COMMIT = SNMP_PDU_SET;
inline constexpr UINT SNMP_EXTENSION_SET_UNDO = 0xE1;
inline constexpr UINT SNMP_EXTENSION_SET_CLEANUP = 0xE2;

// Error statuses an extension agent answers: SnmpExtensionQuery the first four, SnmpExtensionQueryEx the SNMPv2 ones
// as well.
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_NOERROR = 0;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_NOSUCHNAME = 2;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_BADVALUE = 3;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_GENERR = 5;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_WRONGTYPE = 7;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_WRONGLENGTH = 8;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_WRONGVALUE = 10;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_NOCREATION = 11;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_INCONSISTENTVALUE = 12;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_RESOURCEUNAVAILABLE = 13;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_COMMITFAILED = 14;
inline constexpr AsnInteger32 SNMP_ERRORSTATUS_NOTWRITABLE = 17;

inline constexpr AsnInteger32 SNMP_GENERICTRAP_ENTERSPECIFIC = 6;
