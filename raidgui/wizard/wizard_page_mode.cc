// The wizard's page 0, the mode: custom, express or automatic (with or without redundancy) as the start mode offers
// them, the banner and the mode lines, and the mode buttons' handling.
#include "raidgui/wizard/config_wizard.h"

namespace kest::console {

namespace {

// Language texts of the page.
constexpr UINT T_PANEL_CUSTOM = 208, T_PANEL_EXPRESS = 209, T_PANEL_AUTOMATIC = 210, T_BANNER1 = 254, T_BANNER2 = 255,
               T_BANNER3 = 257, T_CUSTOM = 258, T_AUTOMATIC = 262, T_AUTO_REDUNDANCY = 265;
constexpr std::array<UINT, 8> T_MODE_LINES = {259, 260, 261, 263, 264, 266, 267, 268};

constexpr int kIndentedRedundancyText = 470;  // the redundancy text's left edge when its box is indented

}  // namespace

void CONFIG_WIZARD::build_mode_page() {
  if (!Find("BANNER_PROMPT1")) {
    add_prompt("BANNER_PROMPT1", 28, 2, text(T_BANNER1), true);
    add_prompt("BANNER_PROMPT2", 28, 3, text(T_BANNER2), true);
    add_prompt("BANNER_PROMPT3", 28, 5, text(T_BANNER3), true);
  }
  switch (start_mode_) {
    case START_NEW: {
      add_button("RDO_CUSTOM", 280, 60, 145, T_CUSTOM, WIZ_CUSTOM, BTF_RADIO_BUTTON);
      select("RDO_CUSTOM", true);
      add_prompt("CONFIG_PRMT_0", 427, 60, text(T_MODE_LINES[0]));
      add_prompt("CONFIG_PRMT_1", 427, 70, text(T_MODE_LINES[1]));
      add_prompt("CONFIG_PRMT_2", 427, 80, text(T_MODE_LINES[2]));
      add_button("RDO_AUTOMATIC", 280, 100, 145, T_AUTOMATIC, WIZ_AUTOMATIC, BTF_RADIO_BUTTON);
      add_prompt("CONFIG_PRMT_3", 427, 100, text(T_MODE_LINES[3]));
      add_prompt("CONFIG_PRMT_4", 427, 110, text(T_MODE_LINES[4]));
      add_button("CHK_AUTOREDUNDANCY", 320, 128, 130, T_AUTO_REDUNDANCY, WIZ_AUTO_REDUNDANCY, BTF_CHECK_BOX);
      engine_->set_auto_redundancy(true);
      select("CHK_AUTOREDUNDANCY", true);
      enable("CHK_AUTOREDUNDANCY", false);
      // Indented under Automatic, the box's label ends just short of its text: the text stands a little further
      // right, so the label does not run into it.
      add_prompt("CONFIG_PRMT_5", kIndentedRedundancyText, 128, text(T_MODE_LINES[5]));
      add_prompt("CONFIG_PRMT_6", kIndentedRedundancyText, 138, text(T_MODE_LINES[6]));
      add_prompt("CONFIG_PRMT_7", kIndentedRedundancyText, 148, text(T_MODE_LINES[7]));
      set_status(2, text(T_PANEL_CUSTOM));
      start_mode_ = START_CUSTOM;
      break;
    }
    case START_CUSTOM:
      set_status(2, text(T_PANEL_CUSTOM));
      break;
    case START_EXPRESS:
      set_status(2, text(T_PANEL_EXPRESS));
      break;
    default:
      if (!Find("CHK_AUTOREDUNDANCY")) {
        add_button("CHK_AUTOREDUNDANCY", 280, 60, 160, T_AUTO_REDUNDANCY, WIZ_AUTO_REDUNDANCY, BTF_CHECK_BOX);
        add_prompt("CONFIG_PRMT_5", 450, 60, text(T_MODE_LINES[5]));
        add_prompt("CONFIG_PRMT_6", 450, 70, text(T_MODE_LINES[6]));
        add_prompt("CONFIG_PRMT_7", 450, 80, text(T_MODE_LINES[7]));
      }
      select("CHK_AUTOREDUNDANCY", engine_->auto_redundancy());
      set_status(2, text(T_PANEL_AUTOMATIC));
      break;
  }
  set_status(1, text(T_BANNER3));
}

void CONFIG_WIZARD::on_mode(EVENT_TYPE type) {
  switch (type) {
    case WIZ_CUSTOM:
    case WIZ_EXPRESS:
      select(type == WIZ_CUSTOM ? "RDO_CUSTOM" : "RDO_EXPRESS", true);
      select(type == WIZ_CUSTOM ? "RDO_EXPRESS" : "RDO_CUSTOM", false);
      if (Find("RDO_AUTOMATIC")) {
        select("RDO_AUTOMATIC", false);
        enable("CHK_AUTOREDUNDANCY", false);
      }
      start_mode_ = type == WIZ_CUSTOM ? START_CUSTOM : START_EXPRESS;
      set_status(2, text(type == WIZ_CUSTOM ? T_PANEL_CUSTOM : T_PANEL_EXPRESS));
      break;
    case WIZ_AUTOMATIC:
      select("RDO_AUTOMATIC", true);
      enable("CHK_AUTOREDUNDANCY", true);
      select("RDO_CUSTOM", false);
      select("RDO_EXPRESS", false);
      start_mode_ = START_AUTOMATIC;
      set_status(2, text(T_PANEL_AUTOMATIC));
      break;
    default:
      engine_->set_auto_redundancy(!engine_->auto_redundancy());
      select("CHK_AUTOREDUNDANCY", engine_->auto_redundancy());
      break;
  }
  enable("BTN_BACK", wizard_back(flow_state()) != NO_PAGE);
  focus_step();
}

}  // namespace kest::console
