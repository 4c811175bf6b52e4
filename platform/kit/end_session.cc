/*
 * Carries SIGTERM from the signal handler to the event queue through a pipe, since a handler may
 * call very little directly. watch_end_session opens the pipe and installs the handler, the
 * handler leaves a byte, and a later deliver_end_session empties the pipe and picks a window to
 * ask. unwatch_end_session puts the old action back before it closes the pipe.
 */
#include "platform/kit/end_session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "platform/kit/task_manager.h"

namespace {

int g_pipe[2] = {-1, -1};
struct sigaction g_previous {};
bool g_watching = false;

void on_term(int) {
  // The interrupted code may be about to read errno.
  const int saved = errno;
  const char byte = 1;
  if (write(g_pipe[1], &byte, 1) < 0) {
    // The pipe is full: a request already waits.
  }
  errno = saved;
}

HWND asked_window() {
  if (!kitTaskManager) return nullptr;
  for (UI_WINDOW_OBJECT* o : {kit_native::object(kitTaskManager->screen_id), kitTaskManager->main_window,
                              static_cast<UI_WINDOW_OBJECT*>(kitTaskManager->front())}) {
    // A handle counts only while it still leads back to the same object.
    if (o && o->screen_id && kit_native::object(o->screen_id) == o) return o->screen_id;
  }
  return nullptr;
}

}  // namespace

namespace kit_native {

void watch_end_session() {
  if (g_watching) return;
  // Non-blocking at both ends: the handler cannot hang on a full pipe, and the draining loop stops
  // once it is empty.
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = on_term;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &g_previous);
  g_watching = true;
}

void unwatch_end_session() {
  if (!g_watching) return;
  sigaction(SIGTERM, &g_previous, nullptr);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
  g_watching = false;
}

int end_session_fd() {
  return g_watching ? g_pipe[0] : -1;
}

bool deliver_end_session() {
  if (!g_watching) return false;
  char bytes[16];
  bool asked = false;
  while (read(g_pipe[0], bytes, sizeof bytes) > 0) asked = true;
  if (!asked) return false;
  const HWND target = asked_window();
  if (!target || !kitEventQueue) {
    // Nobody to ask: end as the signal ends a program without the kit.
    unwatch_end_session();
    signal(SIGTERM, SIG_DFL);
    raise(SIGTERM);
    return true;
  }
  kitEventQueue->PutEvent(UI_EVENT(target, WM_QUERYENDSESSION, 0, 0), Q_END);
  return true;
}

}  // namespace kit_native
