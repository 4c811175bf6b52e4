// The writable columns' value checks against the rules the MIB states for them.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "kestsnmp/mib_checkfns.h"

namespace kest::agent {
namespace {

constexpr AsnInteger32 OK = SNMP_ERRORSTATUS_NOERROR, WRONG = SNMP_ERRORSTATUS_WRONGVALUE,
                       INCONSISTENT = SNMP_ERRORSTATUS_INCONSISTENTVALUE;

// Every state a drive row can hold against every value a manager might send: the transitions the MIB names pass,
// the other values among the states a manager may ask for (online, failed, rebuild, hot spare) are inconsistent with
// the drive's state, and the rest are wrong.
TEST(CheckFunctions, PhysicalDriveStateTransitions) {
  const std::set<std::pair<uint32_t, int>> allowed = {{1, 6}, {3, 4}, {6, 4}, {5, 4}, {4, 3}, {4, 5}};
  for (uint32_t state : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 20u}) {
    for (int value : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 20}) {
      const AsnInteger32 want = allowed.count({state, value}) ? OK : (value >= 3 && value <= 6) ? INCONSISTENT : WRONG;
      EXPECT_EQ(check_physdrv_state(value, state), want) << "state " << state << " value " << value;
    }
  }
}

// An optimal drive may be initialised, and checked when redundant; a running initialisation or check is aborted with
// optimal. Optimal, initialise and check are the states a manager may ask for.
TEST(CheckFunctions, LogicalDriveStateTransitions) {
  struct Allowed {
    uint32_t state;
    int value;
    bool redundant_only;
  };
  const Allowed allowed[] = {{2, 3, false}, {2, 4, true}, {3, 2, false}, {4, 2, false}};
  for (uint32_t raid : {0u, 1u, 3u, 5u}) {
    const bool redundant = raid != 0;
    for (uint32_t state : {0u, 1u, 2u, 3u, 4u}) {
      for (int value : {-1, 0, 1, 2, 3, 4, 5}) {
        bool ok = false;
        for (const Allowed& a : allowed)
          ok = ok || (a.state == state && a.value == value && (redundant || !a.redundant_only));
        const AsnInteger32 want = ok ? OK : (value >= 2 && value <= 4) ? INCONSISTENT : WRONG;
        EXPECT_EQ(check_logdrv_state(value, state, raid), want)
            << "raid " << raid << " state " << state << " value " << value;
      }
    }
  }
}

TEST(CheckFunctions, RangesAndLabels) {
  struct Case {
    const char* what;
    AsnInteger32 got, want;
  };
  const Case cases[] = {
      {"rate -1", check_adapter_rebuild_rate(-1), WRONG},
      {"rate 0", check_adapter_rebuild_rate(0), OK},
      {"rate 100", check_adapter_rebuild_rate(100), OK},
      {"rate 101", check_adapter_rebuild_rate(101), WRONG},
      {"flush 0", check_adapter_flush_interval(0), WRONG},
      {"flush 2", check_adapter_flush_interval(2), OK},
      {"flush 5", check_adapter_flush_interval(5), WRONG},
      {"flush 10", check_adapter_flush_interval(10), OK},
      {"flush 12", check_adapter_flush_interval(12), WRONG},
      {"rescan 7 while idle", check_adapter_rescan(7, 1), OK},
      {"rescan 7 while pending", check_adapter_rescan(7, 3), INCONSISTENT},
      {"rescan 2 while pending", check_adapter_rescan(2, 3), OK},
      {"read policy adaptive", check_logdrv_read_policy(2), OK},
      {"read policy 3", check_logdrv_read_policy(3), WRONG},
      {"write policy -1", check_logdrv_write_policy(-1), WRONG},
      {"write policy write-back", check_logdrv_write_policy(1), OK},
      {"write policy 2", check_logdrv_write_policy(2), WRONG},
      {"cache policy direct", check_logdrv_cache_policy(1), OK},
      {"cache policy 2", check_logdrv_cache_policy(2), WRONG},
      {"activity 0", check_channel_activity(0), WRONG},
      {"activity quiet", check_channel_activity(1), OK},
      {"activity active", check_channel_activity(2), OK},
      {"activity 3", check_channel_activity(3), WRONG},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace kest::agent
