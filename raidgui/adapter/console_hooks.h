// What the request layer needs of the rest of the console, as hooks the shell connects when it starts: the message
// box (GUI thread only), the lines the layer writes to standard output, and the password-file check behind a local
// login. Until a hook is connected its default serves: boxes go to the protocol error sink (one line on stderr),
// lines to stdout, and a login finds no password file (it is refused).
//
// Worker threads never show a box: report_worker_error() queues the caption, and the GUI thread shows what has
// queued through the box hook when it calls show_worker_errors(). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace kest::console {

struct ConsoleHooks {
  // A box with no owner window and an OK button: caption and (often empty) text.
  void (*message_box)(const char* caption, const char* text) = nullptr;
  // A line for standard output (with its line end).
  void (*print)(const char* line) = nullptr;
  // The password file's verdict on a scrambled password: 1 equal, 0 different, -1 no readable file. slot 0 is the
  // full-access password, slot 1 the view-only one.
  int (*check_password_file)(const char* scrambled, int slot) = nullptr;
};

// Installs the hooks (null members keep their defaults) and returns the previous set.
ConsoleHooks set_console_hooks(const ConsoleHooks& hooks);

void message_box(const char* caption, const char* text = "");
void print_line(const char* line);
int check_password_file(const char* scrambled, int slot);

// From any thread: a failure a worker met, by the caption its box will carry.
void report_worker_error(const char* caption);
// GUI thread: shows every queued worker failure through the box hook, oldest first; returns how many.
size_t show_worker_errors();
// The queued captions without showing them (and forgets them).
std::vector<std::string> take_worker_errors();

}  // namespace kest::console
