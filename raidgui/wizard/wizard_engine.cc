#include "raidgui/wizard/wizard_engine.h"

#include <algorithm>
#include <limits>

#include "raidgui/adapter/config_model.h"

namespace kest::console {
namespace {

constexpr uint8_t NO_SPARE = 255;
constexpr int SECTORS_PER_MB_SHIFT = 11;
constexpr uint64_t SECTORS_PER_MB = uint64_t{1} << SECTORS_PER_MB_SHIFT;
constexpr int VSIZE_BITS = 40;

bool valid_level(int level) {
  return level == RAID0 || level == RAID1 || level == RAID3 || level == RAID5;
}

// The level a logical drive gets by default on arrays of `drives` drives.
int default_level(uint64_t drives) {
  return drives <= 1 ? RAID0 : drives == 2 ? RAID1 : RAID5;
}

// Drives of an array that hold data rather than redundancy.
uint64_t data_drives(int level, uint64_t drives) {
  return level != RAID0 ? drives - 1 : drives;
}

bool vsize_bit(const VSIZE_MASK& m, int n) {
  return ((m[static_cast<size_t>(n / 32)] >> (n % 32)) & 1u) != 0;
}
void set_vsize_bit(VSIZE_MASK& m, int n, bool on) {
  const uint32_t bit = 1u << (n % 32);
  uint32_t& word = m[static_cast<size_t>(n / 32)];
  word = on ? (word | bit) : (word & ~bit);
}

}  // namespace

WizardEngine::WizardEngine(const WizardAdapter& adapter, WizardHost& host) : adapter_(adapter), host_(host) {
  adapter_.channels = std::clamp(adapter_.channels, 0, 4);
  max_arrays_ = static_cast<int>(max_arrays_of(adapter_.kind));
  max_lds_ = static_cast<int>(max_lds_of(adapter_.kind));
  max_drives_per_array_ = console::max_drives_per_array(adapter_.kind);
  max_spans_ = std::clamp(adapter_.max_spans, 1, static_cast<int>(MAX_SPANS));

  // The copies. The table counts the adapter's arrays only: whatever an earlier wizard left past them (an open array,
  // arrays its commit dropped) is cleared, or its drives would count as taken.
  config_ = adapter_.working;
  table_ = adapter_.saved_table;
  existing_arrays_ = std::clamp(adapter_.array_count, 0, static_cast<int>(MAX_ARRAYS));
  existing_lds_ = std::clamp(adapter_.ld_count, 0, static_cast<int>(MAX_LDS));
  table_.count = static_cast<uint32_t>(existing_arrays_);
  for (int a = existing_arrays_; a < static_cast<int>(MAX_ARRAYS); ++a) clear_array(a);
  // Each adapter array contributes its smallest member's size from every member, as the array table was built.
  for (int a = 0; a < existing_arrays_; ++a) {
    ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(a)];
    e.members = std::min<uint32_t>(e.members, MAX_DRIVES_PER_SPAN);
    e.size = smallest_member(e) * e.members;
  }
  opened_on_ = adapter_.as_read;

  spares_.channel.fill(NO_SPARE);
  spares_.target.fill(NO_SPARE);
  build_spare_table(config_, table_, spares_, adapter_.kind, adapter_.channels);

  span_ = false;
  read_policy_ = 0;
  const auto& ids = WRITE_THROUGH_SUBSYSTEM_IDS;
  const bool write_through_model = std::find(ids.begin(), ids.end(), adapter_.subsystem_id) != ids.end();
  write_policy_ = adapter_.restricted_mode || write_through_model ? WRITE_THROUGH : WRITE_BACK;
  cache_policy_ = adapter_.cache_off_model ? CACHE_DIRECT : CACHE_CACHED;
  stripe_index_ = adapter_.cache_off_model ? STRIPE_INDEX_64KB : STRIPE_INDEX_8KB;

  // Logical drives that do not exist yet start without a virtual size. A mask that could not be read is never
  // written: it would change the bits of the adapter's own logical drives.
  vsize_mask_ = {};
  copy_in_status_ = host_.read_vsize_mask(vsize_mask_);
  if (copy_in_status_ != 0) {
    vsize_mask_ = {};
    return;
  }
  vsize_known_ = true;
  for (int n = existing_lds_; n < VSIZE_BITS; ++n) set_vsize_bit(vsize_mask_, n, false);
  copy_in_status_ = host_.write_vsize_mask(vsize_mask_);
}

// ---- queries -------------------------------------------------------------------------------------------------------

int WizardEngine::entries_in_use() const {
  const int cnt = array_count();
  return std::min(cnt < max_arrays_ ? cnt + 1 : cnt, static_cast<int>(MAX_ARRAYS));
}

bool WizardEngine::on_adapter(int channel, int target) const {
  return channel >= 0 && channel < adapter_.channels && target >= 0 && target < 16;
}

uint64_t WizardEngine::array_size(int a) const {
  if (a < 0 || a >= static_cast<int>(MAX_ARRAYS)) return 0;
  return table_.arrays[static_cast<size_t>(a)].size;
}

uint64_t WizardEngine::smallest_member(const ARRAY_ENTRY& e) const {
  uint64_t smallest = e.members ? std::numeric_limits<uint64_t>::max() : 0;
  for (size_t m = 0; m < e.members; ++m) {
    const uint32_t ch = e.channel[m], tg = e.target[m];
    smallest = std::min<uint64_t>(smallest, ch < 16 && tg < 16 ? config_.devices[ch * 16 + tg].capacity : 0);
  }
  return smallest;
}

uint64_t WizardEngine::member_size(int a) const {
  if (a < 0 || a >= static_cast<int>(MAX_ARRAYS)) return 0;
  const ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(a)];
  return e.members ? e.size / e.members : 0;
}

bool WizardEngine::array_has_ld(int a) const {
  if (a < 0 || a >= static_cast<int>(MAX_ARRAYS)) return false;
  const ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(a)];
  return e.members > 0 && find_ld_of_drive(config_, static_cast<int>(e.channel[0]), static_cast<int>(e.target[0])) >= 0;
}

bool WizardEngine::drive_available(int channel, int target) const {
  if (!on_adapter(channel, target)) return false;
  const DEVICE_ENTRY& d = device(channel, target);
  return d.type == DEV_DISK && d.state == DEV_READY &&
         find_array_of_drive(table_, channel, target, static_cast<size_t>(entries_in_use())) < 0;
}

bool WizardEngine::any_drive_available() const {
  for (int r = 0; r < adapter_.channels * 16; ++r)
    if (drive_available(r / 16, r % 16)) return true;
  return false;
}

bool WizardEngine::drive_in_logical_drive(int channel, int target) const {
  return find_ld_of_drive(config_, channel, target) >= 0;
}

bool WizardEngine::spares_changed() const {
  for (size_t r = 0; r < static_cast<size_t>(adapter_.channels) * 16; ++r) {
    const DEVICE_ENTRY& d = config_.devices[r];
    if (d.type != DEV_DISK) continue;
    const uint8_t then = opened_on_.devices[r].state;
    if (d.state == DEV_HOT_SPARE && then != DEV_HOT_SPARE) return true;
    if (d.state == DEV_READY && then == DEV_HOT_SPARE) return true;
  }
  return false;
}

bool WizardEngine::adapter_changed() const {
  return !same_configuration(adapter_.as_read, opened_on_, adapter_.channels);
}

// ---- settings ------------------------------------------------------------------------------------------------------

bool WizardEngine::set_read_policy(int policy) {
  if (policy < 0 || policy > READ_POLICY_LAST) return false;
  read_policy_ = policy;
  return true;
}

bool WizardEngine::set_write_policy(int policy) {
  if (policy != WRITE_THROUGH && policy != WRITE_BACK) return false;
  if (policy == WRITE_BACK && adapter_.restricted_mode) return false;
  write_policy_ = policy;
  return true;
}

bool WizardEngine::set_cache_policy(int policy) {
  if (policy != CACHE_DIRECT && policy != CACHE_CACHED) return false;
  cache_policy_ = policy;
  return true;
}

bool WizardEngine::set_stripe_index(int index) {
  if (index < 0 || index > STRIPE_INDEX_LAST) return false;
  stripe_index_ = index;
  return true;
}

bool WizardEngine::virtual_size() const {
  return ld_count() < max_lds_ && vsize_bit(vsize_mask_, ld_count());
}

bool WizardEngine::set_virtual_size(bool on) {
  const int n = ld_count();
  if (!vsize_known_ || adapter_.restricted_mode || n >= max_lds_) return false;
  constexpr int FIRST_GROUP = 8;  // the drives below 8 share their setting with the later ones of the group
  const int last = n < FIRST_GROUP ? FIRST_GROUP - 1 : max_lds_ - 1;
  for (int k = n; k <= last; ++k) set_vsize_bit(vsize_mask_, k, on);
  return true;
}

bool WizardEngine::can_span() {
  const bool was = span_;
  span_ = true;
  const std::optional<LD_DEFAULTS> d = next_ld_defaults(RAID_DEFAULT);
  span_ = was;
  return d && d->first != d->last;
}

// ---- arrays --------------------------------------------------------------------------------------------------------

void WizardEngine::move_array(int from, int to) {
  table_.arrays[static_cast<size_t>(to)] = table_.arrays[static_cast<size_t>(from)];
}

void WizardEngine::clear_array(int a) {
  table_.arrays[static_cast<size_t>(a)] = ARRAY_ENTRY{};
}

void WizardEngine::free_spare_slot(size_t slot) {
  const int ch = spares_.channel[slot], tg = spares_.target[slot];
  if (ch == NO_SPARE && tg == NO_SPARE) return;
  if (ch < 16 && tg < 16) device(ch, tg).state = DEV_READY;
  spares_.channel[slot] = spares_.target[slot] = NO_SPARE;
}

bool WizardEngine::add_drive_to_array(int a, int channel, int target) {
  // Only new arrays up to the open one take drives, and none that carries a logical drive: its record names exactly
  // the members it was written on.
  if (a < existing_arrays_ || a >= max_arrays_ || a > array_count()) return false;
  if (!drive_available(channel, target) || drive_in_logical_drive(channel, target)) return false;
  ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(a)];
  if (e.members >= static_cast<uint32_t>(max_drives_per_array_) || array_has_ld(a)) return false;
  // Sized afresh from the smallest drive, so a share a released member left behind does not stay the measure.
  e.channel[e.members] = static_cast<uint32_t>(channel);
  e.target[e.members] = static_cast<uint32_t>(target);
  ++e.members;
  e.size = smallest_member(e) * e.members;
  return true;
}

bool WizardEngine::mark_hot_spare(int channel, int target) {
  if (!drive_available(channel, target)) return false;
  DEVICE_ENTRY& d = device(channel, target);
  d.state = DEV_HOT_SPARE;
  d.dedication = 0;  // the wizard makes global spares only
  ++new_spares_;
  return true;
}

bool WizardEngine::release_drive(int channel, int target) {
  if (!on_adapter(channel, target) || drive_in_logical_drive(channel, target)) return false;
  const int in_use = entries_in_use();
  for (int i = 0; i < in_use; ++i) {
    if (spares_.channel[static_cast<size_t>(i)] == channel && spares_.target[static_cast<size_t>(i)] == target) {
      free_spare_slot(static_cast<size_t>(i));  // the dedication byte stays: a ready drive does not read it
      return true;
    }
  }
  DEVICE_ENTRY& d = device(channel, target);
  if (d.state == DEV_HOT_SPARE) {
    --new_spares_;
    d.state = DEV_READY;
    return true;
  }
  const int a = find_array_of_drive(table_, channel, target, static_cast<size_t>(in_use));
  if (a < existing_arrays_) return false;
  // The member's share goes; the others keep contributing the size they did.
  ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(a)];
  const uint64_t per_member = member_size(a);
  uint32_t m = 0;
  while (m < e.members &&
         !(e.channel[m] == static_cast<uint32_t>(channel) && e.target[m] == static_cast<uint32_t>(target)))
    ++m;
  for (; m + 1 < e.members; ++m) {
    e.channel[m] = e.channel[m + 1];
    e.target[m] = e.target[m + 1];
  }
  e.channel[m] = e.target[m] = 0;
  --e.members;
  e.size = per_member * e.members;
  return true;
}

int WizardEngine::close_array() {
  const int cnt = array_count();
  if (cnt + 1 > max_arrays_) return -1;
  table_.count = static_cast<uint32_t>(cnt + 1);
  if (cnt + 1 < max_arrays_) clear_array(cnt + 1);
  return cnt + 1;
}

int WizardEngine::delete_array(int a) {
  const int cnt = array_count(), in_use = entries_in_use();
  if (a < existing_arrays_ || a >= in_use || array_has_ld(a)) return -1;
  // Members of a new array are still ready drives: dropping the entry frees them.
  free_spare_slot(static_cast<size_t>(a));
  for (int i = a + 1; i < in_use; ++i) move_array(i, i - 1);
  clear_array(in_use - 1);
  if (a != cnt) table_.count = static_cast<uint32_t>(cnt - 1);
  return array_count();
}

// ---- logical drives ------------------------------------------------------------------------------------------------

const ARRAY_SPACE_TABLE& WizardEngine::compute_array_space() {
  space_ = ARRAY_SPACE_TABLE{};
  for (int i = 0; i < array_count(); ++i) {
    const ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(i)];
    ARRAY_SPACE& s = space_[static_cast<size_t>(i)];
    s.members = e.members;
    s.size_per_drive = member_size(i);
    s.free_per_drive = s.size_per_drive;
    if (e.members == 0) continue;
    const uint8_t first = drive_byte(static_cast<int>(e.channel[0]), static_cast<int>(e.target[0]));
    for (size_t k = 0; k < config_.used_lds(); ++k) {
      const LD_RECORD& ld = config_.lds[k];
      if (ld.used_rows() == 0) continue;
      for (size_t l = 0; l < ld.span_count(); ++l) {
        if (ld.rows[0].drives[l] != first) continue;
        if (s.span_count < MAX_LDS) {
          s.ld[s.span_count] = static_cast<uint32_t>(k);
          s.raid_level[s.span_count] = ld.raid_level;
          s.start[s.span_count] = ld.span_start[l];
          s.size[s.span_count] = ld.span_size[l];
          ++s.span_count;
        }
        s.free_per_drive = ld.span_size[l] > s.free_per_drive ? 0 : s.free_per_drive - ld.span_size[l];
      }
    }
  }
  return space_;
}

// An array takes part in a new logical drive when each member has at least 1 MB free: a logical drive is written in
// whole megabytes per drive, so a smaller rest (what a drive's size leaves below a megabyte, or logical drives not
// made on whole MB) could never be taken, and as the first array it would hold up every later one.
bool WizardEngine::usable(int a) const {
  const ARRAY_SPACE& s = space_[static_cast<size_t>(a)];
  return s.members != 0 && s.free_per_drive >= (uint64_t{1} << SECTORS_PER_MB_SHIFT);
}

// The first array a new logical drive may start on: the adapter's last array takes part, as it may have room left.
int WizardEngine::first_usable() const {
  for (int i = std::max(existing_arrays_ - 1, 0); i < array_count(); ++i)
    if (usable(i)) return i;
  return -1;
}

std::optional<LD_DEFAULTS> WizardEngine::next_ld_defaults(int level) {
  if (array_count() < existing_arrays_) return std::nullopt;
  compute_array_space();
  if (ld_count() + 1 > max_lds_) return std::nullopt;
  if (level != RAID_DEFAULT && !valid_level(level)) return std::nullopt;
  const int first = first_usable();
  if (first < 0) return std::nullopt;
  LD_DEFAULTS d;
  d.number = ld_count();
  d.first = d.last = first;
  d.drives = static_cast<int>(space_[static_cast<size_t>(first)].members);
  d.level = level == RAID_DEFAULT ? default_level(space_[static_cast<size_t>(first)].members) : level;
  const uint64_t data = data_drives(d.level, static_cast<uint64_t>(d.drives));
  if (data == 0) return std::nullopt;  // a redundant level on one drive
  for (int i = first;; ++i) {
    // Per array, rounded down: the sum is what the spans can really hold.
    d.capacity_mb += (space_[static_cast<size_t>(i)].free_per_drive * data) >> SECTORS_PER_MB_SHIFT;
    d.last = i;
    const int next = i + 1;
    if (!span_ || next >= array_count() || next - first >= max_spans_) break;
    if (space_[static_cast<size_t>(next)].members != static_cast<uint32_t>(d.drives) || !usable(next)) break;
  }
  return d;
}

int WizardEngine::write_ld_record(int level, uint64_t size_mb) {
  compute_array_space();
  if (!valid_level(level) || ld_count() + 1 > max_lds_) return -1;
  const int first = first_usable();
  if (first < 0) return -1;
  const uint64_t drives = space_[static_cast<size_t>(first)].members;
  const uint64_t data = data_drives(level, drives);
  if (data == 0) return -1;
  const uint64_t target = (size_mb / data) * drives * SECTORS_PER_MB;

  struct Span {
    uint64_t start = 0, size = 0;
  };
  std::array<Span, MAX_SPANS> spans{};
  size_t taken = 0;
  uint64_t sum = 0;
  for (int a = first; sum < target && taken < static_cast<size_t>(max_spans_) && a < array_count(); ++a) {
    if (taken > 0 && (!span_ || space_[static_cast<size_t>(a)].members != drives || !usable(a))) break;
    const ARRAY_SPACE& s = space_[static_cast<size_t>(a)];
    const uint64_t take = std::min(s.free_per_drive * drives, target - sum);
    spans[taken].start = s.size_per_drive - s.free_per_drive;
    spans[taken].size = take / drives;
    // The record keeps a span's start and size on each member in 32 bits. A member is one drive, whose capacity the
    // image also keeps in 32 bits, so a span always fits; a table that says otherwise is refused, never cut.
    if (spans[taken].start + spans[taken].size > std::numeric_limits<uint32_t>::max()) return -1;
    ++taken;
    sum += take;
  }
  if (sum == 0) return -1;

  // A fresh record: bytes left from a logical drive deleted earlier must not reach the adapter.
  const size_t n = config_.ld_count;
  LD_RECORD& r = config_.lds[n];
  r = LD_RECORD{};
  r.raid_level = static_cast<uint8_t>(level);
  r.drives_per_span = static_cast<uint8_t>(drives);
  for (size_t c = 0; c < drives; ++c) {
    r.rows[c].span_count = static_cast<uint8_t>(taken);
    for (size_t j = 0; j < taken; ++j) {
      const ARRAY_ENTRY& e = table_.arrays[static_cast<size_t>(first) + j];
      r.rows[c].drives[j] = drive_byte(static_cast<int>(e.channel[c]), static_cast<int>(e.target[c]));
    }
  }
  for (size_t j = 0; j < taken; ++j) {
    r.span_start[j] = static_cast<uint32_t>(spans[j].start);
    r.span_size[j] = static_cast<uint32_t>(spans[j].size);
  }
  r.read_policy = static_cast<uint8_t>(read_policy_);
  r.cache_policy = static_cast<uint8_t>(cache_policy_);
  r.stripe_write = static_cast<uint8_t>((write_policy_ << 7) | stripe_index_);
  config_.ld_count = static_cast<uint8_t>(n + 1);
  compute_array_space();
  return 0;
}

bool WizardEngine::add_logical_drive(int level, uint64_t size_mb) {
  const std::optional<LD_DEFAULTS> d = next_ld_defaults(level);
  if (!d || size_mb > d->capacity_mb) return false;
  return write_ld_record(d->level, size_mb) == 0;
}

bool WizardEngine::delete_last_logical_drive() {
  if (ld_count() <= existing_lds_) return false;
  config_.ld_count = static_cast<uint8_t>(ld_count() - 1);
  config_.lds[config_.ld_count] = LD_RECORD{};
  compute_array_space();
  return true;
}

// ---- express and automatic -----------------------------------------------------------------------------------------

void WizardEngine::auto_build_arrays() {
  if (!arrays_not_built_) return;
  arrays_not_built_ = false;
  // Each array takes up to five available drives of the size of the first one met, in channel and target order.
  while (array_count() < max_arrays_) {
    const int a = array_count();
    int taken = 0;
    uint64_t size = 0;
    for (int r = 0; r < adapter_.channels * 16 && taken < AUTO_ARRAY_DRIVES; ++r) {
      const int ch = r / 16, tg = r % 16;
      if (!drive_available(ch, tg)) continue;
      if (size == 0) size = device(ch, tg).capacity;
      if (device(ch, tg).capacity == size && add_drive_to_array(a, ch, tg)) ++taken;
    }
    if (taken == 0 || close_array() < 0) break;
  }
}

int WizardEngine::auto_build_lds() {
  if (!lds_not_built_) {
    while (delete_last_logical_drive()) {
    }
  }
  lds_not_built_ = false;
  span_ = false;
  int built = 0;
  const int rounds = array_count() - std::max(existing_arrays_ - 1, 0);
  for (int i = 0; i < rounds; ++i) {
    const std::optional<LD_DEFAULTS> d = next_ld_defaults(auto_redundancy_ ? RAID_DEFAULT : RAID0);
    if (!d || !add_logical_drive(d->level, d->capacity_mb)) break;
    ++built;
  }
  return built;
}

// ---- the end -------------------------------------------------------------------------------------------------------

uint32_t WizardEngine::wizard_commit() {
  compute_array_space();
  // New arrays that carry no logical drive are dropped; the others close up behind them.
  int kept = existing_arrays_;
  for (int i = existing_arrays_; i < array_count(); ++i) {
    if (space_[static_cast<size_t>(i)].span_count == 0) {
      free_spare_slot(static_cast<size_t>(i));
      continue;
    }
    if (i != kept) move_array(i, kept);
    ++kept;
  }
  for (int i = kept; i < static_cast<int>(MAX_ARRAYS); ++i) clear_array(i);
  table_.count = static_cast<uint32_t>(kept);
  compute_array_space();

  for (int i = 0; i < kept; ++i) {
    const ARRAY_SPACE& s = space_[static_cast<size_t>(i)];
    if (s.span_count == 0) continue;
    const size_t slot = static_cast<size_t>(i);
    if (spares_.channel[slot] < 16 && spares_.target[slot] < 16)
      device(spares_.channel[slot], spares_.target[slot]).dedication = static_cast<uint8_t>(s.ld[0] + 1);
    if (i < existing_arrays_) continue;
    const ARRAY_ENTRY& e = table_.arrays[slot];
    for (size_t m = 0; m < e.members; ++m)
      device(static_cast<int>(e.channel[m]), static_cast<int>(e.target[m])).state = DEV_ONLINE;
  }
  return vsize_known_ ? host_.write_vsize_mask(vsize_mask_) : 0;
}

WizardFinish WizardEngine::finish() {
  compute_array_space();
  int arrays = array_count();
  for (int i = existing_arrays_; i < array_count(); ++i)
    if (space_[static_cast<size_t>(i)].span_count == 0) --arrays;
  if (!host_.ask({MSG_CONFIRM_FINISH})) return {};
  const bool apply = arrays != existing_arrays_ || ld_count() != existing_lds_;
  const bool spares = spares_changed();
  if ((apply || spares) && adapter_changed()) return {WizardEnd::ADAPTER_CHANGED, 0};
  if (apply) {
    WizardFinish done{WizardEnd::APPLY, wizard_commit()};
    adapter_.working = config_;
    adapter_.saved_table = table_;
    host_.set_counts(array_count(), ld_count());
    return done;
  }
  if (spares) {
    adapter_.working = config_;
    return {WizardEnd::SPARES_ONLY, 0};
  }
  if (!host_.ask({MSG_NOTHING_CHANGED, MSG_CONFIRM_CANCEL})) return {};
  return {cancel(), 0};
}

WizardEnd WizardEngine::cancel() {
  return host_.ask({MSG_CONFIRM_CANCEL}) ? WizardEnd::CANCELLED : WizardEnd::STAY;
}

}  // namespace kest::console
