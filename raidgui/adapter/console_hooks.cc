/*
 * Sends the request layer's boxes, printed lines and password checks to replaceable functions, and
 * holds worker failures until they can be shown. set() fills every hook, so the forwarding methods
 * call them without testing for empty ones.
 */
#include "raidgui/adapter/console_hooks.h"

#include <cstdio>

#include "protocol/error_sink.h"
#include "raidgui/adapter/login.h"

namespace kest::console {
namespace {

void default_box(const char* caption, const char* text) {
  raise_error(caption, text);
}
void default_print(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}
}  // namespace

// The old set is moved out before the members are assigned. The constructor's call returns an
// empty set, as nothing was installed before.
ConsoleHooks::Functions ConsoleHooks::set(Functions f) {
  Functions previous = std::move(functions_);
  functions_.message_box = f.message_box ? std::move(f.message_box) : &default_box;
  functions_.print = f.print ? std::move(f.print) : &default_print;
  functions_.check_password_file =
      f.check_password_file ? std::move(f.check_password_file) : &console::check_password_file;
  return previous;
}

void ConsoleHooks::message_box(const char* caption, const char* text) const {
  functions_.message_box(caption, text ? text : "");
}
void ConsoleHooks::print_line(const char* line) const {
  functions_.print(line);
}
int ConsoleHooks::check_password_file(const char* scrambled, int slot) const {
  return functions_.check_password_file(scrambled, slot);
}

void ConsoleHooks::report_worker_error(const char* caption) {
  std::lock_guard<std::mutex> lock(worker_errors_mutex_);
  worker_errors_.emplace_back(caption);
}

std::vector<std::string> ConsoleHooks::take_worker_errors() {
  std::lock_guard<std::mutex> lock(worker_errors_mutex_);
  std::vector<std::string> out;
  out.swap(worker_errors_);
  return out;
}

size_t ConsoleHooks::show_worker_errors() {
  // Takes the whole queue first, so the mutex is free while a box is open and workers can go on
  // reporting. Failures queued meanwhile wait for the next call.
  const std::vector<std::string> errors = take_worker_errors();
  for (const std::string& caption : errors) message_box(caption.c_str(), "");
  return errors.size();
}

}  // namespace kest::console
