// Starting an outside program and waiting for it (the console's reg_main, the print spooler's lp). The program is found
// through PATH when its name has no slash, gets args as its argument vector (its argv[0] is the program name) and the
// caller's environment; no shell ever sees the arguments. It starts with no blocked signals and default actions for the
// service host's control signals, whatever the caller has blocked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kest::win32 {

// The program's exit code; 128 + N when signal N ended it; -1 when it could not be started (*error says why).
int run_program(const std::string& program, const std::vector<std::string>& args, std::string* error = nullptr);

// The same, keeping what the program writes on its standard output and standard error (together, in the order
// written, at most kMaxProgramOutput bytes; the rest is read and dropped) in *output.
inline constexpr size_t kMaxProgramOutput = 64 * 1024;
int run_program_output(const std::string& program, const std::vector<std::string>& args, std::string* output,
                       std::string* error = nullptr);

}  // namespace kest::win32
