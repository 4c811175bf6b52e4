/*
 * Runs the console's windows headless over simulated adapters, with time moved by the test. SetUp
 * builds display, event queue and window manager, then the language tables, the model and the
 * services, which reach back into the fixture for the rest. Loading a setup opens the session and
 * has read_model fill the one ADAPTER_MODEL that services and tests share. After that, tick moves
 * time and pump delivers what is queued, including the timer messages that drive the request
 * queue.
 */
#include "raidgui/shell/test/window_fixture.h"

#include <cstdlib>

#include "raidgui/screenfile/loader.h"

namespace kest::console::testing {

namespace {

// The rescan's log line of a drive found newly in rebuild, with the drive's channel + 1 and target.
constexpr UINT TEXT_REBUILD_STARTED = 321;
// Lies above CONSOLE_EVENT_FIRST, so pump records it in `posted` and offers it to the parts before
// the window manager sees it.
constexpr EVENT_TYPE EVENT_REBUILD_PROGRESS_WINDOW = 21014;

}  // namespace

// ---- TestParts ----

std::string TestParts::drive_node_text(MAIN_WINDOW_SERVICES&, int channel, int target) {
  // Looked up with find, since operator[] would add an empty node for a drive that was merely
  // asked about.
  auto it = drive_nodes.find({channel, target});
  return it == drive_nodes.end() ? std::string() : it->second;
}
void TestParts::set_drive_node_text(MAIN_WINDOW_SERVICES&, int channel, int target, const std::string& text) {
  drive_nodes[{channel, target}] = text;
}
void TestParts::set_drive_node_state(MAIN_WINDOW_SERVICES&, int channel, int target, int state) {
  drive_pictures[{channel, target}] = state;
}
std::string TestParts::ld_node_text(MAIN_WINDOW_SERVICES&, int ld) {
  auto it = ld_nodes.find(ld);
  return it == ld_nodes.end() ? std::string() : it->second;
}
void TestParts::set_ld_node_text(MAIN_WINDOW_SERVICES&, int ld, const std::string& text) {
  ld_nodes[ld] = text;
}
std::optional<EVENT_TYPE> TestParts::dispatch(MAIN_WINDOW_SERVICES& services, const UI_EVENT& event) {
  // With no handler set the answer is nullopt, which lets pump pass the event on to the window
  // manager.
  return on_event ? on_event(services, event) : std::nullopt;
}

// ---- TestServices ----

REQUEST_LAYER& TestServices::layer() {
  return test_.rl();
}
ConsoleHelpers& TestServices::helpers() {
  return test_.helpers();
}
const LANGUAGE_TABLES& TestServices::tables() {
  return *test_.tables_;
}
UI_EVENT_QUEUE& TestServices::event_queue() {
  return *test_.queue_;
}
BUSY_WINDOW_MANAGER& TestServices::window_manager() {
  return *test_.manager_;
}
UIW_WINDOW& TestServices::window() {
  return *test_.main_;
}
ADAPTER_MODEL* TestServices::adapter_model() {
  // Clearing model_present makes both operation queries below answer 0; rescan_adapter goes to the
  // fixture's model directly and is not affected.
  return model_present ? test_.model_.get() : nullptr;
}
MAIN_WINDOW_PARTS* TestServices::parts() {
  return &test_.parts;
}

void TestServices::status_set_text(const char* text, int panel) {
  // Null and empty texts are both recorded as one space, so a test that expects a cleared panel
  // compares with " ".
  status_texts.emplace_back(panel, text && *text ? text : " ");
}
int TestServices::operation_running(int mode) {
  ADAPTER_MODEL* m = adapter_model();
  return m ? m->operation_running(mode) : 0;
}
int TestServices::ld_operation_running(int init, int check, int reconstruction) {
  ADAPTER_MODEL* m = adapter_model();
  return m ? m->ld_operation_running(init, check, reconstruction) : 0;
}
void TestServices::enable_item(const char* name, bool enable) {
  if (name) items[name] = enable;
  MAIN_WINDOW_SERVICES::enable_item(name, enable);
}

void TestServices::rescan_adapter(int type) {
  rescans.push_back(type);
  ADAPTER_MODEL& m = *test_.model_;
  std::array<uint8_t, DEVICE_ROWS> before{};
  // The states are copied first because read_model overwrites `working`, and only the old values
  // tell a new rebuild from one already known.
  for (size_t r = 0; r < DEVICE_ROWS; ++r) before[r] = m.working.devices[r].state;
  if (!test_.read_model()) return;
  for (int c = 0; c < m.channels(); ++c) {
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      DRIVE_ICON* icon = m.drive_icon(c, t);
      if (!icon || !icon->entry || icon->entry->state != DEV_REBUILD) continue;
      // Set on every rescan, also for a rebuild seen before, because read_model has just replaced
      // the icons.
      icon->rebuild_running = 1;
      if (before[static_cast<size_t>(c * TARGETS_PER_CHANNEL + t)] == DEV_REBUILD) continue;
      // For channel 0, target 3 the log line gets 1 and 3, while the event below carries 0 and 3:
      // only the text counts channels from one.
      helpers().raid_log(LOG_EVENT_MESSAGE, helpers().language().format(TEXT_REBUILD_STARTED, c + 1, t));
      icon->progress_pending = 1;
      UI_EVENT event(EVENT_REBUILD_PROGRESS_WINDOW, c);
      event.value = t;
      event_queue().PutEvent(event, Q_END);
    }
  }
}

// ---- FIXTURE_MAIN_WINDOW ----

EVENT_TYPE FIXTURE_MAIN_WINDOW::HandleEvent(const UI_EVENT& event) {
  if (event.is_raw(WM_TIMER)) {
    ++ticks;
    queue_.process_requests();
    return 0;
  }
  return UIW_WINDOW::HandleEvent(event);
}

// ---- WindowTest ----

void WindowTest::SetUp() {
  RequestTest::SetUp();
  // A fatal assertion in the base SetUp returns from that function alone, so it has to be checked
  // before going on.
  if (HasFatalFailure()) return;
  screenfile::install_kit_hooks(nullptr);
  const char* screens = std::getenv("KEST_SCREEN_FILE");
  ASSERT_NE(screens, nullptr) << "the test needs KEST_SCREEN_FILE";
  ASSERT_EQ(screenfile::open_default_data_file(screens), 0) << screens;
  display_ = std::make_unique<UI_SCREEN_DISPLAY>("headless");
  queue_ = std::make_unique<UI_EVENT_QUEUE>(display_.get());
  queue_->AddDevice(new UI_KEYBOARD_DEVICE(D_ON));
  queue_->AddDevice(new UI_MOUSE_DEVICE(D_ON, DM_VIEW));
  queue_->AddDevice(new UI_CURSOR_DEVICE(D_OFF, DM_VIEW));
  manager_ = std::make_unique<BUSY_WINDOW_MANAGER>(display_.get(), queue_.get());
  // main_screen() is virtual and is asked here, not in a constructor, so a derived test's override
  // takes effect.
  main_ = main_screen() ? new FIXTURE_MAIN_WINDOW(queue(), main_screen()) : new FIXTURE_MAIN_WINDOW(queue());
  manager_->AddWindow(main_);
  manager_->main_window = main_;
  manager_->screen_id = main_->screen_id;
  // Without a callback the timer arrives as WM_TIMER in the window's HandleEvent, which runs the
  // queue's pass.
  SetTimer(main_->screen_id, 1, TICK_MS, nullptr);
  tables_ = std::make_unique<LANGUAGE_TABLES>(fill_language_tables(helpers().language()));
  model_ = std::make_unique<ADAPTER_MODEL>(state(), *tables_);
  services_ = std::make_unique<TestServices>(*this);
}

void WindowTest::TearDown() {
  // The windows first (progress windows and containers may still be shown), then the model whose icons they name,
  // then the kit, all before the request layer goes.
  services_.reset();
  // main_ is still null when SetUp stopped early; otherwise the timer must end while its window
  // exists, before the manager goes.
  if (main_) KillTimer(main_->screen_id, 1);
  manager_.reset();
  main_ = nullptr;
  model_.reset();
  queue_.reset();
  display_.reset();
  screenfile::close_default_data_file();
  screenfile::remove_kit_hooks();
  RequestTest::TearDown();
}

void WindowTest::load_setup(const std::string& file, bool old_firmware, int channels) {
  load_setup_text(sim_setup(file), old_firmware, channels);
}

void WindowTest::load_setup_text(const std::string& json, bool old_firmware, int channels) {
  use(json);
  // Firmware kind and channel count are set before the read, which picks its request kind by the
  // first and loops over the second.
  state().old_firmware_flags[0] = old_firmware ? 1 : 0;
  state().channel_count = channels;
  open_session();
  ASSERT_TRUE(read_model());
  pump();
}

bool WindowTest::read_model() {
  ADAPTER_MODEL& m = *model_;
  auto* context = new REQUEST_CONTEXT;
  // The reply lands in as_read; `working` stays as it was until the copy further down, so a failed
  // read leaves the tables and icons of the last good one.
  context->set_data(m.as_read);
  context->status = REQUEST_PENDING;
  const int32_t kind = state().old_firmware() ? RQ_READ_CONFIG8 : RQ_READ_CONFIG40;
  const int32_t status = run_status(kind, 0, context);
  delete context;
  if (status != 0) return false;
  services_->restricted = !shell.restricted.empty() && shell.restricted.back() ? 1 : 0;
  // Device types as the device query finds them (its peripheral type mapped as the console maps it); the adapter's
  // own id on each channel is type 4.
  for (int c = 0; c < state().channels(); ++c) {
    const int id = state().initiator_ids[static_cast<size_t>(c)];
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      DEVICE_ENTRY& e = m.as_read.devices[static_cast<size_t>(c * TARGETS_PER_CHANNEL + t)];
      if (t == id) {
        e.type = DEV_ADAPTER;
        continue;
      }
      REQUEST_CONTEXT inquiry;
      inquiry.own_bytes(4);
      // A target whose query fails counts as an empty place, DEV_NONE, and does not fail the whole
      // read.
      const int32_t found = run_status(RQ_DEVICE_TYPE, c * TARGETS_PER_CHANNEL + t, &inquiry);
      e.type = found == 0 ? device_type_of_peripheral(inquiry.word()) : DEV_NONE;
    }
  }
  // Copied after the type loop so that both images carry the device types; the span list, counts
  // and icons below are built from this copy.
  m.working = m.as_read;
  m.loaded = true;
  m.adapter_index = state().current_adapter;
  build_span_list(m.working_table, m.working);
  m.saved_table = m.working_table;
  m.update_counts();
  m.attach_ld_records();
  REQUEST_CONTEXT identity;
  identity.set_data(m.identity);
  // The status is not looked at: read_model still returns true when the identity request fails.
  run_status(RQ_ADAPTER_IDENTITY, 0, &identity);

  parts.drive_nodes.clear();
  parts.drive_pictures.clear();
  for (auto& list : m.icon_lists) list.reset();
  for (int c = 0; c < m.channels(); ++c) {
    auto list = std::make_unique<DRIVE_ICON_LIST>(c);
    list->owner = &m;
    for (int t = 0; t < TARGETS_PER_CHANNEL; ++t) {
      DEVICE_ENTRY* e = &m.working.devices[static_cast<size_t>(c * TARGETS_PER_CHANNEL + t)];
      // A type outside the table falls back to DEV_NONE, as it indexes device_bitmap_names just
      // below.
      const int type = e->type < DEVICE_TYPES ? e->type : DEV_NONE;
      auto* icon = new DRIVE_ICON(e, c, t, type, tables_->device_type_name(type).c_str(),
                                  device_bitmap_names[static_cast<size_t>(type)], &m);
      list->InsertBefore(icon, nullptr);
      parts.drive_nodes[{c, t}] = icon->caption;
      parts.drive_pictures[{c, t}] = e->state;
    }
    m.icon_lists[static_cast<size_t>(c)] = std::move(list);
  }
  parts.ld_nodes.clear();
  // Keys count from zero and texts from one: key 0 holds "Logical Drive 1".
  for (int n = 0; n < m.ld_count(); ++n) parts.ld_nodes[n] = "Logical Drive " + std::to_string(n + 1);
  return true;
}

void WindowTest::pump() {
  UI_EVENT event;
  // Events posted while another is handled are taken in this same loop, so a handler that always
  // posts again would keep it from ending.
  while (queue_->GetEvent(event, Q_NO_BLOCK) == 0) {
    if (event.type >= CONSOLE_EVENT_FIRST) {
      // Recorded before dispatch, so `posted` also holds the events that a test's handler takes.
      services_->posted.push_back(event);
      if (parts.dispatch(*services_, event)) continue;
    }
    manager_->HandleEvent(event);
  }
}

void WindowTest::tick(int n) {
  for (int i = 0; i < n; ++i) {
    // The simulator takes seconds and the clock milliseconds: 2000 becomes 2.0. Both move before
    // the pump, so the pass sees adapter progress and elapsed time in step.
    driver::advance(static_cast<double>(TICK_MS) / 1000.0);
    clock().advance(TICK_MS);
    // The main loop takes the pump's notification each tick and lets the next pass poll again.
    state().notify_state = NOTIFY_IDLE;
    pump();
  }
}

bool WindowTest::tick_until(const std::function<bool()>& done, int limit) {
  for (int i = 0; i < limit; ++i) {
    // The tick comes before the check, so a condition that already holds still costs one tick. The
    // default limit of 600 allows 1200 seconds of driven time.
    tick();
    if (done()) return true;
  }
  return false;
}

std::vector<UI_EVENT> WindowTest::posted_of(EVENT_TYPE type) const {
  std::vector<UI_EVENT> events;
  for (const UI_EVENT& e : services_->posted)
    if (e.type == type) events.push_back(e);
  return events;
}

std::vector<EVENT_TYPE> WindowTest::posted_types() const {
  std::vector<EVENT_TYPE> types;
  for (const UI_EVENT& e : services_->posted) types.push_back(e.type);
  return types;
}

std::vector<std::string> WindowTest::log_messages() {
  std::vector<std::string> messages;
  // A line without " : " is kept whole, since find then gives npos and substr runs to the end.
  for (const std::string& line : log_lines()) messages.push_back(line.substr(0, line.find(" : ")));
  return messages;
}

}  // namespace kest::console::testing
