/*
 * Keeps one process-wide sink pointer in an atomic that never holds null, so a report can be
 * raised while another thread swaps the sink.
 */
#include "protocol/error_sink.h"

#include <atomic>
#include <cstdio>

namespace kest {
namespace {

void default_sink(const char* caption, const char* text) {
  if (text && *text)
    std::fprintf(stderr, "%s: %s\n", caption, text);
  else
    std::fprintf(stderr, "%s\n", caption);
}

std::atomic<ErrorSinkFn> g_sink{&default_sink};

}  // namespace

ErrorSinkFn set_error_sink(ErrorSinkFn fn) {
  return g_sink.exchange(fn ? fn : &default_sink);
}

// A null text reaches the sink as an empty string.
void raise_error(const char* caption, const char* text) {
  g_sink.load()(caption, text ? text : "");
}

}  // namespace kest
