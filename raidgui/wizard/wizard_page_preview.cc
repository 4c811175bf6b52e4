// The wizard's page 3, the preview: the new configuration in the logical tree, in its logical or physical view.
#include "raidgui/wizard/config_wizard.h"

namespace kest::console {

namespace {

constexpr UINT T_PANEL_PREVIEW = 282, T_LOGICAL_VIEW = 147, T_PHYSICAL_VIEW = 148;
// The physical-view button stands a row below the logical-view button beside the arrays tree (mini-cells).
constexpr int kBesideRadioStep = 12;

}  // namespace

void CONFIG_WIZARD::build_preview_page() {
  if (!Find("RDO_LOGICALVIEW")) {
    const POINT beside = beside_arrays_tree();
    add_button("RDO_LOGICALVIEW", beside.x, beside.y, 140, T_LOGICAL_VIEW, WIZ_LOGICAL_VIEW, BTF_RADIO_BUTTON);
    add_button("RDO_PHYSICALVIEW", beside.x, beside.y + kBesideRadioStep, 140, T_PHYSICAL_VIEW, WIZ_PHYSICAL_VIEW,
               BTF_RADIO_BUTTON);
  }
  select("RDO_LOGICALVIEW", logical_view_);
  select("RDO_PHYSICALVIEW", !logical_view_);
  set_status(1, text(T_PANEL_PREVIEW));
}

void CONFIG_WIZARD::on_view(bool logical) {
  logical_view_ = logical;
  select("RDO_LOGICALVIEW", logical);
  select("RDO_PHYSICALVIEW", !logical);
  fill_logical_tree();
  focus_step();
}

}  // namespace kest::console
