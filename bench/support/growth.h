// How the console's own cost grows with what it shows. Setups made by count from large.json's first adapter (four
// channels, each with 15 disks, one array of them and ten logical drives on it): that adapter on its first one, two
// and four channels, so disks, arrays, logical drives and channels (what the console's trees, panes and tables are
// filled with) scale together, N, 2N and 4N devices. The figure is own(4N) - own(2N) over own(2N) - own(N): the
// fixed cost drops out, and it reads 2 when the cost grows linearly, 4 when quadratically. Header only.
#pragma once

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/support/goal.h"

namespace kest::bench {

// Each setup's share of the adapter's channels, and with them of its disks and logical drives, in parts of
// kGrowthParts (its four channels): N, 2N and 4N devices.
constexpr std::array<int, 3> kGrowthShares = {1, 2, 4};
constexpr int kGrowthParts = 4;
constexpr double kGrowthGoal = 2.5;  // between linear (2) and quadratic (4)

// The channel of a device's "C:T".
inline int channel_of(const nlohmann::json& at) {
  return std::stoi(at.get<std::string>());
}

// `adapter` on only its first `channels` channels: their devices and the logical drives whose spans lie on them.
inline nlohmann::json first_channels(const nlohmann::json& adapter, int channels) {
  nlohmann::json cut = adapter;
  cut["channels"] = channels;
  cut["devices"] = nlohmann::json::array();
  for (const nlohmann::json& d : adapter["devices"])
    if (channel_of(d["at"]) < channels) cut["devices"].push_back(d);
  cut["logical_drives"] = nlohmann::json::array();
  for (const nlohmann::json& ld : adapter["logical_drives"]) {
    bool inside = true;
    for (const nlohmann::json& span : ld["spans"])
      for (const nlohmann::json& drive : span["drives"]) inside = inside && channel_of(drive) < channels;
    if (inside) cut["logical_drives"].push_back(ld);
  }
  return cut;
}

// What setup `s` of the three holds, for a benchmark's lines.
inline std::string growth_setup_name(size_t s) {
  return "large.json's first adapter on " + std::to_string(kGrowthShares[s]) + " of its " +
         std::to_string(kGrowthParts) + " channels";
}

// The three setups, one adapter each, written as files into `dir` from large.json at `large`; empty when it cannot
// be read.
inline std::vector<std::string> write_growth_setups(const std::string& large, const std::filesystem::path& dir) {
  std::ifstream in(large);
  const nlohmann::json whole = nlohmann::json::parse(in, nullptr, false);
  if (whole.is_discarded() || !whole.contains("adapters") || whole["adapters"].empty()) return {};
  std::vector<std::string> paths;
  for (int share : kGrowthShares) {
    const nlohmann::json setup = {{"comment", growth_setup_name(paths.size())},
                                  {"adapters", {first_channels(whole["adapters"][0], share)}}};
    paths.push_back((dir / ("growth-" + std::to_string(share) + ".json")).string());
    std::ofstream(paths.back()) << setup.dump(1) << '\n';
  }
  return paths;
}

// The growth goal's line for the measures of the N, 2N and 4N setups (each with its `devices` shown), the console's
// own cost (seconds) of each taken by `own_of`, with the costs beside it; true when met.
template <typename MEASURED, typename OWN>
bool report_growth(const std::vector<MEASURED>& grown, OWN own_of) {
  std::array<double, 3> own{};
  for (size_t s = 0; s < own.size(); ++s) own[s] = own_of(grown[s]);
  std::printf("  the console's own cost: %.1f us (%d devices), %.1f us (%d), %.1f us (%d)\n", own[0] * 1e6,
              grown[0].devices, own[1] * 1e6, grown[1].devices, own[2] * 1e6, grown[2].devices);
  return report_goal("growth: own cost, (4N - 2N) / (2N - N)", (own[2] - own[1]) / (own[1] - own[0]), LIMIT::at_most,
                     kGrowthGoal);
}

}  // namespace kest::bench
