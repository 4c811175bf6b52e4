// The control commands of `kestsim ctl` as one table (simulator/README.md lists them). Simulator::control looks a
// line's first word up here, answers "usage: " and the row's usage text when the line has fewer words than the row
// needs, and calls the row's handler. Words after the last one a command reads are ignored.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/model.h"

namespace kest::sim {

class Simulator;

using Words = std::vector<std::string>;

struct ControlCommand {
  std::string_view name;
  std::string_view usage;  // its first word is the name (or names, joined by '|', of commands that share it)
  size_t min_words;        // the name included
  // On the whole model (a row may have both handlers: then this one when the line is the name alone).
  std::string (*whole)(Simulator& sim, const Words& w);
  // On the adapter that the second word numbers, under that adapter's lock and moved to the present.
  std::string (*each)(Adapter& a, const Env& env, const Words& w);
};

std::span<const ControlCommand> control_commands();
const ControlCommand* find_control_command(std::string_view name);

}  // namespace kest::sim
