// SERVER_MANAGER: which servers there are and which one the console works with. One exists for the console's life,
// owned by its start-up; the router asks it for the roads (SERVER_ROADS).
//
// The list comes from the -server name (that name alone; reg_main never runs), else from a registration server named
// in regserv.dat (reg_main "3" "hostname" writes servlist.dat, read only when reg_main exits 0), else it is the local
// machine alone (local mode: every command goes to the local driver layer). refresh_server_list rebuilds a
// registration list; it answers 0 when the connected server has left the list (its session is then closed).
//
// connect_server opens a session: local mode opens it and nothing else. A remote server is reached over a new TCP
// link (tcp_connect to KEST_TCP_PORT), else through a new RPC client (time-out 180 s, retry 60 s; the TCP link is then
// closed), else over the registration server's link when that is open. A link left from another server is never
// reused: it is closed, and the connection fails (in registration mode after running reg_main "0" <server>). Then:
// open session (kind 34; the server name travels as its data), version (kind 71, at least 111, else the refusal box
// and a close), and in full access (modes 0 and 2) always the login (password_login; an empty password when none was
// given), never in view-only mode. Any failure leaves no session open and the RPC client gone.
//
// password_login sends the LOGIN_RECORD (kind 79, the access mode as parameter); while the server refuses it shows
// the password window and tries again with what was typed, until Cancel. Passwords are never logged or shown, and
// their bytes are wiped after use. reg_main is started through PATH with an argument vector, never a shell.
//
// GUI thread only. The SERVER_REQUESTS given to the first connect_server (the main window) and the dialogs must
// outlive the manager: its end closes an open session.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "raidgui/adapter/command_leg.h"
#include "raidgui/adapter/rpc_client.h"
#include "raidgui/adapter/server_console.h"
#include "raidgui/adapter/server_list.h"
#include "raidgui/adapter/tcp_link.h"

namespace kest::console {

inline constexpr uint32_t MIN_SERVER_VERSION = 111;
inline constexpr long REMOTE_RPC_TIMEOUT_S = 180;
inline constexpr long REMOTE_RPC_RETRY_S = 60;
inline constexpr const char* REG_MAIN_PROGRAM = "reg_main";

class SERVER_MANAGER : public SERVER_ROADS {
 public:
  // server_name: the -server value (null or empty: none).
  SERVER_MANAGER(const char* server_name, SERVER_DIALOGS& dialogs);
  ~SERVER_MANAGER() override;
  SERVER_MANAGER(const SERVER_MANAGER&) = delete;
  SERVER_MANAGER& operator=(const SERVER_MANAGER&) = delete;

  uint32_t get_server_count() const { return server_count_; }
  bool is_list_valid() const { return list_valid_; }
  bool is_local_mode() const override { return local_mode_; }
  bool is_registration_mode() const { return registration_mode_; }
  bool is_socket_open() const { return link_.is_open(); }
  // The list (server_count entries and the empty-named terminator), or null while the list is not valid.
  const SERVER_ENTRY* get_server_table() const;
  // The entry of the open session, or null.
  const SERVER_ENTRY* get_selected_server() const;

  int refresh_server_list();
  int connect_by_name(const char* name, const char* password, SERVER_REQUESTS& main_window);
  int connect_server(int index, const char* password, SERVER_REQUESTS& main_window);
  int close_session();
  int password_login(int index, const char* password);

  // tcp_call: one KestRCall over the TCP link (TCP_LINK::call).
  uint32_t tcp_call(const KestRCall& call, uint32_t& length, std::span<uint8_t> buffer);

  COMMAND_LEG* tcp() override;
  COMMAND_LEG* rpc() override { return rpc_client_.get(); }

 private:
  bool find_registration_server();
  void build_server_list();
  void set_list(std::vector<SERVER_ENTRY> entries);
  uint32_t submit(SERVER_REQUEST_KIND kind, uint32_t param, std::span<uint8_t> data = {});
  int fail_connection();
  // Closes the open session whatever the list's state (kind 35); 1 when the server confirmed.
  int end_session();

  SERVER_DIALOGS& dialogs_;
  SERVER_REQUESTS* main_window_ = nullptr;  // remembered by the first connect_server
  std::unique_ptr<RPC_CLIENT> rpc_client_;
  std::vector<SERVER_ENTRY> servers_;  // server_count_ entries and the terminator
  uint32_t server_count_ = 0;
  int selected_ = -1;
  bool list_valid_ = true;
  bool registration_mode_ = false;
  bool local_mode_ = false;
  TCP_LINK link_;
  bool link_to_registration_server_ = false;
};

}  // namespace kest::console
