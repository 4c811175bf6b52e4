// raidpass: writes the password file raidpass.val (KEST_ROOT/System32/drivers/etc) that the console's local server
// and kestremote check logins against. It reads two lines from standard input, never from its arguments (which other
// users could see): the full-access password, then the view-only password (no second line: empty). On a terminal it
// asks for each without echoing it; a signal that ends it meanwhile (Ctrl-C) gives the terminal its echo back first.
// The passwords are stored scrambled with KEST_SCRAMBLER, which is obfuscation and not secrecy, in a file of mode 0600
// replaced whole. An input that ends before its first line gives no password at all (a closed pipe, Ctrl-D at the
// first prompt) and writes nothing; an empty line typed is an empty password.
// Exit status: 0 written, 1 refused (no first line, a password too long, the file not writable), 2 wrong arguments.
// A file-size limit is a failed write like any other, and a run killed before its rename leaves a temporary file
// of scrambled passwords, which the next run removes.
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "platform/win32/files.h"
#include "raidgui/adapter/login.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr mode_t kSecretMode = 0600;
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGQUIT};

// The terminal's own settings while a prompt has its echo off, for a signal that ends the program meanwhile.
termios g_saved_terminal{};
volatile sig_atomic_t g_echo_off = 0;

// Gives the terminal its echo back, then ends the program by the signal as it would have ended without this handler
// (the signal raised again stays blocked until the handler returns).
void end_with_echo_back(int signal_number) {
  if (g_echo_off) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, "\n", 1);
  }
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// The ending signals that are not ignored go through end_with_echo_back.
void catch_ending_signals() {
  struct sigaction catching {};
  catching.sa_handler = end_with_echo_back;
  sigemptyset(&catching.sa_mask);
  for (const int s : kEndingSignals) {
    struct sigaction was {};
    if (sigaction(s, nullptr, &was) == 0 && was.sa_handler != SIG_IGN) sigaction(s, &catching, nullptr);
  }
}

// One line of standard input into `line`, without its line end; on a terminal after a prompt and without echo.
// false when the input has ended before the line.
bool read_secret(const char* prompt, std::string& line) {
  const bool terminal = isatty(STDIN_FILENO);
  if (terminal) {
    std::fprintf(stderr, "%s", prompt);
    tcgetattr(STDIN_FILENO, &g_saved_terminal);
    termios quiet = g_saved_terminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    g_echo_off = 1;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool read = static_cast<bool>(std::getline(std::cin, line));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (terminal) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &g_saved_terminal);
    g_echo_off = 0;
    std::fprintf(stderr, "\n");
  }
  return read;
}

}  // namespace

int main(int argc, char**) {
  using namespace kest;
  if (argc != 1) {
    std::fprintf(stderr,
                 "usage: raidpass < passwords\n"
                 "(two lines: the full-access password, then the view-only one; never on the command line)\n");
    return kUsage;
  }
  signal(SIGXFSZ, SIG_IGN);  // past a file-size limit the write fails instead of killing the program
  for (const auto& left : win32::remove_replace_leftovers(console::password_file_path()))
    std::fprintf(stderr, "raidpass: removed %s, left by a run that did not end\n", left.c_str());
  if (isatty(STDIN_FILENO)) catch_ending_signals();  // the prompts turn the echo off
  std::string full, view;
  if (!read_secret("Full-access password: ", full)) {
    std::fprintf(stderr, "raidpass: no full-access password was given; nothing written\n");
    return kFailed;
  }
  read_secret("View-only password: ", view);  // no second line: an empty view-only password
  console::PASSWORD_FILE image{};
  std::string error;
  const bool made = console::make_password_file(full, view, image, &error);
  console::wipe(full);
  console::wipe(view);
  if (!made) {
    std::fprintf(stderr, "raidpass: %s\n", error.c_str());
    return kFailed;
  }
  std::string bytes(image.begin(), image.end());
  explicit_bzero(image.data(), image.size());
  const bool written = !win32::ensure_folder(win32::Folder::etc, &error).empty() &&
                       win32::replace_file(console::password_file_path(), bytes, kSecretMode, &error);
  console::wipe(bytes);
  if (!written) {
    std::fprintf(stderr, "raidpass: %s\n", error.c_str());
    return kFailed;
  }
  std::fprintf(stderr, "raidpass: wrote %s\n", console::password_file_path().c_str());
  return 0;
}
