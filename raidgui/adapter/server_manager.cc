/*
 * Keeps the server list and the one open session, and owns the TCP link and the RPC client that
 * carry it. Connecting sets up a road first, then submits the session requests through the main
 * window, and records the selected index only when all of them have succeeded. Closing therefore
 * has to come before the road is dropped. A rebuilt list makes the old index meaningless, so a
 * refresh finds the connected server again by its name.
 */
#include "raidgui/adapter/server_manager.h"

#include <string.h>

#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/win32/files.h"
#include "platform/win32/process.h"
#include "protocol/byte_order.h"
#include "protocol/opcodes.h"
#include "raidgui/adapter/login.h"

namespace kest::console {
namespace {

constexpr size_t kMinSessionData = 4;
constexpr size_t kVersionSize = 4;
constexpr int kViewOnly = 1;  // the console state's access mode "view only"

// Folds only A to Z, so the result doesn't depend on the locale. Equal terminators end the loop; a
// shorter string differs at its terminator.
bool same_ignoring_ascii_case(const char* a, const char* b) {
  for (;; ++a, ++b) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(*a) != lower(*b)) return false;
    if (*a == '\0') return true;
  }
}

void wipe_record(LOGIN_RECORD& record) {
  // explicit_bzero is used because a plain memset of a record that is not read again may be
  // optimized away.
  explicit_bzero(record.data(), record.size());
}

}  // namespace

SERVER_MANAGER::SERVER_MANAGER(const char* server_name, SERVER_DIALOGS& dialogs) : dialogs_(dialogs) {
  if (server_name != nullptr && *server_name != '\0') {
    SERVER_ENTRY entry;
    // The entry starts zeroed and the copy stops one byte short, so even a cut name stays
    // terminated.
    std::strncpy(entry.name, server_name, sizeof entry.name - 1);
    std::strcpy(entry.logo, DEFAULT_SERVER_LOGO);
    set_list({entry});
    return;
  }
  // Must be set before the refresh, which otherwise returns at once. The refresh falls back to
  // local mode by itself when no server is listed, so the lines after the second test serve the
  // case where no registration server is named.
  registration_mode_ = true;
  list_valid_ = find_registration_server();
  if (list_valid_) refresh_server_list();
  if (list_valid_ && server_count_ > 0) return;
  list_valid_ = true;
  local_mode_ = true;
  build_server_list();
}

SERVER_MANAGER::~SERVER_MANAGER() {
  // The close request may still need the RPC client or the link, so both go after it.
  close_session();
  rpc_client_.reset();
  link_.close();
}

// Renumbers the entries and adds a terminator that server_count_ leaves out: two servers give
// three elements and a count of 2. selected_ is not adjusted here.
void SERVER_MANAGER::set_list(std::vector<SERVER_ENTRY> entries) {
  server_count_ = static_cast<uint32_t>(entries.size());
  for (uint32_t i = 0; i < server_count_; ++i) entries[i].index = i;
  entries.emplace_back();  // the terminator: an empty name
  servers_ = std::move(entries);
}

const SERVER_ENTRY* SERVER_MANAGER::get_server_table() const {
  return list_valid_ ? servers_.data() : nullptr;
}

const SERVER_ENTRY* SERVER_MANAGER::get_selected_server() const {
  if (!list_valid_ || selected_ < 0 || static_cast<uint32_t>(selected_) >= server_count_) return nullptr;
  return &servers_[static_cast<size_t>(selected_)];
}

bool SERVER_MANAGER::find_registration_server() {
  std::string text, error;
  if (!win32::read_file(regserv_path(), &text, &error)) return false;
  const std::optional<std::string> server = registration_server(text);
  if (!server) return false;
  // A registration line holding ':' is a server reached over its own TCP link.
  if (server->find(':') != std::string::npos) {
    // A failed connection is not an error: the server is still named, so the answer stays true and
    // the list is built without the link.
    const int socket = tcp_connect(*server, remote_tcp_port());
    if (socket >= 0) {
      link_.adopt(socket);
      link_to_registration_server_ = true;
    }
  }
  return true;
}

void SERVER_MANAGER::build_server_list() {
  std::vector<SERVER_ENTRY> entries;
  if (local_mode_) {
    entries.push_back(local_server_entry());
  } else {
    std::error_code ec;
    // Removed first, so that a run of the program that writes nothing cannot pass off an earlier
    // list as new. A missing file only sets ec, which is ignored.
    std::filesystem::remove(servlist_path(), ec);
    std::string text, error;
    if (win32::run_program(REG_MAIN_PROGRAM, {"3", "hostname"}, &error) == 0 &&
        win32::read_file(servlist_path(), &text, &error)) {
      const std::vector<std::string> lines = server_list_lines(text);
      for (size_t i = 0; i < lines.size(); ++i)
        entries.push_back(parse_server_line(lines[i], static_cast<uint32_t>(i)));
      // An empty result leaves the flag as the refresh set it, false, which sends the refresh to
      // its local fallback.
      if (!entries.empty()) list_valid_ = true;
    }
  }
  set_list(std::move(entries));
}

int SERVER_MANAGER::refresh_server_list() {
  if (local_mode_ || !registration_mode_) return 1;
  std::string selected_name;
  const bool was_connected = get_selected_server() != nullptr;
  // Copied out now because set_list below destroys the entry.
  if (was_connected) selected_name = servers_[static_cast<size_t>(selected_)].name;
  set_list({});
  list_valid_ = false;
  build_server_list();
  if (list_valid_ && server_count_ > 0) {
    if (!was_connected) return 1;
    for (uint32_t i = 0; i < server_count_; ++i) {
      // This comparison is by case, unlike connect_by_name. A connected server that moved from
      // index 3 to 1 keeps its session and only selected_ changes; of equal names the first wins.
      if (selected_name == servers_[i].name) {
        selected_ = static_cast<int>(i);
        return 1;
      }
    }
    // The list is marked invalid after this, so get_server_table answers null until a later
    // refresh builds a new one.
    end_session();
    list_valid_ = false;
    return 0;
  }
  // No server listed any more: the console manages this machine. A session with a server that has gone is closed
  // first, while its calls still go to that server.
  if (was_connected) end_session();
  list_valid_ = true;
  local_mode_ = true;
  build_server_list();
  return was_connected ? 0 : 1;
}

int SERVER_MANAGER::connect_by_name(const char* name, const char* password, SERVER_REQUESTS& main_window) {
  if (!list_valid_ || name == nullptr) return 0;
  // With duplicate names the first entry is tried and its result is final.
  for (uint32_t i = 0; i < server_count_; ++i)
    if (same_ignoring_ascii_case(servers_[i].name, name))
      return connect_server(static_cast<int>(i), password, main_window);
  return 0;
}

uint32_t SERVER_MANAGER::submit(SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data) {
  return main_window_ ? main_window_->submit_and_wait(kind, param, data) : KR_HOST_FAILURE;
}

// Sends no close request, so a caller with an open session must submit one first, while the RPC
// client still exists. Always answers 0, for use as the caller's own result.
int SERVER_MANAGER::fail_connection() {
  if (rpc_client_) {
    rpc_client_.reset();
    vq_rpc_exit(nullptr);
  }
  selected_ = -1;
  return 0;
}

int SERVER_MANAGER::connect_server(int index, const char* password, SERVER_REQUESTS& main_window) {
  if (!list_valid_ || index < 0 || static_cast<uint32_t>(index) >= server_count_) return 0;
  // Only the first window is kept; one passed to a later call is ignored.
  if (main_window_ == nullptr) main_window_ = &main_window;
  // The old session is closed while its own road is still in place; the steps below replace it.
  if (selected_ >= 0) close_session();
  const std::string name = servers_[static_cast<size_t>(index)].name;

  // Room for the name and its terminator, padded with zeros to 4 bytes: "A" takes 4, "raid1" takes
  // 6.
  std::vector<uint8_t> name_data(std::max(name.size() + 1, kMinSessionData), 0);
  std::memcpy(name_data.data(), name.c_str(), name.size());
  if (local_mode_) {
    selected_ = submit(REQ_OPEN_SESSION, 0, name_data) == KR_SUCCESS ? index : -1;
    return selected_ >= 0 ? 1 : 0;
  }

  // A client of the previous server must not remain as a second road beside the new link.
  rpc_client_.reset();
  const int socket = tcp_connect(name, remote_tcp_port());
  if (socket >= 0) {
    link_.adopt(socket);
    link_to_registration_server_ = false;
  } else {
    if (vq_rpc_init(nullptr)) {
      rpc_client_ = vq_open_transport(name, 0, 0, &dialogs_);
      if (rpc_client_) {
        // With the link closed, tcp() answers null and the RPC client is the only road left.
        link_.close();
        link_to_registration_server_ = false;
        rpc_client_->set_timeout(REMOTE_RPC_TIMEOUT_S, 0);
        rpc_client_->set_retry(REMOTE_RPC_RETRY_S, 0);
      } else {
        vq_rpc_exit(nullptr);
      }
    }
    // Only the registration server's link may carry a session with another server (it passes the name on); a link
    // left from another server would carry this server's commands to the wrong machine.
    if (!rpc_client_ && link_.is_open() && !link_to_registration_server_) link_.close();
    // Passing this test without an RPC client means the registration server's link is open and
    // will carry the session.
    if (!rpc_client_ && !link_.is_open()) {
      if (registration_mode_) {
        std::string error;
        win32::run_program(REG_MAIN_PROGRAM, {"0", name}, &error);
      }
      return fail_connection();
    }
  }

  if (submit(REQ_OPEN_SESSION, 0, name_data) != KR_SUCCESS) return fail_connection();
  uint8_t version[kVersionSize] = {};
  // The version is little-endian: bytes 111, 0, 0, 0 just pass. A failed request is treated like
  // an old version.
  if (submit(REQ_SERVER_VERSION, 0, version) != KR_SUCCESS || wire::get_le32(version) < MIN_SERVER_VERSION) {
    dialogs_.version_refused();
    submit(REQ_CLOSE_SESSION, 0);
    return fail_connection();
  }
  // Every session that opens full access proves the password, an empty one included; view-only sessions never log in.
  if (main_window_->access_mode() != kViewOnly && !password_login(index, password)) {
    // Submitted before fail_connection, which destroys the RPC client the request may need.
    submit(REQ_CLOSE_SESSION, 0);
    return fail_connection();
  }
  // Until here selected_ is -1, so get_selected_server answers null during the login.
  selected_ = index;
  return 1;
}

int SERVER_MANAGER::password_login(int index, const char* password) {
  if (index < 0 || static_cast<uint32_t>(index) >= server_count_ || main_window_ == nullptr) return 0;
  LOGIN_RECORD record;
  if (!make_login_record(password, record)) return 0;
  // Read once, so each retry asks for the same access mode as the first attempt.
  const auto mode = static_cast<uint32_t>(main_window_->access_mode());
  for (;;) {
    if (submit(REQ_LOGIN, mode, record) == KR_SUCCESS) {
      wipe_record(record);
      return 1;
    }
    std::string typed;
    const bool again = dialogs_.ask_password(servers_[static_cast<size_t>(index)].name, typed);
    const bool made = again && make_login_record(typed.c_str(), record);
    // Wiped before the outcome is looked at, so the typed text is cleared on Cancel and on a
    // failed record as well.
    wipe(typed);
    if (!made) {
      wipe_record(record);
      return 0;
    }
  }
}

int SERVER_MANAGER::close_session() {
  if (!list_valid_ || selected_ < 0) return 0;
  return end_session();
}

// Has no check of list_valid_ because the refresh calls it while the list is invalid, where
// close_session would do nothing. The selection is dropped even when the request fails, so the
// close is not repeated.
int SERVER_MANAGER::end_session() {
  const uint32_t status = submit(REQ_CLOSE_SESSION, 0);
  selected_ = -1;
  return status == KR_SUCCESS ? 1 : 0;
}

uint32_t SERVER_MANAGER::tcp_call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer) {
  return link_.call(call, length, buffer);
}

COMMAND_LEG* SERVER_MANAGER::tcp() {
  // The answer holds only until the link is next opened or closed, so ask again for each use.
  return link_.is_open() ? &link_ : nullptr;
}

}  // namespace kest::console
