// Test helper: a second console process on the same machine. It opens a session of the access mode given as its
// argument on the built-in simulated adapter, prints the status, and holds the session until its stdin closes.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "protocol/opcodes.h"
#include "raidgui/adapter/console_hooks.h"
#include "raidgui/adapter/ntrc.h"

int main(int argc, char** argv) {
  const uint32_t mode = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 0;
  std::vector<uint8_t> reply(4);
  uint32_t length = 0;
  kest::console::ConsoleHooks hooks;
  kest::console::DriverLayer layer(hooks);
  const uint32_t status =
      layer.exec_cmd({kest::KestRCall::make_code(kest::SRV_OPEN_SESSION, 0), mode, 0, 0, 4}, length, reply);
  std::printf("%u\n", status);
  std::fflush(stdout);
  char c;
  while (read(0, &c, 1) > 0) {
  }
  return 0;
}
