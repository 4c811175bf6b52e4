// Adapter discovery, the cache records' initial state and the full reload of every adapter.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kestsnmp/agent.h"
#include "kestsnmp/series.h"
#include "platform/driver/driver.h"

namespace kest::agent {

namespace {

HANDLE open_port(int n) {
  // Never exclusive: the console and the monitor service use the same adapters.
  return CreateFileA(driver::port_name(n).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool port_answers(HANDLE h) {
  IOCTL_PACKET p(1021, SRB_TIMEOUT_AGENT);
  if (send_ioctl(h, {OP_EXTENDED, {EXT_ENQUIRY3, EXT_ENQUIRY3_FULL}, 1021}, p) == 0) return true;
  IOCTL_PACKET q(KestRAID_Enquiry::kShortSize, SRB_TIMEOUT_AGENT);
  return send_ioctl(h, {OP_ENQUIRY, {}, KestRAID_Enquiry::kShortSize}, q) == 0;
}

}  // namespace

int find_adapters() {
  Agent& g = agent();
  g.port_count = 0;
  for (int n = 0;; ++n) {
    HANDLE h = open_port(n);
    if (h == INVALID_HANDLE_VALUE) break;
    if (!port_answers(h)) {
      CloseHandle(h);
      continue;
    }
    if (g.port_count == MAX_ADAPTERS) {
      // The caches hold six adapters: serve those rather than none.
      debug_msg("more than 6 adapters: serving the first 6");
      CloseHandle(h);
      break;
    }
    g.ports[static_cast<size_t>(g.port_count++)] = h;
  }
  return g.port_count;
}

void init_caches() {
  Agent& g = agent();
  {
    std::lock_guard<std::mutex> l(g.data_lock);
    for (int a = 0; a < MAX_ADAPTERS; ++a) {
      ADAPTER_ROW& r = g.adapter(a);
      r.index = static_cast<uint32_t>(a);
      r.subsystem_id = r.subsystem_vendor_id = 0;
      r.board_value = 0;
      r.battery_report = 1;
      r.up = a < g.adapter_count ? 1 : 0;
      r.channel_count = MAX_CHANNELS;
      r.rescan_state = ADAPTERRESCAN_IDLE;
      r.pending = 0;
      r.reloaded = false;
      r.rates40 = {};
      r.rates8 = {};
      for (int d = 0; d < MAX_LDS; ++d) {
        LOGDRV_ROW& ld = g.ld(a, d);
        ld.adapter = static_cast<uint32_t>(a);
        ld.drive = static_cast<uint32_t>(d);
        ld.valid = 0;
        ld.progress = 0;
        std::memcpy(ld.saved_inquiry.data(), NOT_YET_INQUIRED, sizeof(NOT_YET_INQUIRED));
      }
      for (int c = 0; c < MAX_CHANNELS; ++c) {
        g.channel(a, c).adapter = static_cast<uint32_t>(a);
        g.channel(a, c).channel = static_cast<uint32_t>(c);
      }
      for (int c = 0; c < MAX_CHANNELS; ++c)
        for (int t = 0; t < TARGETS; ++t) g.slot(a, c, t) = DRIVE_SLOT{};
    }
  }
  setcmd_init();
}

void write_channel_row(int a, int c, const uint8_t* reply) {
  CHANNEL_ROW& row = agent().channel(a, c);
  bool first = (reply[0] >> c) & 1, second = (reply[1] >> c) & 1;
  row.state = first && second ? CHANNELSTATE_BOTH : second ? CHANNELSTATE_SECOND : CHANNELSTATE_NONE;
  row.activity = reply[2 + c] == 1 ? CHANNELACTIVITY_ACTIVE : CHANNELACTIVITY_QUIET;
}

namespace {

// Each step of a reload sends its commands first and then stores the answers under the data lock; false when the
// adapter did not answer, which leaves the rows with the values of the previous load.

bool reload_channels(int a) {
  IOCTL_PACKET p;
  if (adapter_command(a, OP_CHANNEL_INFO, 0, 0, 0, 8, p) != 0) return false;
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  for (int c = 0; c < MAX_CHANNELS; ++c) write_channel_row(a, c, p.data().data());
  return true;
}

// The firmware kind is the one whose configuration the adapter answers, 40-LD first. It is stored at once: the drive
// rescan reads the configuration of the kind found.
bool reload_kind(int a, Configuration& cfg) {
  if (read_configuration(a, ADAPTER_KIND::LD40, cfg) != 0 && read_configuration(a, ADAPTER_KIND::LD8, cfg) != 0)
    return false;
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  g.adapter(a).kind = cfg.kind;
  return true;
}

bool reload_adapter_param(int a) {
  IOCTL_PACKET p;
  if (adapter_command(a, OP_GET_ADAPTER_PARAM, 0, 0, 0, 2, p) != 0) return false;
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  g.adapter(a).op32 = {p.data()[1], p.data()[0]};
  return true;
}

// A drive that does not answer gets the error text. The saved copy, which the table shows while a set of the adapter
// waits, takes the same text.
void reload_ld_inquiries(int a, int count) {
  std::vector<Text<29>> texts;
  for (int d = 0; d < count; ++d) texts.push_back(logical_drive_identification(a, d));
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  for (int d = 0; d < count; ++d) g.ld(a, d).inquiry = g.ld(a, d).saved_inquiry = texts[static_cast<size_t>(d)];
}

// The logical drives' state bytes and sizes, from the enquiry the identity read brings.
struct LdReadings {
  std::array<uint8_t, MAX_LDS> states{};
  std::array<uint32_t, MAX_LDS> sizes{};
  template <class Enquiry>
  void take(const Enquiry& e) {
    std::copy(e.ld_state.begin(), e.ld_state.end(), states.begin());
    std::copy(e.ld_size.begin(), e.ld_size.end(), sizes.begin());
  }
};

// An adapter that refuses its product information is still reloaded from its enquiry; the fields only the product
// information carries keep their values. Ending the reload there would leave the adapter hidden and its logical-drive
// count unknown, so that every sweep of the poller would reload it again.
bool reload_identity40(int a, LdReadings& lds) {
  KestRAID_Enquiry3 e;
  KestRAID_ProductInfo info;
  if (read_enquiry3(a, e) != 0) return false;
  const bool have_info = read_product_info(a, info) == 0;
  lds.take(e);
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  ADAPTER_ROW& row = g.adapter(a);
  if (!have_info) {
    take_enquiry40(row, e);
    return true;
  }
  take_identity40(row, e, info);
  row.channel_count = static_cast<uint32_t>(info.channel_count) + info.extra_channel_count;
  return true;
}

// BoardInfo, or the enquiry when the board does not answer (the fields only BoardInfo carries are 0 then). The
// logical drives are counted by the configuration.
bool reload_identity8(int a, int ld_count, LdReadings& lds) {
  IOCTL_PACKET p;
  KestRAID_BoardInfo board;
  KestRAID_Enquiry e;
  const bool have_board = adapter_command(a, OP_BOARD_INFO, 0, 0, 0, KestRAID_BoardInfo::kSize, p) == 0;
  if (have_board) {
    wire::decode(p.data(), board, 0);
    e = board.enquiry;
  } else if (read_enquiry8(a, e) != 0) {
    return false;
  }
  const SeriesRow* series = have_board ? find_series(board.board_signature, false) : nullptr;
  lds.take(e);
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  ADAPTER_ROW& row = g.adapter(a);
  if (series != nullptr && series->no_battery_report) row.battery_report = 0;
  row.product_name = {};
  if (series != nullptr) std::strncpy(row.product_name.data(), series->text, row.product_name.size() - 1);
  row.board_value = have_board ? board.board_value : 0;
  row.subsystem_id = have_board ? board.subsystem_id : 0;
  row.subsystem_vendor_id = have_board ? board.subsystem_vendor_id : 0;
  row.channel_count = e.channel_count == 0 || e.channel_count > MAX_CHANNELS ? MAX_CHANNELS : e.channel_count;
  row.ld_count = static_cast<uint32_t>(ld_count);
  take_identity8(row, e);
  return true;
}

// One row per logical drive of the configuration, the rest not valid.
void store_logical_drives(int a, const Configuration& cfg, const LdReadings& lds) {
  Agent& g = agent();
  std::lock_guard<std::mutex> l(g.data_lock);
  for (int d = 0; d < MAX_LDS; ++d) g.ld(a, d).valid = 0;
  for (int d = 0; d < cfg.ld_count_bounded(); ++d) {
    LOGDRV_ROW& ld = g.ld(a, d);
    const LD_HEADER& h = cfg.headers[static_cast<size_t>(d)];
    ld.state = ld_state_of(lds.states[static_cast<size_t>(d)]);
    ld.size = lds.sizes[static_cast<size_t>(d)];
    ld.raid_level = h.raid_level;
    ld.stripe = h.stripe_size;
    ld.read_policy = h.read_policy;
    ld.write_policy = h.write_policy;
    ld.cache_policy = h.cache_policy;
    ld.span_depth = h.span_count;
    ld.span_width = h.drives_per_span;
    ld.valid = 1;
  }
}

// The steps in their order; the first that fails ends the adapter's reload.
bool reload_adapter(int a, RescanScope scope) {
  auto cfg = std::make_unique<Configuration>();
  if (!reload_channels(a) || !reload_kind(a, *cfg) || !reload_adapter_param(a)) return false;
  const int count = cfg->ld_count_bounded();
  reload_ld_inquiries(a, count);
  if (!rescan_config(a, scope)) return false;
  agent().adapter(a).up = 1;
  LdReadings lds;
  const bool identified = cfg->kind == ADAPTER_KIND::LD40 ? reload_identity40(a, lds) : reload_identity8(a, count, lds);
  if (!identified) return false;
  store_logical_drives(a, *cfg, lds);
  agent().adapter(a).reloaded = true;
  return true;
}

}  // namespace

void adapter_reload(int a, RescanScope scope) {
  Agent& g = agent();
  if (!g.up(a) || g.adapter(a).pending.load() != 0) return;
  if (!reload_adapter(a, scope)) g.set_down(a);
}

void adapter_reload(RescanScope scope) {
  for (int a = 0; a < agent().adapter_count; ++a) adapter_reload(a, scope);
}

}  // namespace kest::agent
