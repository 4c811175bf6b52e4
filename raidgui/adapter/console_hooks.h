// What the request layer needs of the rest of the console, as hooks the shell connects when it starts: the message
// box, the lines the layer writes to standard output, and the password-file check behind a local login. A hook left
// empty keeps its default: boxes go to the protocol error sink (one line on stderr), lines to stdout, and a login is
// checked against the machine's raidpass.val (check_password_file, login.h; no readable file refuses it).
//
// The hooks are set and called on the GUI thread. Worker threads never show a box: report_worker_error() queues the
// caption (from any thread), and the GUI thread shows what has queued when it calls show_worker_errors().
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kest::console {

class ConsoleHooks {
 public:
  struct Functions {
    // A box with no owner window and an OK button: caption and (often empty) text.
    std::function<void(const char* caption, const char* text)> message_box;
    // A line for standard output (with its line end).
    std::function<void(const char* line)> print;
    // The password file's verdict on a scrambled password: 1 equal, 0 different, -1 no readable file. slot 0 is the
    // full-access password, slot 1 the view-only one.
    std::function<int(const char* scrambled, int slot)> check_password_file;
  };

  ConsoleHooks() : ConsoleHooks(Functions{}) {}
  explicit ConsoleHooks(Functions functions) { set(std::move(functions)); }
  ConsoleHooks(const ConsoleHooks&) = delete;
  ConsoleHooks& operator=(const ConsoleHooks&) = delete;

  // Installs the hooks (empty members take their defaults) and returns the previous set.
  Functions set(Functions functions);

  void message_box(const char* caption, const char* text = "") const;
  void print_line(const char* line) const;
  int check_password_file(const char* scrambled, int slot) const;

  // From any thread: a failure a worker met, by the caption its box will carry.
  void report_worker_error(const char* caption);
  // GUI thread: shows every queued worker failure through the box hook, oldest first; returns how many.
  size_t show_worker_errors();
  // The queued captions without showing them (and forgets them).
  std::vector<std::string> take_worker_errors();

 private:
  Functions functions_;
  std::mutex worker_errors_mutex_;
  std::vector<std::string> worker_errors_;  // guarded by worker_errors_mutex_
};

}  // namespace kest::console
