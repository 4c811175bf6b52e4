// What the completion functions of the console's adapter operations share (private to this folder): the language
// texts they log and show, the OP each chain carries and the console-wide OPERATIONS, the helpers that find a
// chain's drive, logical drive, node and window again by adapter and row, and the entry points of each family of
// chains that fill_operation_callbacks puts into the request layer's table. The families: the rebuild
// (rebuild_chain.cc), initialisation, consistency check and background initialisation (init_check_chain.cc), the
// reconstruction (reconstruction_chain.cc), and the drive jobs with the short completions (drive_job_chain.cc). Each
// family's file also holds the start helpers of operation_callbacks.h that begin its chains. GUI thread only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "raidgui/shell/main_window_parts.h"
#include "raidgui/windows/operation_callbacks.h"
#include "raidgui/windows/operation_windows.h"

namespace kest::console::chain {

// Language texts, each with the drive's channel + 1 and target or the logical drive's number unless noted.
enum : UINT {
  T_REBUILD_FAILED = 320,
  T_REBUILD_STARTED = 321,
  T_REBUILD_DONE = 322,
  T_REBUILD_ABORT_FAILED = 323,
  T_REBUILD_ABORTED = 324,
  T_INIT_START_FAILED = 325,
  T_INIT_STARTED = 326,
  T_LD_ENDED = 330,  // number, RAID level, size in MB
  T_INIT_DONE = 331,
  T_INIT_FAILED = 332,
  T_RUNNING_CUT = 333,   // where a running suffix starts
  T_INIT_RUNNING = 334,  // text, per cent
  T_INIT_ABORTED = 335,
  T_INIT_ABORT_REFUSED = 352,
  T_CHECK_START_FAILED = 353,
  T_CHECK_STARTED = 354,
  T_CHECK_DONE = 358,
  T_CHECK_INCONSISTENT = 359,
  T_CHECK_FAILED = 360,
  T_CHECK_RUNNING = 361,  // text, per cent
  T_CHECK_ABORTED = 362,
  T_CHECK_ABORT_FAILED = 363,
  T_CHECK_ABORT_CUT = 364,
  T_CHECK_ABORT_REFUSED_RUNNING = 365,  // text, per cent
  T_HOT_SPARE_MADE = 367,
  T_DRIVE_FAILED_SET = 368,
  T_DRIVE_FAIL_REFUSED = 369,
  T_RECON_STARTED = 370,
  T_RECON_LEVELS = 371,   // current, new level
  T_RECON_LEVEL = 372,    // current level
  T_RECON_ADD_ONE = 373,  // channel + 1, target
  T_RECON_ADD = 374,
  T_RECON_ADD_DRIVE = 375,  // channel + 1, target
  T_RECON_ENDED_NODE = 378,
  T_RECON_DONE = 379,
  T_RECON_FAILED = 380,
  T_RECON_RUNNING = 381,  // text, per cent
  T_REBUILD_HEAD = 383,   // target, array + 1, position + 1
  T_REBUILD_TAIL = 387,
  T_RECON_START_FAILED = 110,
  T_FORMAT_FAILED = 388,
  T_DIAG_FAILED = 398,
  T_BGI_ABORTED = 825,
  T_BGI_START_FAILED = 827,
  T_BGI_DONE = 828,
  T_BGI_FAILED = 829,
  T_BGI_ABORT_FAILED = 830,
  T_BGI_STARTED = 832,
  T_CONFIG_CLEARED = 127,
  T_START_WAIT = 660,
};

constexpr int32_t FINISHED = 3;    // the request layer's "100 % reached"
constexpr int32_t RESTRICTED = 5;  // the status a restricted adapter refuses with
constexpr size_t PROGRESS_BYTES = 4;

using S = MAIN_WINDOW_SERVICES;

// What a chain carries besides its context: the adapter it runs on and the row or logical drive.
struct OP {
  int adapter = 0;
  int row = 0;
  int kind = OPERATION_REBUILD;  // the container its window is in
  int failed_polls = 0;
};

// The console-wide state of the completion functions.
struct OPERATIONS {
  explicit OPERATIONS(S& s_in) : s(s_in) {}
  S& s;
  int rebuild_toggle = 0;  // one for all rebuilds: every other failing poll reply is taken for a running rebuild
};
using OPS = std::shared_ptr<OPERATIONS>;

// A chain's next completion function F, bound to the chain's state.
template <void (*F)(OPS, OP, int32_t, int32_t, REQUEST_CONTEXT*)>
REQUEST_CALLBACK then(OPS ops, OP op) {
  return [ops, op](int32_t status, int32_t param, REQUEST_CONTEXT* ctx) { F(ops, op, status, param, ctx); };
}

int channel_of(int row);
int target_of(int row);

// The model of `adapter` when it is the loaded one, else null.
ADAPTER_MODEL* model_of(S& s, int adapter);
int current_adapter(S& s);
DRIVE_ICON* drive_icon(S& s, const OP& op);
LD_ICON* ld_icon(S& s, const OP& op);
bool restricted(S& s, int32_t status);
// A logical drive's poll answer: the bar follows `value`; an answer for an adapter model that went meanwhile closes
// the window, frees the context and answers false (the chain ends quietly there).
bool show_ld_poll(S& s, const OP& op, int value, REQUEST_CONTEXT* ctx);

// Alerts at the end of the queue; post_drive's raw code is the channel, with the target in the word after it.
void post(S& s, EVENT_TYPE code, int raw, int value = 0);
void post_drive(S& s, EVENT_TYPE code, int row);

template <class... A>
std::string fmt(S& s, UINT id, A... args) {
  return s.helpers().language().format(id, args...);
}
// The code's own formats.
template <class... A>
std::string own_fmt(const char* format, A... args) {
  char buffer[TEXT_MAX + 1];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}
void log(S& s, const std::string& line, uint32_t event = LOG_EVENT_MESSAGE);
void log_failure(S& s, const std::string& line);
// An operation's start or end that failed, said: restricted mode's refusal by its own alert; any other failure logged
// (its text made only then, as making it may ask the adapter) and said by the operation's alert. Both alerts carry
// `raw`.
template <class TEXT>
void tell_failure(S& s, int32_t status, int raw, EVENT_TYPE restricted_alert, EVENT_TYPE failed_alert,
                  TEXT failure_text) {
  if (restricted(s, status)) {
    post(s, restricted_alert, raw);
  } else {
    log_failure(s, failure_text());
    post(s, failed_alert, raw);
  }
}

// The nodes' texts and pictures, through MAIN_WINDOW_PARTS's hooks (nothing without parts).
std::string drive_text(S& s, int row);
void set_drive_text(S& s, int row, const std::string& text);
void set_drive_picture(S& s, int row, int state);
std::string ld_text(S& s, int ld);
void set_ld_text(S& s, int ld, const std::string& text);
// The drive's node text with its state part replaced by the name of `state`.
void show_drive_state(S& s, int row, int state);

int progress_value(const REQUEST_CONTEXT* ctx);
int8_t progress_byte(const REQUEST_CONTEXT* ctx);
void set_progress(S& s, const OP& op, int value);
void close_window(S& s, const OP& op);
// The window's abort flag, read and reset.
bool take_window_abort(S& s, const OP& op);

// The logical drive's node text: its own text cut at text 333, then a running suffix.
std::string ld_cut(S& s, int ld, UINT cut_text = T_RUNNING_CUT);
void set_ld_running(S& s, int ld, UINT format, int value);

// A queue request of the chain: the context goes with the next callback; a refused request ends the chain here.
bool queue(S& s, int32_t kind, int32_t param, REQUEST_CALLBACK callback, REQUEST_CONTEXT* ctx, int32_t e1 = 0,
           int32_t e2 = 0);

// For the start helpers: the current model's drive icon; a context with a progress buffer; the start request queued
// (1), or the context freed when the queue refused it or there is no callback (0).
DRIVE_ICON* icon_of(S& s, int channel, int target);
REQUEST_CONTEXT* progress_context(S& s);
int queue_start(S& s, int32_t kind, int32_t param, const REQUEST_CALLBACK& callback, REQUEST_CONTEXT* ctx,
                int32_t e1 = 0, int32_t e2 = 0);

// ---- The families' entry points (fill_operation_callbacks binds them to the table) ----

// Rebuild.
void rebuild_prepared(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void rebuild_progress(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void rebuild_abort_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);

// Initialisation, consistency check and background initialisation.
void init_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void check_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void bgi_detected(OPS ops, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);

// Reconstruction.
void recon_started(OPS ops, OP op, int32_t status, int32_t ld, REQUEST_CONTEXT* ctx);
void recon_status(OPS ops, int32_t status, int32_t param, REQUEST_CONTEXT* ctx);

// Drive jobs and short completions.
void format_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void diag_started(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void local_test_done(OPS ops, OP op, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void tape_done(OPS ops, OP op, EVENT_TYPE alert, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void hot_spare_made(OPS ops, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);
void fail_drive_done(OPS ops, int32_t status, int32_t row, REQUEST_CONTEXT* ctx);

}  // namespace kest::console::chain
