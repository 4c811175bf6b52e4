// remote_exec's XDR both ways against words written from the wire tables.
#include "raidgui/adapter/rpc_xdr.h"

#include <gtest/gtest.h>

#include <vector>

namespace kest::console {
namespace {

std::vector<uint8_t> be32s(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

std::vector<uint8_t> encode_args(remote_exec_args& args, size_t room = 4096) {
  std::vector<uint8_t> out(room);
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(out.data()), static_cast<u_int>(out.size()), XDR_ENCODE);
  const bool ok = xdr_remote_exec_args(&x, &args);
  out.resize(ok ? xdr_getpos(&x) : 0);
  xdr_destroy(&x);
  return out;
}

bool decode_result(std::vector<uint8_t> wire, remote_exec_result& result) {
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), static_cast<u_int>(wire.size()), XDR_DECODE);
  const bool ok = xdr_remote_exec_result(&x, &result);
  xdr_destroy(&x);
  return ok;
}

TEST(RemoteExecXdr, ArgumentsCarryEachDataByteInAWordOfItsOwn) {
  uint8_t data[3] = {0xAB, 0x00, 0x7F};
  u_long n = 3;
  remote_exec_args args;
  args.code = 0x0201D2;
  args.p1 = 1;
  args.p2 = 2;
  args.p3 = 3;
  args.max = 4;
  args.length = &n;
  args.data = data;
  EXPECT_EQ(encode_args(args), be32s({0, 0x0201D2, 1, 2, 3, 4, 1, 3, 3, 0xAB, 0x00, 0x7F}));

  n = 0;  // no data still sends the length and an empty array
  args.max = 0;
  EXPECT_EQ(encode_args(args), be32s({0, 0x0201D2, 1, 2, 3, 0, 1, 0, 0}));

  n = 3;  // more data than max does not encode
  args.max = 2;
  EXPECT_TRUE(encode_args(args).empty());

  // A code word with its top bit set travels as its 32 bits.
  n = 0;
  args.code = static_cast<long>(0x800000C0u);
  EXPECT_EQ(encode_args(args)[4], 0x80);
}

TEST(RemoteExecXdr, ArgumentsDecodeTheSameWay) {
  std::vector<uint8_t> wire = be32s({0, 0xA1, 4, 0, 0, 25412, 1, 2, 2, 0x41, 0x142});
  remote_exec_args args;
  args.decode_bound = 16;
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), static_cast<u_int>(wire.size()), XDR_DECODE);
  ASSERT_TRUE(xdr_remote_exec_args(&x, &args));
  xdr_destroy(&x);
  EXPECT_EQ(args.code, 0xA1);
  EXPECT_EQ(args.max, 25412);
  ASSERT_NE(args.length, nullptr);
  EXPECT_EQ(*args.length, 2u);
  ASSERT_EQ(args.count, 2u);
  EXPECT_EQ(args.data[0], 0x41);
  EXPECT_EQ(args.data[1], 0x42);  // the low byte of the word, as xdr_u_char reads it
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_remote_exec_args), reinterpret_cast<char*>(&args));
  EXPECT_EQ(args.data, nullptr);
}

TEST(RemoteExecXdr, ResultsDecodeIntoTheCallersBufferWithinItsCapacity) {
  uint8_t buffer[6] = {9, 9, 9, 9, 9, 9};
  u_long m = 0;
  remote_exec_result r;
  r.length = &m;
  r.data = buffer;
  r.decode_bound = 4;
  ASSERT_TRUE(decode_result(be32s({2, 100, 1, 3, 3, 1, 2, 3}), r));
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(m, 3u);
  EXPECT_EQ(r.count, 3u);
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), (std::vector<uint8_t>{1, 2, 3, 9, 9, 9}));

  // Longer than the capacity, or than the reply's own max: no decode, nothing past the capacity written.
  r.length = &m;
  EXPECT_FALSE(decode_result(be32s({0, 100, 1, 5, 5, 7, 7, 7, 7, 7}), r));
  EXPECT_EQ(buffer[4], 9);
  r.length = &m;
  EXPECT_FALSE(decode_result(be32s({0, 2, 1, 3, 3, 1, 2, 3}), r));

  // A reply without a length is read by its array alone; the status -1 of a refused login survives.
  r.length = &m;
  ASSERT_TRUE(decode_result(be32s({0xFFFFFFFF, 4, 0, 2, 5, 6}), r));
  EXPECT_EQ(r.length, nullptr);
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(static_cast<uint32_t>(r.status), 0xFFFFFFFFu);
  EXPECT_EQ(buffer[0], 5);

  // A truncated reply fails.
  r.length = &m;
  EXPECT_FALSE(decode_result(be32s({0, 4, 1, 2, 2, 5}), r));
}

TEST(RemoteExecXdr, LargeArraysRoundTripThroughARecordStreamSizedStream) {
  std::vector<uint8_t> data(25412);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  u_long n = data.size();
  remote_exec_result out;
  out.max = static_cast<long>(data.size());
  out.length = &n;
  out.data = data.data();
  std::vector<uint8_t> wire(remote_exec_result_size(data.size()));
  XDR x;
  xdrmem_create(&x, reinterpret_cast<char*>(wire.data()), static_cast<u_int>(wire.size()), XDR_ENCODE);
  ASSERT_TRUE(xdr_remote_exec_result(&x, &out));
  EXPECT_EQ(xdr_getpos(&x), wire.size());
  xdr_destroy(&x);
  EXPECT_EQ(std::vector<uint8_t>(wire.begin() + 20, wire.begin() + 28), be32s({0, 7}));

  std::vector<uint8_t> back(data.size());
  u_long m = 0;
  remote_exec_result in;
  in.length = &m;
  in.data = back.data();
  in.decode_bound = static_cast<u_int>(back.size());
  ASSERT_TRUE(decode_result(wire, in));
  EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace kest::console
