/*
 * Turns one adapter configuration into lines of text and delivers them to a file, to a list in a
 * window, or to the printer by way of that file. config_report_lines builds the text;
 * write_config_report calls it and picks the destination by whether a list name is given.
 * show_config_report sets up a window, fills its list through the same writer and then waits for
 * the user, while print_config_report writes the file first and prints only if that succeeded. No
 * report text is kept between calls, so each call formats the configuration afresh.
 */
#include "raidgui/windows/config_report.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/kit/button.h"
#include "platform/kit/native.h"
#include "platform/win32/files.h"
#include "raidgui/shell/dialog_helpers.h"
#include "raidgui/shell/printing.h"

namespace kest::console {
namespace {

constexpr char kLineEnd[] = "\r\n";

// The buffers the report's texts are held in, as characters without the terminator.
constexpr size_t kLineMax = 131;
constexpr size_t kLabelMax = 63;
constexpr size_t kPolicyTextMax = 47;
constexpr size_t kWriteTextMax = 15;
constexpr size_t kStateTextMax = 31;
constexpr size_t kNameMax = 63;

constexpr uint32_t kSectorsPerMb = 2048;
constexpr uint8_t kStripe512Bytes = 1;  // stripe index 1; 2-9 are 1, 2, 4 ... 128 KB
constexpr uint8_t kStripeLargest = 9;

constexpr int kHelpCode = EV_HELP;

// Language texts by value, in value order; a value past the table reads as unknown.
template <size_t N>
std::string value_text(const LanguageLibrary& language, const std::array<UINT, N>& texts, uint8_t value, size_t max) {
  // The bound comes from the table's own size, so a value read from the configuration cannot index
  // past its end.
  return language.text(value < N ? texts[value] : TEXT_UNKNOWN, max);
}

// Usable size in MB: every span counts once per member drive; the sum is taken in 64 bits, so a logical drive beyond
// 2 TiB does not wrap. No drives per span, no size.
int usable_mb(const LD_RECORD& ld) {
  uint64_t sectors = 0;
  for (size_t j = 0; j < ld.used_rows(); ++j) {
    for (size_t s = 0; s < ld.spans_of_row(j); ++s) sectors += ld.span_size[s];
  }
  if (ld.drives_per_span == 0) return 0;
  // Both divisions round down before the multiplication below, so a fraction of a MB per drive is
  // dropped. Three drives with one span of 4194304 sectors sum to 12582912 sectors, which is 6144
  // MB in all and 2048 MB per drive.
  const uint64_t per_drive = sectors / kSectorsPerMb / ld.drives_per_span;
  // Level 0 counts every drive of a span as data; any other level gives up one drive's worth. The
  // three drives above yield 6144 MB at level 0 and 2048 * 2 = 4096 MB at level 5.
  const uint64_t data_drives = ld.raid_level == 0 ? ld.drives_per_span : ld.drives_per_span - 1u;
  return static_cast<int>(per_drive * data_drives);
}

}  // namespace

std::vector<std::string> config_report_lines(const ADAPTER_CONFIG& config, const LanguageLibrary& language) {
  const auto label = [&](UINT id) { return language.text(id, kLabelMax); };
  // The labels are the same for every logical drive, so they are fetched once before the loop.
  const std::string state_label = label(TEXT_LABEL_STATE), level_label = label(TEXT_LABEL_RAID_LEVEL),
                    write_label = label(TEXT_LABEL_WRITE_POLICY), stripe_label = label(TEXT_LABEL_STRIPE),
                    dps_label = label(TEXT_LABEL_DRIVES_PER_SPAN), size_label = label(TEXT_LABEL_SIZE),
                    read_label = label(TEXT_LABEL_READ_POLICY), cache_label = label(TEXT_LABEL_CACHE_POLICY);
  // The position in each table is the value stored in the record, so the order must not change:
  // state 1 shows as degraded, and state 3 as unknown.
  static constexpr std::array<UINT, 3> kStates{TEXT_LD_OPTIMAL, TEXT_LD_DEGRADED, TEXT_LD_OFFLINE};
  static constexpr std::array<UINT, 3> kReads{TEXT_READ_AHEAD, TEXT_READ_NORMAL, TEXT_READ_ADAPTIVE};
  static constexpr std::array<UINT, 2> kCaches{TEXT_CACHE_DIRECT, TEXT_CACHE_CACHED};

  std::vector<std::string> lines;
  lines.push_back(language.format_max(kLineMax, TEXT_REPORT_HEADER, static_cast<int>(config.used_lds())));
  for (size_t i = 0; i < config.used_lds(); ++i) {
    const LD_RECORD& ld = config.lds[i];
    lines.emplace_back(" ");
    lines.push_back(language.format_max(kLineMax, TEXT_LD_NUMBER, static_cast<int>(i + 1)));
    lines.push_back(format_checked("%s %s ", kLineMax, state_label.c_str(),
                                   value_text(language, kStates, ld.state, kStateTextMax).c_str()));
    // The level is printed as one character counted up from '0', which gives a digit for levels 0
    // to 9 only.
    lines.push_back(format_checked("%s %c ", kLineMax, level_label.c_str(), static_cast<char>('0' + ld.raid_level)));
    lines.push_back(
        format_checked("%s %s ", kLineMax, write_label.c_str(),
                       language.text(ld.write_back() ? TEXT_WRITE_BACK : TEXT_WRITE_THROUGH, kWriteTextMax).c_str()));
    lines.push_back(format_checked("%s %s ", kLineMax, read_label.c_str(),
                                   value_text(language, kReads, ld.read_policy, kPolicyTextMax).c_str()));
    lines.push_back(format_checked("%s %s ", kLineMax, cache_label.c_str(),
                                   value_text(language, kCaches, ld.cache_policy, kPolicyTextMax).c_str()));
    const uint8_t stripe = ld.stripe_index();
    // From index 2 on, each step doubles the size: index 2 gives 1 << 0 = 1 KB, index 7 gives 1 <<
    // 5 = 32 KB and index 9 gives 128 KB. The range check also keeps the shift count from going
    // negative for index 0 or 1.
    if (stripe > kStripe512Bytes && stripe <= kStripeLargest) {
      lines.push_back(
          language.format_max(kLineMax, TEXT_STRIPE_KB, stripe_label.c_str(), 1 << (stripe - kStripe512Bytes - 1)));
    } else {
      // Index 1 is below 1 KB and needs its own text; index 0 and anything above 9 end up here as
      // unknown.
      const UINT size_text = stripe == kStripe512Bytes ? TEXT_STRIPE_512_BYTES : TEXT_UNKNOWN;
      lines.push_back(format_checked("%s %s", kLineMax, stripe_label.c_str(), language.text(size_text).c_str()));
    }
    lines.push_back(format_checked("%s %d ", kLineMax, dps_label.c_str(), static_cast<int>(ld.drives_per_span)));
    lines.push_back(language.format_max(kLineMax, TEXT_SIZE_MB, size_label.c_str(), usable_mb(ld)));
    lines.push_back(language.text(TEXT_DRIVE_LIST_HEADING, kLineMax));
    lines.emplace_back(" ");
    // Span by span; within a span the drive columns up to the first that has no such span.
    for (size_t n = 0; n < MAX_SPANS; ++n) {
      // Columns with 2, 2 and 1 spans list three drives under span 0 and two under span 1.
      for (size_t j = 0; j < ld.used_rows() && ld.spans_of_row(j) > n; ++j) {
        // The heading is added with the first drive, so a span number that the first column does
        // not reach leaves no empty heading.
        if (j == 0) lines.push_back(language.format_max(kLineMax, TEXT_SPAN, static_cast<int>(n)));
        const uint8_t drive = ld.rows[j].drives[n];
        // The channel is stored from 0 and shown from 1; the target is shown as stored.
        lines.push_back(language.format_max(kLineMax, TEXT_MEMBER, drive_channel(drive) + 1, drive_target(drive)));
      }
    }
  }
  return lines;
}

bool write_config_report(const ADAPTER_CONFIG& config, ConsoleHelpers& helpers, const char* list_name,
                         UIW_WINDOW* window) {
  const std::vector<std::string> lines = config_report_lines(config, helpers.language());
  if (list_name != nullptr) {
    // The untyped result is first given its base type, then checked at run time, so a missing
    // control and one that is not a window both end as null. A list name without a window fails
    // the same way, before any item is added.
    auto* list = window ? dynamic_cast<UIW_WINDOW*>(static_cast<UI_WINDOW_OBJECT*>(
                              window->Request(REQ_FIND_NAME, const_cast<char*>(list_name))))
                        : nullptr;
    if (list == nullptr) return false;
    for (const std::string& line : lines) {
      list->AddChild(new UIW_BUTTON(0, 0, static_cast<int>(line.size()), line.c_str(), BTF_NO_3D, WOF_JUSTIFY_CENTER,
                                    nullptr, 0, nullptr));
    }
    // One redisplay after the last item covers them all.
    list->HandleEvent(UI_EVENT(EV_REDISPLAY));
    return true;
  }
  std::string bytes = kLineEnd;
  for (const std::string& line : lines) bytes += line + kLineEnd;
  std::string error;
  if (!win32::replace_file(ConsoleHelpers::report_path(), bytes, win32::kSharedFileMode, &error)) {
    helpers.message_box_ids(nullptr, ICON_INFORMATION, ANSWER_CANCEL, MESSAGE_FILE_NOT_CREATED);
    return false;
  }
  return true;
}

void show_config_report(const REPORT_SOURCE& source, UI_EVENT_QUEUE& queue, BUSY_WINDOW_MANAGER& manager,
                        const ADAPTER_CONFIG* config, const char* server_text, const char* adapter_text) {
  busy_on(&queue, &manager);
  auto* window = new UIW_WINDOW(REPORT_SCREEN, kitDefaultDataFile, nullptr);
  // This call deletes the window, however it ends; the kit's close only takes it off the screen.
  window->advanced_flags |= WOAF_NO_DESTROY;
  manager.CenterWindow(window);
  colour_raid_prompts(window);
  // A text passed by the caller wins over the source's name, separately for server and adapter.
  const std::pair<const char*, const char*> names[] = {
      {REPORT_SERVER_PROMPT, server_text ? server_text : source.server_name},
      {REPORT_ADAPTER_PROMPT, adapter_text ? adapter_text : source.adapter_name}};
  for (const auto& [prompt_name, text] : names) {
    auto* prompt = static_cast<UI_WINDOW_OBJECT*>(window->Request(REQ_FIND_NAME, const_cast<char*>(prompt_name)));
    if (prompt == nullptr) continue;
    set_prompt_colour(prompt, REPORT_PROMPT_COLOUR);
    const std::string shown = format_checked("%s", kNameMax, text ? text : "");
    prompt->Request(REQ_SET_TEXT, const_cast<char*>(shown.c_str()));
  }
  manager.AddWindow(window);
  // The result is not used: without the list the window still opens, just with no report lines.
  write_config_report(config ? *config : *source.working, *source.helpers, REPORT_LIST, window);
  busy_off(&queue, &manager);

  static constexpr int kCodes[] = {REPORT_OK, kHelpCode};
  for (;;) {
    const int code = wait_for_event(queue, manager, window, kCodes);
    if (code == kHelpCode) {
      WinHelpA(manager.screen_id, REPORT_HELP_FILE, HELP_CONTEXT, REPORT_HELP_CONTEXT);
      continue;
    }
    // Only OK needs the removal here; on any other code that ends the loop the window goes
    // straight to the delete below.
    if (code == REPORT_OK) manager.RemoveWindow(window);
    break;
  }
  delete window;
  queue.PutEvent(UI_EVENT(EV_REDISPLAY), Q_END);
}

bool print_config_report(const REPORT_SOURCE& source, HWND owner) {
  // Without a list name the writer works in file mode, so the file printed next is the one just
  // written.
  if (!write_config_report(*source.working, *source.helpers)) return false;
  print_file(source.helpers->language(), owner, ConsoleHelpers::report_path().c_str());
  // True means that the file was written and handed to print_file, whose outcome is not looked at.
  return true;
}

}  // namespace kest::console
