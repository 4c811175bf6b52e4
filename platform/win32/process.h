// Starting an outside program and waiting for it (the console's reg_main). The program is found through PATH when its
// name has no slash, gets args as its argument vector (its argv[0] is the program name) and the caller's environment;
// no shell ever sees the arguments. It starts with no blocked signals and default actions for the service host's
// control signals, whatever the caller has blocked.
#pragma once

#include <string>
#include <vector>

namespace kest::win32 {

// The program's exit code; 128 + N when signal N ended it; -1 when it could not be started (*error says why).
int run_program(const std::string& program, const std::vector<std::string>& args, std::string* error = nullptr);

}  // namespace kest::win32
