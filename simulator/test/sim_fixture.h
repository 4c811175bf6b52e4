// A simulator built from a setup text, and packets sent to it the way the deliverables send them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/packet.h"
#include "simulator/simulator.h"

namespace kest::sim::test {

// One 40-LD adapter (two RAID-5 logical drives on four disks, a RAID-1 pair, a global spare, a ready disk, a tape and
// a SAF-TE enclosure) followed by one 8-LD adapter. Time is driven; operations take round numbers of seconds.
inline constexpr const char* kTwoKinds = R"({
  "time": "driven", "start_time": 1700000000,
  "timing": {"rebuild": 100, "check": 50, "bgi": 100, "reconstruct": 100, "init": 20, "format": 10,
             "erase": 8, "rewind": 4, "load": 2, "end_hold": 30, "bgi_delay": 5},
  "adapters": [
    {"kind": 40, "channels": 2, "rebuild_rate": 100,
     "devices": [
       {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "0:2", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "0:3", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "1:0", "type": "disk", "capacity_mb": 2048, "state": "online"},
       {"at": "1:1", "type": "disk", "capacity_mb": 2048, "state": "online"},
       {"at": "1:2", "type": "disk", "capacity_mb": 2048, "state": "ready"},
       {"at": "1:3", "type": "disk", "capacity_mb": 2048, "state": "hot-spare"},
       {"at": "1:5", "type": "tape"}],
     "enclosures": [{"at": "0:6", "fans": 2, "supplies": 2, "temperatures": [70, 80], "slots": [0, 1, 2, 3]}],
     "logical_drives": [
       {"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2", "0:3"], "size_mb": 512}],
        "load": {"reads_per_s": 100, "writes_per_s": 50, "kb_per_io": 4}},
       {"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2", "0:3"], "size_mb": 256}]},
       {"raid": 1, "spans": [{"drives": ["1:0", "1:1"], "size_mb": 1024}]}]},
    {"kind": 8, "channels": 2, "rebuild_rate": 100,
     "devices": [
       {"at": "0:0", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "0:1", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "0:2", "type": "disk", "capacity_mb": 1024, "state": "online"},
       {"at": "0:15", "type": "disk", "capacity_mb": 1024, "state": "hot-spare", "dedicated_to": 1},
       {"at": "1:4", "type": "disk", "capacity_mb": 1024, "state": "ready"}],
     "logical_drives": [{"raid": 5, "spans": [{"drives": ["0:0", "0:1", "0:2"], "size_mb": 800}]}]}]})";

inline constexpr int k40 = 0, k8 = 1;

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override { load(kTwoKinds); }
  // Whatever a test did to the model, its state file loads again (a daemon restarts from it).
  void TearDown() override {
    if (!sim) return;
    std::string error;
    EXPECT_TRUE(Simulator::from_text(sim->save(), error)) << "the state file does not load: " << error;
  }
  void load(const std::string& setup) {
    std::string error;
    sim = Simulator::from_text(setup, error);
    ASSERT_TRUE(sim) << error;
  }
  // One command with a data area of `length` bytes (data copied in first); the answered packet.
  IOCTL_PACKET cmd(int adapter, uint8_t op, std::array<uint8_t, 6> p, size_t length, std::vector<uint8_t> data = {}) {
    IOCTL_PACKET pkt(length);
    std::copy_n(data.begin(), std::min(data.size(), length), pkt.data().begin());
    pkt.prepare(op, p);
    EXPECT_EQ(sim->transact(adapter, pkt.bytes()), Simulator::Call::ok);
    return pkt;
  }
  uint8_t status(int adapter, uint8_t op, std::array<uint8_t, 6> p = {}, size_t length = 0,
                 std::vector<uint8_t> data = {}) {
    return cmd(adapter, op, p, length, std::move(data)).status();
  }
  // A pass-through to (channel, target) as written in the block (no folding done here).
  IOCTL_PACKET scsi(int adapter, uint8_t channel, uint8_t target, std::vector<uint8_t> cdb, size_t length,
                    std::vector<uint8_t> data = {}) {
    IOCTL_PACKET pkt(PASSTHRU_BLOCK_SIZE + length);
    PASSTHRU_BLOCK b;
    b.channel = channel;
    b.target = target;
    std::copy(cdb.begin(), cdb.end(), b.cdb.begin());
    b.cdb_length = static_cast<uint8_t>(cdb.size());
    b.data_length = static_cast<uint32_t>(length);
    pkt.set_passthru(b);
    std::copy_n(data.begin(), std::min(data.size(), length), pkt.scsi_data().begin());
    pkt.prepare(OP_PASSTHRU, {});
    EXPECT_EQ(sim->transact(adapter, pkt.bytes()), Simulator::Call::ok);
    return pkt;
  }
  std::string ctl(const std::string& line) {
    const std::string r = sim->control(line);
    EXPECT_EQ(r.rfind("ok", 0), 0u) << line << " -> " << r;
    return r;
  }
  KestRAID_Enquiry3 enquiry3(int adapter = k40) {
    KestRAID_Enquiry3 e;
    wire::decode(cmd(adapter, OP_EXTENDED, {EXT_ENQUIRY3, 2, 0, 0, 0, 0}, 761).data(), e);
    return e;
  }
  KestRAID_Enquiry enquiry(int adapter = k8) {
    KestRAID_Enquiry e;
    wire::decode(cmd(adapter, OP_ENQUIRY_LONG, {}, 168).data(), e);
    return e;
  }
  uint32_t progress(int adapter, uint8_t op, std::array<uint8_t, 6> p, uint8_t* st = nullptr) {
    const auto pkt = cmd(adapter, op, p, 4);
    if (st) *st = pkt.status();
    return wire::get_le32(pkt.data(), 0);
  }
  uint8_t drive_byte(int row, int adapter = k40) { return enquiry3(adapter).device_state[static_cast<size_t>(row)]; }

  std::unique_ptr<Simulator> sim;
};

}  // namespace kest::sim::test
