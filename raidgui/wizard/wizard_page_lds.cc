// The wizard's page 2, the logical drives (custom and express): the next logical drive's number, level and size with
// the spanning choice, the levels offered by the drive count, logical drives added and deleted, the parameter dialog
// opened, and the preview of the next one in the logical tree.
#include <algorithm>
#include <cstdio>

#include "raidgui/wizard/config_wizard.h"

namespace kest::console {

namespace {

// Language texts of the page (messages are numbered as their boxes show them: message N is text N + 1).
constexpr UINT T_LD_PARAMS = 274, T_LD_NUMBER = 275, T_LD_RAID = 276, T_LD_SIZE = 277, T_SPAN = 278, T_ADVANCED = 279,
               T_ADD_LD = 280, T_DELETE_LD = 281, T_RAID0 = 283, T_PREVIEW_LD = 288, T_PANEL_LD = 289,
               T_PANEL_NO_SPACE = 290, T_LD_NUMBER_VALUE = 200;
constexpr int MSG_RAID3_STRIPE = 108, MSG_BAD_SIZE = 124, MSG_NO_LD_TO_DELETE = 125, MSG_SPAN = 134,
              MSG_CANNOT_SPAN = 565;

constexpr int kLdFrameRightInset = 130;
constexpr int kLevelListRows = 4;
constexpr RECT kLdFrame{15, 40, 0, 230};

// The level an item of the combo stands for: kept in its first user word.
int item_level(const UI_WINDOW_OBJECT* item) {
  return item ? item->user_words[0] : RAID0;
}

}  // namespace

void CONFIG_WIZARD::build_ld_page() {
  ld_frame_ = {kLdFrame.left, kLdFrame.top, true_region.right - kLdFrameRightInset, kLdFrame.bottom};
  if (!Find("CMB_LOGDRVRAID")) {
    add_prompt("PRM_LOGDRVPARAM", 114, 25, text(T_LD_PARAMS));
    add_prompt("PRM_LOGDRVNO", 44, 40, text(T_LD_NUMBER));
    add_prompt("PRM_LOGDRVRAID", 44, 55, text(T_LD_RAID));
    // A chosen level item's value (28112) goes on from the combo box to the queue with the item as its object.
    auto* combo = new UIW_COMBO_BOX(160, 55, 140, kLevelListRows, nullptr, WNF_NO_FLAGS, WOF_MINICELL);
    add_control(combo, "CMB_LOGDRVRAID");
    add_prompt("PRM_LOGDRVSIZE", 44, 70, text(T_LD_SIZE));
    WOF_FLAGS size_flags = WOF_BORDER | WOF_AUTO_CLEAR | WOF_MINICELL;
    if (services_.restricted_mode()) size_flags |= WOF_VIEW_ONLY;
    auto* size = new UIW_INTEGER(160, 70, 140, 0, "0..", size_flags);
    add_control(size, "INT_LOGDRVSIZE");
    add_button("CHK_SPAN", 44, 85, 180, T_SPAN, WIZ_SPAN, BTF_CHECK_BOX);
    add_button("BTN_LOGDRVADVANCED", 530, 50, 190, T_ADVANCED, WIZ_ADVANCED);
    add_button("BTN_ADDLOGDRV", 530, 75, 190, T_ADD_LD, WIZ_ADD_LD);
    const POINT beside = beside_arrays_tree();
    add_button("BTN_DELLOGDRV", beside.x, beside.y, 190, T_DELETE_LD, WIZ_DELETE_LD);
  }
  refresh_ld_page(0, RAID_DEFAULT);
}

int CONFIG_WIZARD::chosen_level() const {
  auto* combo = static_cast<UIW_COMBO_BOX*>(const_cast<CONFIG_WIZARD*>(this)->Find("CMB_LOGDRVRAID"));
  return combo && combo->current() ? item_level(combo->current()) : RAID_DEFAULT;
}

std::vector<int> CONFIG_WIZARD::offered_levels() const {
  std::vector<int> levels;
  auto* combo = static_cast<UIW_COMBO_BOX*>(const_cast<CONFIG_WIZARD*>(this)->Find("CMB_LOGDRVRAID"));
  if (!combo) return levels;
  for (int i = 0; i < combo->list->Count(); ++i) levels.push_back(item_level(combo->list->child(i)));
  return levels;
}

void CONFIG_WIZARD::refresh_ld_page(int mode, int level) {
  bool span_possible = true;
  if (mode != 1) {
    const bool was = engine_->span();
    engine_->set_span(true);
    const auto spanned = engine_->next_ld_defaults(RAID_DEFAULT);
    span_possible = spanned && spanned->first != spanned->last;
    engine_->set_span(span_possible && was);
  }
  select("CHK_SPAN", engine_->span());
  enable("CHK_SPAN", span_possible);
  const auto next = engine_->next_ld_defaults(level);
  if (mode == 0) {
    enable("BTN_ADDLOGDRV", next.has_value());
    enable("BTN_NEXT", true);
    enable("BTN_DELLOGDRV", engine_->ld_count() > engine_->existing_lds());
  }
  if (!next) {
    fill_logical_tree();
    set_status(1, text(T_PANEL_NO_SPACE));
    return;
  }
  if (auto* size = static_cast<UIW_INTEGER*>(Find("INT_LOGDRVSIZE")))
    size->set_value(static_cast<long long>(next->capacity_mb));
  set_text("PRM_LOGDRVNO", textf(T_LD_NUMBER_VALUE, engine_->ld_count() + 1));
  if (auto* combo = static_cast<UIW_COMBO_BOX*>(Find("CMB_LOGDRVRAID"))) {
    // Only a full refresh offers levels by the drive count; RAID 0 once offered stays while spanning.
    const std::vector<int> wanted =
        raid_level_items(offered_levels(), next->drives, engine_->span(), mode == 0 || offered_levels().empty());
    if (wanted != offered_levels()) {
      combo->delete_items();
      for (int l : wanted) {
        const std::string label = text(T_RAID0 + static_cast<UINT>(l == RAID0   ? 0
                                                                   : l == RAID1 ? 1
                                                                   : l == RAID3 ? 2
                                                                                : 3));
        auto* item = new UIW_BUTTON(0, 0, 15, label.c_str(), BTF_NO_3D | BTF_SEND_MESSAGE, WOF_NO_FLAGS, nullptr,
                                    WIZ_LEVEL_CHOSEN);
        item->user_words[0] = static_cast<uint16_t>(l);
        char name[16];
        std::snprintf(name, sizeof name, "BTN_RAID%d", l);
        item->ObjectName(name);
        combo->AddChild(item);
      }
    }
    const std::vector<int> offered = offered_levels();
    const auto at = std::find(offered.begin(), offered.end(), next->level);
    combo->set_current(at == offered.end() ? -1 : static_cast<int>(at - offered.begin()));
    combo->redisplay();
  }
  // The preview: the next logical drive as it would be added, shown and taken away again.
  if (engine_->add_logical_drive(next->level, next->capacity_mb)) {
    fill_logical_tree();
    engine_->delete_last_logical_drive();
    if (logical_tree_) logical_tree_->set_item_text(engine_->ld_count(), ITEM_LD, text(T_PREVIEW_LD).c_str());
  }
  set_status(1, text(T_PANEL_LD));
}

void CONFIG_WIZARD::on_span() {
  if (!engine_->span()) {
    engine_->set_span(true);
    const auto spanned = engine_->next_ld_defaults(RAID_DEFAULT);
    if (!spanned || spanned->first == spanned->last) {
      engine_->set_span(false);
      box(ICON_QUESTION, MSG_CANNOT_SPAN);
      select("CHK_SPAN", false);
      return;
    }
    engine_->set_span(ask({MSG_SPAN}));
  } else {
    engine_->set_span(false);
  }
  refresh_ld_page(1, RAID_DEFAULT);
  focus_step();
}

void CONFIG_WIZARD::on_add_ld() {
  auto* size_field = static_cast<UIW_INTEGER*>(Find("INT_LOGDRVSIZE"));
  const long long size = size_field ? size_field->value() : 0;
  if (size <= 0) {
    box(ICON_INFORMATION, MSG_BAD_SIZE);
    refresh_ld_page(0, RAID_DEFAULT);
    return;
  }
  const int level = chosen_level() == RAID_DEFAULT ? RAID0 : chosen_level();
  if (level == RAID3 && engine_->stripe_index() != STRIPE_INDEX_64KB) {
    box(ICON_EXCLAMATION, MSG_RAID3_STRIPE);
    return;
  }
  if (!engine_->add_logical_drive(level, static_cast<uint64_t>(size))) {
    box(ICON_INFORMATION, MSG_BAD_SIZE);
    refresh_ld_page(0, RAID_DEFAULT);
    return;
  }
  refresh_ld_page(0, RAID_DEFAULT);
  focus_step();
}

void CONFIG_WIZARD::on_delete_ld() {
  if (engine_->delete_last_logical_drive()) {
    // A drive added on an earlier visit may go too: the one added in its place is added on this visit.
    first_added_ld_ = std::min(first_added_ld_, engine_->ld_count());
    refresh_ld_page(0, RAID_DEFAULT);
  } else {
    box(ICON_INFORMATION, MSG_NO_LD_TO_DELETE);
  }
  focus_step();
}

void CONFIG_WIZARD::on_advanced() {
  if (dialog_) return;
  dialog_ = new LD_ADV_PARAMS_DIALOG(*engine_, services_.helpers(), services_.restricted_mode() != 0,
                                     [this] { dialog_ = nullptr; });
  services_.window_manager().AddWindow(dialog_);
}

void CONFIG_WIZARD::on_level_chosen(const UI_EVENT& event) {
  if (event.windowObject) refresh_ld_page(2, item_level(event.windowObject));
  focus_step();
}

}  // namespace kest::console
