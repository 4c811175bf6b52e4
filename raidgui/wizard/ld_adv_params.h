// LD_ADV_PARAMS_DIALOG: the wizard's parameter dialog (screen "CONFIG_LD_ADV_PARAMS"). It edits the settings every
// logical drive the wizard writes from then on takes: stripe size, read, write and cache policy (changed on OK only)
// and the virtual-size bit (changed at once on every click of its box). Non-modal: its opener adds it to the window
// manager; OK and Cancel close it. It works on the wizard's engine, so the wizard closes it when it closes itself.
#pragma once

#include <functional>

#include "platform/kit/kit.h"
#include "raidgui/shell/console_helpers.h"
#include "raidgui/wizard/wizard_engine.h"

namespace kest::console {

inline constexpr EVENT_TYPE LD_ADV_VSIZE = 28120;

class LD_ADV_PARAMS_DIALOG : public UIW_WINDOW {
 public:
  // `closed` runs from the destructor, so the wizard forgets the dialog however it goes.
  LD_ADV_PARAMS_DIALOG(WizardEngine& engine, const ConsoleHelpers& helpers, bool restricted_mode,
                       std::function<void()> closed = {});
  ~LD_ADV_PARAMS_DIALOG() override;
  EVENT_TYPE HandleEvent(const UI_EVENT& event) override;

  // OK: the combos' positions into the engine (a combo without a current item keeps its value).
  void apply();
  // The virtual-size box pressed: the next logical drive's bit (and the later ones' up to 7) turned over.
  void toggle_virtual_size();

 private:
  UIW_COMBO_BOX* combo(const char* name);
  UIW_BUTTON* vsize_box();
  void close();

  WizardEngine& engine_;
  const ConsoleHelpers& helpers_;
  bool restricted_;
  std::function<void()> closed_;
};

}  // namespace kest::console
