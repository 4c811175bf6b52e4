/*
 * Turns one parsed JSON screen into the records that encode_screen takes. screen_from_json checks
 * the top level and hands the same object to a Reader, which walks down by recursion: a window
 * reads its children, a child picks its record by class, and menus, lists and groups lead back to
 * the window code. A mistake does not unwind the walk. It is kept in the Reader's error while
 * reading goes on with fallback values, so the records count only if ok() still holds at the end.
 */
#include "tools/screenc/screen_json.h"

#include <nlohmann/json.hpp>
#include <set>

#include "raidgui/screenfile/class_tables.h"
#include "raidgui/screenfile/text_case.h"

namespace screenc {

using nlohmann::json;
using namespace screenfile;

// One output byte stands for one character: U+0080 to U+00FF take two bytes in UTF-8, with a lead
// byte of 0xC2 or 0xC3.
std::optional<std::string> utf8_to_latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // The lead byte gives the top two bits and the next byte the low six: 0xC3 0xA9 becomes 0xC0
      // | 0x29 = 0xE9. The ++i consumes the second byte, which would otherwise be taken as a
      // character of its own and refused.
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F)));
    } else {
      // A stray continuation byte, a pair cut off at the end and a character of three or more
      // bytes end here, and the part converted so far is dropped.
      return std::nullopt;
    }
  }
  return out;
}

namespace {

// Holds "class" besides the keys of object_record, so a class that passes this set need not list
// it. A key that object_record learns to read must be added here too, or keys() reports it as
// unknown.
const std::set<std::string> kCommonKeys = {"class",  "id",   "number",     "flags",        "advanced_flags",
                                           "region", "help", "user_words", "user_pointer", "user_function"};
const std::set<std::string> kWindowKeys = {"children", "window_flags", "compare_function"};
const std::set<std::string> kButtonKeys = {"button_flags", "value", "depth", "text", "picture"};

// Reads one JSON object into records; the first error wins and names the path to the offending value.
class Reader {
 public:
  std::string error;
  bool ok() const { return error.empty(); }

  // A later message is dropped, so callers may go on after a failure without hiding its cause. An
  // empty path, used before the screen's name is known, is shown as "screen".
  void fail(const std::string& where, const std::string& what) {
    if (ok()) error = (where.empty() ? std::string("screen") : where) + ": " + what;
  }

  // Checks that `j` is an object with no keys outside the allowed sets.
  void keys(const json& j, const std::string& where, std::initializer_list<const std::set<std::string>*> allowed,
            std::initializer_list<const char*> extra = {}) {
    // The readers still run after this failure; json::contains answers false for a non-object, so
    // they take their fallbacks instead of reaching at().
    if (!j.is_object()) return fail(where, "expected an object");
    for (const auto& [key, value] : j.items()) {
      bool known = false;
      for (const auto* set : allowed) known = known || set->count(key);
      for (const char* e : extra) known = known || key == e;
      if (!known) fail(where, "unknown key '" + key + "'");
    }
  }

  // A missing key gives the fallback without a range check, but null is an error here, unlike in
  // text(). Both bounds are allowed values.
  long number(const json& j, const char* key, const std::string& where, long fallback, long low, long high) {
    if (!j.contains(key)) return fallback;
    const json& v = j.at(key);
    long value = 0;
    if (v.is_number_integer()) {
      value = v.get<long>();
    } else if (v.is_string() && v.get<std::string>().rfind("0x", 0) == 0 && v.get<std::string>().size() > 2) {
      const std::string s = v.get<std::string>();
      size_t used = 0;
      try {
        // std::stol throws when it finds no digits or the value does not fit a long; used = 0 then
        // fails the length test below, because at least one character follows "0x". "0x0040" uses
        // 4 of 4 characters and gives 64, while "0x12G" uses 2 of 3 and is refused.
        value = std::stol(s.substr(2), &used, 16);
      } catch (...) {
        used = 0;
      }
      if (used != s.size() - 2) fail(where, std::string(key) + " '" + s + "' is no hexadecimal number");
    } else {
      fail(where, std::string(key) + " must be an integer or a \"0x\" string");
    }
    if (value < low || value > high)
      fail(where, std::string(key) + " " + std::to_string(value) + " is outside " + std::to_string(low) + ".." +
                      std::to_string(high));
    return value;
  }
  // The range makes the cast lossless for an accepted value: 65535 passes, while -1 and 65536 are
  // refused rather than wrapped.
  uint16_t flags(const json& j, const char* key, const std::string& where) {
    return static_cast<uint16_t>(number(j, key, where, 0, 0, 0xFFFF));
  }
  int i16(const json& j, const char* key, const std::string& where, int fallback = 0) {
    return static_cast<int>(number(j, key, where, fallback, -32768, 32767));
  }

  // Null and a missing key both give nullopt without an error, while "" gives a present, empty
  // text. A wrong type or character also gives nullopt, told apart from absence by ok().
  std::optional<std::string> text(const json& j, const char* key, const std::string& where) {
    if (!j.contains(key) || j.at(key).is_null()) return std::nullopt;
    if (!j.at(key).is_string()) {
      fail(where, std::string(key) + " must be a string or null");
      return std::nullopt;
    }
    auto latin1 = utf8_to_latin1(j.at(key).get<std::string>());
    if (!latin1) fail(where, std::string(key) + " holds a character outside Latin-1");
    return latin1;
  }

  // Expects the caller to have checked the keys, since the allowed set differs by class.
  void object_record(const json& j, WINDOW_OBJECT_RECORD& r, const std::string& where) {
    r.number_id = flags(j, "number", where);
    r.string_id = text(j, "id", where).value_or("");
    r.flags = flags(j, "flags", where);
    r.advanced_flags = flags(j, "advanced_flags", where);
    if (j.contains("region")) {
      const json& region = j.at("region");
      if (!region.is_array() || region.size() != 4) {
        fail(where, "region must be [left, top, right, bottom]");
      } else {
        // The edges are wrapped in an object so that i16 can check them by key and name the bad
        // one: [0, 0, 40000, 1] is reported as "r 40000 is outside -32768..32767".
        const json values = {{"l", region[0]}, {"t", region[1]}, {"r", region[2]}, {"b", region[3]}};
        r.region = {i16(values, "l", where), i16(values, "t", where), i16(values, "r", where), i16(values, "b", where)};
      }
    }
    r.help_context = i16(j, "help", where);
    if (j.contains("user_words")) {
      const json& words = j.at("user_words");
      if (!words.is_array() || words.size() != 2) {
        fail(where, "user_words must be [a, b]");
      } else {
        const json values = {{"a", words[0]}, {"b", words[1]}};
        r.user_word1 = flags(values, "a", where);
        r.user_word2 = flags(values, "b", where);
      }
    }
    r.user_pointer_name = text(j, "user_pointer", where);
    r.user_function_name = text(j, "user_function", where);
  }

  // keys_checked is true when the caller has already checked against a wider set, as for a group's
  // "text" or the screen's "name" and "ratios"; a second check here would refuse those keys.
  void window_record(const json& j, WINDOW_RECORD& w, const std::string& where, bool keys_checked = false) {
    if (!keys_checked) keys(j, where, {&kCommonKeys, &kWindowKeys});
    object_record(j, w.object, where);
    children(j, w.children, where);
    w.window_flags = flags(j, "window_flags", where);
    w.compare_function_name = text(j, "compare_function", where);
  }

  void children(const json& j, std::vector<STORED_CHILD>& out, const std::string& where) {
    if (!j.contains("children")) return;
    if (!j.at("children").is_array()) return fail(where, "children must be an array");
    size_t i = 0;
    for (const json& c : j.at("children")) {
      if (!ok()) return;
      // The dot is left out for an empty path. Under the path "S" the second child is read as
      // "S.children[1]", which is how messages name it.
      out.push_back(child(c, where + (where.empty() ? "" : ".") + "children[" + std::to_string(i++) + "]"));
    }
  }

  void button_record(const json& j, BUTTON_RECORD& b, const std::string& where) {
    object_record(j, b.object, where);
    b.button_flags = flags(j, "button_flags", where);
    b.value = i16(j, "value", where);
    b.depth = i16(j, "depth", where);
    b.text = text(j, "text", where);
    b.picture_name = text(j, "picture", where);
  }

  void string_record(const json& j, STRING_RECORD& s, const std::string& where) {
    object_record(j, s.object, where);
    s.string_flags = flags(j, "string_flags", where);
    s.text = text(j, "text", where).value_or("");
    // Needs s.text to be read first, because its length is the default: "abc" gives 3. The length
    // is taken after the conversion to Latin-1, so it counts characters, not UTF-8 bytes. A text
    // longer than a given max_length passes here and is refused by encode_screen.
    s.max_length = i16(j, "max_length", where, static_cast<int>(s.text.size()));
  }

  // A missing key gives a default-built window, so the item or combo box still has one to store.
  WINDOW_RECORD embedded(const json& j, const char* key, const std::string& where) {
    WINDOW_RECORD w;
    if (j.contains(key)) window_record(j.at(key), w, where + "." + key);
    return w;
  }

  // Each case checks the keys first and then fills the record type that belongs to the class,
  // since encode_screen refuses a record of another class. After a failure the half-filled child
  // is still returned, and screen_from_json discards it through ok().
  STORED_CHILD child(const json& j, const std::string& where) {
    STORED_CHILD c;
    if (!j.is_object() || !j.contains("class") || !j.at("class").is_string()) {
      fail(where, "a child needs a \"class\"");
      return c;
    }
    const std::string name = j.at("class").get<std::string>();
    const auto id = find_object_class(name);
    if (!id) {
      fail(where, "unknown class '" + name + "'");
      return c;
    }
    c.class_id = *id;
    switch (*id) {
      case class_id::border:
      case class_id::maximize_button:
      case class_id::minimize_button:
        keys(j, where, {}, {"class"});
        c.record = EMPTY_RECORD{};
        break;
      case class_id::button: {
        keys(j, where, {&kCommonKeys, &kButtonKeys});
        BUTTON_RECORD b;
        button_record(j, b, where);
        c.record = std::move(b);
        break;
      }
      case class_id::date: {
        keys(j, where, {&kCommonKeys}, {"string_flags", "max_length", "text", "date_flags", "range"});
        DATE_RECORD d;
        string_record(j, d.string, where);
        d.date_flags = flags(j, "date_flags", where);
        d.range = text(j, "range", where);
        c.record = std::move(d);
        break;
      }
      case class_id::icon: {
        keys(j, where, {&kCommonKeys}, {"icon_flags", "title", "icon"});
        ICON_RECORD r;
        object_record(j, r.object, where);
        r.icon_flags = flags(j, "icon_flags", where);
        r.title = text(j, "title", where);
        r.icon_name = text(j, "icon", where);
        c.record = std::move(r);
        break;
      }
      case class_id::prompt: {
        keys(j, where, {&kCommonKeys}, {"text"});
        PROMPT_RECORD p;
        object_record(j, p.object, where);
        p.text = text(j, "text", where);
        c.record = std::move(p);
        break;
      }
      case class_id::string: {
        keys(j, where, {&kCommonKeys}, {"string_flags", "max_length", "text"});
        STRING_RECORD s;
        string_record(j, s, where);
        c.record = std::move(s);
        break;
      }
      case class_id::text: {
        keys(j, where, {&kCommonKeys}, {"max_length", "text", "children", "window_flags"});
        TEXT_RECORD t;
        object_record(j, t.object, where);
        t.text = text(j, "text", where).value_or("");
        t.max_length = i16(j, "max_length", where, static_cast<int>(t.text.size()));
        children(j, t.children, where);
        t.window_flags = flags(j, "window_flags", where);
        c.record = std::move(t);
        break;
      }
      case class_id::title:
        keys(j, where, {}, {"class", "text"});
        c.record = TITLE_RECORD{text(j, "text", where)};
        break;
      case class_id::pop_up_item:
      case class_id::pull_down_item: {
        // "menu_flags" is let through for both items so that the pull-down item can be refused
        // below with a message of its own instead of "unknown key".
        keys(j, where, {&kCommonKeys, &kButtonKeys}, {"menu", "menu_flags"});
        BUTTON_RECORD b;
        button_record(j, b, where);
        WINDOW_RECORD menu = embedded(j, "menu", where);
        if (*id == class_id::pop_up_item) {
          c.record = POP_UP_ITEM_RECORD{std::move(b), flags(j, "menu_flags", where), std::move(menu)};
        } else {
          if (j.contains("menu_flags")) fail(where, "a pull-down item has no menu_flags");
          c.record = PULL_DOWN_ITEM_RECORD{std::move(b), std::move(menu)};
        }
        break;
      }
      case class_id::group: {
        keys(j, where, {&kCommonKeys, &kWindowKeys}, {"text"});
        GROUP_RECORD g;
        window_record(j, g.window, where, true);
        g.text = text(j, "text", where);
        c.record = std::move(g);
        break;
      }
      case class_id::scroll_bar: {
        keys(j, where, {&kCommonKeys}, {"scroll_flags", "minimum", "maximum", "current"});
        SCROLL_BAR_RECORD s;
        object_record(j, s.object, where);
        s.scroll_flags = flags(j, "scroll_flags", where);
        s.minimum = i16(j, "minimum", where);
        s.maximum = i16(j, "maximum", where);
        s.current = i16(j, "current", where);
        c.record = std::move(s);
        break;
      }
      case class_id::system_button: {
        keys(j, where, {}, {"class", "system_flags", "menu"});
        SYSTEM_BUTTON_RECORD s;
        s.system_flags = flags(j, "system_flags", where);
        // The menu has to agree with bit 0: clear gives a menu even when the key is missing, set
        // leaves it absent. encode_screen refuses the other two combinations.
        if (!(s.system_flags & 1))
          s.menu = embedded(j, "menu", where);
        else if (j.contains("menu"))
          fail(where, "system_flags 0x0001 stores no menu");
        c.record = std::move(s);
        break;
      }
      case class_id::combo_box: {
        keys(j, where, {&kCommonKeys}, {"list"});
        COMBO_BOX_RECORD r;
        object_record(j, r.object, where);
        r.list = embedded(j, "list", where);
        c.record = std::move(r);
        break;
      }
      // Ids without a case above land here, so a class newly added to the table is read as a
      // window until it gets its own case.
      default: {  // the window classes
        keys(j, where, {&kCommonKeys, &kWindowKeys});
        WINDOW_RECORD w;
        window_record(j, w, where, true);
        c.record = std::move(w);
        break;
      }
    }
    return c;
  }
};

}  // namespace

// Writes error only on failure. The order of the checks matters: later steps use at() on keys that
// earlier ones have shown to exist, and at() throws on a missing key.
std::optional<ScreenSource> screen_from_json(const json& j, std::string& error) {
  Reader r;
  ScreenSource screen;
  r.keys(j, "", {&kCommonKeys, &kWindowKeys}, {"name", "ratios"});
  if (r.ok() && j.contains("class") && j.at("class") != "UIW_WINDOW") r.fail("", "a screen is a UIW_WINDOW");
  if (r.ok() && (!j.contains("name") || !j.at("name").is_string() || j.at("name").get<std::string>().empty()))
    r.fail("", "a screen needs a \"name\"");
  if (r.ok()) {
    screen.name = j.at("name").get<std::string>();
    // A name is upper-cased before it is looked up, so a lower-case screen could never be loaded.
    if (screen.name != to_upper_latin1(screen.name)) r.fail(screen.name, "screen names are stored in upper case");
    if (j.contains("ratios")) {
      const json& ratios = j.at("ratios");
      // The range is checked before the get<int32_t>() calls, which would narrow a larger number
      // silently. A zero denominator passes here and is refused by encode_screen.
      if (!ratios.is_array() || ratios.size() != 4 || !std::all_of(ratios.begin(), ratios.end(), [](const json& v) {
            return v.is_number_integer() && v.get<long>() >= INT32_MIN && v.get<long>() <= INT32_MAX;
          })) {
        r.fail(screen.name, "ratios must be four 32-bit integers");
      } else {
        screen.ratios = {ratios[0].get<int32_t>(), ratios[1].get<int32_t>(), ratios[2].get<int32_t>(),
                         ratios[3].get<int32_t>()};
      }
    }
  }
  // From here on the screen's name starts the path in messages. The keys count as checked, because
  // window_record does not know "name" and "ratios".
  if (r.ok()) r.window_record(j, screen.window, screen.name, true);
  // Applies when "id" is missing, null or "", as object_record makes an empty id of all three.
  if (r.ok() && screen.window.object.string_id.empty()) screen.window.object.string_id = screen.name;
  if (!r.ok()) {
    error = r.error;
    return std::nullopt;
  }
  return screen;
}

}  // namespace screenc
