// CONFIG_WIZARD: the configuration wizard's window (screen "CONFIG_WIZARD_BIG"). Four pages in turn: 0 the mode, 1
// the arrays (custom mode: new arrays and hot spares from the ready disks in the channel trees), 2 the logical drives
// (custom and express), 3 the preview. The page controls are made and removed in code; the model and every rule are
// the engine's (wizard_engine.h), the page flow wizard_flow.h's, the trees wizard_trees.h's. Non-modal: the opener
// adds it to the window manager; the result reaches the main window as events after the wizard has closed (its own
// close event -11 with raw code 25004, then 25002 with raw code 14001 to write the new configuration, 21051 when only
// hot spares changed, or 25002 with 14002 when the user cancelled or, after a box saying so, when the adapter's
// configuration changed while the wizard was open). Opening a node of its trees shows a property window on a copy of
// the wizard's configuration as it stands (a drive's for 21080, an enclosure processor's through the shell, a logical
// drive's for 12005). The wizard closes the parameter dialog and the property windows it opened when it closes.
#pragma once

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/kit/kit.h"
#include "raidgui/shell/main_window_services.h"
#include "raidgui/wizard/ld_adv_params.h"
#include "raidgui/wizard/wizard_engine.h"
#include "raidgui/wizard/wizard_flow.h"
#include "raidgui/wizard/wizard_trees.h"

namespace kest::console {

// The wizard's events.
inline constexpr EVENT_TYPE WIZ_NEXT = 14001, WIZ_CANCEL = 14002, WIZ_HELP = 1009, WIZ_BACK = 28100;
inline constexpr EVENT_TYPE WIZ_ADD_TO_ARRAY = 28104, WIZ_ADD_HOT_SPARE = 28105, WIZ_END_ARRAY = 28106,
                            WIZ_RECLAIM = 28107;
inline constexpr EVENT_TYPE WIZ_SPAN = 28108, WIZ_ADD_LD = 28109, WIZ_DELETE_LD = 28110, WIZ_ADVANCED = 28111,
                            WIZ_LEVEL_CHOSEN = 28112;
inline constexpr EVENT_TYPE WIZ_CUSTOM = 28113, WIZ_EXPRESS = 28114, WIZ_AUTOMATIC = 28115, WIZ_AUTO_REDUNDANCY = 28116;
inline constexpr EVENT_TYPE WIZ_LOGICAL_VIEW = 28117, WIZ_PHYSICAL_VIEW = 28118;
// What the wizard leaves for the main window.
inline constexpr int WIZ_OWN_CLOSE = 25004;
inline constexpr EVENT_TYPE WIZ_RESULT = 25002, WIZ_SPARES_CHANGED = 21051;
inline constexpr const char* WIZ_HELP_FILE = "raid2.hlp";

class CONFIG_WIZARD : public UIW_WINDOW, public WIZARD_TREE_OWNER, public WizardHost {
 public:
  // Opens on the current adapter of `services` (its model must exist) with start mode START_NEW, START_CUSTOM or
  // START_EXPRESS; the engine copies the adapter in (a failed mask read or write is shown). The caller adds the
  // window to the window manager.
  CONFIG_WIZARD(MAIN_WINDOW_SERVICES& services, int start_mode);
  ~CONFIG_WIZARD() override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;
  // After the kit has drawn the window: the frames and labels of the tree areas and of the logical-drive
  // parameters, the channels an adapter does not have hatched, and the mode page's etched line.
  int OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) override;

  // WIZARD_TREE_OWNER
  int current_page() const override { return page_; }
  const WizardEngine& wizard_engine() const override { return *engine_; }
  void post_wizard_event(EVENT_TYPE type, int value, int data) override;
  // WizardHost: the mask through request kinds 76 and 77, questions as boxes, the counts into the model.
  uint32_t read_vsize_mask(VSIZE_MASK& mask) override;
  uint32_t write_vsize_mask(const VSIZE_MASK& mask) override;
  bool ask(std::initializer_list<int> messages) override;
  void set_counts(int arrays, int lds) override;

  // What the pages show, for the tests and the drawing.
  WizardEngine& engine() { return *engine_; }
  int start_mode() const { return start_mode_; }
  bool open_array_shown() const { return open_array_shown_; }
  bool spares_only() const { return spares_only_; }
  bool logical_view() const { return logical_view_; }
  bool auto_redundancy() const { return engine_->auto_redundancy(); }
  WIZARD_CHANNEL_TREE* channel_tree(int channel) const;
  WIZARD_LOGICAL_TREE* logical_tree() const { return logical_tree_.get(); }
  const std::string& status_text(int panel) const { return status_[panel == 2 ? 1 : 0]; }
  LD_ADV_PARAMS_DIALOG* parameter_dialog() const { return dialog_; }
  // The property windows opened from the trees that are still open.
  std::vector<UIW_WINDOW*> property_windows() const;
  // The level the logical-drive page offers now, and the levels of its combo's items.
  int chosen_level() const;
  std::vector<int> offered_levels() const;
  // The text a drive's node shows in its channel tree.
  std::string drive_node_text(int channel, int target) const;
  // What the current page shows of its trees and draws around them, in client pixels: the trees' places (each channel
  // tree's, the part of the four-channel area that the adapter's channels leave and that is hatched, the logical
  // tree's) and the sunken frames (around the channel area, the logical tree and the logical-drive parameters).
  struct PAGE_AREAS {
    std::vector<RECT> trees, frames;
    RECT hatched{};
  };
  PAGE_AREAS page_areas() const;

 private:
  // Pages and their controls (each page's building and handlers are in wizard_page_<page>.cc).
  void build_page();
  void remove_page_controls(int page);
  void build_mode_page();
  void build_array_page();
  void build_ld_page();
  void build_preview_page();
  RECT channel_tree_place(int channel) const;
  // Where the controls that act on the arrays tree start, right of it and level with its top (mini-cells).
  POINT beside_arrays_tree() const;
  void make_channel_trees();
  void make_logical_tree();
  void fill_logical_tree();
  void sync_channel_nodes();
  UI_WINDOW_OBJECT* add_control(UI_WINDOW_OBJECT* object, const char* name);
  UIW_BUTTON* add_button(const char* name, int left, int top, int width, UINT text, EVENT_TYPE value,
                         BTF_FLAGS kind = BTF_NO_FLAGS);
  UIW_PROMPT* add_prompt(const char* name, int left, int top, const std::string& text, bool cells = false);
  void set_status(int panel, const std::string& text);
  void set_text(const char* name, const std::string& text);
  void enable(const char* name, bool on);
  void select(const char* name, bool on);
  void focus_step();
  WIZARD_FLOW_STATE flow_state() const;

  // Handlers.
  void on_next();
  void on_back();
  void on_cancel();
  void on_finish();
  void on_help();
  void on_mode(EVENT_TYPE type);
  void on_hot_spares(int channel);
  void on_into_array(int channel, int array);
  void on_add_to_array();
  void on_add_hot_spare();
  void on_end_array();
  void on_reclaim();
  void refresh_array_page();
  void refresh_ld_page(int mode, int level);
  void on_span();
  void on_add_ld();
  void on_delete_ld();
  void on_advanced();
  void on_level_chosen(const UI_EVENT& event);
  void on_view(bool logical);
  void close_with(EVENT_TYPE result, int raw_code);
  void open_drive_properties(int channel, int target);
  void open_ld_properties(int ld);
  void close_property_windows();

  std::string text(UINT id) const;
  template <class... A>
  std::string textf(UINT id, A... args) const {
    return services_.helpers().language().format(id, args...);
  }
  std::string drive_caption(int channel, int target) const;
  void box(int icon, int message1, int message2 = -1, const std::string& caption = {});

  MAIN_WINDOW_SERVICES& services_;
  ADAPTER_MODEL& model_;
  std::unique_ptr<WizardEngine> engine_;
  int page_ = PAGE_MODE;
  int start_mode_ = START_NEW;
  int channels_ = 0;
  bool open_array_shown_ = false;
  bool spares_only_ = false;
  bool logical_view_ = true;
  bool closing_ = false;
  std::set<int> reclaimed_;  // rows taken back in the wizard (ready again)
  std::set<int> added_;      // rows put into a new array since their channel tree was made
  int first_added_ld_ = 0;   // the logical drives from here on were added on this visit of page 2
  std::array<std::unique_ptr<WIZARD_CHANNEL_TREE>, 4> channel_trees_;
  std::unique_ptr<WIZARD_LOGICAL_TREE> logical_tree_;
  RECT channel_area_{}, logical_area_{};
  RECT ld_frame_{};
  std::array<std::string, 2> status_;
  LD_ADV_PARAMS_DIALOG* dialog_ = nullptr;
  // A property window and the copy of the configuration it shows; `alive` turns false when the kit deletes it.
  struct PropertyWindow {
    UIW_WINDOW* window = nullptr;
    std::shared_ptr<const bool> alive;
    std::unique_ptr<ADAPTER_CONFIG> image;
  };
  std::vector<PropertyWindow> property_windows_;
};

// The opening checks of the main window's commands use this: a ready disk of the working image on the adapter's
// channels (a disk in state ready).
bool has_ready_disk(const ADAPTER_CONFIG& c, int channels);

}  // namespace kest::console
