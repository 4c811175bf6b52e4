/*
 * Runs command packets against modelled adapters, each in a slot with its own lock and the model
 * time it has reached. Nothing moves a model in the background: a call first brings its slot up to
 * the shared clock, then checks injected failures and faults, then runs the command's handler. The
 * clock either follows real time or stands still until advance moves it. Lock order is slot before
 * clock, so the clock lock must be free when a slot lock is taken.
 */
#include "simulator/simulator.h"

#include "protocol/packet.h"
#include "simulator/commands.h"

namespace kest::sim {
namespace {

constexpr size_t kLogLimit = 20000;
constexpr size_t kMaxPacket = 1 << 20;

// Commands that only read: they leave the state file as it is.
bool reads_only(uint8_t op, uint8_t p1, std::span<const uint8_t> packet) {
  // An opcode not listed counts as a write, so a new read-only command has to be added here or it
  // will bump changes_.
  switch (op) {
    case 0x04:
    case 0x05:
    case 0x07:
    case 0x0A:
    case 0x0C:
    case 0x18:
    case 0x19:
    case 0x1B:
    case 0x23:
    case 0x32:
    case 0x53:
    case 0x55:
    case 0x57:
    case 0x61:
    case 0x65:
    case 0x67:
    case 0x69:
    case 0x71:
    case 0x77:
    case 0x7D:
    case 0x92:
    case 0x93:
    case 0xAF:
    case 0xB2:
    case 0xC3:
    case 0xCE:
    case 0xA4:
      return true;
    case 0xA1:
      return p1 != EXT_WRITE_CONFIG40 && p1 != EXT_SET_CLOCK;
    case 0x03: {
      // A packet too short to hold this byte yields 0, which the next line counts as a read.
      const uint8_t cdb0 = packet.size() > KIOCTL_INFO_SIZE + 6 ? packet[KIOCTL_INFO_SIZE + 6] : 0;
      return cdb0 == 0x12 || cdb0 == 0x25 || cdb0 == 0x28 || cdb0 == 0x00 || cdb0 == 0x3C || cdb0 == 0x08 ||
             cdb0 == 0x1C;
    }
    default:
      return false;
  }
}

// Packs opcode and subcommand into one key, with 0xFF in the low byte meaning any subcommand.
// Opcode 0x12, if it has no subcommand, gives 0x12FF whatever p1 holds.
uint16_t fault_key(uint8_t op, uint8_t p1) {
  const bool has_sub = op == OP_EXTENDED || op == OP_EXTENDED_INFO;
  return static_cast<uint16_t>(op << 8 | (has_sub ? p1 : 0xFF));
}

}  // namespace

Simulator::Simulator(World w) : timing_(w.timing), wall_base_(w.wall_base) {
  for (auto& a : w.adapters) {
    auto s = std::make_unique<Slot>();
    s->a = std::move(a);
    s->t = w.now;
    slots_.push_back(std::move(s));
  }
  driven_ = w.driven_time;
  driven_now_ = w.now;
  // Real time resumes from the saved model time: loaded at 100, the clock reads 105 five seconds
  // later.
  real_base_ = w.now;
  real_start_ = std::chrono::steady_clock::now();
}

// Sets the flag before taking each slot lock, so a waiting call either sees it in its loop test or
// is already asleep and gets the notify.
void Simulator::close() {
  closing_ = true;
  for (auto& s : slots_) {
    std::lock_guard<std::mutex> l(s->mu);
    s->cv.notify_all();
  }
}

// Waits until the calls already counted in active_ have left, since they still use the slots and
// the log.
Simulator::~Simulator() {
  close();
  std::unique_lock<std::mutex> l(active_mu_);
  active_cv_.wait(l, [this] { return active_ == 0; });
}

std::unique_ptr<Simulator> Simulator::from_text(std::string_view json, std::string& error) {
  World w;
  if (!parse_world(json, w, error)) return nullptr;
  return std::make_unique<Simulator>(std::move(w));
}

std::unique_ptr<Simulator> Simulator::from_file(const std::string& path, std::string& error) {
  World w;
  if (!load_world_file(path, w, error)) return nullptr;
  return std::make_unique<Simulator>(std::move(w));
}

double Simulator::now() const {
  std::lock_guard<std::mutex> l(clock_mu_);
  if (driven_) return driven_now_;
  return real_base_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start_).count();
}

Env Simulator::env_at(double t) const {
  Env e;
  e.now = t;
  e.wall_base = wall_base_;
  e.timing = timing_;
  return e;
}

// The caller must hold the slot's lock. A clock reading at or behind the slot's time changes
// nothing.
void Simulator::sync(Slot& s) {
  Env env = env_at(now());
  if (env.now > s.t) advance_to(s.a, env, s.t);
}

// The first call freezes the real clock at its current reading, then adds to it: at 12.5,
// advance(10) gives 22.5. Zero or a negative value only switches to driven time.
void Simulator::advance(double seconds) {
  {
    std::lock_guard<std::mutex> l(clock_mu_);
    if (!driven_) {
      driven_now_ = real_base_ + std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start_).count();
      driven_ = true;
    }
    if (seconds > 0) driven_now_ += seconds;
  }
  // The clock lock is released by now because sync takes it again through now().
  for (auto& s : slots_) {
    std::lock_guard<std::mutex> l(s->mu);
    sync(*s);
    s->cv.notify_all();
  }
  ++changes_;
}

void Simulator::set_real_time() {
  {
    std::lock_guard<std::mutex> l(clock_mu_);
    if (driven_) {
      // Rebasing on the driven time keeps the clock from jumping at the switch.
      real_base_ = driven_now_;
      real_start_ = std::chrono::steady_clock::now();
      driven_ = false;
    }
  }
  for (auto& s : slots_) {
    std::lock_guard<std::mutex> l(s->mu);
    // Wakes calls waiting on a drive job, which sleep without a timeout in driven time and must
    // change to polling.
    s->cv.notify_all();
  }
}

Simulator::Call Simulator::transact(int adapter, std::span<uint8_t> packet) {
  if (adapter < 0 || adapter >= adapter_count() || closing_) return Call::no_port;
  PacketRecord rec;
  rec.adapter = adapter;
  if (packet.size() < KIOCTL_INFO_SIZE || packet.size() > kMaxPacket ||
      wire::get_le32(packet, 0) != SRB_HEADER_LENGTH || wire::get_le32(packet, 24) != packet.size() - SRB_HEADER_LENGTH)
    return Call::bad_packet;
  {
    std::lock_guard<std::mutex> l(active_mu_);
    ++active_;
  }
  // Declared before the slot lock, so it is destroyed after it: active_ drops only once this call
  // no longer touches the slot. Notifying under the mutex keeps the destructor from freeing the
  // condition variable too early.
  struct Leave {
    Simulator* self;
    ~Leave() {
      std::lock_guard<std::mutex> l(self->active_mu_);
      if (--self->active_ == 0) self->active_cv_.notify_all();
    }
  } leave{this};

  Slot& s = *slots_[static_cast<size_t>(adapter)];
  std::unique_lock<std::mutex> lock(s.mu);
  sync(s);
  Adapter& a = s.a;
  MAILBOX mb;
  wire::decode(std::span<const uint8_t>(packet.data() + SRB_HEADER_LENGTH, MAILBOX::kSize), mb);
  rec.opcode = mb.opcode, rec.p1 = mb.p1, rec.p2 = mb.p2, rec.p3 = mb.p3;
  rec.data_length = static_cast<uint32_t>(packet.size() - KIOCTL_INFO_SIZE);
  if (mb.opcode == OP_PASSTHRU && packet.size() >= KIOCTL_INFO_SIZE + 16)
    std::copy_n(packet.begin() + KIOCTL_INFO_SIZE + 6, rec.cdb.size(), rec.cdb.begin());
  // Counts down the calls that still succeed. With 2, two calls pass and the third fails, as do
  // later ones while driver_failure stays set; -1 turns the countdown off.
  if (a.driver_failure_after == 0) {
    a.driver_failure = true;
    a.driver_failure_after = -1;
  } else if (a.driver_failure_after > 0) {
    --a.driver_failure_after;
  }
  if (a.driver_failure) {
    rec.driver_failure = true;
    lock.unlock();
    record(rec);
    return Call::driver_failure;
  }
  // The call succeeds but no handler runs, and the status byte holds the preset value.
  if (a.silent) {
    rec.status = MAILBOX_STATUS_PRESET;
    packet[29] = MAILBOX_STATUS_PRESET;
    lock.unlock();
    record(rec);
    return Call::ok;
  }
  const uint16_t key = fault_key(mb.opcode, mb.p1);
  const uint16_t any = static_cast<uint16_t>(mb.opcode << 8 | 0xFF);
  uint8_t status = ST_INVALID;
  // An exact subcommand match wins over the fault for the whole opcode.
  auto fault = a.opcode_faults.find(key);
  if (fault == a.opcode_faults.end()) fault = a.opcode_faults.find(any);
  const bool unsupported = std::find(a.unsupported.begin(), a.unsupported.end(), key) != a.unsupported.end() ||
                           std::find(a.unsupported.begin(), a.unsupported.end(), any) != a.unsupported.end();
  if (fault != a.opcode_faults.end()) {
    status = fault->second.status;
    // A count of 1 makes this the last faulty reply; a count that starts at 0 is not used up, so
    // that fault stays.
    if (fault->second.remaining > 0 && --fault->second.remaining == 0) a.opcode_faults.erase(fault);
  } else if (Handler h = handler_for(mb.opcode); h && !unsupported) {
    Env env = env_at(s.t);
    Cmd cmd{a, env, mb.opcode, {mb.p1, mb.p2, mb.p3, mb.p4, mb.p5, mb.p6}, packet.subspan(KIOCTL_INFO_SIZE)};
    status = h(cmd);
    if (cmd.wait_row >= 0) {
      // A drive job: the call returns when the drive has finished it, as the real command would. The adapter stays
      // free for other callers meanwhile.
      while (a.dev(cmd.wait_row).job_serial < cmd.wait_serial && !closing_) {
        // Read under the slot lock, which advance and set_real_time also need before they notify,
        // so a clock change after this point cannot slip past the wait.
        bool driven;
        {
          std::lock_guard<std::mutex> cl(clock_mu_);
          driven = driven_;
        }
        if (driven)
          s.cv.wait(lock);
        else
          s.cv.wait_for(lock, std::chrono::milliseconds(20));
        // In real time no one signals that a job is due; this sync after each 20 ms wait is what
        // moves it along.
        sync(s);
      }
      if (closing_) {
        rec.driver_failure = true;
        lock.unlock();
        record(rec);
        return Call::driver_failure;
      }
      // Other calls may have run during the wait, so the completion gets a fresh time, not the one
      // from the start.
      Env env2 = env_at(s.t);
      Cmd done{a, env2, mb.opcode, cmd.p, cmd.data, cmd.wait_row, cmd.wait_serial};
      status = passthru_job_done(done);
    }
  }
  packet[29] = status;
  rec.status = status;
  if (!reads_only(mb.opcode, mb.p1, packet)) ++changes_;
  lock.unlock();
  record(rec);
  return Call::ok;
}

void Simulator::record(const PacketRecord& r) {
  std::lock_guard<std::mutex> l(log_mu_);
  // Callers have released the slot lock by now, so entries from concurrent calls may not be in
  // execution order.
  log_.push_back(r);
  if (log_.size() > kLogLimit) log_.pop_front();
}

std::vector<PacketRecord> Simulator::packet_log() const {
  std::lock_guard<std::mutex> l(log_mu_);
  return {log_.begin(), log_.end()};
}

void Simulator::clear_packet_log() {
  std::lock_guard<std::mutex> l(log_mu_);
  log_.clear();
}

std::string Simulator::save() {
  World w;
  w.timing = timing_;
  w.wall_base = wall_base_;
  {
    std::lock_guard<std::mutex> l(clock_mu_);
    w.driven_time = driven_;
  }
  // Outside the block above because now() locks clock_mu_ itself.
  w.now = now();
  for (auto& s : slots_) {
    std::lock_guard<std::mutex> l(s->mu);
    sync(*s);
    w.adapters.push_back(s->a);
  }
  return save_world(w);
}

}  // namespace kest::sim
