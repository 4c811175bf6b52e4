// The simulated adapters behind the driver stand-in, in-process or inside the kestsim daemon. transact() answers one
// driver packet of a port, in place, as that adapter's firmware would; calls on one adapter are serialised (as a
// mailbox is), calls on different adapters run side by side. control() takes the commands of `kestsim ctl`
// (simulator/README.md): faults, driven time, state. Thread-safe.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/setup.h"

namespace kest::sim {

struct PacketRecord {
  int adapter = 0;
  uint8_t opcode = 0, p1 = 0, p2 = 0, p3 = 0;
  uint32_t data_length = 0;  // the packet's data area
  uint8_t status = 0;        // the MAILBOX status answered (0xAA when silent)
  bool driver_failure = false;
  std::array<uint8_t, 10> cdb{};  // pass-through only
};

class Simulator {
 public:
  explicit Simulator(World world);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  static std::unique_ptr<Simulator> from_text(std::string_view json, std::string& error);
  static std::unique_ptr<Simulator> from_file(const std::string& path, std::string& error);

  // Ends calls that wait for a drive job (they fail as driver failures) and refuses new ones; for shutdown.
  void close();

  int adapter_count() const { return static_cast<int>(slots_.size()); }

  enum class Call {
    ok,              // answered (the MAILBOX status says how; 0xAA when the adapter is silent)
    driver_failure,  // the driver call itself fails (injected fault)
    bad_packet,      // not a packet: shorter than 36 bytes or a header that disagrees with its size
    no_port,         // no such adapter
  };
  Call transact(int adapter, std::span<uint8_t> packet);

  // One control command; returns "ok[ ...]" or "error: ...".
  std::string control(std::string_view line);

  void advance(double seconds);  // switches to driven time first
  void set_real_time();
  double now() const;

  std::string save();  // the state file
  uint64_t change_count() const { return changes_.load(); }

  std::vector<PacketRecord> packet_log() const;
  void clear_packet_log();

 private:
  struct Slot {
    std::mutex mu;
    std::condition_variable cv;
    Adapter a;
    double t = 0;  // model time the adapter has been moved to
  };

  Env env_at(double t) const;
  void sync(Slot& s);
  void record(const PacketRecord& r);

  std::vector<std::unique_ptr<Slot>> slots_;
  Timing timing_;
  double wall_base_ = 0;

  mutable std::mutex clock_mu_;
  bool driven_ = false;
  double driven_now_ = 0;
  double real_base_ = 0;
  std::chrono::steady_clock::time_point real_start_;

  std::atomic<uint64_t> changes_{0};
  std::atomic<bool> closing_{false};
  std::mutex active_mu_;
  std::condition_variable active_cv_;
  int active_ = 0;

  mutable std::mutex log_mu_;
  std::deque<PacketRecord> log_;
};

}  // namespace kest::sim
