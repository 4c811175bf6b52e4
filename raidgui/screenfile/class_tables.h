// The classes a screen may hold and the functions a screen may name, as far as reading a screen needs them: the
// class ids and names of the object-class table (in its stored order, the alphabetical order of the names) and the
// names of the user-function table. The loader that builds kit objects adds a creator to each class row and a
// function to each name row, keeping these orders.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace screenfile {

namespace class_id {
inline constexpr int16_t border = 1;
inline constexpr int16_t button = 2;
inline constexpr int16_t date = 3;
inline constexpr int16_t icon = 5;
inline constexpr int16_t maximize_button = 7;
inline constexpr int16_t minimize_button = 8;
inline constexpr int16_t prompt = 11;
inline constexpr int16_t string = 13;
inline constexpr int16_t text = 15;
inline constexpr int16_t title = 17;
inline constexpr int16_t pop_up_item = 19;
inline constexpr int16_t group = 23;
inline constexpr int16_t pop_up_menu = 1002;
inline constexpr int16_t pull_down_item = 1003;
inline constexpr int16_t pull_down_menu = 1004;
inline constexpr int16_t scroll_bar = 1005;
inline constexpr int16_t system_button = 1006;
inline constexpr int16_t window = 1007;
inline constexpr int16_t combo_box = 1008;
inline constexpr int16_t vt_list = 1010;
}  // namespace class_id

struct ObjectClassRow {
  int16_t class_id;
  const char* name;
};

inline constexpr std::array<ObjectClassRow, 20> kObjectClasses = {{
    {class_id::border, "UIW_BORDER"},
    {class_id::button, "UIW_BUTTON"},
    {class_id::combo_box, "UIW_COMBO_BOX"},
    {class_id::date, "UIW_DATE"},
    {class_id::group, "UIW_GROUP"},
    {class_id::icon, "UIW_ICON"},
    {class_id::maximize_button, "UIW_MAXIMIZE_BUTTON"},
    {class_id::minimize_button, "UIW_MINIMIZE_BUTTON"},
    {class_id::pop_up_item, "UIW_POP_UP_ITEM"},
    {class_id::pop_up_menu, "UIW_POP_UP_MENU"},
    {class_id::prompt, "UIW_PROMPT"},
    {class_id::pull_down_item, "UIW_PULL_DOWN_ITEM"},
    {class_id::pull_down_menu, "UIW_PULL_DOWN_MENU"},
    {class_id::scroll_bar, "UIW_SCROLL_BAR"},
    {class_id::string, "UIW_STRING"},
    {class_id::system_button, "UIW_SYSTEM_BUTTON"},
    {class_id::text, "UIW_TEXT"},
    {class_id::title, "UIW_TITLE"},
    {class_id::vt_list, "UIW_VT_LIST"},
    {class_id::window, "UIW_WINDOW"},
}};

// The row of a class id, or null when a screen may not hold that class.
const ObjectClassRow* find_object_class(int class_id);
// The class id of a class name (exact), or nullopt.
std::optional<int16_t> find_object_class(std::string_view name);

// The names a stored user-function, user-pointer or compare-function name may resolve to, in table order.
inline constexpr std::array<const char*, 2> kUserFunctionNames = {"HScrollBack", "AboutFunction"};

// The row a stored name resolves to: the first row whose name equals it without regard to case (ASCII and Latin-1
// letters); -1 for a name that no row holds or an absent name.
int find_user_function(const std::optional<std::string>& name);

}  // namespace screenfile
