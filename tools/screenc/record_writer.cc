/*
 * Encodes a window tree or a picture into the bytes stored as an object's content. encode_screen
 * writes the design ratios and then the window through a RecordWriter, which appends to one buffer
 * as it descends through the children. There are no field tags, so the order of the calls is the
 * layout, and moving one changes the format. Errors are noted in the writer and looked at when the
 * walk is over. encode_image needs no writer, as a picture is just a size and its pixels.
 */
#include "tools/screenc/record_writer.h"

#include "raidgui/screenfile/class_tables.h"

namespace screenc {

using namespace screenfile;

namespace {

// The where string passed down is the path to the current record, used only in messages. depth
// counts window nesting from 0 at the top and bounds the recursion.
class RecordWriter {
 public:
  std::vector<uint8_t> out;
  std::string error;

  bool ok() const { return error.empty(); }
  void fail(const std::string& where, const std::string& what) {
    // The first error is kept, as it names the place where things went wrong. Writing may go on
    // after it, but encode_screen then drops the buffer.
    if (ok()) error = where + ": " + what;
  }

  void u16(uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  void i16(int v, const std::string& where, const char* field) {
    if (v < -32768 || v > 32767) fail(where, std::string(field) + " " + std::to_string(v) + " does not fit 16 bits");
    // Written even when out of range, which does no harm since the failure discards the output.
    // Negative values go out in two's complement: -2 is FE FF.
    u16(static_cast<uint16_t>(v));
  }
  // Low half first, so 0x00010002 becomes 02 00 01 00.
  void i32(int32_t v) {
    u16(static_cast<uint16_t>(v));
    u16(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
  }
  // Keeps absent and empty text apart: absent is a length of 0, empty is kWideText with no
  // characters after it. "OK" is 02 00 and its two letters.
  void text(const std::optional<std::string>& t, const std::string& where, const char* field) {
    if (!t) return u16(0);
    if (t->size() > kTextLengthMask) return fail(where, std::string(field) + " is longer than 32,767 characters");
    u16(t->empty() ? kWideText : static_cast<uint16_t>(t->size()));
    out.insert(out.end(), t->begin(), t->end());
  }
  // For fields held as plain strings, where empty is stored as absent. A negative limit counts as
  // 0, so only empty text passes.
  void limited_text(const std::string& t, int limit, const std::string& where, const char* field) {
    if (static_cast<long>(t.size()) > std::max(limit, 0))
      return fail(where, std::string(field) + " '" + t + "' is longer than its limit of " + std::to_string(limit));
    text(t.empty() ? std::nullopt : std::optional<std::string>(t), where, field);
  }

  void object_record(const WINDOW_OBJECT_RECORD& r, const std::string& where) {
    u16(r.number_id);
    limited_text(r.string_id, kMaxStringId, where, "string id");
    u16(r.flags);
    u16(r.advanced_flags);
    i16(r.region.left, where, "region left");
    i16(r.region.top, where, "region top");
    i16(r.region.right, where, "region right");
    i16(r.region.bottom, where, "region bottom");
    i16(r.help_context, where, "help context");
    u16(r.user_word1);
    u16(r.user_word2);
    text(r.user_pointer_name, where, "user-pointer name");
    text(r.user_function_name, where, "user-function name");
  }

  // The children stand between the window's object part and its own flags. The depth test comes
  // first, so a tree that is too deep stops here.
  void window_record(const WINDOW_RECORD& w, const std::string& where, int depth) {
    if (depth > kMaxNesting) return fail(where, "windows are nested deeper than the reader follows");
    object_record(w.object, where);
    children(w.children, where, depth);
    u16(w.window_flags);
    text(w.compare_function_name, where, "compare-function name");
  }

  void children(const std::vector<STORED_CHILD>& list, const std::string& where, int depth) {
    // A count over 32,767 fails here, and ok() then keeps the loop from starting. Child 2 of a
    // window "MAIN" is reported as "MAIN/2" and its class name.
    i16(static_cast<int>(list.size()), where, "child count");
    for (size_t i = 0; i < list.size() && ok(); ++i) child(list[i], where + "/" + std::to_string(i), depth + 1);
  }

  void button_record(const BUTTON_RECORD& b, const std::string& where) {
    object_record(b.object, where);
    u16(b.button_flags);
    i16(b.value, where, "value");
    i16(b.depth, where, "depth");
    text(b.text, where, "text");
    text(b.picture_name, where, "picture name");
  }

  void string_record(const STRING_RECORD& s, const std::string& where) {
    object_record(s.object, where);
    u16(s.string_flags);
    i16(s.max_length, where, "maximum length");
    limited_text(s.text, s.max_length, where, "text");
  }

  void child(const STORED_CHILD& c, std::string where, int depth) {
    const ObjectClassRow* row = find_object_class(c.class_id);
    if (row == nullptr) return fail(where, "class id " + std::to_string(c.class_id) + " may not be stored");
    where += " " + std::string(row->name);
    // The class id is what goes into the bytes, so the record held in the variant must be the kind
    // that id stands for.
    if (static_cast<int>(c.record.index()) != record_index_of_class(c.class_id))
      return fail(where, "the record does not belong to this class");
    u16(static_cast<uint16_t>(c.class_id));
    // Overload resolution picks the layout, so a type added to the variant needs a record overload
    // below.
    std::visit([&](const auto& r) { record(r, where, depth); }, c.record);
  }

  void record(const EMPTY_RECORD&, const std::string&, int) {}
  void record(const BUTTON_RECORD& b, const std::string& where, int) { button_record(b, where); }
  void record(const DATE_RECORD& d, const std::string& where, int) {
    string_record(d.string, where);
    u16(d.date_flags);
    text(d.range, where, "range");
  }
  void record(const ICON_RECORD& c, const std::string& where, int) {
    object_record(c.object, where);
    u16(c.icon_flags);
    text(c.title, where, "title");
    text(c.icon_name, where, "icon name");
  }
  void record(const PROMPT_RECORD& p, const std::string& where, int) {
    object_record(p.object, where);
    text(p.text, where, "text");
  }
  void record(const STRING_RECORD& s, const std::string& where, int) { string_record(s, where); }
  void record(const TEXT_RECORD& t, const std::string& where, int depth) {
    // Text fields have children but do not pass through window_record, so the depth test is
    // repeated.
    if (depth > kMaxNesting) return fail(where, "windows are nested deeper than the reader follows");
    object_record(t.object, where);
    i16(t.max_length, where, "maximum length");
    limited_text(t.text, t.max_length, where, "text");
    children(t.children, where, depth);
    u16(t.window_flags);
  }
  void record(const TITLE_RECORD& t, const std::string& where, int) { text(t.text, where, "text"); }
  void record(const POP_UP_ITEM_RECORD& p, const std::string& where, int depth) {
    button_record(p.button, where);
    u16(p.menu_flags);
    // A menu counts as a level of its own: an item in the top window is at depth 1, its menu at 2
    // and the menu's items at 3. A group, being itself the window, keeps its own depth.
    window_record(p.menu, where + " menu", depth + 1);
  }
  void record(const GROUP_RECORD& g, const std::string& where, int depth) {
    window_record(g.window, where, depth);
    text(g.text, where, "text");
  }
  void record(const WINDOW_RECORD& w, const std::string& where, int depth) { window_record(w, where, depth); }
  void record(const PULL_DOWN_ITEM_RECORD& p, const std::string& where, int depth) {
    button_record(p.button, where);
    window_record(p.menu, where + " menu", depth + 1);
  }
  void record(const SCROLL_BAR_RECORD& s, const std::string& where, int) {
    object_record(s.object, where);
    u16(s.scroll_flags);
    i16(s.minimum, where, "minimum");
    i16(s.maximum, where, "maximum");
    i16(s.current, where, "current value");
  }
  void record(const SYSTEM_BUTTON_RECORD& s, const std::string& where, int depth) {
    u16(s.system_flags);
    // Nothing else in the bytes tells whether a menu follows, so flag and menu have to agree.
    const bool wants_menu = !(s.system_flags & 1);
    if (wants_menu != s.menu.has_value())
      return fail(where, wants_menu ? "flag 0x0001 is clear but no menu is given" : "flag 0x0001 is set with a menu");
    if (s.menu) window_record(*s.menu, where + " menu", depth + 1);
  }
  void record(const COMBO_BOX_RECORD& c, const std::string& where, int depth) {
    object_record(c.object, where);
    window_record(c.list, where + " list", depth + 1);
  }
};

}  // namespace

std::optional<std::vector<uint8_t>> encode_screen(const DESIGN_RATIOS& ratios, const WINDOW_RECORD& window,
                                                  std::string& error) {
  RecordWriter w;
  // The walk still goes on, but this message stays, as the first one wins.
  if (ratios.x_denominator == 0 || ratios.y_denominator == 0) w.fail(window.object.string_id, "zero ratio denominator");
  w.i32(ratios.x_numerator);
  w.i32(ratios.x_denominator);
  w.i32(ratios.y_numerator);
  w.i32(ratios.y_denominator);
  w.window_record(window, window.object.string_id, 0);
  if (!w.ok()) {
    error = w.error;
    return std::nullopt;
  }
  // out is a member, not a local variable, so without std::move it would be copied.
  return std::move(w.out);
}

std::optional<std::vector<uint8_t>> encode_image(const STORED_IMAGE& image, std::string& error) {
  if (image.width <= 0 || image.height <= 0 || image.width > 32767 || image.height > 32767) {
    error = "picture size " + std::to_string(image.width) + " x " + std::to_string(image.height) + " is out of range";
    return std::nullopt;
  }
  if (image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
    error = "picture holds " + std::to_string(image.pixels.size()) + " pixels, not width x height";
    return std::nullopt;
  }
  // Width and height go first, low byte first, then the pixels: 32 x 16 gives 20 00 10 00 and 512
  // pixels.
  std::vector<uint8_t> out = {static_cast<uint8_t>(image.width), static_cast<uint8_t>(image.width >> 8),
                              static_cast<uint8_t>(image.height), static_cast<uint8_t>(image.height >> 8)};
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

}  // namespace screenc
