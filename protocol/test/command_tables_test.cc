// The command tables against what they describe: a command that carries a record carries it whole, in the direction
// its meaning gives, and a selector changes length and direction where the adapters' commands do.
#include "protocol/command_tables.h"

#include <gtest/gtest.h>

#include <array>

#include "protocol/config_records.h"
#include "protocol/records.h"
#include "protocol/service_records.h"

namespace kest {
namespace {

constexpr std::array<ADAPTER_KIND, 2> kKinds = {ADAPTER_KIND::LD8, ADAPTER_KIND::LD40};

struct Carried {
  const char* what;
  uint8_t opcode;
  uint32_t selector;
  size_t size8, size40;  // the record on 8-LD and on 40-LD adapters
  int dir;
};

TEST(ConsoleCommands, EachRecordTravelsWhole) {
  const Carried cases[] = {
      {"enquiry", OP_ENQUIRY_LONG, 0, KestRAID_Enquiry::kSize, KestRAID_Enquiry::kSize, DIR_IN},
      {"short enquiry", OP_ENQUIRY, 0, KestRAID_Enquiry::kShortSize, KestRAID_Enquiry::kShortSize, DIR_IN},
      {"board information", OP_BOARD_INFO, 0, KestRAID_BoardInfo::kSize, KestRAID_BoardInfo::kSize, DIR_IN},
      {"Config4 read", OP_READ_CONFIG4, 0, KestRAID_Config4::kSize, KestRAID_Config4::kSize, DIR_IN},
      {"Config4 write", OP_WRITE_CONFIG4, 0, KestRAID_Config4::kSize, KestRAID_Config4::kSize, DIR_OUT},
      {"Config8 read", OP_READ_CONFIG8, 0, KestRAID_Config8::kSize, KestRAID_Config8::kSize, DIR_IN},
      {"Config8 write", OP_WRITE_CONFIG8, 0, KestRAID_Config8::kSize, KestRAID_Config8::kSize, DIR_OUT},
      {"Config40 read", OP_EXTENDED, EXT_READ_CONFIG40, KestRAID_Config40::kSize, KestRAID_Config40::kSize, DIR_IN},
      {"Config40 write", OP_EXTENDED, EXT_WRITE_CONFIG40, KestRAID_Config40::kSize, KestRAID_Config40::kSize, DIR_OUT},
      {"product information", OP_EXTENDED, EXT_PRODUCT_INFO, KestRAID_ProductInfo::kSize, KestRAID_ProductInfo::kSize,
       DIR_IN},
      {"Enquiry3", OP_EXTENDED, EXT_ENQUIRY3, KestRAID_Enquiry3::kSize, KestRAID_Enquiry3::kSize, DIR_IN},
      {"predictive bitmap", OP_EXTENDED_INFO, INFO_PREDICTIVE_BITMAP, KestRAID_PredictiveBitmap::kSize,
       KestRAID_PredictiveBitmap::kSize, DIR_IN},
      {"background-initialisation bitmap", OP_EXTENDED_INFO, INFO_BGI_BITMAP, 40 / 8, 40 / 8, DIR_IN},
      {"older sense log", OP_SENSE_LOG_OLD, 0, KestRAID_SenseLogOld::kSize, KestRAID_SenseLogOld::kSize, DIR_IN},
      {"sense log", OP_SENSE_LOG, 0, KestRAID_SenseLog::kSize, KestRAID_SenseLog::kSize, DIR_IN},
      {"statistics", GET_STATISTICS, 0, KestRAID_Statistics::kSize, KestRAID_Statistics::kSize, DIR_IN},
      {"predictive flags", SRV_PREDICTIVE_FLAGS, 0, KestRAID_PredictiveFlags::kSize, KestRAID_PredictiveFlags::kSize,
       DIR_IN},
      {"Config4 in parts, read", SRV_READ_CONFIG4_PARTS, 0, KestRAID_Config4::kSize, KestRAID_Config4::kSize, DIR_IN},
      {"Config4 in parts, write", SRV_WRITE_CONFIG4_PARTS, 0, KestRAID_Config4::kSize, KestRAID_Config4::kSize,
       DIR_OUT},
      {"Config8 in parts, read", SRV_READ_CONFIG8_PARTS, 0, KestRAID_Config8::kSize, KestRAID_Config8::kSize, DIR_IN},
      {"Config8 in parts, write", SRV_WRITE_CONFIG8_PARTS, 0, KestRAID_Config8::kSize, KestRAID_Config8::kSize,
       DIR_OUT},
      {"drive-stored configuration", SRV_DISK_CONFIG, 0, KestRAID_DiskConfig8::kSize, KestRAID_DiskConfig::kSize,
       DIR_IN},
  };
  for (const Carried& c : cases) {
    SCOPED_TRACE(c.what);
    // Kind-dependent rows take the adapter index as selector: 0 names the 8-LD adapter, 1 the 40-LD one.
    const bool by_kind = (CONSOLE_COMMANDS.row(c.opcode)->flags & CMD_BY_KIND) != 0;
    EXPECT_EQ(DataLen(c.opcode, by_kind ? 0 : c.selector, kKinds), c.size8);
    EXPECT_EQ(DataLen(c.opcode, by_kind ? 1 : c.selector, kKinds), c.size40);
    EXPECT_EQ(DirectionForCmd(c.opcode, c.selector), c.dir);
  }
}

TEST(ConsoleCommands, SelectorsChooseTheDirectionOfTwoWayCommands) {
  struct Case {
    uint8_t opcode;
    uint32_t read, write;  // the selector that reads and one that writes
  } cases[] = {{OP_ADAPTER_0x40, 0, 1}, {OP_DEFECT_LIST_RESET, 0, 1}, {OP_READ_MODIFY_WRITE, 0x10, 0x11}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.opcode));
    EXPECT_EQ(DirectionForCmd(c.opcode, c.read), DIR_IN);
    EXPECT_EQ(DirectionForCmd(c.opcode, c.write), DIR_OUT);
    EXPECT_EQ(DataLen(c.opcode, c.read, kKinds), DataLen(c.opcode, c.write, kKinds));
  }
  // A session opened for view only (mode 1) answers its 4-byte session word; other modes carry nothing.
  EXPECT_EQ(DataLen(SRV_OPEN_SESSION, 1, kKinds), 4u);
  EXPECT_EQ(DirectionForCmd(SRV_OPEN_SESSION, 1), DIR_IN);
  EXPECT_EQ(DataLen(SRV_OPEN_SESSION, 2, kKinds), 0u);
  EXPECT_EQ(DirectionForCmd(SRV_OPEN_SESSION, 0), DIR_NONE);
}

// The service asks some replies longer than their records (adapters pad them); it never asks one shorter, and it
// reads the buffers it asks for with these records.
TEST(ServiceCommands, EachRecordFitsWhatTheServiceAsks) {
  struct Case {
    const char* what;
    uint8_t opcode;
    uint8_t sub;
    size_t record;
    bool exact;
  } cases[] = {
      {"enquiry", OP_ENQUIRY_LONG, 0, KestRAID_Enquiry::kSize, false},
      {"board information", OP_BOARD_INFO, 0, KestRAID_BoardInfo::kSize, false},
      {"Config4", OP_READ_CONFIG4, 0, KestRAID_Config4::kSize, true},
      {"Config8", OP_READ_CONFIG8, 0, KestRAID_Config8::kSize, true},
      {"Config40", OP_EXTENDED, EXT_READ_CONFIG40, KestRAID_Config40::kSize, true},
      {"product information", OP_EXTENDED, EXT_PRODUCT_INFO, KestRAID_ProductInfo::kSize, false},
      {"Enquiry3", OP_EXTENDED, EXT_ENQUIRY3, KestRAID_Enquiry3::kSize, false},
      {"device log", OP_DEVICE_LOG, 0, KestRAID_DeviceLog::kSize, true},
      {"wide device log", OP_DEVICE_LOG_WIDE, 0, KestRAID_DeviceLog::kSize, true},
      {"narrow failure history (read into the wide buffer)", OP_FAIL_HISTORY, 0, KestRAID_FailHistory::kSize, true},
      {"failure history", OP_FAIL_HISTORY_WIDE, 0, KestRAID_FailHistory::kSize, true},
      {"sense log", OP_SENSE_LOG, 0, KestRAID_SenseLog::kSize, true},
      {"statistics (the 8-LD form)", GET_STATISTICS, 0, KestRAID_Statistics::kShortSize, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (ADAPTER_KIND kind : kKinds) {
      const bool ext = c.opcode == OP_EXTENDED || c.opcode == OP_EXTENDED_INFO;
      const uint32_t asked =
          ext ? SERVICE_COMMANDS.sub_row(c.opcode, c.sub)->length : SERVICE_COMMANDS.row(c.opcode)->length(kind);
      if (c.exact)
        EXPECT_EQ(asked, c.record);
      else
        EXPECT_GE(asked, c.record);
    }
  }
  EXPECT_GE(SERVICE_COMMANDS.row(OP_FAIL_HISTORY)->len8, KestRAID_FailHistoryNarrow::kSize);
}

// The rules well_formed() holds every table to, each broken once.
constexpr COMMAND_ROW kTwoRows[] = {{0x04, 168, 168, DIR_IN, 0}, {0xA1, 0, 0, DIR_IN, CMD_BY_SUB}};
constexpr SUB_COMMAND_ROW kSubs[] = {{0xA1, 4, 25412, DIR_IN}, {0xA1, SUB_ANY, 1, DIR_IN}};
static_assert(COMMAND_TABLE(kTwoRows, kSubs).well_formed());
constexpr COMMAND_ROW kTwice[] = {{0x04, 168, 168, DIR_IN, 0}, {0x04, 168, 168, DIR_IN, 0}};
static_assert(!COMMAND_TABLE(kTwice, {}).well_formed());
constexpr COMMAND_ROW kKindUnmarked[] = {{0x04, 178, 562, DIR_IN, 0}};
static_assert(!COMMAND_TABLE(kKindUnmarked, {}).well_formed());
static_assert(!COMMAND_TABLE(kTwoRows, {}).well_formed());  // 0xA1 depends on rows it does not have
constexpr SUB_COMMAND_ROW kSubTwice[] = {{0xA1, 4, 25412, DIR_IN}, {0xA1, 4, 1, DIR_IN}};
static_assert(!COMMAND_TABLE(kTwoRows, kSubTwice).well_formed());
constexpr SUB_COMMAND_ROW kSubsApart[] = {{0xA1, 4, 25412, DIR_IN}, {0xA4, 2, 40, DIR_IN}, {0xA1, 15, 761, DIR_IN}};
static_assert(!COMMAND_TABLE(kTwoRows, kSubsApart).well_formed());

TEST(CommandTables, SelectorRowsAndMissingRows) {
  EXPECT_EQ(CONSOLE_COMMANDS.row(0x1234500 | OP_READ_CONFIG4), CONSOLE_COMMANDS.row(OP_READ_CONFIG4));
  EXPECT_EQ(CONSOLE_COMMANDS.row(SRV_NOTIFY_POLL), nullptr);  // answered before the table is read
  // A selector the opcode does not list takes its SUB_ANY row; the whole selector counts, not its low byte.
  EXPECT_EQ(CONSOLE_COMMANDS.sub_row(OP_EXTENDED, 0x104)->sub, SUB_ANY);
  EXPECT_EQ(CONSOLE_COMMANDS.sub_row(OP_EXTENDED, EXT_READ_CONFIG40)->length, KestRAID_Config40::kSize);
  // The service lists its sub-commands and has no row for the rest.
  EXPECT_EQ(SERVICE_COMMANDS.sub_row(OP_EXTENDED, EXT_WRITE_CONFIG40), nullptr);
  EXPECT_EQ(SERVICE_COMMANDS.row(OP_EXTENDED), nullptr);
  EXPECT_EQ(SERVICE_COMMANDS.row(SRV_DIAG_START)->flags & (CMD_PASSTHRU | CMD_ASYNC), CMD_PASSTHRU | CMD_ASYNC);
}

}  // namespace
}  // namespace kest
