// Adapter discovery, the cache records' initial state and the full reload of every adapter.
#include <cstdio>
#include <cstring>

#include "kestsnmp/agent.h"
#include "kestsnmp/series.h"
#include "platform/driver/driver.h"

namespace kest::agent {

namespace {

HANDLE open_port(int n) {
  char name[32];
  std::snprintf(name, sizeof(name), "\\\\.\\scsi%d:", n);
  // Never exclusive: the console and the monitor service use the same adapters.
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                     nullptr);
}

bool port_answers(HANDLE h) {
  IOCTL_PACKET p(1021, SRB_TIMEOUT_AGENT);
  if (send_ioctl(h, OP_EXTENDED, EXT_ENQUIRY3, EXT_ENQUIRY3_FULL, 0, 0, 0, 0, 1021, p) == 0) return true;
  IOCTL_PACKET q(KestRAID_Enquiry::kShortSize, SRB_TIMEOUT_AGENT);
  return send_ioctl(h, OP_ENQUIRY, 0, 0, 0, 0, 0, 0, KestRAID_Enquiry::kShortSize, q) == 0;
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
      r.rates40 = {};
      r.rates8 = {};
      for (int d = 0; d < MAX_LDS; ++d) {
        LOGDRV_ROW& ld = g.ld(a, d);
        ld.adapter = static_cast<uint32_t>(a);
        ld.drive = static_cast<uint32_t>(d);
        ld.valid = 0;
        ld.progress = 0;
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

void adapter_reload(RescanScope scope) {
  Agent& g = agent();
  for (int a = 0; a < g.adapter_count; ++a) {
    ADAPTER_ROW& row = g.adapter(a);
    if (!g.up(a) || row.pending.load() != 0) continue;

    IOCTL_PACKET p;
    if (adapter_command(a, OP_CHANNEL_INFO, 0, 0, 0, 8, p) != 0) {
      g.set_down(a);
      continue;
    }
    {
      std::lock_guard<std::mutex> l(g.data_lock);
      for (int c = 0; c < MAX_CHANNELS; ++c) write_channel_row(a, c, p.data().data());
    }

    auto cfg = std::make_unique<Configuration>();
    ADAPTER_KIND kind = ADAPTER_KIND::LD40;
    if (read_configuration(a, ADAPTER_KIND::LD40, *cfg) != 0) {
      kind = ADAPTER_KIND::LD8;
      if (read_configuration(a, ADAPTER_KIND::LD8, *cfg) != 0) {
        g.set_down(a);
        continue;
      }
    }
    {
      // The rescan below reads the configuration of the kind just found.
      std::lock_guard<std::mutex> l(g.data_lock);
      row.kind = kind;
    }

    if (adapter_command(a, OP_GET_ADAPTER_PARAM, 0, 0, 0, 2, p) != 0) {
      g.set_down(a);
      continue;
    }
    {
      std::lock_guard<std::mutex> l(g.data_lock);
      row.op32 = {p.data()[1], p.data()[0]};
    }

    const int count = cfg->ld_count_bounded();
    std::vector<Text<29>> texts;
    for (int d = 0; d < count; ++d) texts.push_back(logical_drive_inquiry(a, d, nullptr));
    {
      std::lock_guard<std::mutex> l(g.data_lock);
      for (int d = 0; d < count; ++d) g.ld(a, d).inquiry = texts[static_cast<size_t>(d)];
    }

    if (!rescan_config(a, scope)) {
      g.set_down(a);
      continue;
    }
    row.up = 1;

    std::array<uint8_t, MAX_LDS> states{};
    std::array<uint32_t, MAX_LDS> sizes{};
    if (kind == ADAPTER_KIND::LD40) {
      KestRAID_Enquiry3 e;
      KestRAID_ProductInfo info;
      if (read_identity40(a, e, info) != 0) {
        g.set_down(a);
        continue;
      }
      std::copy(e.ld_state.begin(), e.ld_state.end(), states.begin());
      std::copy(e.ld_size.begin(), e.ld_size.end(), sizes.begin());
      std::lock_guard<std::mutex> l(g.data_lock);
      take_identity40(row, e, info);
      row.channel_count = static_cast<uint32_t>(info.channel_count) + info.extra_channel_count;
      row.kind = ADAPTER_KIND::LD40;
    } else {
      KestRAID_BoardInfo board;
      KestRAID_Enquiry e;
      bool have_board = adapter_command(a, OP_BOARD_INFO, 0, 0, 0, KestRAID_BoardInfo::kSize, p) == 0;
      if (have_board) {
        wire::decode(p.data(), board, 0);
        e = board.enquiry;
      } else if (read_enquiry8(a, e) != 0) {
        g.set_down(a);
        continue;
      }
      const SeriesRow* series = have_board ? find_series(board.board_signature, false) : nullptr;
      for (int d = 0; d < MAX_LDS_8; ++d) {
        states[static_cast<size_t>(d)] = e.ld_state[static_cast<size_t>(d)];
        sizes[static_cast<size_t>(d)] = e.ld_size[static_cast<size_t>(d)];
      }
      std::lock_guard<std::mutex> l(g.data_lock);
      if (series != nullptr && series->no_battery_report) row.battery_report = 0;
      row.kind = ADAPTER_KIND::LD8;
      row.product_name = {};
      if (series != nullptr) std::strncpy(row.product_name.data(), series->text, row.product_name.size() - 1);
      row.board_value = have_board ? board.board_value : 0;
      row.subsystem_id = have_board ? board.subsystem_id : 0;
      row.subsystem_vendor_id = have_board ? board.subsystem_vendor_id : 0;
      row.channel_count = e.channel_count == 0 || e.channel_count > 5 ? 5 : e.channel_count;
      row.ld_count = static_cast<uint32_t>(count);
      take_identity8(row, e);
    }

    std::lock_guard<std::mutex> l(g.data_lock);
    for (int d = 0; d < MAX_LDS; ++d) g.ld(a, d).valid = 0;
    for (int d = 0; d < count; ++d) {
      LOGDRV_ROW& ld = g.ld(a, d);
      const LD_HEADER& h = cfg->headers[static_cast<size_t>(d)];
      ld.state = ld_state_of(states[static_cast<size_t>(d)]);
      ld.size = sizes[static_cast<size_t>(d)];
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
}

}  // namespace kest::agent
