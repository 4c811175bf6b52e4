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

// The timing values by name and the least each may be (any is at most kMaxSeconds).
struct TimingField {
  const char* name;
  double Timing::*field;
  double least;
};
inline constexpr TimingField kTimingFields[] = {
    {"rebuild", &Timing::rebuild, 0.001}, {"check", &Timing::check, 0.001},
    {"bgi", &Timing::bgi, 0.001},         {"reconstruct", &Timing::reconstruct, 0.001},
    {"init", &Timing::init, 0.001},       {"format", &Timing::format, 0},
    {"erase", &Timing::erase, 0},         {"rewind", &Timing::rewind, 0},
    {"load", &Timing::load, 0},           {"end_hold", &Timing::end_hold, 0},
    {"bgi_delay", &Timing::bgi_delay, 0},
};
// The Unix times model time 0 may be at (a setup's start_time).
inline constexpr double kEarliestStart = 946684800;  // 2000-01-01
inline constexpr double kLatestStart = 4102444800;   // 2100-01-01

// Parses a setup or a state file. On failure returns false and sets `error` ("adapters[0].devices[2].at: ...").
// A state file must be exactly what save_world writes for the model it describes (no field unknown, missing or cut
// to fit), and every model, from a setup or a state file, must pass check_world.
bool parse_world(std::string_view json_text, World& out, std::string& error);
bool load_world_file(const std::string& path, World& out, std::string& error);
// The whole model as a state file (parse_world reads it back).
std::string save_world(const World& w);
// Whether a model holds together: every count, index, row, kind and state within its table, every number finite and
// in range, sector data within the adapter's limits. Empty when it does, else the field at fault and why
// ("adapters[0].sense_index: must be 0-4").
std::string check_world(const World& w);
// The built-in default setup (resources/sim/default.json as it was at build time).
std::string_view default_setup();

}  // namespace kest::sim
