/*
 * Shows one logical drive's settings in named prompts and steps to its neighbours on request. Both
 * constructors settle ld_number and the mode first, then set the buttons, centre the window and
 * fill it; navigate repeats the button and fill steps after a move. fill_fields waits for the
 * virtual-size mask, lets field_texts turn image and mask into strings, and writes them to the
 * prompts by index. The window can be deleted during that wait, so fill_fields comes last in its
 * callers and checks the shared alive_ flag before it uses a member again.
 */
#include "raidgui/windows/log_prop_window.h"

#include "platform/kit/display.h"
#include "platform/kit/event_queue.h"
#include "platform/kit/native.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/windows/prop_window_helpers.h"

namespace kest::console {
namespace {

// The language texts are cut as the window's text slots hold them: state texts and the "normal" read policy 31
// characters, the other policy texts 47.
constexpr size_t kStateSlot = 31, kPolicySlot = 47, kFieldMax = 127;
constexpr size_t kReadPolicyNormal = 1;
constexpr int kFrameInset = 10, kFrameRightMargin = 20, kFrameBottom = 240;
constexpr size_t kMaskBytes8Ld = 1, kMaskBytes40Ld = 8;

}  // namespace

LOG_PROP_WINDOW::LOG_PROP_WINDOW(const char* screen, MAIN_WINDOW_SERVICES& main, int ld, ADAPTER_CONFIG* image)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), main_(main), own_image_(image) {
  ld_number = ld;
  status |= WOS_OWNERDRAW;
  advanced_flags |= WOAF_NON_CURRENT;
  colour_raid_prompts(this);
  grey_navigation();
  main_.window_manager().CenterWindow(this);
  fill_fields();
}

LOG_PROP_WINDOW::LOG_PROP_WINDOW(int /*flag*/, const char* screen, MAIN_WINDOW_SERVICES& main, int /*unused*/,
                                 ADAPTER_CONFIG* image)
    : UIW_WINDOW(screen, kitDefaultDataFile, nullptr), main_(main), own_image_(image) {
  selection_mode = LOG_PROP_SELECTION;
  // Every later selection command refills the main window's list: the window walks its own copy.
  selection_ = main_.selection;
  // With an empty list ld_number stays 0 and both buttons are greyed, as no neighbour is found.
  if (!selection_.empty()) ld_number = selection_.front().target;
  status |= WOS_OWNERDRAW;
  advanced_flags |= WOAF_NON_CURRENT;
  colour_raid_prompts(this);
  grey_navigation();
  main_.window_manager().CenterWindow(this);
  fill_fields();
}

// fill_fields may still be waiting further up the stack; it holds its own reference to this flag,
// so the flag outlives the window and can be read there.
LOG_PROP_WINDOW::~LOG_PROP_WINDOW() {
  *alive_ = false;
}

ADAPTER_CONFIG* LOG_PROP_WINDOW::image() const {
  if (own_image_) return own_image_;
  ADAPTER_MODEL* model = main_.adapter_model();
  return model ? &model->working : nullptr;
}

// Zero without an image, which makes the "next" test ld_number < -1 and so refuses the step.
int LOG_PROP_WINDOW::count() const {
  const ADAPTER_CONFIG* shown = image();
  return shown ? static_cast<int>(shown->used_lds()) : 0;
}

// Neighbours follow list order, not drive number: with targets 4, 2, 7 and ld_number 2, previous
// is 4 and next is 7.
int LOG_PROP_WINDOW::selection_neighbour(int direction) const {
  const std::vector<SELECTED_DRIVE>& list = selection_;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].target != ld_number) continue;
    if (direction == PROP_PREVIOUS && i > 0) return list[i - 1].target;
    if (direction == PROP_NEXT && i + 1 < list.size()) return list[i + 1].target;
    return -1;
  }
  return -1;
}

// These conditions must match the ones navigate tests, or a button would look usable and do
// nothing.
void LOG_PROP_WINDOW::grey_navigation() {
  if (selection_mode == LOG_PROP_SELECTION) {
    set_selectable(Find(LOG_PROP_PREV), selection_neighbour(PROP_PREVIOUS) >= 0);
    set_selectable(Find(LOG_PROP_NEXT), selection_neighbour(PROP_NEXT) >= 0);
  } else {
    set_selectable(Find(LOG_PROP_PREV), ld_number > 0);
    set_selectable(Find(LOG_PROP_NEXT), ld_number < count() - 1);
  }
}

std::array<std::string, 10> LOG_PROP_WINDOW::field_texts(int ld, int vsize_status,
                                                         const std::array<uint8_t, 8>& vsize_mask) const {
  const LanguageLibrary& language = main_.helpers().language();
  auto text = [&](UINT id, size_t max) { return language.text(id, max); };
  auto unknown = [&](size_t max) { return text(TEXT_VALUE_UNKNOWN, max); };
  // A value the table has no text for (a damaged or foreign image) shows as unknown.
  auto from_table = [&](const auto& table, uint8_t value, size_t max) {
    return value < table.size() ? text(table[value], max) : unknown(max);
  };

  std::array<std::string, 10> f;
  const ADAPTER_CONFIG* shown = image();
  // An index outside the image gives ten empty strings, so the prompts go blank; this also guards
  // the indexing of summary.lds and shown->lds below.
  if (!shown || ld < 0 || static_cast<size_t>(ld) >= shown->used_lds()) return f;
  LD_SUMMARY summary;
  build_ld_summary(*shown, summary);
  const LD_SUMMARY_ENTRY& s = summary.lds[static_cast<size_t>(ld)];
  const LD_RECORD& record = shown->lds[static_cast<size_t>(ld)];

  f[0] = std::to_string(ld + 1);
  f[1] = language.format_max(kFieldMax, TEXT_RAID_LEVEL, static_cast<int>(s.raid_level));
  f[2] = from_table(READ_POLICY_TEXTS, s.read_policy, s.read_policy == kReadPolicyNormal ? kStateSlot : kPolicySlot);
  // stripe_write packs the write-back flag and the stripe index together, so each use masks out
  // its own part.
  const std::string write =
      text((s.stripe_write & IMAGE_LD_WRITE_BACK) ? TEXT_POLICY_WRITE_BACK : TEXT_POLICY_WRITE_THROUGH, kPolicySlot);
  f[3] = language.format_max(kFieldMax, TEXT_WRITE_POLICY, write.c_str());
  f[4] = from_table(CACHE_POLICY_TEXTS, s.cache_policy, kPolicySlot);
  const auto bit = static_cast<size_t>(ld);
  // After a failed read the mask holds no answer, and "off" would be a false statement.
  if (vsize_status != 0) {
    f[5] = unknown(kStateSlot);
  } else {
    // Drive 10 is bit 2 of byte 1. With the one-byte mask the remaining bytes stay zero, so drives
    // from 8 up read as off.
    f[5] = text((vsize_mask[bit / 8] >> (bit % 8)) & 1 ? TEXT_VSIZE_ON : TEXT_VSIZE_OFF, kStateSlot);
  }
  f[6] = language.format_max(kFieldMax, TEXT_SIZE_IN_MB, static_cast<int>(round_to_geometry(s.capacity_mb)));
  f[7] = from_table(LD_STATE_TEXTS, s.state, kStateSlot);
  // Index 5 gives entry 3 of the table, 8 KB. Index 0, or 10 and above, matches neither branch and
  // shows as unknown.
  const uint8_t stripe = s.stripe_write & IMAGE_LD_STRIPE_INDEX;
  if (stripe == STRIPE_INDEX_SMALLEST) {
    f[8] = text(TEXT_STRIPE_SMALLEST, kFieldMax);
  } else if (stripe >= STRIPE_INDEX_FIRST_KB &&
             static_cast<size_t>(stripe - STRIPE_INDEX_FIRST_KB) < STRIPE_KILOBYTES.size()) {
    f[8] = language.format_max(kFieldMax, TEXT_STRIPE_IN_KB,
                               STRIPE_KILOBYTES[static_cast<size_t>(stripe - STRIPE_INDEX_FIRST_KB)]);
  } else {
    f[8] = unknown(kStateSlot);
  }
  f[9] = std::to_string(record.rows[0].span_count);
  return f;
}

bool LOG_PROP_WINDOW::fill_fields() {
  // A local copy taken before the wait, because alive_ itself goes away with the window.
  const std::shared_ptr<bool> alive = alive_;
  // The adapter's virtual-size bits (one byte on 8-LD firmware): bit n of byte n / 8 is logical drive n.
  std::array<uint8_t, 8> mask{};
  REQUEST_CONTEXT context;
  context.own_bytes(main_.console_state().old_firmware() ? kMaskBytes8Ld : kMaskBytes40Ld);
  context.status = REQUEST_PENDING;
  context.third = &main_.request_queue();
  const int failed = submit_and_wait(&context, RQ_READ_VSIZE_MASK, main_.request_queue(), 0, store_status);
  // From here on members may be used again; before this test a deleted window would be read.
  if (!*alive) return false;
  // Copied after a failure too, which does no harm: field_texts ignores the mask when the status
  // is not zero.
  std::copy(context.data.begin(), context.data.end(), mask.begin());

  const std::array<std::string, 10> texts = field_texts(ld_number, failed, mask);
  for (size_t i = 0; i < LOG_PROP_PROMPTS.size(); ++i) {
    // A screen without this prompt just skips it. The index still pairs names with texts, so
    // LOG_PROP_PROMPTS and the f[] numbers in field_texts must keep the same order.
    UI_WINDOW_OBJECT* prompt = Find(LOG_PROP_PROMPTS[i]);
    if (!prompt) continue;
    prompt->Request(REQ_SET_TEXT, const_cast<char*>(""));
    prompt->Request(REQ_SET_TEXT, const_cast<char*>(texts[i].c_str()));
    set_prompt_colour(prompt, LOG_PROP_PROMPT_COLOUR);
  }
  return true;
}

void LOG_PROP_WINDOW::navigate(int direction) {
  if (selection_mode == LOG_PROP_SELECTION) {
    const int next = selection_neighbour(direction);
    if (next < 0) {
      grey_navigation();
      return;
    }
    // ld_number changes before grey_navigation runs, since the buttons are judged from the new
    // position.
    ld_number = next;
  } else if (direction == PROP_PREVIOUS ? ld_number > 0 : ld_number < count() - 1) {
    ld_number += direction == PROP_PREVIOUS ? -1 : 1;
  } else {
    grey_navigation();
    return;
  }
  grey_navigation();
  redisplay();
  fill_fields();
}

EVENT_TYPE LOG_PROP_WINDOW::HandleEvent(const UI_EVENT& event) {
  switch (event.type) {
    case PROP_PREVIOUS:
    case PROP_NEXT:
      // The window may be gone when navigate returns, so after it nothing but the caller's event
      // is read.
      navigate(event.type);
      return event.type;
    case EV_HELP:
      WinHelpA(main_.window_manager().screen_id, PROP_HELP_FILE, HELP_CONTEXT, LOG_PROP_HELP_CONTEXT);
      return event.type;
    case PROP_OK: {
      // The close is queued rather than done here, so this handler finishes before the window is
      // taken down.
      UI_EVENT close(EV_CLOSE);
      close.windowObject = this;
      main_.event_queue().PutEvent(close, Q_END);
      return event.type;
    }
    default:
      return UIW_WINDOW::HandleEvent(event);
  }
}

int LOG_PROP_WINDOW::OwnerDraw(const UI_EVENT& event, EVENT_TYPE code) {
  if (!kitDisplay) return 1;
  kitDisplay->BeginDrawing(this);
  UIW_WINDOW::OwnerDraw(event, code);
  const UI_REGION region = client_area();
  // The base class has drawn the window by now, so the panel lies on top. Its bottom edge is
  // counted from the top of the client area and does not follow the window's height.
  draw_sunken_panel(region.left + kFrameInset, region.top + kFrameInset, region.right - kFrameRightMargin,
                    region.top + kFrameBottom);
  kitDisplay->EndDrawing();
  return 1;
}

}  // namespace kest::console
