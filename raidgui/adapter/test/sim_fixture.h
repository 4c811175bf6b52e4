// Test fixture for the request layer against the in-process simulated adapters: a setup (a file of resources/sim or
// JSON text), driven simulator time, a manual platform clock (sleeps return at once and are counted), a scratch
// KEST_ROOT for the named lock files, recording console hooks, and a driver layer of its own for every test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/driver/driver.h"
#include "platform/win32/clock.h"
#include "protocol/byte_order.h"
#include "protocol/opcodes.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/local_server.h"
#include "raidgui/adapter/ntrc.h"

namespace kest::console::testing {

inline std::vector<std::string>& boxes() {
  static std::vector<std::string> v;
  return v;
}
inline std::vector<std::string>& printed() {
  static std::vector<std::string> v;
  return v;
}

// Setup text of a file of resources/sim.
inline std::string sim_setup(const std::string& name) {
  const char* src = getenv("KEST_SOURCE_DIR");
  std::ifstream in(std::filesystem::path(src ? src : ".") / "resources" / "sim" / name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Reply {
  uint32_t status = 0;
  uint32_t length = 0;
  std::vector<uint8_t> data;
  uint32_t u32(size_t at) const { return wire::get_le32(std::span<const uint8_t>(data), at); }
};

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/kest-req-XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    root_ = templ;
    setenv("KEST_ROOT", root_.c_str(), 1);
    clock_ = std::make_unique<win32::ManualClock>(start_ms());
    previous_clock_ = win32::set_clock(clock_.get());
    boxes().clear();
    printed().clear();
    hooks_.set({[](const char* caption, const char*) { boxes().emplace_back(caption); },
                [](const char* line) { printed().emplace_back(line); }, nullptr});
    layer_ = std::make_unique<DriverLayer>(hooks_);
  }
  void TearDown() override {
    layer_.reset();
    driver::reset();
    win32::set_clock(previous_clock_);
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
    unsetenv("KEST_ROOT");
  }
  virtual uint64_t start_ms() { return 1'000'000; }

  // Switches to a setup with time driven from 0.
  void use(const std::string& json) {
    layer().reset();
    std::string error;
    ASSERT_TRUE(driver::use_setup_text(json, &error)) << error;
    driver::advance(0);
  }
  void use_file(const std::string& name) { use(sim_setup(name)); }

  // One KestRCall through exec_cmd with a buffer of `capacity` bytes holding `send`.
  Reply call(uint8_t opcode, uint8_t adapter = 0, uint32_t p1 = 0, uint32_t p2 = 0, uint32_t p3 = 0,
             std::vector<uint8_t> send = {}, size_t capacity = 0, uint8_t slot = 0, uint8_t flags = 0) {
    Reply r;
    r.data = send;
    r.data.resize(std::max(capacity, send.size()), 0);
    r.length = static_cast<uint32_t>(send.size());
    const KestRCall kr{KestRCall::make_code(opcode, adapter, slot, flags), p1, p2, p3,
                       static_cast<uint32_t>(r.data.size())};
    r.status = layer().exec_cmd(kr, r.length, r.data);
    return r;
  }
  // A read of up to `capacity` bytes.
  Reply read(uint8_t opcode, uint8_t adapter, uint32_t p1, uint32_t p2, uint32_t p3, size_t capacity) {
    return call(opcode, adapter, p1, p2, p3, {}, capacity);
  }
  uint32_t open_session(uint32_t mode, uint32_t* id = nullptr) {
    Reply r = read(SRV_OPEN_SESSION, 0, mode, 0, 0, 4);
    if (id) *id = r.u32(0);
    return r.status;
  }
  Reply poll(uint32_t session, uint8_t adapter = 0) { return read(SRV_NOTIFY_POLL, adapter, session, 0, 0, 20); }

  // The adapter commands the simulator received since the last clear.
  std::vector<driver::PacketRecord> sent() { return driver::packet_log(); }
  size_t count_sent(uint8_t opcode) {
    size_t n = 0;
    for (const auto& p : sent()) n += p.opcode == opcode;
    return n;
  }

  DriverLayer& layer() { return *layer_; }
  ConsoleHooks& hooks() { return hooks_; }
  const SERVER_SESSION* session(int slot) { return layer().server().session(slot); }
  win32::ManualClock& clock() { return *clock_; }
  const std::filesystem::path& root() const { return root_; }

 private:
  ConsoleHooks hooks_;
  std::unique_ptr<DriverLayer> layer_;
  std::filesystem::path root_;
  std::unique_ptr<win32::ManualClock> clock_;
  win32::Clock* previous_clock_ = nullptr;
};

// The poll reply as {kind, v1, v2, v3, v4}, or {status} when nothing was reported.
inline std::vector<uint32_t> notify_of(const Reply& r) {
  if (r.status != 0) return {r.status};
  return {r.u32(0), r.u32(4), r.u32(8), r.u32(12), r.u32(16)};
}

}  // namespace kest::console::testing
