// The TCP link: the request frame byte for byte, the reply into the caller's buffer, and peers that answer too much,
// too little, nothing or garbage.
#include "raidgui/adapter/tcp_link.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <vector>

#include "protocol/opcodes.h"
#include "raidgui/adapter/test/scripted_peer.h"

namespace kest::console {
namespace {

using testing::ScriptedPeer;

// Sends calls through a link to a loopback peer with a scripted answer and checks the status, the
// length and the bytes on both sides. tcp_connect makes the socket and adopt hands it to the link;
// a call then writes one request and reads a reply made of status, data length and data. Where an
// overrun matters, the buffer is filled with this guard byte and only its first part is handed
// over. An exchange that fails ends the link, while a call refused before sending leaves it open.
constexpr uint8_t kGuard = 0xEE;

// Puts the lowest byte first whatever the host's own order: 0x11223344 becomes 44 33 22 11.
std::vector<uint8_t> le32s(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

class TcpLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("KEST_TCP_TIMEOUT", "1", 1); }
  void TearDown() override { unsetenv("KEST_TCP_TIMEOUT"); }
  void connect(TCP_LINK& link, const ScriptedPeer& peer) {
    // A failed assertion leaves only this helper, so the calling test would go on with a link that
    // is not open.
    const int socket = tcp_connect("127.0.0.1", peer.port());
    ASSERT_GE(socket, 0);
    link.adopt(socket);
  }
};

TEST_F(TcpLinkTest, TheRequestFrameAndTheReplyAreAsTheTablesSay) {
  // status 0, length 5, five data bytes
  std::vector<uint8_t> answer = le32s({0, 5});
  for (int b : {0x10, 0x20, 0x30, 0x40, 0x50}) answer.push_back(static_cast<uint8_t>(b));
  ScriptedPeer peer(answer, ScriptedPeer::After::stay);
  TCP_LINK link;
  connect(link, peer);

  std::vector<uint8_t> storage(16, kGuard);
  storage[0] = 'N';
  storage[1] = 'A';
  storage[2] = 0;
  // The length works both ways: 3 bytes of the buffer are sent, and afterwards it holds the 5
  // bytes received, which overwrite the request data from the start.
  uint32_t length = 3;
  const KestRCall call{0x020312D2, 1, 0x11223344, 7, 8};
  EXPECT_EQ(link.call(call, length, std::span(storage).first(8)), 0u);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(std::vector<uint8_t>(storage.begin(), storage.begin() + 5),
            (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50}));
  EXPECT_EQ(storage[8], kGuard);

  // code, p1, p2, p3, transfer length, data length, data
  std::vector<uint8_t> expected = {0xD2, 0x12, 0x03, 0x02, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11, 7, 0,
                                   0,    0,    8,    0,    0, 0, 3, 0, 0,    0,    'N',  'A',  0};
  // Six words of 4 bytes and 3 data bytes make 27. The transfer length says 8, but only the 3
  // bytes in use are sent.
  EXPECT_EQ(peer.request(), expected);
  EXPECT_TRUE(link.is_open());
}

TEST_F(TcpLinkTest, AFailedExchangeClosesTheLinkAndWritesNothingPastTheBuffer) {
  struct Case {
    const char* what;
    std::vector<uint8_t> answer;
    ScriptedPeer::After after;
  } cases[] = {
      {"a longer reply than the buffer", le32s({0, 9, 1, 2, 3}), ScriptedPeer::After::stay},
      {"a reply cut short", le32s({0, 8, 0x01020304}), ScriptedPeer::After::close},
      {"half a header", {0, 0, 0}, ScriptedPeer::After::close},
      {"a silent peer", {}, ScriptedPeer::After::stay},
      {"a peer that hangs up", {}, ScriptedPeer::After::close},
      {"an enormous announced length", le32s({0, 0xFFFFFFF0}), ScriptedPeer::After::stay},
      {"more data than announced", le32s({0, 4, 1, 2}), ScriptedPeer::After::stay},
  };
  for (const auto& c : cases) {
    ScriptedPeer peer(c.answer, c.after);
    TCP_LINK link;
    connect(link, peer);
    std::vector<uint8_t> storage(16, kGuard);
    uint32_t length = 0;
    // The first case announces 9 bytes for a buffer of 8. The last announces 4 and sends 8; on a
    // link kept open, the surplus would be taken for the start of the next reply.
    EXPECT_EQ(link.call({0xA1, 4, 0, 0, 8}, length, std::span(storage).first(8)), KR_HOST_FAILURE) << c.what;
    EXPECT_EQ(length, 0u) << c.what;
    for (size_t i = 8; i < storage.size(); ++i) EXPECT_EQ(storage[i], kGuard) << c.what;
    EXPECT_FALSE(link.is_open()) << c.what;
    // A broken link answers as no link: 255, the length as it was.
    length = 3;
    EXPECT_EQ(link.call({0xDE}, length, storage), KR_HOST_FAILURE);
    EXPECT_EQ(length, 3u);
  }
}

TEST_F(TcpLinkTest, AReplyThatTricklesFailsAtTheDeadlineOfTheWholeReply) {
  // Every byte comes well within the 1-second time-out, the whole reply (16 bytes) only after 4 s.
  const auto pace = std::chrono::milliseconds(250);
  ScriptedPeer peer(le32s({0, 8, 1, 2}), ScriptedPeer::After::stay, pace);
  TCP_LINK link;
  connect(link, peer);
  std::vector<uint8_t> storage(8);
  uint32_t length = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(link.call({0xA1, 4, 0, 0, 8}, length, storage), KR_HOST_FAILURE);
  // Three seconds lie between the 1-second deadline and the 4 seconds of the full reply, so a
  // time-out that started anew with each byte would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(link.is_open());
}

TEST_F(TcpLinkTest, WithoutALinkOrWithTooMuchDataNothingIsSent) {
  TCP_LINK link;
  std::vector<uint8_t> buffer(8);
  uint32_t length = 4;
  EXPECT_EQ(link.call({0xDE}, length, buffer), KR_HOST_FAILURE);
  EXPECT_EQ(length, 4u);

  ScriptedPeer peer(le32s({0, 0}), ScriptedPeer::After::stay);
  connect(link, peer);
  length = 9;  // more than the buffer holds
  EXPECT_EQ(link.call({0xDC}, length, buffer), KR_HOST_FAILURE);
  // On an open link a refused call sets the length to 0, whereas without a link, as above, it
  // stays as it was.
  EXPECT_EQ(length, 0u);
  std::vector<uint8_t> huge(40000);
  // This fits the buffer of 40000 bytes, so the refusal comes from a limit on the data length
  // itself.
  length = 30953;
  EXPECT_EQ(link.call({0xA1, 13}, length, huge), KR_HOST_FAILURE);
  EXPECT_TRUE(link.is_open());  // nothing went over the wire
  length = 0;
  EXPECT_EQ(link.call({0xDE}, length, buffer), 0u);
  // Exactly one header without data: the two refused calls left nothing on the wire ahead of this
  // one.
  EXPECT_EQ(peer.request().size(), 24u);
}

TEST_F(TcpLinkTest, ConnectingFailsForAClosedPortAnUnknownHostAndABadSetting) {
  uint16_t closed_port;
  {
    // The peer lends a port number and is gone at the end of the block, so nothing listens there
    // afterwards.
    ScriptedPeer gone;
    closed_port = gone.port();
  }
  EXPECT_LT(tcp_connect("127.0.0.1", closed_port), 0);
  EXPECT_LT(tcp_connect("", 1047), 0);
  setenv("KEST_TCP_TIMEOUT", "0", 1);
  ::testing::internal::CaptureStderr();
  EXPECT_LT(tcp_connect("127.0.0.1", 1047), 0);
  // A failed connection alone would prove little, since the port may simply be closed; the message
  // naming the variable shows that the setting was refused.
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("KEST_TCP_TIMEOUT"), std::string::npos);
}

}  // namespace
}  // namespace kest::console
