// What the dialogs' tests share, on the shared window fixture:
// - DialogLook: what the front window showed each time the headless script's "exit" reached the window manager (a
//   modal dialog is waiting then): its title and, for every named object at any depth, its text, flags, status,
//   picture and list items;
// - expect_golden: a picture the script's "screenshot" wrote, against golden/NAME.png beside this file (within a
//   tolerance for font rendering); KEST_REGENERATE_DIALOG_GOLDEN=1 writes the golden picture instead (look at it
//   before committing it);
// - DialogTest: WindowTest with the console's kit user functions (HScrollBack, AboutFunction) installed.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/kit/kit.h"
#include "raidgui/screenfile/loader.h"
#include "raidgui/shell/test/window_fixture.h"
#include "raidgui/shell/user_functions.h"
#include "tests/support/golden_pictures.h"

namespace kest::console::testing {

struct SHOWN_OBJECT {
  std::string text;
  WOF_FLAGS flags = 0;
  WOS_STATUS status = 0;
  int palette_foreground = -1;
  std::string picture;                  // a button's picture name
  std::vector<std::string> items;       // a list's or combo box's items, in order
  std::vector<WOF_FLAGS> item_flags;    // and their object flags
  std::vector<BTF_FLAGS> item_buttons;  // and their button flags
  int current = -1;                     // a list's or combo box's current item
  bool selectable() const { return !(flags & WOF_NON_SELECTABLE); }
  bool selected() const { return status & WOS_SELECTED; }
};

struct SHOWN {
  std::string name, title;
  bool busy = false;
  std::map<std::string, SHOWN_OBJECT> objects;
  const SHOWN_OBJECT& at(const std::string& object) const {
    static const SHOWN_OBJECT none;
    auto it = objects.find(object);
    return it == objects.end() ? none : it->second;
  }
  std::string text(const std::string& object) const { return at(object).text; }
};

class DialogLook {
 public:
  explicit DialogLook(BUSY_WINDOW_MANAGER& manager) : manager_(manager) {
    current_ = this;
    manager_.exit_function = &look;
  }
  ~DialogLook() {
    manager_.exit_function = nullptr;
    current_ = nullptr;
  }
  DialogLook(const DialogLook&) = delete;
  DialogLook& operator=(const DialogLook&) = delete;

  std::vector<SHOWN> seen;

 private:
  static void record(UI_WINDOW_OBJECT* object, SHOWN& shown) {
    if (object->ObjectName()[0]) {
      SHOWN_OBJECT& o = shown.objects[object->ObjectName()];
      o.text = object->text_of() ? object->text_of() : "";
      o.flags = object->flags;
      o.status = object->status;
      if (object->palette) o.palette_foreground = object->palette->foreground;
      if (auto* button = dynamic_cast<UIW_BUTTON*>(object)) o.picture = button->bitmap_name;
      UIW_VT_LIST* list = dynamic_cast<UIW_VT_LIST*>(object);
      if (auto* combo = dynamic_cast<UIW_COMBO_BOX*>(object)) list = combo->list;
      if (list) {
        for (auto* l = list->First(); l; l = l->Next()) {
          auto* item = static_cast<UI_WINDOW_OBJECT*>(l);
          o.items.emplace_back(item->text_of() ? item->text_of() : "");
          o.item_flags.push_back(item->flags);
          auto* button = dynamic_cast<UIW_BUTTON*>(item);
          o.item_buttons.push_back(button ? button->button_flags : 0);
        }
        o.current = list->current_index();
      }
    }
    if (auto* window = dynamic_cast<UIW_WINDOW*>(object)) {
      for (auto* l = window->First(); l; l = l->Next()) record(static_cast<UI_WINDOW_OBJECT*>(l), shown);
    }
  }
  static EVENT_TYPE look(UI_SCREEN_DISPLAY*, UI_EVENT_QUEUE*, UI_TASK_MANAGER* manager) {
    auto* front = static_cast<UIW_WINDOW*>(manager->First());
    if (!front || !current_) return EV_NO_OPERATION;
    SHOWN shown;
    shown.name = front->ObjectName();
    shown.title = front->title() ? front->title() : "";
    shown.busy = static_cast<BUSY_WINDOW_MANAGER*>(manager)->busy();
    record(front, shown);
    current_->seen.push_back(std::move(shown));
    return EV_NO_OPERATION;
  }

  BUSY_WINDOW_MANAGER& manager_;
  static inline DialogLook* current_ = nullptr;
};

inline void expect_golden(const std::filesystem::path& picture, const std::string& name) {
  const std::filesystem::path golden = std::filesystem::path(__FILE__).parent_path() / "golden" / (name + ".png");
  ASSERT_TRUE(std::filesystem::exists(picture)) << picture;
  if (std::getenv("KEST_REGENERATE_DIALOG_GOLDEN")) {
    std::filesystem::copy_file(picture, golden, std::filesystem::copy_options::overwrite_existing);
    return;
  }
  cairo_surface_t* s = cairo_image_surface_create_from_png(picture.c_str());
  const int area = cairo_image_surface_get_width(s) * cairo_image_surface_get_height(s);
  cairo_surface_destroy(s);
  const int differing = kest::test_support::differing_pixels(picture.string(), golden.string());
  EXPECT_GE(differing, 0) << "no golden picture of this size: " << golden
                          << " (KEST_REGENERATE_DIALOG_GOLDEN=1 makes it)";
  EXPECT_LE(differing, area / 200) << differing << " pixels differ from " << golden;
}

class DialogTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    if (HasFatalFailure()) return;
    screenfile::install_kit_hooks(USER_FUNCTION_TABLE);
  }
  // Where the script's "screenshot" writes a picture of the test.
  std::filesystem::path shot(const std::string& name) { return root() / (name + ".png"); }
  // The boxes shown so far, as their texts.
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const RecordedBox& b : shown) texts.push_back(b.text);
    return texts;
  }
};

}  // namespace kest::console::testing
