#include "raidgui/adapter/console_hooks.h"

#include <cstdio>
#include <mutex>

#include "protocol/error_sink.h"

namespace kest::console {
namespace {

void default_box(const char* caption, const char* text) {
  raise_error(caption, text);
}
void default_print(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}
int no_password_file(const char*, int) {
  return -1;
}

std::mutex g_mu;
ConsoleHooks g_hooks{&default_box, &default_print, &no_password_file};
std::vector<std::string> g_worker_errors;

ConsoleHooks hooks() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_hooks;
}

}  // namespace

ConsoleHooks set_console_hooks(const ConsoleHooks& h) {
  std::lock_guard<std::mutex> lock(g_mu);
  ConsoleHooks previous = g_hooks;
  g_hooks.message_box = h.message_box ? h.message_box : &default_box;
  g_hooks.print = h.print ? h.print : &default_print;
  g_hooks.check_password_file = h.check_password_file ? h.check_password_file : &no_password_file;
  return previous;
}

void message_box(const char* caption, const char* text) {
  hooks().message_box(caption, text ? text : "");
}
void print_line(const char* line) {
  hooks().print(line);
}
int check_password_file(const char* scrambled, int slot) {
  return hooks().check_password_file(scrambled, slot);
}

void report_worker_error(const char* caption) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_worker_errors.emplace_back(caption);
}

std::vector<std::string> take_worker_errors() {
  std::lock_guard<std::mutex> lock(g_mu);
  std::vector<std::string> out;
  out.swap(g_worker_errors);
  return out;
}

size_t show_worker_errors() {
  const std::vector<std::string> errors = take_worker_errors();
  for (const std::string& caption : errors) message_box(caption.c_str(), "");
  return errors.size();
}

}  // namespace kest::console
