// Where the wire-format layer reports a fault that its user must see (an opcode missing from the command table), as a
// caption and a text. The default writes one line to stderr; a program may install its own sink. (The programs pass
// only opcodes their tables hold, so this is a programming error's last word.) Thread-safe.
#pragma once

namespace kest {

// caption and text as a message box would show them (the text may be empty).
using ErrorSinkFn = void (*)(const char* caption, const char* text);

// Installs fn (nullptr restores the default) and returns the previous sink.
ErrorSinkFn set_error_sink(ErrorSinkFn fn);
void raise_error(const char* caption, const char* text);

}  // namespace kest
