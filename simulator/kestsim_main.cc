// kestsim serve DIR [SETUP] [--fresh]   serve the simulated adapters in DIR until SIGTERM / SIGINT
// kestsim ctl DIR COMMAND...            send one control command to the daemon in DIR and print the answer; a daemon
//                                       that does not answer in time (kControlAnswerSeconds) is given up (exit 1)
//
// serve: a state file left in DIR by an earlier run is taken up again (the model goes on where it was), unless
// --fresh is given; otherwise SETUP (a setup file), or the built-in default setup.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "simulator/daemon.h"
#include "simulator/transport.h"

namespace {

// The daemon answers a control command in milliseconds; one that has not answered by then is stopped or stuck.
constexpr int kControlAnswerSeconds = 30;

int usage() {
  std::fprintf(stderr,
               "usage: kestsim serve DIR [SETUP] [--fresh]\n"
               "       kestsim ctl DIR COMMAND...\n");
  return 2;
}

int serve(int argc, char** argv) {
  std::string dir, setup;
  bool fresh = false;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--fresh")
      fresh = true;
    else if (a[0] == '-')  // no other option: a folder of that name is given as ./-name
      return usage();
    else if (dir.empty())
      dir = a;
    else if (setup.empty())
      setup = a;
    else
      return usage();
  }
  if (dir.empty()) return usage();
  // Signals are taken by sigwait below, never by the serving threads.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);

  std::string error;
  // The folder is checked before anything is read from it.
  if (!kest::sim::Daemon::check_folder(dir, error)) {
    std::fprintf(stderr, "kestsim: %s\n", error.c_str());
    return 1;
  }
  std::unique_ptr<kest::sim::Simulator> sim;
  struct stat st {};
  const std::string state = kest::sim::Daemon::state_path(dir);
  const bool continuing = !fresh && ::stat(state.c_str(), &st) == 0;
  if (continuing) {
    sim = kest::sim::Simulator::from_file(state, error);
  } else if (!setup.empty()) {
    sim = kest::sim::Simulator::from_file(setup, error);
  } else {
    sim = kest::sim::Simulator::from_text(kest::sim::default_setup(), error);
  }
  if (!sim) {
    std::fprintf(stderr, "kestsim: %s\n", error.c_str());
    return 1;
  }
  kest::sim::Daemon daemon(dir, std::move(sim));
  if (!daemon.start(error)) {
    std::fprintf(stderr, "kestsim: %s\n", error.c_str());
    return 1;
  }
  if (continuing) kest::sim::log_line("continued from " + state);
  int sig = 0;
  sigwait(&set, &sig);
  kest::sim::log_line(std::string("stopping on ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT"));
  daemon.stop();
  return 0;
}

int ctl(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string dir = argv[2];
  std::string line;
  for (int i = 3; i < argc; ++i) line += std::string(i > 3 ? " " : "") + argv[i];
  const int fd = kest::sim::connect_unix(dir + "/control.sock");
  if (fd < 0) {
    std::fprintf(stderr, "kestsim: no daemon at %s\n", dir.c_str());
    return 1;
  }
  const timeval limit{kControlAnswerSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  kest::sim::Frame f;
  const bool ok = kest::sim::exchange(fd, kest::sim::kFrameControl, 0, reinterpret_cast<const uint8_t*>(line.data()),
                                      line.size(), f);
  ::close(fd);
  if (!ok) {
    std::fprintf(stderr, "kestsim: the daemon did not answer\n");
    return 1;
  }
  const std::string answer(f.payload.begin(), f.payload.end());
  std::printf("%s\n", answer.c_str());
  return answer.rfind("ok", 0) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "serve") return serve(argc, argv);
  if (command == "ctl") return ctl(argc, argv);
  return usage();
}
