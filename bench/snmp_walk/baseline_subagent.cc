// The benchmark's reference point: an AgentX subagent that serves fixed tables with net-snmp's table helper.
//
//   snmp_walk_baseline ROWS ROOT
// ROWS holds one cell a line, "TABLE.1.COLUMN.INDEX... I NUMBER" or "... S TEXT", with OIDs relative to ROOT
// (TABLE 2 has two index components, TABLE 3 three): the tables ROOT.2 and ROOT.3 are registered on the master at
// KEST_SNMP_AGENTX and serve the cells under the same names. Runs until SIGTERM.

// net-snmp needs its configuration header first.
// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
#include <net-snmp/agent/net-snmp-agent-includes.h>
// clang-format on

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_stop = 0;
void on_signal(int) {
  g_stop = 1;
}

struct Cell {
  unsigned column;
  bool integer;
  long number;
  std::string text;
};

std::vector<oid> parse_oid(const std::string& s) {
  std::vector<oid> out;
  std::stringstream in(s);
  std::string part;
  while (std::getline(in, part, '.'))
    if (!part.empty()) out.push_back(std::stoul(part));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ROWS ROOT\n", argv[0]);
    return 2;
  }
  // table -> index -> cells
  std::map<oid, std::map<std::vector<oid>, std::vector<Cell>>> tables;
  std::map<oid, unsigned> last_column;
  std::map<std::pair<oid, unsigned>, bool> column_integer;
  std::ifstream rows(argv[1]);
  std::string line;
  while (std::getline(rows, line)) {
    std::stringstream in(line);
    std::string name, type;
    in >> name >> type;
    std::string value;
    std::getline(in, value);
    if (!value.empty() && value[0] == ' ') value.erase(0, 1);
    std::vector<oid> o = parse_oid(name);
    if (o.size() < 4) continue;
    Cell c{static_cast<unsigned>(o[2]), type == "I", type == "I" ? std::stol(value) : 0, value};
    tables[o[0]][std::vector<oid>(o.begin() + 3, o.end())].push_back(c);
    last_column[o[0]] = std::max(last_column[o[0]], c.column);
    column_integer[{o[0], c.column}] = c.integer;
  }
  const std::vector<oid> root = parse_oid(argv[2]);

  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  snmp_enable_stderrlog();
  netsnmp_ds_set_boolean(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_ROLE, 1);
  const char* socket = std::getenv("KEST_SNMP_AGENTX");
  if (socket != nullptr) netsnmp_ds_set_string(NETSNMP_DS_APPLICATION_ID, NETSNMP_DS_AGENT_X_SOCKET, socket);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
  init_agent("snmp_walk_baseline");

  for (auto& [table, rows_of] : tables) {
    const std::string name = "baselineTable" + std::to_string(table);
    netsnmp_table_data_set* set = netsnmp_create_table_data_set(name.c_str());
    if (table == 2)
      netsnmp_table_set_add_indexes(set, ASN_INTEGER, ASN_INTEGER, 0);
    else
      netsnmp_table_set_add_indexes(set, ASN_INTEGER, ASN_INTEGER, ASN_INTEGER, 0);
    for (unsigned c = 1; c <= last_column[table]; ++c)
      netsnmp_table_set_add_default_row(set, c, column_integer[{table, c}] ? ASN_INTEGER : ASN_OCTET_STR, 0, nullptr,
                                        0);
    for (auto& [index, cells] : rows_of) {
      netsnmp_table_row* row = netsnmp_create_table_data_row();
      for (oid i : index) {
        long v = static_cast<long>(i);
        netsnmp_table_row_add_index(row, ASN_INTEGER, &v, sizeof(v));
      }
      for (const Cell& c : cells) {
        if (c.integer)
          netsnmp_set_row_column(row, c.column, ASN_INTEGER, &c.number, sizeof(c.number));
        else
          netsnmp_set_row_column(row, c.column, ASN_OCTET_STR, c.text.data(), c.text.size());
      }
      netsnmp_table_dataset_add_row(set, row);
    }
    std::vector<oid> where = root;
    where.push_back(table);
    netsnmp_register_table_data_set(
        netsnmp_create_handler_registration(name.c_str(), nullptr, where.data(), where.size(), HANDLER_CAN_RONLY), set,
        nullptr);
  }
  init_snmp("snmp_walk_baseline");
  while (!g_stop) agent_check_and_process(1);
  snmp_shutdown("snmp_walk_baseline");
  return 0;
}
