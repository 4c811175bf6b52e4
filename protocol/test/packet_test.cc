/*
 * Checks how request packets are laid out byte by byte: a 28-byte header, an 8-byte mailbox, then
 * data. The tests write through the packet's own calls and read the raw bytes back at fixed
 * offsets, so a field that moves fails even when its setter and getter still agree. They also
 * cover the free function that writes a header into a caller's buffer, the SCSI block at the start
 * of the data area, refusal of short buffers, and the piecewise copy.
 */
#include "protocol/packet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "protocol/byte_order.h"
#include "protocol/opcodes.h"

namespace kest {
namespace {

using wire::get_le32;

TEST(Packet, HeaderMailboxAndDataAreaAtTheirOffsets) {
  // The argument is the data length alone. Before prepare() runs, the timeout at 12 already holds
  // 180 and the status at 29 already holds 0xAA.
  IOCTL_PACKET p(152);
  ASSERT_EQ(p.size(), 36u + 152u);
  // This is a live view, not a snapshot: the checks below read through it what prepare() and
  // data() write later.
  auto b = p.bytes();
  EXPECT_EQ(get_le32(b, 0), 28u);
  EXPECT_EQ(get_le32(b, 12), 180u);
  EXPECT_EQ(get_le32(b, 24), 160u);  // data length + 8
  EXPECT_EQ(b[29], 0xAA);

  p.prepare(0xA1, {15, 2, 0, 0, 0, 9}, SRB_TIMEOUT_SERVICE);
  EXPECT_EQ(get_le32(b, 12), 864000u);
  EXPECT_EQ(b[28], 0xA1);
  EXPECT_EQ(b[30], 15);
  EXPECT_EQ(b[31], 2);
  EXPECT_EQ(b[35], 9);
  MAILBOX m = p.mailbox();
  EXPECT_EQ(m.opcode, 0xA1);
  EXPECT_EQ(m.status, 0xAA);
  EXPECT_EQ(m.p1, 15);
  EXPECT_EQ(m.p6, 9);

  p.data()[0] = 0x5A;
  EXPECT_EQ(b[36], 0x5A);
  p.set_status(0);
  EXPECT_EQ(p.mailbox().status, 0);
}

TEST(Packet, HeaderWriterFillsHeaderAndMailboxOnly) {
  std::vector<uint8_t> b(KIOCTL_INFO_SIZE + 16, 0x5C);
  ASSERT_TRUE(write_packet_header(b, {OP_EXTENDED, {15, 2, 3, 4, 5, 6}, 10}, SRB_TIMEOUT_AGENT));
  EXPECT_EQ(get_le32(b, 0), 28u);
  EXPECT_EQ(get_le32(b, 12), 0xFFFFFFFFu);
  EXPECT_EQ(get_le32(b, 24), 18u);  // the data that travels + 8, not the buffer's data area
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 28, b.begin() + 36),
            (std::vector<uint8_t>{0xA1, 0xAA, 15, 2, 3, 4, 5, 6}));
  // Signature, control code, return code and the data area stay as the sender left them.
  for (size_t i : {4u, 11u, 16u, 23u}) EXPECT_EQ(b[i], 0x5C) << i;
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 36, b.end()), std::vector<uint8_t>(16, 0x5C));

  // A buffer that cannot hold the data it announces is left alone.
  std::vector<uint8_t> small(KIOCTL_INFO_SIZE + 9, 0x5C);
  // Header and mailbox take 36 bytes, so 10 bytes of data need 46 and this buffer has 45. The next
  // call has no data but is one byte short of the 36.
  EXPECT_FALSE(write_packet_header(small, {OP_ENQUIRY, {}, 10}, SRB_TIMEOUT_CONSOLE));
  EXPECT_FALSE(write_packet_header(std::span<uint8_t>(small).first(35), {OP_ENQUIRY, {}, 0}, SRB_TIMEOUT_CONSOLE));
  EXPECT_EQ(small, std::vector<uint8_t>(KIOCTL_INFO_SIZE + 9, 0x5C));
}

TEST(Packet, PassThroughBlockFieldsAndScsiDataOffset) {
  IOCTL_PACKET p(PASSTHRU_BLOCK_SIZE + 36);
  PASSTHRU_BLOCK blk;
  blk.control = PASSTHRU_CTL_ALWAYS | PASSTHRU_CTL_NO_DATA;
  blk.channel = 2;
  blk.target = 5;
  blk.cdb = {0x12, 0, 0, 0, 0x24, 0};
  blk.cdb_length = 6;
  blk.sense[0] = 0x70;
  blk.sense[31] = 0x31;
  blk.data_address = 0x1000 + 96;
  blk.data_length = 36;
  ASSERT_TRUE(p.set_passthru(blk));
  auto b = p.bytes();
  EXPECT_EQ(b[36], 0x0C);
  EXPECT_EQ(b[38], 2);
  EXPECT_EQ(b[39], 5);
  EXPECT_EQ(b[42], 0x12);
  EXPECT_EQ(b[46], 0x24);
  EXPECT_EQ(b[52], 6);   // CDB length
  EXPECT_EQ(b[53], 32);  // sense length requested
  EXPECT_EQ(b[54], 0x70);
  EXPECT_EQ(b[85], 0x31);
  EXPECT_EQ(b[87], 0xFF);  // SCSI status preset
  EXPECT_EQ(get_le32(b, 88), 0x1060u);
  EXPECT_EQ(get_le32(b, 92), 36u);
  // SCSI data starts right behind the block: 36 + 60 = 96, the offset also used in data_address
  // above.
  ASSERT_EQ(p.scsi_data().size(), 36u);
  p.scsi_data()[0] = 0x42;
  EXPECT_EQ(b[96], 0x42);

  PASSTHRU_BLOCK back = p.passthru();
  EXPECT_EQ(back.target, 5);
  EXPECT_EQ(back.cdb[4], 0x24);
  EXPECT_EQ(back.data_length, 36u);
}

TEST(Packet, ShortBuffersAreRefused) {
  IOCTL_PACKET p;
  const std::vector<uint8_t> short_bytes(35, 0);
  EXPECT_FALSE(IOCTL_PACKET::from_bytes(short_bytes, p));
  IOCTL_PACKET no_block(20);
  EXPECT_FALSE(no_block.has_passthru());
  EXPECT_TRUE(no_block.scsi_data().empty());
  EXPECT_FALSE(no_block.set_passthru(PASSTHRU_BLOCK{}));
}

// Copied in pieces: every length around a piece's end arrives whole and nothing past it is written.
TEST(Packet, CopyBytesCopiesEveryLengthWholeAndNoMore) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{2047}, size_t{2048}, size_t{2049}, size_t{4097}, size_t{25412}}) {
    std::vector<uint8_t> from(n), to(n + 8, 0xEE);
    // The i / 251 term tells the pieces apart. 2048 * 7 is a multiple of 256, so i * 7 alone would
    // repeat at each 2048-byte step and a piece copied from the wrong place would pass.
    for (size_t i = 0; i < n; ++i) from[i] = static_cast<uint8_t>(i * 7 + i / 251);
    copy_bytes(to, from);
    EXPECT_TRUE(std::equal(from.begin(), from.end(), to.begin())) << n;
    EXPECT_EQ(std::vector<uint8_t>(to.begin() + static_cast<std::ptrdiff_t>(n), to.end()),
              std::vector<uint8_t>(8, 0xEE))
        << n;
  }
}

}  // namespace
}  // namespace kest
