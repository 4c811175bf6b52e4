// Enclosure slot checks: the SAF-TE processors found by the start-up scan (at most two per channel) are asked for
// their configuration and status pages, and each slot whose SCSI identifier changed since the previous status page
// is reported as a removal or an insertion.
#include "kestserv/monitor.h"
#include "kestserv/text.h"

namespace kest::serv {

int Monitor::check_safte_slots() {
  auto& c = cur();
  const int a = adapter_number();
  for (int ch = 0; ch < c.channel_count; ++ch) {
    size_t handled = 0;
    for (int t = 0; t < 16 && handled < 2; ++t) {
      const int row = ch * 16 + t;
      if (t == c.initiator || !c.devices[static_cast<size_t>(row)].is_enclosure_processor()) continue;
      uint16_t status = front_.issuecmd_wait(REQ_ENCLOSURE_CONFIG, row, 0, 0, page_);
      if (status != 0) return status;
      const size_t fans = page_[0], supplies = page_[1], slots = page_[2];
      status = front_.issuecmd_wait(REQ_ENCLOSURE_STATUS, row, 0, 0, page_);
      if (status != 0) return status;

      auto& previous = c.enclosure_pages[static_cast<size_t>(ch)][handled];
      if (c.first_pass) previous = page_;
      auto prefix = [&] { return format("Adapter %d Channel %d Target %d: ", a, ch + 1, t); };
      for (size_t k = 0; k < slots && fans + supplies + k < page_.size(); ++k) {
        const size_t at = fans + supplies + k;
        if (page_[at] == previous[at]) continue;
        if (page_[at] == 0xFF)
          log_.log_event(
              MSG_SLOT_REMOVED,
              prefix() + format("Device Slot #%d SCSI ID #%d was REMOVED", static_cast<int>(k + 1), previous[at]), ".");
        else
          log_.log_event(
              MSG_SLOT_INSERTED,
              prefix() + format("Device Slot #%d SCSI ID #%d was INSERTED", static_cast<int>(k + 1), page_[at]), ".");
      }
      previous = page_;
      ++handled;
    }
  }
  return 0;
}

}  // namespace kest::serv
