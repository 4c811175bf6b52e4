// The wall time of an snmpwalk of the logical-drive and physical-drive tables of resources/sim/large.json through
// snmpd and kestsnmp-agentx, against snmp_walk_baseline serving the same rows and columns from net-snmp's table helper
// through the same snmpd. large.json has twelve adapters and the agent serves the first six, so the walk covers the
// rows of those six. Both subagents serve the master at once (under roots of their own), each walked once untimed
// first (the agent's walk gives the baseline its rows), then the two walks take turns until each side has been timed
// for kSideSeconds, and each side gives its median walk: a walk lasts seconds, and a shared machine's speed swings
// over that time, so walks of one side in a row would compare stretches of different speed. Prints both times and
// their ratio (goal: at most 1.25), with the adapters in the agent's process and, for comparison, behind the kestsim
// daemon (the median of a few walks, no goal); exits 1 when the goal is missed.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/support/goal.h"
#include "bench/support/timing.h"
#include "tests/snmp_e2e/harness.h"

namespace {

using namespace kest::snmp_harness;

const std::string kRoot = ".1.3.6.1.4.1.32473.1.1";
const std::string kBaselineRoot = ".1.3.6.1.4.1.32473.99";
const std::string kCommunity = "bench";
constexpr double kSideSeconds = 16;  // walks timed per side, at least; the whole run stays under a minute
constexpr int kDaemonRounds = 3;
constexpr double kRatioGoal = 1.25;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : v;
}

struct Walk {
  double seconds = 0;
  std::vector<std::pair<std::string, std::string>> varbinds;
};

// Both tables under `root`, walked once each; false when a walk fails.
bool walk_tables(const Master& master, const std::string& root, Walk& out) {
  out = Walk{};
  const auto start = std::chrono::steady_clock::now();
  for (const char* table : {".2", ".3"}) {
    Result r = run({"snmpwalk", "-m", "", "-v2c", "-c", kCommunity, "-On", "-t", "10", master.target(), root + table},
                   master.env());
    if (r.status != 0) {
      std::fprintf(stderr, "snmp_walk: walk of %s%s failed: %s\n", root.c_str(), table, r.err.c_str());
      return false;
    }
    auto vbs = varbinds(r.out);
    out.varbinds.insert(out.varbinds.end(), vbs.begin(), vbs.end());
  }
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

// A side of the comparison: one timed walk of both tables under `root`, the walk kept in `last`; a failed walk ends
// the comparison.
kest::bench::SIDE walk_side(const Master& master, const std::string& root, Walk& last) {
  return [&master, root, &last] {
    if (!walk_tables(master, root, last)) throw std::runtime_error("a walk of " + root + " failed");
    return last.seconds;
  };
}

// The median of `rounds` walks.
bool time_walks(const Master& master, const std::string& root, int rounds, Walk& out) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    if (!walk_tables(master, root, out)) return false;
    times.push_back(out.seconds);
  }
  out.seconds = kest::bench::median(std::move(times));
  return true;
}

// The cells of a walk as snmp_walk_baseline reads them.
void write_rows(const Walk& w, const std::string& path) {
  std::ofstream out(path);
  for (const auto& [oid, value] : w.varbinds) {
    const std::string relative = oid.substr(kRoot.size() + 1);
    if (value.rfind("INTEGER: ", 0) == 0) {
      out << relative << " I " << value.substr(9) << "\n";
    } else {
      std::string text = value.substr(value.find(": ") + 2);
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
      out << relative << " S " << text << "\n";
    }
  }
}

bool wait_for(const Master& master, const std::string& oid, int seconds) {
  return eventually(
      [&] {
        return run({"snmpget", "-m", "", "-v2c", "-c", kCommunity, "-On", "-r", "0", "-t", "2", master.target(), oid},
                   master.env())
                   .out.find(" = INTEGER") != std::string::npos;
      },
      seconds);
}

}  // namespace

int main() {
  const std::string src = env("KEST_SOURCE_DIR"), bin = env("KEST_BINARY_DIR");
  if (src.empty() || bin.empty()) {
    std::fprintf(stderr, "snmp_walk: KEST_SOURCE_DIR and KEST_BINARY_DIR must be set (scripts/bench sets them)\n");
    return 1;
  }
  char tmpl[] = "/tmp/kestsnmp-bench-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const std::string dir = tmpl;
  const std::string setup = src + "/resources/sim/large.json";

  Master master;
  std::string why;
  if (!master.start(dir, src, kCommunity, "", 0, "", why)) {
    std::fprintf(stderr, "snmp_walk: %s\n", why.c_str());
    return 1;
  }

  auto run_agent = [&](Process& agent, const std::string& driver) {
    return agent.start({bin + "/snmp/kestsnmp-agentx"},
                       {"KEST_DRIVER=" + driver, "KEST_SNMP_AGENTX=" + master.agentx()}, dir + "/agent.log") &&
           wait_for(master, kRoot + ".1.1.1.1", 300);
  };

  Walk agent_walk, baseline_walk, daemon_walk;
  {
    Process agent, baseline;
    if (!run_agent(agent, "sim:" + setup) || !walk_tables(master, kRoot, agent_walk)) {
      std::fprintf(stderr, "snmp_walk: kestsnmp-agentx: %s\n", slurp(dir + "/agent.log").c_str());
      return 1;
    }
    write_rows(agent_walk, dir + "/rows.txt");
    if (!baseline.start({bin + "/snmp/snmp_walk_baseline", dir + "/rows.txt", kBaselineRoot},
                        {"KEST_SNMP_AGENTX=" + master.agentx()}, dir + "/baseline.log") ||
        !wait_for(master, kBaselineRoot + ".2.1.1.1.1", 60) || !walk_tables(master, kBaselineRoot, baseline_walk)) {
      std::fprintf(stderr, "snmp_walk: baseline: %s\n", slurp(dir + "/baseline.log").c_str());
      return 1;
    }
    try {
      const std::vector<double> medians = kest::bench::alternate(
          {walk_side(master, kRoot, agent_walk), walk_side(master, kBaselineRoot, baseline_walk)}, kSideSeconds);
      agent_walk.seconds = medians[0];
      baseline_walk.seconds = medians[1];
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "snmp_walk: %s: %s %s\n", e.what(), slurp(dir + "/agent.log").c_str(),
                   slurp(dir + "/baseline.log").c_str());
      return 1;
    }
  }
  {
    kest::test_support::KestsimDaemon sim;
    Process agent;
    if (!sim.start(dir + "/sim", setup, dir + "/kestsim.log", {"--fresh"}) || !run_agent(agent, sim.driver()) ||
        !time_walks(master, kRoot, kDaemonRounds, daemon_walk)) {
      std::fprintf(stderr, "snmp_walk: through the daemon: %s %s\n", slurp(dir + "/kestsim.log").c_str(),
                   slurp(dir + "/agent.log").c_str());
      return 1;
    }
  }
  master.stop();

  std::printf(
      "snmp_walk: logical-drive and physical-drive tables of the six adapters served of large.json (%zu objects), "
      "median walk of sides taking turns for %.0f s each (behind kestsim: of %d walks)\n",
      agent_walk.varbinds.size(), kSideSeconds, kDaemonRounds);
  std::printf("  baseline subagent (net-snmp table helper)   %8.3f s  %zu objects\n", baseline_walk.seconds,
              baseline_walk.varbinds.size());
  std::printf("  kestsnmp-agentx, adapters in its process      %8.3f s  ratio %.2f\n", agent_walk.seconds,
              agent_walk.seconds / baseline_walk.seconds);
  std::printf("  kestsnmp-agentx, adapters behind kestsim      %8.3f s  ratio %.2f\n", daemon_walk.seconds,
              daemon_walk.seconds / baseline_walk.seconds);
  if (baseline_walk.varbinds.size() != agent_walk.varbinds.size())
    std::printf("  note: the baseline served %zu objects, the agent %zu\n", baseline_walk.varbinds.size(),
                agent_walk.varbinds.size());
  std::filesystem::remove_all(dir);
  return kest::bench::report_goal("agent / baseline walk time (in process)", agent_walk.seconds / baseline_walk.seconds,
                                  kest::bench::LIMIT::at_most, kRatioGoal)
             ? 0
             : 1;
}
