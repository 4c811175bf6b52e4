// Setups and state files. A setup is the JSON description of simulated adapters that resources/sim/ holds
// (simulator/README.md documents its fields); a state file is the whole model as the daemon saves it. Both load into
// a World; a bad setup is refused with a message that names the offending field.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "simulator/model.h"

namespace kest::sim {

struct World {
  std::vector<Adapter> adapters;
  Timing timing;
  bool driven_time = false;
  double now = 0;        // model time
  double wall_base = 0;  // Unix time at model time 0
};

// Parses a setup or a state file. On failure returns false and sets `error` ("adapters[0].devices[2].at: ...").
bool parse_world(std::string_view json_text, World& out, std::string& error);
bool load_world_file(const std::string& path, World& out, std::string& error);
// The whole model as a state file (parse_world reads it back).
std::string save_world(const World& w);
// The built-in default setup (resources/sim/default.json as it was at build time).
std::string_view default_setup();

}  // namespace kest::sim
