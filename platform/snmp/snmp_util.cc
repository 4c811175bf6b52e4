/*
 * Implements the SNMP memory, OID and binding helpers on calloc and free. Copying and appending
 * allocate through SnmpUtilMemAlloc, and freeing runs from a list through its bindings to their
 * names and values, so blocks handed to these functions must come from the same allocator.
 */
#include <cstdlib>
#include <cstring>

#include "platform/snmp/snmp.h"

extern "C" {

LPVOID SnmpUtilMemAlloc(UINT bytes) {
  return std::calloc(1, bytes == 0 ? 1 : bytes);
}

void SnmpUtilMemFree(LPVOID block) {
  std::free(block);
}

// The old components of dst are not freed, so a dst that owns some must be freed first.
int SnmpUtilOidCpy(AsnObjectIdentifier* dst, AsnObjectIdentifier* src) {
  if (dst == nullptr || src == nullptr) return 0;
  if (src->idLength == 0) {
    dst->idLength = 0;
    dst->ids = nullptr;
    return 1;
  }
  auto* ids = static_cast<UINT*>(SnmpUtilMemAlloc(src->idLength * sizeof(UINT)));
  if (ids == nullptr) return 0;
  std::memcpy(ids, src->ids, src->idLength * sizeof(UINT));
  dst->ids = ids;
  dst->idLength = src->idLength;
  return 1;
}

// The joined array is complete before the old one is freed, so a failed allocation leaves dst as
// it was.
int SnmpUtilOidAppend(AsnObjectIdentifier* dst, AsnObjectIdentifier* src) {
  if (dst == nullptr || src == nullptr) return 0;
  if (src->idLength == 0) return 1;
  UINT total = dst->idLength + src->idLength;
  auto* ids = static_cast<UINT*>(SnmpUtilMemAlloc(total * sizeof(UINT)));
  if (ids == nullptr) return 0;
  if (dst->idLength != 0) std::memcpy(ids, dst->ids, dst->idLength * sizeof(UINT));
  std::memcpy(ids + dst->idLength, src->ids, src->idLength * sizeof(UINT));
  SnmpUtilMemFree(dst->ids);
  dst->ids = ids;
  dst->idLength = total;
  return 1;
}

// Reaching n without a difference means equal. If an OID ends earlier, the shorter sorts first:
// {1, 3} comes before {1, 3, 6} with n = 3.
int SnmpUtilOidNCmp(AsnObjectIdentifier* a, AsnObjectIdentifier* b, UINT n) {
  UINT limit = n;
  if (a->idLength < limit) limit = a->idLength;
  if (b->idLength < limit) limit = b->idLength;
  for (UINT i = 0; i < limit; ++i) {
    if (a->ids[i] != b->ids[i]) return a->ids[i] < b->ids[i] ? -1 : 1;
  }
  if (limit == n) return 0;
  if (a->idLength == b->idLength) return 0;
  return a->idLength < b->idLength ? -1 : 1;
}

int SnmpUtilOidCmp(AsnObjectIdentifier* a, AsnObjectIdentifier* b) {
  UINT longest = a->idLength > b->idLength ? a->idLength : b->idLength;
  return SnmpUtilOidNCmp(a, b, longest);
}

void SnmpUtilOidFree(AsnObjectIdentifier* oid) {
  if (oid == nullptr) return;
  SnmpUtilMemFree(oid->ids);
  oid->ids = nullptr;
  oid->idLength = 0;
}

void SnmpUtilVarBindFree(SnmpVarBind* varbind) {
  if (varbind == nullptr) return;
  SnmpUtilOidFree(&varbind->name);
  if (varbind->value.asnType == ASN_OCTETSTRING) {
    // Only a string marked dynamic belongs to the binding; any other stream is left to its owner.
    if (varbind->value.asnValue.string.dynamic) SnmpUtilMemFree(varbind->value.asnValue.string.stream);
  } else if (varbind->value.asnType == ASN_OBJECTIDENTIFIER) {
    SnmpUtilOidFree(&varbind->value.asnValue.object);
  }
  // The cleared value holds no stale pointer, so a second call finds nothing to free.
  std::memset(&varbind->value, 0, sizeof(varbind->value));
  varbind->value.asnType = ASN_NULL;
}

void SnmpUtilVarBindListFree(SnmpVarBindList* list) {
  if (list == nullptr) return;
  for (UINT i = 0; i < list->len; ++i) SnmpUtilVarBindFree(&list->list[i]);
  SnmpUtilMemFree(list->list);
  list->list = nullptr;
  list->len = 0;
}

}  // extern "C"
