// The wizard engine's rules on small hand-made adapters, a table of cases per family of operations.
#include <gtest/gtest.h>

#include "raidgui/adapter/config_model.h"
#include "raidgui/wizard/test/wizard_fixture.h"

namespace kest::console {
namespace {

using testing::Drive;
using testing::ImageBuilder;
using testing::MB;
using testing::members;
using testing::ready_disks;
using testing::same_table;
using testing::Selector;

// One adapter array: logical drive 0 (RAID 1, 1,000 MB) on (0,8), (0,9).
ImageBuilder one_array() {
  ImageBuilder b;
  // The mirror uses the whole of both drives, so array 0 has no room left and a new logical drive
  // has to go on a later array.
  b.ld(1, {{{0, 8}, {0, 9}}}, 1000 * MB);
  b.device({0, 8}, DEV_DISK, DEV_ONLINE, 1000 * MB).device({0, 9}, DEV_DISK, DEV_ONLINE, 1000 * MB);
  return b;
}

// The two questions differ: a drive in the open array is no longer available, yet it is in no
// logical drive until one is added on that array.
TEST(WizardDrives, AvailabilityTakesReadyDisksOutsideEveryArray) {
  ImageBuilder b = one_array();
  ready_disks(b, 0, 0, 2, 100 * MB);
  b.device({0, 6}, DEV_DISK, DEV_HOT_SPARE, 100 * MB).device({0, 7}, DEV_DISK, DEV_FAILED, 100 * MB);
  b.device({1, 0}, DEV_TAPE, DEV_READY, 0).device({2, 0}, DEV_DISK, DEV_READY, 100 * MB);
  Selector s(b.image);
  // The image has a ready disk on channel 2, so only this channel count can make it unavailable.
  s.channels = 2;
  auto w = s.open();
  // Array 0 is the adapter's, so the open array is 1.
  ASSERT_TRUE(w->add_drive_to_array(1, 0, 1));
  const struct {
    int channel, target;
    bool available, in_ld;
  } cases[] = {
      {0, 0, true, false},    // ready, in nothing
      {0, 1, false, false},   // in the open array
      {0, 6, false, false},   // a hot spare
      {0, 7, false, false},   // failed
      {1, 0, false, false},   // a tape
      {0, 8, false, true},    // in the adapter's array and logical drive
      {2, 0, false, false},   // on a channel the adapter does not have
      {0, 16, false, false},  // no such target
      {-1, 0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w->drive_available(c.channel, c.target), c.available) << c.channel << ":" << c.target;
    EXPECT_EQ(w->drive_in_logical_drive(c.channel, c.target), c.in_ld) << c.channel << ":" << c.target;
  }
}

TEST(WizardDrives, AtTheArrayLimitThereIsNoOpenArrayAndFreeDisksStayAvailable) {
  ImageBuilder b;
  ready_disks(b, 0, 0, 10, 100 * MB);
  Selector s(b.image);
  // This kind allows eight arrays; ten disks leave two over once each array has one.
  s.kind = ADAPTER_KIND::LD8;
  s.channels = 1;
  auto w = s.open();
  for (int a = 0; a < 8; ++a) {
    ASSERT_TRUE(w->add_drive_to_array(a, 0, a));
    // close_array() returns the new count, which is also the index of the next open array while
    // there is room for one.
    ASSERT_EQ(w->close_array(), a + 1);
  }
  // With eight arrays closed there is no slot to open, and both calls answer -1.
  EXPECT_EQ(w->open_array(), -1);
  EXPECT_EQ(w->close_array(), -1);
  EXPECT_TRUE(w->drive_available(0, 8));
  EXPECT_FALSE(w->drive_available(0, 7));
  EXPECT_FALSE(w->add_drive_to_array(8, 0, 8));
  EXPECT_EQ(members(w->array_table(), 7), (std::vector<Drive>{{0, 7}}));  // closing at the limit clears nothing
}

TEST(WizardDrives, ArraySizeIsTheSmallestMemberTimesTheMembersAndKeepsItWhenOneLeaves) {
  ImageBuilder b;
  b.device({0, 0}, DEV_DISK, DEV_READY, 100).device({0, 1}, DEV_DISK, DEV_READY, 80);
  b.device({0, 2}, DEV_DISK, DEV_READY, 120).device({0, 3}, DEV_DISK, DEV_READY, 150);
  Selector s(b.image);
  auto w = s.open();
  // In sectors: 1 x 100, then 2 x 80 as the second drive is the smallest, then 3 x 80.
  const uint32_t sizes[] = {100, 160, 240};
  for (int t = 0; t < 3; ++t) {
    ASSERT_TRUE(w->add_drive_to_array(0, 0, t));
    EXPECT_EQ(w->array_table().arrays[0].size, sizes[t]);
  }
  ASSERT_TRUE(w->release_drive(0, 1));
  EXPECT_EQ(w->array_table().arrays[0].size, 160u);  // 240 - 240 / 3: the others keep contributing 80
  EXPECT_EQ(members(w->array_table(), 0), (std::vector<Drive>{{0, 0}, {0, 2}}));
  EXPECT_TRUE(w->drive_available(0, 1));
  // A drive added afterwards sizes the array from its smallest member drive again, not from the share left.
  ASSERT_TRUE(w->add_drive_to_array(0, 0, 3));
  // The members are now 100, 120 and 150 sectors, so 3 x 100. Going on from the share of 80 would
  // have given 240.
  EXPECT_EQ(w->array_table().arrays[0].size, 300u);
}

TEST(WizardDrives, AnArrayTakesAsManyDrivesAsTheFirmwareAllows) {
  for (const auto kind : {ADAPTER_KIND::LD8, ADAPTER_KIND::LD40}) {
    ImageBuilder b;
    // Forty-eight equal ready disks, more than either limit, so that the drive refused below is
    // itself a good one.
    for (int ch = 0; ch < 3; ++ch) ready_disks(b, ch, 0, 16, 100 * MB);
    Selector s(b.image);
    s.kind = kind;
    s.channels = 3;
    auto w = s.open();
    const int limit = kind == ADAPTER_KIND::LD8 ? 8 : 32;
    // Fills the array in row order. The drive after the limit is (0,8) for eight drives and (2,0)
    // for thirty-two, both ready and in no array.
    for (int r = 0; r < limit; ++r) ASSERT_TRUE(w->add_drive_to_array(0, r / 16, r % 16)) << r;
    EXPECT_FALSE(w->add_drive_to_array(0, limit / 16, limit % 16)) << limit;
    EXPECT_EQ(w->array_table().arrays[0].members, static_cast<uint32_t>(limit));
  }
}

TEST(WizardDrives, AddingRefusesWhatWouldBreakAnArrayAndChangesNothing) {
  ImageBuilder b = one_array();
  ready_disks(b, 1, 0, 6, 1000 * MB);
  b.device({1, 6}, DEV_DISK, DEV_HOT_SPARE, 1000 * MB);
  Selector s(b.image);
  // Brings the array limit down to eight, which makes index 8 the first one past it.
  s.kind = ADAPTER_KIND::LD8;
  auto w = s.open();
  // A new array 1 with a logical drive on it, and the open array 2 holding (1,2).
  ASSERT_TRUE(w->add_drive_to_array(1, 1, 0));
  ASSERT_TRUE(w->add_drive_to_array(1, 1, 1));
  ASSERT_EQ(w->close_array(), 2);
  // Lands on array 1, since array 0 is full, and from then on array 1 accepts no more drives.
  ASSERT_TRUE(w->add_logical_drive(RAID1, 500));
  ASSERT_TRUE(w->add_drive_to_array(2, 1, 2));
  // Compared after each refusal, so that a call which returns false but has already changed a
  // member or a size is caught.
  const ARRAY_TABLE before = w->array_table();
  const struct {
    const char* why;
    int a, channel, target;
  } cases[] = {
      {"an adapter array", 0, 1, 3},
      {"a new array that carries a logical drive", 1, 1, 3},
      {"past the open array", 3, 1, 3},
      {"past the array limit", 8, 1, 3},
      {"a drive of a logical drive", 2, 0, 8},
      {"a drive of another array", 2, 1, 0},
      {"a drive already in this array", 2, 1, 2},
      {"a hot spare", 2, 1, 6},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(w->add_drive_to_array(c.a, c.channel, c.target)) << c.why;
    EXPECT_TRUE(same_table(w->array_table(), before)) << c.why;
  }
  // The same drive (1,3) was refused four times above. That it is taken here shows that the array
  // was the reason and not the drive.
  EXPECT_TRUE(w->add_drive_to_array(2, 1, 3));
}

// The cases run in order on one engine, so each expected count builds on the releases before it.
TEST(WizardDrives, ReleasingFreesSparesAndNewMembersButNothingOfTheAdapters) {
  ImageBuilder b = one_array();
  ready_disks(b, 0, 0, 3, 1000 * MB);
  // The last argument is the dedication: the logical drive's number plus one, with 0 for a global
  // spare.
  b.device({0, 5}, DEV_DISK, DEV_HOT_SPARE, 1000 * MB, 1);  // dedicated to logical drive 0, so to array 0
  b.device({0, 6}, DEV_DISK, DEV_HOT_SPARE, 1000 * MB, 0);  // global
  Selector s(b.image);
  auto w = s.open();
  // The spare table is indexed by array, so the dedication to logical drive 0 shows up as the
  // spare of array 0.
  ASSERT_EQ(w->spare_table().channel[0], 0);
  ASSERT_EQ(w->spare_table().target[0], 5);
  ASSERT_TRUE(w->mark_hot_spare(0, 1));
  ASSERT_TRUE(w->add_drive_to_array(1, 0, 2));
  ASSERT_EQ(w->new_spares(), 1);
  // new_spares() is a balance and can fall below zero. It starts at 1 for the spare made here,
  // stays at 1 when the dedicated spare goes, and drops to 0 and then -1 as the global one and the
  // one made here are released.
  const struct {
    const char* what;
    int channel, target;
    bool released;
    int new_spares;
  } cases[] = {
      {"the adapter's dedicated spare", 0, 5, true, 1},
      {"the adapter's global spare", 0, 6, true, 0},
      {"a spare made here", 0, 1, true, -1},
      {"a member of a new array", 0, 2, true, -1},
      {"a drive of the adapter's logical drive", 0, 8, false, -1},
      {"a ready drive in nothing", 0, 0, false, -1},
      {"no such drive", 4, 0, false, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w->release_drive(c.channel, c.target), c.released) << c.what;
    EXPECT_EQ(w->new_spares(), c.new_spares) << c.what;
    if (c.released) {
      EXPECT_TRUE(w->drive_available(c.channel, c.target)) << c.what;
    }
  }
  // 255 stands for no spare in the channel and target places alike.
  EXPECT_EQ(w->spare_table().channel[0], 255);
  EXPECT_EQ(w->spare_table().target[0], 255);
  EXPECT_EQ(w->config().devices[5].dedication, 1);  // a ready drive's dedication is not read; it stays
  EXPECT_EQ(w->array_table().arrays[1].members, 0u);
}

// Two adapter arrays, then closed new arrays 2 = {(1,0)} and 3 = {(1,1), (1,2)} and the open array 4 = {(1,3)}.
std::unique_ptr<WizardEngine> two_adapter_arrays_and_three_new(Selector& s) {
  ImageBuilder b = one_array();
  // Uses 500 of the drive's 1,000 MB, so array 1 still has room for new logical drives although it
  // belongs to the adapter.
  b.ld(0, {{{0, 10}}}, 500 * MB).device({0, 10}, DEV_DISK, DEV_ONLINE, 1000 * MB);
  ready_disks(b, 1, 0, 8, 1000 * MB);
  // Replaced before open(), because the engine works with the caller's images and host. The
  // caller's Selector must outlive the engine returned here.
  s = Selector(b.image);
  auto w = s.open();
  // EXPECT and not ASSERT, since a fatal check can only be used in a function that returns void.
  EXPECT_TRUE(w->add_drive_to_array(2, 1, 0));
  EXPECT_EQ(w->close_array(), 3);
  EXPECT_TRUE(w->add_drive_to_array(3, 1, 1));
  EXPECT_TRUE(w->add_drive_to_array(3, 1, 2));
  EXPECT_EQ(w->close_array(), 4);
  EXPECT_TRUE(w->add_drive_to_array(4, 1, 3));
  return w;
}

// The return value is the count of closed arrays left. Deleting array 2 moves 3 to 2 and the open
// array from 4 to 3, sizes along with members, and clears the slot at the end.
TEST(WizardArrays, DeletingAClosedArrayMovesTheLaterOnesDown) {
  Selector s;
  auto w = two_adapter_arrays_and_three_new(s);
  EXPECT_EQ(w->delete_array(2), 3);
  EXPECT_EQ(members(w->array_table(), 2), (std::vector<Drive>{{1, 1}, {1, 2}}));
  EXPECT_EQ(w->array_table().arrays[2].size, 2000 * MB);
  EXPECT_EQ(members(w->array_table(), 3), (std::vector<Drive>{{1, 3}}));  // the open array, now at 3
  EXPECT_EQ(w->array_table().arrays[4].members, 0u);
  EXPECT_TRUE(w->drive_available(1, 0));
  EXPECT_FALSE(w->drive_available(1, 3));
}

TEST(WizardArrays, DeletingTheOpenArrayEmptiesItAndKeepsTheCount) {
  Selector s;
  auto w = two_adapter_arrays_and_three_new(s);
  // Index 4 equals the count of closed arrays, which makes it the open array. It has no later
  // arrays to move, so only its drive is freed.
  EXPECT_EQ(w->delete_array(4), 4);
  EXPECT_EQ(w->array_table().arrays[4].members, 0u);
  EXPECT_TRUE(w->drive_available(1, 3));
}

TEST(WizardArrays, DeletingRefusesTheAdaptersArraysAndArraysWithLogicalDrives) {
  Selector s;
  auto w = two_adapter_arrays_and_three_new(s);
  ASSERT_TRUE(w->add_logical_drive(RAID0, 100));  // on array 1, the adapter's, which has room left
  // 100 + 400 MB use up the 500 MB that were free on array 1.
  ASSERT_TRUE(w->add_logical_drive(RAID0, 400));  // the rest of it: the next one goes on array 2
  ASSERT_TRUE(w->add_logical_drive(RAID0, 100));
  ASSERT_TRUE(w->array_has_ld(2));
  const ARRAY_TABLE before = w->array_table();
  // 0 and 1 are the adapter's, 2 carries a logical drive, 5 lies past the open array 4, and -1 and
  // 40 are outside the table.
  for (const int a : {0, 1, 2, 5, -1, 40}) {
    EXPECT_EQ(w->delete_array(a), -1) << a;
    EXPECT_TRUE(same_table(w->array_table(), before)) << a;
  }
}

// With eight closed arrays there is no open one. Deleting array 3 moves 4 to 7 down by one and
// brings the open array back at index 7, which must be empty or its old drive would be in two
// arrays.
TEST(WizardArrays, DeletingAtTheArrayLimitLeavesAnEmptyOpenArray) {
  ImageBuilder b;
  ready_disks(b, 0, 0, 8, 100 * MB);
  Selector s(b.image);
  s.kind = ADAPTER_KIND::LD8;
  auto w = s.open();
  for (int a = 0; a < 8; ++a) {
    ASSERT_TRUE(w->add_drive_to_array(a, 0, a));
    ASSERT_EQ(w->close_array(), a + 1);
  }
  EXPECT_EQ(w->delete_array(3), 7);
  EXPECT_EQ(w->open_array(), 7);
  EXPECT_EQ(w->array_table().arrays[7].members, 0u);  // not a second copy of the array moved to 6
  EXPECT_EQ(members(w->array_table(), 6), (std::vector<Drive>{{0, 7}}));
}

// Closed new arrays of the given drive counts and drive sizes, on ready disks from (0,0) on.
std::unique_ptr<WizardEngine> new_arrays(Selector& s, const std::vector<std::pair<int, uint32_t>>& arrays,
                                         ADAPTER_KIND kind = ADAPTER_KIND::LD40,
                                         int max_spans = static_cast<int>(MAX_SPANS)) {
  ImageBuilder b;
  int row = 0;
  for (const auto& [drives, size] : arrays)
    for (int d = 0; d < drives; ++d, ++row) b.device({row / 16, row % 16}, DEV_DISK, DEV_READY, size);
  // The assignment replaces the whole Selector, so the kind and the span limit are set after it,
  // and before open(), which hands them to the engine.
  s = Selector(b.image);
  s.kind = kind;
  s.max_spans = max_spans;
  auto w = s.open();
  // Starts over and deals the drives out in the order they were made, so each array gets drives of
  // its own size.
  row = 0;
  for (size_t a = 0; a < arrays.size(); ++a) {
    for (int d = 0; d < arrays[a].first; ++d, ++row)
      EXPECT_TRUE(w->add_drive_to_array(static_cast<int>(a), row / 16, row % 16));
    // With no arrays on the adapter the new ones are numbered from 0, and closing array a gives
    // the count a + 1.
    EXPECT_EQ(w->close_array(), static_cast<int>(a) + 1);
  }
  return w;
}

// One drive defaults to RAID 0, two to RAID 1 and three or more to RAID 5. Capacity is that of the
// data drives: five drives of 1,000 MB at RAID 5 give 4,000, while four at RAID 0 give 4,000 as
// well.
TEST(WizardDefaults, LevelAndCapacityFollowTheDriveCount) {
  const struct {
    int drives, asked, level;
    uint64_t capacity_mb;
  } cases[] = {
      {1, RAID_DEFAULT, RAID0, 1000}, {2, RAID_DEFAULT, RAID1, 1000}, {3, RAID_DEFAULT, RAID5, 2000},
      {5, RAID_DEFAULT, RAID5, 4000}, {2, RAID0, RAID0, 2000},        {4, RAID0, RAID0, 4000},
      {4, RAID3, RAID3, 3000},
  };
  for (const auto& c : cases) {
    Selector s;
    auto w = new_arrays(s, {{c.drives, 1000 * MB}});
    const auto d = w->next_ld_defaults(c.asked);
    ASSERT_TRUE(d) << c.drives << " drives, level " << c.asked;
    EXPECT_EQ(d->level, c.level) << c.drives;
    EXPECT_EQ(d->capacity_mb, c.capacity_mb) << c.drives << " drives, level " << c.asked;
    EXPECT_EQ(d->number, 0);
    EXPECT_EQ(d->drives, c.drives);
    EXPECT_EQ(d->first, 0);
    EXPECT_EQ(d->last, 0);
  }
}

TEST(WizardDefaults, RefusedLevelsAndAFullLogicalDriveTable) {
  Selector s;
  auto w = new_arrays(s, {{1, 1000 * MB}});
  EXPECT_FALSE(w->next_ld_defaults(RAID5));  // no drive left for redundancy
  EXPECT_FALSE(w->next_ld_defaults(2));
  EXPECT_FALSE(w->add_logical_drive(RAID1, 10));
  // Called directly, the record writer makes the same check on the level. It returns -1 when it
  // refuses and the record's number when it writes.
  EXPECT_EQ(w->write_ld_record(RAID5, 10), -1);
  EXPECT_EQ(w->ld_count(), 0);

  for (const auto kind : {ADAPTER_KIND::LD8, ADAPTER_KIND::LD40}) {
    const int limit = kind == ADAPTER_KIND::LD8 ? 8 : 40;
    ImageBuilder b;
    b.device({0, 0}, DEV_DISK, DEV_ONLINE, 100 * MB);
    // Lays the logical drives one after another on a single 100 MB disk. Eight or forty of them
    // leave space on it, so a refusal can only come from the full table.
    for (int n = 0; n < limit; ++n) b.ld(0, {{{0, 0}}}, MB, static_cast<uint32_t>(n) * MB);  // 1 MB each
    Selector full(b.image);
    full.kind = kind;
    auto f = full.open();
    EXPECT_FALSE(f->next_ld_defaults(RAID_DEFAULT)) << limit;
    EXPECT_FALSE(f->add_logical_drive(RAID0, 1)) << limit;
    EXPECT_EQ(f->write_ld_record(RAID0, 1), -1) << limit;
    EXPECT_FALSE(f->delete_last_logical_drive()) << limit;  // the adapter's own stay
    EXPECT_EQ(f->ld_count(), limit);
  }
}

// The limit is one megabyte, 2,048 sectors, per drive. With 1,500 of 2,000 MB used the array
// offers 500 MB; with 100 sectors left it is passed over for the new array 2 and its 1,000 MB.
TEST(WizardDefaults, TheAdaptersLastArrayTakesPartUnlessLessThanAMegabyteIsLeft) {
  const struct {
    uint32_t used;  // of the adapter's last array, per drive
    int first;
    uint64_t capacity_mb;
  } cases[] = {
      {1500 * MB, 1, 500},         // its 500 MB come first
      {2000 * MB - 100, 2, 1000},  // 100 sectors are no logical drive: the new array comes first
      {2000 * MB, 2, 1000},
  };
  for (const auto& c : cases) {
    ImageBuilder b = one_array();
    b.ld(1, {{{0, 2}, {0, 3}}}, c.used);
    b.device({0, 2}, DEV_DISK, DEV_ONLINE, 2000 * MB).device({0, 3}, DEV_DISK, DEV_ONLINE, 2000 * MB);
    ready_disks(b, 1, 0, 2, 1000 * MB);
    Selector s(b.image);
    auto w = s.open();
    ASSERT_EQ(w->existing_arrays(), 2);
    ASSERT_TRUE(w->add_drive_to_array(2, 1, 0));
    ASSERT_TRUE(w->add_drive_to_array(2, 1, 1));
    ASSERT_EQ(w->close_array(), 3);
    const auto d = w->next_ld_defaults(RAID_DEFAULT);
    ASSERT_TRUE(d) << c.used;
    EXPECT_EQ(d->first, c.first) << c.used;
    EXPECT_EQ(d->level, RAID1) << c.used;
    EXPECT_EQ(d->capacity_mb, c.capacity_mb) << c.used;
    // Logical drives 0 and 1 are on the adapter, so the next number is 2 whichever array is
    // chosen.
    EXPECT_EQ(d->number, 2) << c.used;
    ASSERT_TRUE(w->add_logical_drive(RAID1, c.capacity_mb)) << c.used;
    // Starting at -1 makes an answer that was never filled in fail the check.
    int first = -1, last = -1;
    // Works from the stored record, so it shows that add_logical_drive() went to the same array
    // that the defaults had named.
    ld_array_range(2, first, last, w->config(), w->array_table());
    EXPECT_EQ(first, c.first) << c.used;
  }
}

// Spanning starts at the first array with room and goes on while the drive count stays the same
// and the limit allows it. Arrays of 4, 4 and 3 drives give last = 1 and 2 x 3,000 MB at RAID 5;
// nine equal arrays stop at the eighth, last = 7, with 8 x 100 MB.
TEST(WizardDefaults, SpanningTakesFollowingArraysOfTheSameDriveCountUpToTheAdaptersSpanLimit) {
  const struct {
    const char* what;
    std::vector<std::pair<int, uint32_t>> arrays;
    bool span;
    int last, level;
    uint64_t capacity_mb;
    bool can_span;
    // Has a default, so only the case with a smaller limit has to name it.
    int max_spans = static_cast<int>(MAX_SPANS);
  } cases[] = {
      {"4, 4, 3 drives", {{4, 1000 * MB}, {4, 1000 * MB}, {3, 1000 * MB}}, true, 1, RAID5, 6000, true},
      {"4, 4, 3 drives, no span", {{4, 1000 * MB}, {4, 1000 * MB}, {3, 1000 * MB}}, false, 0, RAID5, 3000, true},
      {"4, 3 drives", {{4, 1000 * MB}, {3, 1000 * MB}}, true, 0, RAID5, 3000, false},
      {"nine equal arrays", std::vector<std::pair<int, uint32_t>>(9, {2, 100 * MB}), true, 7, RAID1, 800, true},
      {"five arrays, 4-span adapter", std::vector<std::pair<int, uint32_t>>(5, {1, 1000 * MB}), true, 3, RAID0, 4000,
       true, 4},
      // Rounded down per array: 1,000.7 MB each gives 2 x 1,000, not 2,001.
      {"rest below a megabyte", {{1, 1000 * MB + 1500}, {1, 1000 * MB + 1500}}, true, 1, RAID0, 2000, true},
  };
  for (const auto& c : cases) {
    Selector s;
    auto w = new_arrays(s, c.arrays, ADAPTER_KIND::LD40, c.max_spans);
    w->set_span(c.span);
    const auto d = w->next_ld_defaults(RAID_DEFAULT);
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->first, 0) << c.what;
    EXPECT_EQ(d->last, c.last) << c.what;
    EXPECT_EQ(d->level, c.level) << c.what;
    EXPECT_EQ(d->capacity_mb, c.capacity_mb) << c.what;
    // Tells whether spanning would reach a second array, whatever the current setting: true for 4,
    // 4, 3 drives with span off, false for 4, 3 with span on.
    EXPECT_EQ(w->can_span(), c.can_span) << c.what;
    EXPECT_EQ(w->span(), c.span) << c.what;  // can_span leaves the setting as it was
  }
}

// Policies and stripe index are settings of the engine and are copied into a record when a logical
// drive is added, so they have to be set before that.
TEST(WizardLogicalDrives, ARecordTakesTheSpansPoliciesAndMembers) {
  Selector s;
  auto w = new_arrays(s, {{4, 2000 * MB}, {4, 2000 * MB}});
  ASSERT_TRUE(w->set_read_policy(2));
  ASSERT_TRUE(w->set_cache_policy(CACHE_DIRECT));
  ASSERT_TRUE(w->set_stripe_index(STRIPE_INDEX_64KB));
  ASSERT_EQ(w->write_policy(), WRITE_BACK);
  ASSERT_TRUE(w->add_logical_drive(RAID5, 1000));
  const LD_RECORD& r = w->config().lds[0];
  EXPECT_EQ(r.raid_level, RAID5);
  EXPECT_EQ(r.drives_per_span, 4);
  // 1,000 / 3 rounds down to 333 MB per drive, and 333 x 2,048 = 681,984 sectors. The logical
  // drive therefore holds 999 MB, one less than was asked for.
  EXPECT_EQ(r.span_size[0], 681984u);  // 1,000 MB / 3 data drives, whole MB per drive
  EXPECT_EQ(r.span_start[0], 0u);
  EXPECT_EQ(r.stripe_write, 0x88);
  EXPECT_EQ(r.read_policy, 2);
  EXPECT_EQ(r.cache_policy, CACHE_DIRECT);
  EXPECT_EQ(r.state, LD_OPTIMAL);
  // A row stands for one member position, and its drives are indexed by span: rows[2].drives[0] is
  // the third drive of the first array.
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(r.rows[static_cast<size_t>(c)].span_count, 1);
    EXPECT_EQ(r.rows[static_cast<size_t>(c)].drives[0], drive_byte(0, c));
  }
  // The next one starts where the first ended and, spanned, takes the second array too.
  w->set_span(true);
  const auto d = w->next_ld_defaults(RAID5);
  ASSERT_TRUE(d);
  // The second array adds its full 6,000 MB. The first has 1,667 MB left on each drive, times
  // three data drives 5,001, so 11,001 MB in all.
  EXPECT_EQ(d->capacity_mb, 6000u + (2000 * MB - 681984u) * 3 / MB);
  ASSERT_TRUE(w->add_logical_drive(RAID5, d->capacity_mb));
  const LD_RECORD& r1 = w->config().lds[1];
  // Each span has a start and size of its own: on the first array after the earlier logical drive,
  // on the untouched second one at 0.
  EXPECT_EQ(r1.span_start[0], 681984u);
  EXPECT_EQ(r1.span_size[0], 2000 * MB - 681984u);
  EXPECT_EQ(r1.span_start[1], 0u);
  EXPECT_EQ(r1.span_size[1], 2000 * MB);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(r1.rows[static_cast<size_t>(c)].span_count, 2);
    // The second array was built from the next four disks, so member c of span 1 is target 4 + c.
    EXPECT_EQ(r1.rows[static_cast<size_t>(c)].drives[1], drive_byte(0, 4 + c));
  }
  EXPECT_FALSE(w->next_ld_defaults(RAID_DEFAULT));  // both arrays are full
}

TEST(WizardLogicalDrives, ARecordSpansNoMoreArraysThanTheAdapterTakes) {
  Selector s;
  auto w = new_arrays(s, std::vector<std::pair<int, uint32_t>>(5, {1, 1000 * MB}), ADAPTER_KIND::LD8, 4);
  w->set_span(true);
  // The record writer is called directly with 5,000 MB, more than four arrays hold;
  // add_logical_drive() refuses a size that is too large. The span stops at four arrays and takes
  // each one whole.
  ASSERT_EQ(w->write_ld_record(RAID0, 5000), 0);
  const LD_RECORD& r = w->config().lds[0];
  EXPECT_EQ(r.rows[0].span_count, 4);
  EXPECT_EQ(r.span_size[3], 1000 * MB);
  // The place for a fifth span stays empty, although a fifth equal array was there to take.
  EXPECT_EQ(r.rows[0].drives[4], 0);
  // The fifth array is left for the next logical drive.
  const auto d = w->next_ld_defaults(RAID_DEFAULT);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first, 4);
}

TEST(WizardLogicalDrives, TooLargeOrEmptyIsRefusedAndChangesNothing) {
  Selector s;
  auto w = new_arrays(s, {{4, 2000 * MB}});
  // The whole image is kept, so a refusal that had already begun a record or raised the count
  // would show.
  const ADAPTER_CONFIG before = w->config();
  // Four drives of 2,000 MB give 3 x 2,000 = 6,000 MB at RAID 5, so this is one megabyte too many.
  // The last line takes exactly 6,000.
  EXPECT_FALSE(w->add_logical_drive(RAID5, 6001));
  EXPECT_FALSE(w->add_logical_drive(RAID5, 0));
  EXPECT_FALSE(w->add_logical_drive(7, 100));
  EXPECT_TRUE(w->config() == before);
  EXPECT_TRUE(w->add_logical_drive(RAID5, 6000));
}

// RAID_DEFAULT only asks for a choice and is no level a record may hold. With three drives it
// becomes RAID 5, whose capacity is 2 x 1,000 MB.
TEST(WizardLogicalDrives, DefaultLevelIsResolvedBeforeItIsWritten) {
  Selector s;
  auto w = new_arrays(s, {{3, 1000 * MB}});
  ASSERT_TRUE(w->add_logical_drive(RAID_DEFAULT, 2000));
  EXPECT_EQ(w->config().lds[0].raid_level, RAID5);
  EXPECT_EQ(validate_config(w->config(), limits_for(ADAPTER_KIND::LD40, 4)), "");
}

TEST(WizardLogicalDrives, OnlyNewLogicalDrivesAreDeletedAndTheirRecordsLeaveNothingBehind) {
  ImageBuilder b = one_array();
  ready_disks(b, 1, 0, 4, 1000 * MB);
  Selector s(b.image);
  auto w = s.open();
  EXPECT_FALSE(w->delete_last_logical_drive());
  for (int a = 1; a <= 2; ++a) {
    // Array 1 gets targets 0 and 1, array 2 gets targets 2 and 3.
    ASSERT_TRUE(w->add_drive_to_array(a, 1, 2 * a - 2));
    ASSERT_TRUE(w->add_drive_to_array(a, 1, 2 * a - 1));
    ASSERT_EQ(w->close_array(), a + 1);
  }
  w->set_span(true);
  // 4,000 MB is all four drives at RAID 0, so the record has to use both spans.
  ASSERT_TRUE(w->add_logical_drive(RAID0, 4000));
  ASSERT_EQ(w->config().lds[1].rows[0].span_count, 2);
  EXPECT_TRUE(w->delete_last_logical_drive());
  EXPECT_EQ(w->ld_count(), 1);
  // The one logical drive left is the adapter's, and that is never deleted.
  EXPECT_FALSE(w->delete_last_logical_drive());
  w->set_span(false);
  // Uses record 1 again, this time with one span. Anything the deleted logical drive had left in
  // the second span would now be part of the new one.
  ASSERT_TRUE(w->add_logical_drive(RAID1, 300));
  const LD_RECORD& r = w->config().lds[1];
  EXPECT_EQ(r.rows[0].span_count, 1);
  EXPECT_EQ(r.rows[0].drives[1], 0);  // the deleted drive's second span is gone
  EXPECT_EQ(r.span_size[1], 0u);
  EXPECT_EQ(r.span_size[0], 300 * MB);
}

TEST(WizardLogicalDrives, SizesBeyondThirtyTwoBitsOfSectors) {
  // Drives at and near the image's 32-bit capacity (2 TiB less a sector, 1.9 TiB, just over 1 TiB): each array holds
  // more sectors than 32 bits count. In 32 bits the array sizes wrapped ("wrapped32") and so did the space per member
  // derived from them; reading an image back also cut every drive above 1 TiB to 2^31 - 1 sectors.
  const struct {
    const char* what;
    uint32_t drive;  // sectors of each ready disk
    int drives;
    int level;
    uint32_t wrapped32;  // what the array's size came to in 32 bits
  } cases[] = {
      {"32 x 1.9 TiB, RAID 5", 0xF0000000u, 32, RAID5, 0u},
      {"3 x (2 TiB - 1), RAID 5", 0xFFFFFFFFu, 3, RAID5, 0xFFFFFFFDu},
      {"2 x (2 TiB - 1), RAID 1", 0xFFFFFFFFu, 2, RAID1, 0xFFFFFFFEu},
      {"4 x (1 TiB + 1 MB), RAID 0", 0x80000000u + MB, 4, RAID0, 4 * MB},
  };
  for (const auto& c : cases) {
    Selector s;
    auto w = new_arrays(s, {{c.drives, c.drive}});
    const uint64_t total = uint64_t{c.drive} * static_cast<uint64_t>(c.drives);
    // These two checks are on the case itself: its total has to exceed 32 bits and its low half
    // has to be the stated value. For 32 drives of 0xF0000000 sectors the low half is 0.
    EXPECT_NE(total, uint64_t{c.wrapped32}) << c.what;
    EXPECT_EQ(static_cast<uint32_t>(total), c.wrapped32) << c.what;
    EXPECT_EQ(w->array_size(0), total) << c.what;
    EXPECT_EQ(w->array_table().arrays[0].size, total) << c.what;
    EXPECT_EQ(w->member_size(0), c.drive) << c.what;
    const auto d = w->next_ld_defaults(c.level);
    ASSERT_TRUE(d) << c.what;
    // RAID 1 here has two drives, so one less than the drive count is right for it as well as for
    // RAID 5.
    const uint64_t data = static_cast<uint64_t>(c.level == RAID0 ? c.drives : c.drives - 1);
    // Multiplied in 64 bits before the division, so rests below a megabyte add up over the data
    // drives: 2 x 0xFFFFFFFF sectors give 4,194,303 MB.
    EXPECT_EQ(d->capacity_mb, uint64_t{c.drive} * data / MB) << c.what;
    ASSERT_TRUE(w->add_logical_drive(c.level, d->capacity_mb)) << c.what;
    // The record's 32-bit span holds the whole of each member that whole MB of data give.
    const LD_RECORD& r = w->config().lds[0];
    // Divided first, so each drive gets whole megabytes: 4,194,303 / 2 is 2,097,151 MB, or
    // 4,294,965,248 sectors, which still fits in 32 bits.
    EXPECT_EQ(r.span_size[0], static_cast<uint32_t>(d->capacity_mb / data * MB)) << c.what;
    EXPECT_EQ(r.span_start[0], 0u) << c.what;
    LD_SUMMARY summary;
    build_ld_summary(w->config(), summary);
    // The summary counts what the record really holds: 2 x 2,097,151 = 4,194,302 MB, one less than
    // was asked for in that case.
    EXPECT_EQ(summary.lds[0].capacity_mb, d->capacity_mb / data * data) << c.what;
    // Read back as the selector builds it, the written array keeps its 64-bit size too.
    ARRAY_TABLE read_back;
    build_span_list(read_back, w->config());
    EXPECT_EQ(read_back.arrays[0].size, total) << c.what;
    ARRAY_SPACE_TABLE space{};
    array_free_table(w->config(), read_back, space);
    EXPECT_EQ(space[0].size_per_drive, c.drive) << c.what;
  }
}

// The first free drive sets the size, and later free drives of that size join until there are
// five. Eleven equal drives give 5, 5 and 1; with two sizes in turn, targets 0, 2 and 4 come
// together first, then 1, 3 and 5.
TEST(WizardAuto, ExpressArraysTakeFiveDrivesOfTheFirstDrivesSize) {
  const struct {
    const char* what;
    std::vector<uint32_t> sizes;  // ready disks on channel 0 from target 0
    std::vector<std::vector<Drive>> arrays;
  } cases[] = {
      {"eleven equal",
       std::vector<uint32_t>(11, 1000 * MB),
       {{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}}, {{0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}}, {{0, 10}}}},
      {"two sizes interleaved",
       {1000 * MB, 2000 * MB, 1000 * MB, 2000 * MB, 1000 * MB, 2000 * MB},
       {{{0, 0}, {0, 2}, {0, 4}}, {{0, 1}, {0, 3}, {0, 5}}}},
  };
  for (const auto& c : cases) {
    ImageBuilder b;
    for (size_t t = 0; t < c.sizes.size(); ++t) b.device({0, static_cast<int>(t)}, DEV_DISK, DEV_READY, c.sizes[t]);
    Selector s(b.image);
    auto w = s.open();
    w->auto_build_arrays();
    ASSERT_EQ(w->array_count(), static_cast<int>(c.arrays.size())) << c.what;
    for (size_t a = 0; a < c.arrays.size(); ++a)
      EXPECT_EQ(members(w->array_table(), static_cast<int>(a)), c.arrays[a]) << c.what << " array " << a;
    EXPECT_FALSE(w->any_drive_available()) << c.what;
    EXPECT_FALSE(w->arrays_not_built());
    // Once per wizard: a drive released afterwards stays free.
    ASSERT_TRUE(w->release_drive(c.arrays.back().back().first, c.arrays.back().back().second)) << c.what;
    const ARRAY_TABLE built = w->array_table();
    w->auto_build_arrays();
    EXPECT_TRUE(same_table(w->array_table(), built)) << c.what;
  }
}

// A logical drive of an array's whole capacity leaves each member its size's rest below a megabyte: the array then
// has nothing a logical drive could take, so the next one starts on the following array.
TEST(WizardDefaults, ARestBelowAMegabytePerDriveLeavesTheArray) {
  Selector s;
  auto w = new_arrays(s, {{3, 1000 * MB + 1500}, {2, 1000 * MB}});
  const auto d = w->next_ld_defaults(RAID_DEFAULT);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->first, 0);
  // RAID 5 has two data drives here, and 2 x 1,500 sectors of rest add a megabyte: 2,001 MB. Half
  // of that is 1,000 MB per drive, so each of the three keeps its 1,500 sectors. Together that is
  // over two megabytes, but the test for room goes by the single drive.
  ASSERT_TRUE(w->add_logical_drive(d->level, d->capacity_mb));
  const auto next = w->next_ld_defaults(RAID_DEFAULT);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->first, 1);
  EXPECT_TRUE(w->add_logical_drive(next->level, next->capacity_mb));
}

// Eleven equal disks become arrays of 5, 5 and 1. With redundancy on, the first two get RAID 5 and
// the single drive can only be RAID 0; with it off, all three are RAID 0.
TEST(WizardAuto, AutomaticLogicalDrivesFillEveryArrayAtItsDefaultLevel) {
  const struct {
    bool redundancy;
    std::vector<int> levels;
  } cases[] = {{true, {RAID5, RAID5, RAID0}}, {false, {RAID0, RAID0, RAID0}}};
  // Disks of whole megabytes, and disks whose size leaves a rest below a megabyte on each drive of every array.
  for (const uint32_t disk : {1000 * MB, 1000 * MB + 700, 1000 * MB + 1500})
    for (const auto& c : cases) {
      ImageBuilder b;
      ready_disks(b, 0, 0, 11, disk);
      Selector s(b.image);
      auto w = s.open();
      w->set_auto_redundancy(c.redundancy);
      w->auto_build_arrays();
      // Turned on to show that the automatic run does without it: each array gets its own logical
      // drive, and the setting is off afterwards.
      w->set_span(true);
      EXPECT_EQ(w->auto_build_lds(), 3) << disk;
      EXPECT_FALSE(w->span());
      ASSERT_EQ(w->ld_count(), 3) << disk;
      for (size_t n = 0; n < 3; ++n) EXPECT_EQ(w->config().lds[n].raid_level, c.levels[n]) << n;
      // Less than a megabyte free per drive means that no further logical drive fits on the array.
      for (int a = 0; a < 3; ++a)
        EXPECT_LT(w->compute_array_space()[static_cast<size_t>(a)].free_per_drive, MB) << a << " " << disk;
      // A second run rebuilds the same logical drives instead of adding more.
      const ADAPTER_CONFIG first_run = w->config();
      // A repeated run, as when the user goes back and forward again, first removes the logical
      // drives made by the last one. The result is the same image and again a count of three.
      EXPECT_EQ(w->auto_build_lds(), 3);
      EXPECT_TRUE(w->config() == first_run);
    }
}

// The model and the mode are read at open(), so each case sets them on its Selector first.
// Restricted mode also refuses a later change to write-back or virtual size, while a write-through
// model only starts with another default.
TEST(WizardSettings, DefaultsByModelAndRestrictedMode) {
  const struct {
    const char* what;
    bool restricted;
    uint16_t subsystem_id;
    bool cache_off;
    int write, cache, stripe;
  } cases[] = {
      {"plain", false, 0x0471, false, WRITE_BACK, CACHE_CACHED, STRIPE_INDEX_8KB},
      {"restricted", true, 0x0471, false, WRITE_THROUGH, CACHE_CACHED, STRIPE_INDEX_8KB},
      {"write-through model", false, WRITE_THROUGH_SUBSYSTEM_IDS[1], false, WRITE_THROUGH, CACHE_CACHED,
       STRIPE_INDEX_8KB},
      {"cache-off model", false, 0x0471, true, WRITE_BACK, CACHE_DIRECT, STRIPE_INDEX_64KB},
  };
  for (const auto& c : cases) {
    Selector s;
    s.restricted = c.restricted;
    s.subsystem_id = c.subsystem_id;
    s.cache_off = c.cache_off;
    auto w = s.open();
    EXPECT_EQ(w->write_policy(), c.write) << c.what;
    EXPECT_EQ(w->cache_policy(), c.cache) << c.what;
    EXPECT_EQ(w->stripe_index(), c.stripe) << c.what;
    EXPECT_EQ(w->read_policy(), 0) << c.what;
    EXPECT_EQ(w->set_write_policy(WRITE_BACK), !c.restricted) << c.what;
    EXPECT_EQ(w->set_virtual_size(true), !c.restricted) << c.what;
  }
  Selector s;
  auto w = s.open();
  // Each value is just outside its range. The setters return false, and the stripe index is seen
  // to keep its default.
  EXPECT_FALSE(w->set_read_policy(3));
  EXPECT_FALSE(w->set_write_policy(2));
  EXPECT_FALSE(w->set_cache_policy(-1));
  EXPECT_FALSE(w->set_stripe_index(10));
  EXPECT_EQ(w->stripe_index(), STRIPE_INDEX_8KB);
}

TEST(WizardVirtualSize, CopyInClearsTheBitsOfLogicalDrivesThatDoNotExistYet) {
  ImageBuilder b = one_array();
  b.ld(0, {{{0, 8}}}, MB, 1000 * MB).ld(0, {{{0, 9}}}, MB, 1000 * MB);  // three logical drives
  Selector s(b.image);
  auto w = s.open();
  EXPECT_EQ(w->copy_in_status(), 0u);
  ASSERT_EQ(s.host.writes.size(), 1u);
  // Three logical drives keep bits 0 to 2. Bits 3 to 39 are cleared, the last eight of them in the
  // low byte of the second word.
  EXPECT_EQ(s.host.writes[0], (VSIZE_MASK{0x7, 0xFFFFFF00u}));  // bits past the 40 drives stay
  EXPECT_TRUE(w->vsize_known());
  EXPECT_FALSE(w->virtual_size());
  // The next logical drive is 3: it and the later ones below 8 go together; from 8 on up to the last one.
  ASSERT_TRUE(w->set_virtual_size(true));
  // Bits 3 to 7 are added to the 0x7 of the existing logical drives, so 0xFF. The second word is
  // not touched.
  EXPECT_EQ(w->vsize_mask(), (VSIZE_MASK{0xFF, 0xFFFFFF00u}));
  EXPECT_TRUE(w->virtual_size());
  Selector s40;
  ImageBuilder many;
  many.device({0, 0}, DEV_DISK, DEV_ONLINE, 100 * MB);
  for (int n = 0; n < 9; ++n) many.ld(0, {{{0, 0}}}, MB, static_cast<uint32_t>(n) * MB);
  s40 = Selector(many.image);
  // Set after the assignment, which brings a fresh host with a full mask, and before open(), which
  // reads it.
  s40.host.adapter_mask = {0, 0};
  auto w40 = s40.open();
  ASSERT_TRUE(w40->set_virtual_size(true));
  // With nine logical drives the next is 9, so bits 9 to 39 are set: 0xFFFFFE00 in the first word
  // and 0xFF in the second. Bits 0 to 8 stay clear.
  EXPECT_EQ(w40->vsize_mask(), (VSIZE_MASK{0xFFFFFE00u, 0xFF}));
}

// Without a good read the engine does not know the bits of the existing logical drives, and a
// write would replace them with made-up ones. The setting is refused, but arrays and logical
// drives can still be made and applied.
TEST(WizardVirtualSize, AMaskThatCouldNotBeReadIsNeverWritten) {
  ImageBuilder b = one_array();
  ready_disks(b, 1, 0, 2, 1000 * MB);
  Selector s(b.image);
  s.host.read_status = 4;
  auto w = s.open();
  EXPECT_EQ(w->copy_in_status(), 4u);
  EXPECT_FALSE(w->vsize_known());
  EXPECT_FALSE(w->set_virtual_size(true));
  ASSERT_TRUE(w->add_drive_to_array(1, 1, 0));
  ASSERT_EQ(w->close_array(), 2);
  ASSERT_TRUE(w->add_logical_drive(RAID0, 100));
  EXPECT_EQ(w->finish().end, WizardEnd::APPLY);
  // Covers both places where the mask would be written, copy-in and commit.
  EXPECT_TRUE(s.host.writes.empty());
}

TEST(WizardVirtualSize, AFailedWriteIsReportedAndTheWizardGoesOn) {
  ImageBuilder b = one_array();
  ready_disks(b, 1, 0, 2, 1000 * MB);
  Selector s(b.image);
  // The host records a mask before it returns this status, so failed attempts are counted in
  // writes.
  s.host.write_status = 5;
  auto w = s.open();
  EXPECT_EQ(w->copy_in_status(), 5u);
  EXPECT_TRUE(w->vsize_known());  // the read worked: the commit tries again
  ASSERT_TRUE(w->add_drive_to_array(1, 1, 0));
  ASSERT_EQ(w->close_array(), 2);
  ASSERT_TRUE(w->add_logical_drive(RAID0, 100));
  const WizardFinish f = w->finish();
  EXPECT_EQ(f.end, WizardEnd::APPLY);
  // The commit's status comes back beside the end, so the configuration is applied even though the
  // mask was not taken.
  EXPECT_EQ(f.vsize_status, 5u);
  EXPECT_EQ(s.host.writes.size(), 2u);
}

TEST(WizardCopyIn, TheTableHoldsTheAdaptersArraysOnly) {
  ImageBuilder b = one_array();
  ready_disks(b, 1, 0, 2, 1000 * MB);
  Selector s(b.image);
  // An earlier wizard's leftovers past the adapter's array: a dropped array and an open one.
  s.saved.count = 2;
  s.saved.arrays[1].members = 1;
  s.saved.arrays[1].channel[0] = 1;
  s.saved.arrays[2].members = 1;
  s.saved.arrays[2].channel[0] = 1;
  s.saved.arrays[2].target[0] = 1;
  s.array_count = 1;
  auto w = s.open();
  EXPECT_EQ(w->array_count(), 1);
  EXPECT_EQ(w->existing_arrays(), 1);
  EXPECT_EQ(w->array_table().arrays[1].members, 0u);
  EXPECT_EQ(w->array_table().arrays[2].members, 0u);
  // Both disks were named in the leftover slots and would count as used if these had been copied
  // in.
  EXPECT_TRUE(w->drive_available(1, 0));
  EXPECT_TRUE(w->drive_available(1, 1));
  EXPECT_EQ(w->open_array(), 1);
}

// The adapter's array 0 (logical drive 0), ready disks (1,0) .. (1,3).
Selector spare_adapter() {
  ImageBuilder b = one_array();
  ready_disks(b, 1, 0, 4, 1000 * MB);
  b.device({0, 5}, DEV_DISK, DEV_HOT_SPARE, 1000 * MB, 1);  // dedicated to array 0
  b.device({0, 6}, DEV_DISK, DEV_HOT_SPARE, 1000 * MB, 0);  // global
  return Selector(b.image);
}

TEST(WizardFinish, NewLogicalDrivesGoBackWithTheArraysThatCarryThem) {
  Selector s = spare_adapter();
  auto w = s.open();
  for (int a = 1; a <= 2; ++a) {
    ASSERT_TRUE(w->add_drive_to_array(a, 1, 2 * a - 2));
    ASSERT_TRUE(w->add_drive_to_array(a, 1, 2 * a - 1));
    ASSERT_EQ(w->close_array(), a + 1);
  }
  // Array 0 is full, so this goes on array 1. Array 2 stays without a logical drive.
  ASSERT_TRUE(w->add_logical_drive(RAID1, 500));
  const WizardFinish f = w->finish();
  EXPECT_EQ(f.end, WizardEnd::APPLY);
  EXPECT_EQ(s.host.asked, (std::vector<std::vector<int>>{{MSG_CONFIRM_FINISH}}));
  EXPECT_EQ(s.host.arrays, 2);
  EXPECT_EQ(s.host.lds, 2);
  // finish() changes the engine's own copy as well when it drops an array, so both sides hold the
  // same image and table afterwards.
  EXPECT_TRUE(s.working == w->config());
  EXPECT_TRUE(same_table(s.saved, w->array_table()));
  EXPECT_EQ(s.saved.count, 2u);
  EXPECT_EQ(members(s.saved, 1), (std::vector<Drive>{{1, 0}, {1, 1}}));
  EXPECT_EQ(s.saved.arrays[2].members, 0u);  // no logical drive: not handed over
  const uint8_t states[] = {DEV_ONLINE, DEV_ONLINE, DEV_READY, DEV_READY};
  // Index 16 + t is channel 1, target t. The members of array 1 go online with their logical
  // drive, while those of the dropped array 2 are ready as before.
  for (int t = 0; t < 4; ++t) EXPECT_EQ(s.working.devices[static_cast<size_t>(16 + t)].state, states[t]) << t;
  EXPECT_EQ(validate_config(s.working, limits_for(ADAPTER_KIND::LD40, 4)), "");
  EXPECT_EQ(s.host.writes.size(), 2u);  // the mask at copy-in and at the commit
}

TEST(WizardFinish, ANewArrayWithoutLogicalDriveBeforeOneWithIsDroppedAndTheRestCloseUp) {
  ImageBuilder b;
  b.device({0, 0}, DEV_DISK, DEV_READY, 1000);  // half a megabyte: no logical drive fits
  ready_disks(b, 0, 1, 1, 1000 * MB);
  Selector s(b.image);
  auto w = s.open();
  for (int a = 0; a < 2; ++a) {
    ASSERT_TRUE(w->add_drive_to_array(a, 0, a));
    ASSERT_EQ(w->close_array(), a + 1);
  }
  // Array 0 has 1,000 sectors, less than the 2,048 of a megabyte, so the logical drive goes on
  // array 1. finish() then drops array 0 and array 1 moves down to index 0.
  ASSERT_TRUE(w->add_logical_drive(RAID0, 1000));
  ASSERT_EQ(w->finish().end, WizardEnd::APPLY);
  EXPECT_EQ(s.saved.count, 1u);
  EXPECT_EQ(members(s.saved, 0), (std::vector<Drive>{{0, 1}}));
  int first = -1, last = -1;
  // Looked up in the table handed back, the logical drive has to be found at its array's new
  // index.
  ld_array_range(0, first, last, s.working, s.saved);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(s.working.devices[0].state, DEV_READY);
}

// The image dedicates a spare to a logical drive, the engine to an array. Going back, it is given
// the array's first logical drive, number 0, stored as 0 + 1, so the 2 read from the adapter
// becomes 1.
TEST(WizardFinish, DedicatedSparesFollowTheFirstLogicalDriveOfTheirArray) {
  ImageBuilder b;
  b.ld(0, {{{0, 0}, {0, 1}}}, 100 * MB).ld(0, {{{0, 0}, {0, 1}}}, 100 * MB, 100 * MB);
  b.device({0, 0}, DEV_DISK, DEV_ONLINE, 1000 * MB).device({0, 1}, DEV_DISK, DEV_ONLINE, 1000 * MB);
  b.device({0, 5}, DEV_DISK, DEV_HOT_SPARE, 1000 * MB, 2);  // dedicated to logical drive 1, on array 0
  Selector s(b.image);
  auto w = s.open();
  ASSERT_EQ(w->spare_table().target[0], 5);
  // Gives finish() a change to apply; the spare itself is not touched.
  ASSERT_TRUE(w->add_logical_drive(RAID0, 100));
  ASSERT_EQ(w->finish().end, WizardEnd::APPLY);
  EXPECT_EQ(s.working.devices[5].dedication, 1);
  EXPECT_EQ(s.working.devices[5].state, DEV_HOT_SPARE);
}

// A count would not do: making one spare and releasing the adapter's global one balances to 0,
// though two drives have changed. Making a spare and releasing it again restores the state as read
// and is no change.
TEST(WizardFinish, SpareChangesAreFoundByComparingWithTheStatesAsRead) {
  const struct {
    const char* what;
    std::vector<std::pair<bool, Drive>> steps;  // true: make a hot spare, false: release
    bool changed;
  } cases[] = {
      {"one spare made", {{true, {1, 0}}}, true},
      {"one made, the adapter's global one released", {{true, {1, 0}}, {false, {0, 6}}}, true},
      {"the adapter's dedicated one released", {{false, {0, 5}}}, true},
      {"one made and released again", {{true, {1, 0}}, {false, {1, 0}}}, false},
  };
  for (const auto& c : cases) {
    Selector s = spare_adapter();
    const ADAPTER_CONFIG before = s.working;
    const ARRAY_TABLE table_before = s.saved;
    auto w = s.open();
    for (const auto& [make, d] : c.steps)
      ASSERT_TRUE(make ? w->mark_hot_spare(d.first, d.second) : w->release_drive(d.first, d.second)) << c.what;
    EXPECT_EQ(w->spares_changed(), c.changed) << c.what;
    const WizardFinish f = w->finish();
    // -1 is the host's starting value, so set_counts() was not called.
    EXPECT_EQ(s.host.arrays, -1) << c.what;  // the counts do not change
    EXPECT_TRUE(same_table(s.saved, table_before)) << c.what;
    if (c.changed) {
      EXPECT_EQ(f.end, WizardEnd::SPARES_ONLY) << c.what;
      EXPECT_TRUE(s.working == w->config()) << c.what;
    } else {
      EXPECT_EQ(f.end, WizardEnd::CANCELLED) << c.what;
      EXPECT_TRUE(s.working == before) << c.what;
    }
  }
}

TEST(WizardFinish, AnAdapterThatChangedSinceTheWizardOpenedGetsNothingHandedOver) {
  using Change = void (*)(ADAPTER_CONFIG&);
  // What a rescan or a notification may bring into the image as read while the wizard is open.
  const Change member_replaced = [](ADAPTER_CONFIG& c) {
    // Device 9 is (0,9), the mirror's second drive, and device 6 is the global spare (0,6) that
    // takes its place in the record.
    c.devices[9].state = DEV_FAILED;
    c.devices[6].state = DEV_REBUILD;
    c.lds[0].rows[1].drives[0] = drive_byte(0, 6);
    c.lds[0].state = LD_DEGRADED;
  };
  const Change ld_degraded = [](ADAPTER_CONFIG& c) { c.lds[0].state = LD_DEGRADED; };
  const Change ld_added = [](ADAPTER_CONFIG& c) { c.lds[c.ld_count++] = c.lds[0]; };
  const Change spare_made_global = [](ADAPTER_CONFIG& c) { c.devices[5].dedication = 0; };
  // Drive (1,3) is used by none of the wizards below. A change to its state still counts, as the
  // wizard's image would undo it.
  const Change ready_disk_made_spare = [](ADAPTER_CONFIG& c) { c.devices[16 + 3].state = DEV_HOT_SPARE; };
  // A partial rescan does not ask the drives outside the configuration for their type and size again.
  const Change type_and_size = [](ADAPTER_CONFIG& c) {
    // Drive (1,2) is outside every array here. Its type and size differ, but its state does not,
    // so the result can still be handed over.
    c.devices[16 + 2].type = DEV_NONE;
    c.devices[16 + 2].capacity = 0;
  };
  const struct {
    const char* what;
    Change change;
    bool spares_only;  // the wizard made a hot spare only; else an array and a logical drive
    WizardEnd end;
  } cases[] = {
      {"member replaced by the spare", member_replaced, false, WizardEnd::ADAPTER_CHANGED},
      {"member replaced by the spare, spares only", member_replaced, true, WizardEnd::ADAPTER_CHANGED},
      {"logical drive degraded", ld_degraded, false, WizardEnd::ADAPTER_CHANGED},
      {"logical drive added", ld_added, false, WizardEnd::ADAPTER_CHANGED},
      {"dedicated spare made global", spare_made_global, true, WizardEnd::ADAPTER_CHANGED},
      {"ready disk made a spare", ready_disk_made_spare, true, WizardEnd::ADAPTER_CHANGED},
      {"type and size of a ready disk", type_and_size, false, WizardEnd::APPLY},
      {"type and size of a ready disk, spares only", type_and_size, true, WizardEnd::SPARES_ONLY},
  };
  for (const auto& c : cases) {
    Selector s = spare_adapter();
    const ADAPTER_CONFIG before = s.working;
    const ARRAY_TABLE table_before = s.saved;
    auto w = s.open();
    if (c.spares_only) {
      ASSERT_TRUE(w->mark_hot_spare(1, 0)) << c.what;
    } else {
      ASSERT_TRUE(w->add_drive_to_array(1, 1, 0)) << c.what;
      ASSERT_TRUE(w->add_drive_to_array(1, 1, 1)) << c.what;
      ASSERT_EQ(w->close_array(), 2) << c.what;
      ASSERT_TRUE(w->add_logical_drive(RAID1, 500)) << c.what;
    }
    // Made after open(), when the engine has its copies, so finish() has to look at the Selector's
    // image again to find it.
    c.change(s.as_read);
    EXPECT_EQ(w->finish().end, c.end) << c.what;
    if (c.end != WizardEnd::ADAPTER_CHANGED) continue;
    // The comparison comes after the user's yes, so the finish question has been asked and no
    // other.
    EXPECT_EQ(s.host.asked, (std::vector<std::vector<int>>{{MSG_CONFIRM_FINISH}})) << c.what;
    EXPECT_TRUE(s.working == before) << c.what;
    EXPECT_TRUE(same_table(s.saved, table_before)) << c.what;
    EXPECT_EQ(s.host.arrays, -1) << c.what;
    EXPECT_EQ(s.host.writes.size(), 1u) << c.what;  // the mask at copy-in only
  }
}

// With nothing changed, finish() asks three times: whether to finish, then with the note that
// nothing changed, then whether to cancel. The first no ends the questions and keeps the wizard
// open.
TEST(WizardFinish, QuestionsWhenNothingChangedAndEveryWayToStay) {
  const std::vector<int> finish_q = {MSG_CONFIRM_FINISH}, nothing_q = {MSG_NOTHING_CHANGED, MSG_CONFIRM_CANCEL},
                         cancel_q = {MSG_CONFIRM_CANCEL};
  const struct {
    std::deque<bool> answers;
    WizardEnd end;
    std::vector<std::vector<int>> asked;
  } cases[] = {
      {{}, WizardEnd::CANCELLED, {finish_q, nothing_q, cancel_q}},
      {{true, true, false}, WizardEnd::STAY, {finish_q, nothing_q, cancel_q}},
      {{true, false}, WizardEnd::STAY, {finish_q, nothing_q}},
      {{false}, WizardEnd::STAY, {finish_q}},
  };
  for (const auto& c : cases) {
    Selector s = spare_adapter();
    const ADAPTER_CONFIG before = s.working;
    auto w = s.open();
    s.host.answers = c.answers;
    EXPECT_EQ(w->finish().end, c.end);
    EXPECT_EQ(s.host.asked, c.asked);
    EXPECT_TRUE(s.working == before);
  }
}

// Dropping arrays without a logical drive belongs to the commit and must wait for the user's yes.
// Otherwise array 2 would be gone after a finish that was called off.
TEST(WizardFinish, CancellingTheFinishQuestionKeepsEverythingForAnotherTry) {
  Selector s = spare_adapter();
  const ADAPTER_CONFIG before = s.working;
  auto w = s.open();
  ASSERT_TRUE(w->add_drive_to_array(1, 1, 0));
  ASSERT_EQ(w->close_array(), 2);
  ASSERT_TRUE(w->add_drive_to_array(2, 1, 1));
  ASSERT_EQ(w->close_array(), 3);
  ASSERT_TRUE(w->add_logical_drive(RAID0, 100));
  // One answer only: the second finish() finds the script used up and gets a yes.
  s.host.answers = {false};
  EXPECT_EQ(w->finish().end, WizardEnd::STAY);
  EXPECT_TRUE(s.working == before);
  EXPECT_EQ(w->array_count(), 3);  // the array without logical drive is still there
  // The one write is from copy-in; the refused finish has not touched the mask.
  EXPECT_EQ(s.host.writes.size(), 1u);
  EXPECT_EQ(w->finish().end, WizardEnd::APPLY);
  // The adapter's array and array 1. Array 2 has no logical drive and is left out on this second
  // try.
  EXPECT_EQ(s.host.arrays, 2);
}

// Unlike finish() with nothing changed, cancel() puts a single question, and its answer decides
// the end.
TEST(WizardCancel, AsksOnce) {
  for (const bool ok : {true, false}) {
    Selector s = spare_adapter();
    auto w = s.open();
    s.host.answers = {ok};
    EXPECT_EQ(w->cancel(), ok ? WizardEnd::CANCELLED : WizardEnd::STAY);
    EXPECT_EQ(s.host.asked, (std::vector<std::vector<int>>{{MSG_CONFIRM_CANCEL}}));
    // Only the write from copy-in, whichever answer was given: cancelling does not write the mask
    // again.
    EXPECT_EQ(s.host.writes.size(), 1u);
  }
}

}  // namespace
}  // namespace kest::console
