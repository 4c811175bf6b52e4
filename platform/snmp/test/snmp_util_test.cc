/*
 * Checks ordering, copying, appending and freeing in the SNMP helpers, with emphasis on who owns
 * which memory. Inputs are views of vectors, while whatever the free functions receive was
 * allocated by the helpers themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/snmp/snmp.h"

namespace {

// get() lends the vector's storage, so the Oid must outlive the result, and the result must not go
// to SnmpUtilOidFree.
struct Oid {
  std::vector<UINT> ids;
  AsnObjectIdentifier get() { return {static_cast<UINT>(ids.size()), ids.data()}; }
};

// With n = 0 nothing is compared, so {7} and {1, 9} count as equal. Two equal OIDs shorter than n
// are equal too, since they run out together.
TEST(SnmpUtilOid, NCmpComparesThePrefixAndThenTheLengths) {
  struct Case {
    std::vector<UINT> a, b;
    UINT n;
    int expected;
  } cases[] = {
      {{1, 3, 6}, {1, 3, 6}, 3, 0},
      {{1, 3, 5}, {1, 3, 6}, 3, -1},
      {{1, 4}, {1, 3, 6}, 3, 1},
      // The request begins with the entry: a match over the entry's length.
      {{1, 3, 6, 1, 9}, {1, 3, 6}, 3, 0},
      // Equal as far as they go, fewer than n compared: the shorter sorts first.
      {{1, 3}, {1, 3, 6}, 3, -1},
      {{1, 3, 6}, {1, 3}, 3, 1},
      {{1, 3}, {1, 3}, 5, 0},
      {{}, {1}, 1, -1},
      {{7}, {1, 9}, 0, 0},
  };
  for (auto& c : cases) {
    Oid a{c.a}, b{c.b};
    auto x = a.get(), y = b.get();
    EXPECT_EQ(SnmpUtilOidNCmp(&x, &y, c.n), c.expected) << c.a.size() << " vs " << c.b.size() << " n=" << c.n;
  }
  Oid a{{1, 3, 6}}, b{{1, 3, 6, 1}};
  auto x = a.get(), y = b.get();
  // The longer length serves as n here, so a prefix sorts before its extension in either argument
  // order.
  EXPECT_EQ(SnmpUtilOidCmp(&x, &y), -1);
  EXPECT_EQ(SnmpUtilOidCmp(&y, &x), 1);
}

TEST(SnmpUtilOid, CopyAppendAndFreeOwnTheirComponents) {
  Oid root{{1, 3, 6, 1, 4, 1, 32473, 1, 1}}, suffix{{2, 1}};
  auto r = root.get(), s = suffix.get();
  AsnObjectIdentifier o{0, nullptr};
  ASSERT_EQ(SnmpUtilOidCpy(&o, &r), 1);
  // A different pointer proves that the components were copied; the vector's own storage could not
  // be freed below.
  ASSERT_NE(o.ids, root.ids.data());
  ASSERT_EQ(SnmpUtilOidAppend(&o, &s), 1);
  // Nine components and two make eleven, so the suffix lands at indexes 9 and 10.
  ASSERT_EQ(o.idLength, 11u);
  EXPECT_EQ(o.ids[6], 32473u);
  EXPECT_EQ(o.ids[9], 2u);
  EXPECT_EQ(o.ids[10], 1u);
  SnmpUtilOidFree(&o);
  EXPECT_EQ(o.idLength, 0u);
  EXPECT_EQ(o.ids, nullptr);

  // Appending to an empty OID works like a copy.
  ASSERT_EQ(SnmpUtilOidAppend(&o, &s), 1);
  EXPECT_EQ(o.idLength, 2u);
  SnmpUtilOidFree(&o);
}

TEST(SnmpUtilVarBind, FreesNamesAndDynamicStringsOnly) {
  auto* p = static_cast<unsigned char*>(SnmpUtilMemAlloc(64));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::memcmp(p, std::vector<unsigned char>(64, 0).data(), 64), 0);
  SnmpUtilMemFree(p);

  // The array is allocated by the helper because SnmpUtilVarBindListFree releases it along with
  // the bindings.
  SnmpVarBindList list{static_cast<SnmpVarBind*>(SnmpUtilMemAlloc(2 * sizeof(SnmpVarBind))), 2};
  Oid name{{1, 3, 6}};
  auto n = name.get();
  for (UINT i = 0; i < 2; ++i) ASSERT_EQ(SnmpUtilOidCpy(&list.list[i].name, &n), 1);
  list.list[0].value.asnType = ASN_OCTETSTRING;
  list.list[0].value.asnValue.string.stream = static_cast<BYTE*>(SnmpUtilMemAlloc(5));
  list.list[0].value.asnValue.string.length = 5;
  list.list[0].value.asnValue.string.dynamic = TRUE;
  // Static storage must not reach free, so this string is marked as not dynamic and has to survive
  // the list.
  static BYTE borrowed[] = "abc";
  list.list[1].value.asnType = ASN_OCTETSTRING;
  list.list[1].value.asnValue.string.stream = borrowed;
  list.list[1].value.asnValue.string.length = 3;
  list.list[1].value.asnValue.string.dynamic = FALSE;
  // The sanitizer build reports a leak or a bad free if either string is handled wrongly.
  SnmpUtilVarBindListFree(&list);
  EXPECT_EQ(list.len, 0u);
  EXPECT_EQ(list.list, nullptr);
  EXPECT_EQ(borrowed[0], 'a');
}

}  // namespace
