// FILE_DIALOG: the window of GetOpenFileNameA and GetSaveFileNameA (common_dialogs.h). It shows the folder
// ("FOLDER"), its sub-folders and the files that match the chosen type ("FILE_LIST": ".." and folders ending in
// '/', then files, each sorted by name), the type ("FILE_TYPE") and the name ("FILE_NAME"). Choosing a folder in
// the list opens it, choosing a file puts its name in the field, choosing a type lists again; OK with a folder's
// name opens the folder, with a file's name checks it against the request's flags. Names on disk are UTF-8 and are
// shown in the kit's Windows-1252 ('?' for a character it lacks); a name the dialog put in the field (the starting
// name, a list entry, the script's "file") still gives the file's own bytes, and a name typed there is taken from
// Windows-1252 into UTF-8.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/kit/common_dialogs.h"
#include "platform/kit/containers.h"
#include "platform/kit/dialog.h"
#include "platform/kit/text_fields.h"

class FILE_DIALOG : public KIT_DIALOG {
 public:
  FILE_DIALOG(OPENFILENAMEA& request, bool save);

  // The path OK accepted (empty until then).
  const std::filesystem::path& chosen_path() const { return chosen_; }
  int chosen_filter() const { return filter_; }
  std::filesystem::path folder() const { return folder_; }
  // Puts a name or path, as the file system spells it, into the name field (the starting name, a list entry, the
  // script's "file"); OK takes it back as it was while the field is unchanged.
  void enter(const std::string& on_disk);

 protected:
  bool accept() override;
  void chosen(UI_WINDOW_OBJECT* button, EVENT_TYPE value) override;

 private:
  void list();
  bool matches(const std::string& file_name) const;

  OPENFILENAMEA& request_;
  bool save_;
  std::vector<std::pair<std::string, std::string>> filters_;  // description, patterns
  int filter_ = 0;                                            // 0-based
  std::filesystem::path folder_;
  std::filesystem::path chosen_;
  UIW_PROMPT* folder_prompt_;
  UIW_VT_LIST* files_;
  UIW_COMBO_BOX* types_;
  UIW_STRING* name_;
  std::map<const UI_WINDOW_OBJECT*, std::string> on_disk_;  // each entry of the list: the name it stands for
  std::string picked_shown_, picked_on_disk_;               // the name last put in the field, shown and real
};
