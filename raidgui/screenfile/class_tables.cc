/*
 * Searches the constant tables from the first row on: classes by id or exact name, user functions
 * by name without regard to case. A miss gives null, nullopt or -1, so callers must test before
 * use.
 */
#include "raidgui/screenfile/class_tables.h"

#include "raidgui/screenfile/text_case.h"

namespace screenfile {

const ObjectClassRow* find_object_class(int class_id) {
  for (const ObjectClassRow& row : kObjectClasses)
    if (row.class_id == class_id) return &row;
  return nullptr;
}

std::optional<int16_t> find_object_class(std::string_view name) {
  for (const ObjectClassRow& row : kObjectClasses)
    if (name == row.name) return row.class_id;
  return std::nullopt;
}

int find_user_function(const std::optional<std::string>& name) {
  if (!name) return -1;
  for (size_t i = 0; i < kUserFunctionNames.size(); ++i)
    if (equal_ignoring_case(*name, kUserFunctionNames[i])) return static_cast<int>(i);
  return -1;
}

}  // namespace screenfile
