// A tiny screen data file written out byte by byte: the fixed point that the reader is checked against and that the
// writer must reproduce exactly. Ten blocks: the header, inode block 0 (blocks 1-4), then one data block per object in
// inode order: the root (block 5), "UIW_WINDOW" (6), "UI_BITMAP" (7), the screen "TINY" (8) and the picture "dot" (9).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/records.h"

namespace golden {

inline constexpr uint32_t kTime = 0x5F5E1000;

// Little-endian byte strings, appended in reading order.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Bytes& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
  Bytes& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
  Bytes& str(const std::string& s) {  // an 8-bit STORED_STRING
    u16(static_cast<uint16_t>(s.size()));
    for (char c : s) u8(static_cast<uint8_t>(c));
    return *this;
  }
  Bytes& absent() { return u16(0x0000); }
  Bytes& empty() { return u16(0x8000); }
  Bytes& add(const Bytes& o) {
    b.insert(b.end(), o.b.begin(), o.b.end());
    return *this;
  }
  // A directory entry with a short inode number.
  Bytes& entry(uint16_t inode, uint16_t object_id, const std::string& name) {
    return u16(inode).u16(object_id).u16(0).u16(0).str(name);
  }
};

inline Bytes tiny_screen() {
  Bytes s;
  s.u32(1).u32(10).u32(1).u32(10);  // design ratios
  // the window: number id, string id, flags, advanced flags, region, help, user words, user pointer/function names
  s.u16(0).str("TINY").u16(0).u16(0).u16(0).u16(0).u16(20).u16(0xFFFE).u16(0).u16(0).u16(0).absent().absent();
  s.u16(2);             // two children
  s.u16(17).str("Hi");  // UIW_TITLE
  s.u16(2);             // UIW_BUTTON
  s.u16(7).str("BTN_OK").u16(0x0040).u16(0).u16(1).u16(2).u16(8).u16(3).u16(0).u16(0).u16(0).absent();
  s.str("AboutFunction");
  s.u16(0x0220).u16(14001).u16(2).str("OK").str("dot");  // flags, value, depth, text, picture
  s.u16(0x0005).empty();                                 // window flags, compare-function name present but empty
  return s;
}

// What tiny_screen() holds, as decoded records (without the picture the reader adds to the button).
inline WINDOW_RECORD tiny_window() {
  WINDOW_RECORD w;
  w.object.string_id = "TINY";
  w.object.region = {0, 0, 20, -2};
  w.window_flags = 5;
  w.compare_function_name = "";  // present, empty
  w.children.push_back({screenfile::class_id::title, false, TITLE_RECORD{"Hi"}});
  BUTTON_RECORD ok;
  ok.object.number_id = 7;
  ok.object.string_id = "BTN_OK";
  ok.object.flags = 0x40;
  ok.object.region = {1, 2, 8, 3};
  ok.object.user_function_name = "AboutFunction";
  ok.button_flags = 0x220;
  ok.value = 14001;
  ok.depth = 2;
  ok.text = "OK";
  ok.picture_name = "dot";
  w.children.push_back({screenfile::class_id::button, false, ok});
  return w;
}

inline Bytes tiny_picture() {
  return Bytes().u16(2).u16(1).u8(0x0F).u8(0xFF);
}

inline std::vector<uint8_t> tiny_file() {
  std::vector<uint8_t> f(10 * 256, 0);
  auto put = [&f](size_t at, const Bytes& b) {
    for (size_t i = 0; i < b.b.size(); ++i) f[at + i] = b.b[i];
  };
  const std::string signature = "Kest Data File Version 3.2";
  for (size_t i = 0; i < signature.size(); ++i) f[i] = static_cast<uint8_t>(signature[i]);
  f[26] = 0x1A;
  put(64, Bytes().u8(3).u8(2).u16(0x05AF).u32(kTime).u32(kTime));
  put(80, Bytes().u16(0).u16(0).u16(5).u16(0));  // free inodes start at 5; open count 0; no free blocks
  put(88, Bytes().u16(1));                       // inode block 0 starts at block 1

  const Bytes root = Bytes().entry(0, 0, ".").entry(0, 0, "..").entry(1, 0, "UIW_WINDOW").entry(2, 0, "UI_BITMAP");
  const Bytes windows = Bytes().entry(1, 0, ".").entry(0, 0, "..").entry(3, 1007, "TINY");
  const Bytes bitmaps = Bytes().entry(2, 0, ".").entry(0, 0, "..").entry(4, 21, "dot");
  const Bytes screen = tiny_screen();
  const Bytes picture = tiny_picture();
  const Bytes* contents[] = {&root, &windows, &bitmaps, &screen, &picture};
  // Entries naming each inode: the root has its "." and "..", and the ".." of both subdirectories.
  const uint16_t links[] = {0x8004, 0x8002, 0x8002, 1, 1};
  for (uint16_t n = 0; n < 16; ++n) {
    Bytes inode;
    if (n < 5) {
      inode.u32(static_cast<uint32_t>(contents[n]->b.size())).u32(kTime).u32(kTime).u16(static_cast<uint16_t>(5 + n));
      for (int i = 1; i < 21; ++i) inode.u16(0);
      inode.u16(0).u16(0).u16(0).u16(links[n]).u16(0);
      put(256 * 5 + 256 * n, *contents[n]);
    } else {  // free inodes chained upwards, the last to the first inode of the next inode block
      for (int i = 0; i < 29; ++i) inode.u16(0);
      inode.u16(0).u16(0).u16(static_cast<uint16_t>(n + 1));
    }
    put(256 + 64 * n, inode);
  }
  return f;
}

}  // namespace golden
