// Helper processes for the win32 tests: each command does one thing another process must be seen doing, prints
// "ready ..." when it is in place and, where it holds something, keeps it until its stdin closes (or it is killed).
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/win32/named_objects.h"

namespace {

void wait_for_stdin_eof() {
  char c;
  while (read(0, &c, 1) > 0) {
  }
}

int hold_semaphore(const char* name) {
  HANDLE h = CreateSemaphoreA(nullptr, 0, 1, name);
  std::printf("ready %s %u\n", h ? "created" : "failed", static_cast<unsigned>(GetLastError()));
  std::fflush(stdout);
  wait_for_stdin_eof();
  return h ? 0 : 1;
}

int hold_mutex(const char* name) {
  HANDLE h = CreateMutexA(nullptr, FALSE, name);
  DWORD r = h ? WaitForSingleObject(h, INFINITE) : WAIT_FAILED;
  std::printf("ready %s\n", r == WAIT_OBJECT_0 ? "owner" : "failed");
  std::fflush(stdout);
  wait_for_stdin_eof();
  return r == WAIT_OBJECT_0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "hold-semaphore" && argc == 3) return hold_semaphore(argv[2]);
  if (cmd == "hold-mutex" && argc == 3) return hold_mutex(argv[2]);
  std::fprintf(stderr, "win32_test_helper: unknown command\n");
  return 2;
}
