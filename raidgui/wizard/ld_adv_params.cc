/*
 * Shows the engine's current logical-drive settings in the screen's controls and writes them back
 * by two routes. The constructor fills the controls from the engine. The combos' choices stay in
 * the controls until OK runs apply(), while a click on the virtual-size box goes to the engine at
 * once, so Cancel does not undo it. Both answers end in a queued close event, and the destructor
 * then tells the opener.
 */
#include "raidgui/wizard/ld_adv_params.h"

#include <string>

#include "raidgui/wizard/wizard_flow.h"

namespace kest::console {
namespace {

constexpr int kWriteBackPosition = 1;

// A null object is skipped, so a control that the lookups below do not find needs no check by the
// caller.
void set_selected(UI_WINDOW_OBJECT* object, bool on) {
  if (!object) return;
  if (on)
    object->status |= WOS_SELECTED;
  else
    object->status &= ~WOS_SELECTED;
  object->Request(REQ_STATUS_CHANGED);
}

void set_enabled(UI_WINDOW_OBJECT* object, bool on) {
  if (!object) return;
  if (on)
    object->flags &= ~WOF_NON_SELECTABLE;
  else
    object->flags |= WOF_NON_SELECTABLE;
  object->Request(REQ_FLAGS_CHANGED);
}

}  // namespace

LD_ADV_PARAMS_DIALOG::LD_ADV_PARAMS_DIALOG(WizardEngine& engine, const ConsoleHelpers& helpers, bool restricted_mode,
                                           std::function<void()> closed)
    : UIW_WINDOW("CONFIG_LD_ADV_PARAMS", kitDefaultDataFile, nullptr),
      engine_(engine),
      helpers_(helpers),
      restricted_(restricted_mode),
      closed_(std::move(closed)) {
  UIW_BUTTON* box = vsize_box();
  if (restricted_) {
    set_selected(box, false);
    set_enabled(box, false);
  } else {
    set_selected(box, engine_.virtual_size());
  }
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_STRIPE")) c->set_current(stripe_position(engine_.stripe_index()));
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_READ")) c->set_current(engine_.read_policy());
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_WRITE")) {
    if (restricted_) {
      // The item is taken out of the combo before it is deleted, so the list keeps no pointer to
      // it.
      if (UI_WINDOW_OBJECT* item = c->list->child(kWriteBackPosition)) {
        c->RemoveChild(item);
        delete item;
      }
    }
    // Write-through is shown even if the engine holds write-back; OK then stores it, Cancel leaves
    // the engine's value.
    c->set_current(restricted_ ? WRITE_THROUGH : engine_.write_policy());
  }
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_CACHE")) c->set_current(engine_.cache_policy());
}

LD_ADV_PARAMS_DIALOG::~LD_ADV_PARAMS_DIALOG() {
  if (closed_) closed_();
}

UIW_COMBO_BOX* LD_ADV_PARAMS_DIALOG::combo(const char* name) {
  UI_WINDOW_OBJECT* o = Find(name);
  return o && o->IsA(ID_COMBO_BOX) ? static_cast<UIW_COMBO_BOX*>(o) : nullptr;
}

UIW_BUTTON* LD_ADV_PARAMS_DIALOG::vsize_box() {
  UI_WINDOW_OBJECT* o = Find("CHK_VSIZE");
  return o && o->IsA(ID_BUTTON) ? static_cast<UIW_BUTTON*>(o) : nullptr;
}

// Read, write and cache positions are the policy values themselves, and -1 (no current item) is
// skipped. Stripe positions are converted, with the engine's present index passed along for the
// case of no choice.
void LD_ADV_PARAMS_DIALOG::apply() {
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_STRIPE"))
    engine_.set_stripe_index(stripe_index_of_position(c->current_index(), engine_.stripe_index()));
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_READ"); c && c->current_index() >= 0)
    engine_.set_read_policy(c->current_index());
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_WRITE"); c && c->current_index() >= 0)
    engine_.set_write_policy(c->current_index());
  if (UIW_COMBO_BOX* c = combo("CMB_LDADV_CACHE"); c && c->current_index() >= 0)
    engine_.set_cache_policy(c->current_index());
}

void LD_ADV_PARAMS_DIALOG::toggle_virtual_size() {
  if (!restricted_) engine_.set_virtual_size(!engine_.virtual_size());
  set_selected(vsize_box(), engine_.virtual_size());
}

// Queued rather than done here, because HandleEvent is still running on this object.
void LD_ADV_PARAMS_DIALOG::close() {
  UI_EVENT e(EV_CLOSE);
  e.windowObject = this;
  kitEventQueue->PutEvent(e, Q_END);
}

EVENT_TYPE LD_ADV_PARAMS_DIALOG::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case ANSWER_OK:
      apply();
      close();
      return event.type;
    case ANSWER_CANCEL:
      close();
      return event.type;
    case LD_ADV_VSIZE:
      toggle_virtual_size();
      return event.type;
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

}  // namespace kest::console
