/*
 * Compares a fresh state table with the remembered one, so that a change to running, and not the
 * running state itself, starts a progress poll. The read fills new_state_; the loop then walks the
 * drives of the working configuration, updates last_state_ and hands a newly running drive to
 * start_bginit_progress. That method checks the drive and queues the poll with a context naming
 * the window, the queue, the icon and the tree.
 */
#include "raidgui/adapter/bginit_monitor.h"

#include <algorithm>

#include "raidgui/adapter/command_router.h"
#include "raidgui/adapter/window_services.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {

BGINIT_MONITOR::BGINIT_MONITOR(CONSOLE_STATE& state, CommandRouter& router, ConsoleHelpers& helpers,
                               REQUEST_QUEUE& queue, const OPERATION_CALLBACKS& callbacks)
    : state_(state), router_(router), helpers_(helpers), queue_(queue), callbacks_(callbacks) {
  init();
}

void BGINIT_MONITOR::init() {
  enabled_.fill(1);
  last_state_.fill(0);
  new_state_.fill(0);
  shell_ = nullptr;
}

uint32_t BGINIT_MONITOR::check_background_init() {
  if (!shell_ || !shell_->adapter_selector() || !shell_->main_window()) return 0;
  const uint8_t adapter = state_.adapter();
  if (enabled_[adapter] != 1) return 1;
  // Cleared before the read, so that entries a short reply does not reach count as BGI_NONE and
  // not as the previous answer.
  new_state_.fill(0);
  uint32_t length = 0;
  const uint32_t status = router_.route_call({KestRCall::make_code(OP_EXTENDED_INFO, adapter), INFO_BGI_STATES, 0, 0,
                                              static_cast<uint32_t>(new_state_.size())},
                                             length, new_state_);
  if (status != KR_SUCCESS) {
    enabled_[adapter] = 0;
    return status;
  }
  const ADAPTER_CONFIG* config = shell_->working_config();
  const size_t count = config ? config->used_lds() : 0;
  for (size_t n = 0; n < count; ++n) {
    switch (new_state_[n]) {
      case BGI_NONE:
        last_state_[n] = BGI_NONE;
        break;
      case BGI_ENDED:
        // Only a drive seen running can end here; an ended state with no run before it leaves
        // last_state_ alone.
        if (last_state_[n] == BGI_RUNNING) {
          state_.bginit_active = 0;
          last_state_[n] = BGI_ENDED;
        }
        break;
      case BGI_RUNNING:
        if (last_state_[n] == BGI_RUNNING) {
          state_.bginit_active = 1;
        } else {
          // Recorded before the start and whatever it returns, so a refused drive is not tried
          // again at the next check. Reads of 2, 2, 1 start the poll, set bginit_active, then
          // clear it; a later 2 starts a new poll.
          last_state_[n] = BGI_RUNNING;
          start_bginit_progress(static_cast<int>(n));
        }
        break;
      default:
        break;
    }
  }
  return KR_SUCCESS;
}

int BGINIT_MONITOR::start_bginit_progress(int n) {
  if (!shell_ || n < 0 || n >= static_cast<int>(MAX_LDS) || shell_->check_followed(n)) return 0;
  const std::string title = helpers_.language().format(TEXT_LOGICAL_DRIVE_TITLE, n + 1);
  const ADAPTER_CONFIG* config = shell_->working_config();
  if (!config) return 0;
  const LD_RECORD& ld = config->lds[static_cast<size_t>(n)];
  if (ld.raid_level == 0 || ld.state != LD_OPTIMAL) {
    const std::string why = helpers_.text(TEXT_NO_BGI);
    helpers_.message_box_text(nullptr, ICON_INFORMATION, 0, title.c_str(), why.c_str());
    return 0;
  }
  if (!callbacks_.on_bgi_detected) return 0;
  // Marked before queueing, which makes a second start for this drive return 0 at the
  // check_followed test above.
  shell_->follow_check(n, true);
  auto* context = new_chain_context();
  context->own_bytes(4);
  context->owner = shell_->main_window();
  context->third = &queue_;
  context->word5 = shell_->ld_icon(n);
  context->word6 = shell_->logical_tree();
  if (queue_.queue_request(RQ_CHECK_PROGRESS, n, callbacks_.on_bgi_detected, context) < 0) {
    // No poll will follow it: the icon must not say that one does.
    delete context;
    shell_->follow_check(n, false);
    return 0;
  }
  return 1;
}

}  // namespace kest::console
