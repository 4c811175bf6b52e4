/*
 * Runs the print dialog behind PrintDlgA and keeps the global memory blocks in which the chosen
 * printer is handed back. PrintDlgA takes the printer from the caller's block or from the default
 * found by known_printers(), lets the dialog change it, then frees the old block and stores a new
 * one. The set of live blocks is shared by the Global functions and device_of(), which refuse a
 * handle that is not in it. Printer names come from the environment and, on a real display, from
 * lpstat.
 */
#include "platform/kit/print_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <unordered_set>

#include "platform/kit/display.h"
#include "platform/kit/native.h"
#include "platform/kit/scroll_bar.h"
#include "platform/kit/text_fields.h"

extern char** environ;

struct HGLOBAL__ {
  std::vector<char> bytes;
};

namespace {

constexpr EVENT_TYPE kPickPrinter = -30031;
constexpr int kWidth = 360;
constexpr int kHeight = 240;
constexpr int kMaxCopies = 999;
constexpr int kLpstatWaitMs = 3000;  // a CUPS that does not answer does not hold the dialog up longer

// Each block made by devnames_of() is listed here until GlobalFree, so a foreign or already freed
// handle is recognised without being dereferenced.
std::unordered_set<HGLOBAL>& blocks() {
  static auto* set = new std::unordered_set<HGLOBAL>;
  return *set;
}

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// What a program writes on its standard output; empty when it cannot run or takes too long.
std::string output_of(const std::vector<std::string>& args) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output stays open in the child, while both original pipe ends close there
  // on exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const bool started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read() would never report the end of the output.
  close(fds[1]);
  std::string out;
  if (started) {
    pollfd p{fds[0], POLLIN, 0};
    char buffer[4096];
    while (poll(&p, 1, kLpstatWaitMs) > 0) {
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      out.append(buffer, static_cast<size_t>(n));
    }
    kill(pid, SIGKILL);  // finished by now, or given up on
    // The killed child is reaped here. Until then its pid cannot be reused, so the kill cannot hit
    // another process even when the program had already ended.
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

// Lays out the header, an empty driver name, the printer name and an empty output name, each ended
// by a zero. With an 8-byte header, "LP" gives offsets 8, 9 and 12 in a block of 13 bytes.
HGLOBAL devnames_of(const std::string& printer, bool is_default) {
  auto* block = new HGLOBAL__;
  const WORD header = sizeof(DEVNAMES);
  block->bytes.assign(header + 1 + printer.size() + 1 + 1, 0);
  DEVNAMES names{header, static_cast<WORD>(header + 1), static_cast<WORD>(header + 1 + printer.size() + 1),
                 static_cast<WORD>(is_default ? DN_DEFAULTPRN : 0)};
  std::memcpy(block->bytes.data(), &names, sizeof names);
  std::memcpy(block->bytes.data() + names.wDeviceOffset, printer.c_str(), printer.size());
  blocks().insert(block);
  return block;
}

std::string device_of(HGLOBAL block) {
  if (!block || !blocks().count(block) || block->bytes.size() < sizeof(DEVNAMES)) return {};
  DEVNAMES names;
  std::memcpy(&names, block->bytes.data(), sizeof names);
  if (names.wDeviceOffset >= block->bytes.size()) return {};
  return std::string(block->bytes.data() + names.wDeviceOffset);
}

}  // namespace

// There is no lock count: the pointer stays good until GlobalFree, and GlobalUnlock only checks
// the handle.
void* GlobalLock(HGLOBAL block) {
  return block && blocks().count(block) ? block->bytes.data() : nullptr;
}

BOOL GlobalUnlock(HGLOBAL block) {
  return block && blocks().count(block) ? TRUE : FALSE;
}

// Null means the block was freed; a handle that is not a live block comes back unchanged.
HGLOBAL GlobalFree(HGLOBAL block) {
  if (!block || !blocks().count(block)) return block;
  blocks().erase(block);
  delete block;
  return nullptr;
}

namespace kit_native {

PRINTERS known_printers() {
  PRINTERS found;
  // PRINTER is read first, so LPDEST counts only when PRINTER is unset or empty. lpstat is asked
  // for a default only when neither names one.
  for (const char* variable : {"PRINTER", "LPDEST"}) {
    if (const char* v = std::getenv(variable); v && *v && found.default_name.empty()) found.default_name = v;
  }
  // CUPS is asked on a real display only, so that the headless dialog is the same on every machine.
  const bool x11 = kitDisplay && kitDisplay->installed() && std::string(kitDisplay->backend().name()) == "x11";
  if (x11) {
    std::istringstream names(output_of({"lpstat", "-e"}));
    for (std::string line; std::getline(names, line);) {
      if (!trimmed(line).empty()) found.names.push_back(trimmed(line));
    }
    if (found.default_name.empty()) {
      const std::string answer = output_of({"lpstat", "-d"});
      if (const size_t colon = answer.find(':'); colon != std::string::npos) {
        // Takes the rest of the line after the colon: "system default destination: office" gives
        // "office".
        found.default_name = trimmed(answer.substr(colon + 1, answer.find('\n') - colon - 1));
        if (found.default_name.find(' ') != std::string::npos) found.default_name.clear();  // "no system default"
      }
    }
  }
  // The default is put at the head of the list when lpstat did not name it, so it can be picked
  // too.
  if (!found.default_name.empty() &&
      std::find(found.names.begin(), found.names.end(), found.default_name) == found.names.end()) {
    found.names.insert(found.names.begin(), found.default_name);
  }
  return found;
}

// Works only while a print dialog is the open dialog. The values go in before IDOK, because
// answering is what has them checked.
bool answer_print_dialog(const std::string& printer, int copies) {
  auto* dialog = dynamic_cast<PRINT_DIALOG*>(open_dialog());
  if (!dialog) return false;
  dialog->enter(printer, copies);
  return dialog->answer(IDOK);
}

}  // namespace kit_native

PRINT_DIALOG::PRINT_DIALOG(const std::string& printer, int copies, bool collate)
    : KIT_DIALOG("Print", kWidth, kHeight) {
  ObjectName("KIT_PRINT_DIALOG");
  const int line = kit_font(FNT_DIALOG_FONT).height + 8;
  place(new UIW_PROMPT(0, 0, "Printer:"), 10, 10, 70, line);
  printer_ = place(new UIW_STRING(0, 0, 10, printer.c_str(), 255), 90, 10, kWidth - 100, line, "PRINTER");
  printers_ = place(new UIW_VT_LIST(0, 0, 10, 5), 10, 18 + line, kWidth - 20, 100, "PRINTER_LIST");
  printers_->AddChild(new UIW_SCROLL_BAR(0, 0, 0, 0, SBF_VERTICAL, WOF_SUPPORT_OBJECT | WOF_NON_FIELD_REGION));
  for (const std::string& name : kit_native::known_printers().names) {
    // Every printer button carries the same value, so chosen() reads the name from the button's
    // text.
    printers_->AddChild(
        new UIW_BUTTON(0, 0, 10, name.c_str(), BTF_NO_3D | BTF_SEND_MESSAGE, WOF_NO_FLAGS, nullptr, kPickPrinter));
  }
  // The list starts at 18 + line and is 100 high, followed by a gap of 10: with a line of 24 it
  // ends at 142 and this row starts at 152.
  const int copies_top = 28 + line + 100;
  place(new UIW_PROMPT(0, 0, "Copies:"), 10, copies_top, 70, line);
  // Values from the caller are forced into the field's range: 0 becomes 1 and 5000 becomes 999.
  copies_ =
      place(new UIW_INTEGER(0, 0, 5, std::clamp(copies, 1, kMaxCopies), "1..999"), 90, copies_top, 60, line, "COPIES");
  collate_ =
      place(new UIW_BUTTON(0, 0, 0, "Collate", BTF_CHECK_BOX, WOF_NO_FLAGS), 170, copies_top, 120, line, "COLLATE");
  if (collate) collate_->status |= WOS_SELECTED;
  set_focus(printer_);
}

std::string PRINT_DIALOG::printer() const {
  return trimmed(printer_->text_of());
}

int PRINT_DIALOG::copies() const {
  return static_cast<int>(copies_->value());
}

bool PRINT_DIALOG::collate() const {
  return collate_->status & WOS_SELECTED;
}

// A count of zero or less leaves the field as it is. Larger counts are not clamped here; accept()
// checks them.
void PRINT_DIALOG::enter(const std::string& printer, int copies) {
  printer_->SetText(printer.c_str());
  if (copies > 0) copies_->set_value(copies);
}

void PRINT_DIALOG::chosen(UI_WINDOW_OBJECT* button, EVENT_TYPE value) {
  if (value == kPickPrinter && button) printer_->SetText(button->text_of());
}

bool PRINT_DIALOG::accept() {
  if (copies_->CheckValue() != 0) {
    MessageBoxA(screen_id, "The number of copies must be from 1 to 999.", title(), MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  return true;
}

BOOL PrintDlgA(PRINTDLGA* request) {
  // Cleared first, so that a caller who gets FALSE with error 0 knows the dialog was not confirmed
  // rather than that the request was wrong.
  kit_native::set_dialog_error(0);
  if (!request || request->lStructSize != sizeof(PRINTDLGA)) {
    kit_native::set_dialog_error(CDERR_STRUCTSIZE);
    return FALSE;
  }
  // Asking for the default printer while also passing one contradicts itself, so the handle must
  // be null here.
  if ((request->Flags & PD_RETURNDEFAULT) && request->hDevNames) {
    kit_native::set_dialog_error(PDERR_RETDEFFAILURE);
    return FALSE;
  }
  const kit_native::PRINTERS printers = kit_native::known_printers();
  std::string printer = device_of(request->hDevNames);
  if (printer.empty()) printer = printers.default_name;
  int copies = std::max<int>(1, request->nCopies);
  bool collate = request->Flags & PD_COLLATE;
  if (!(request->Flags & PD_RETURNDEFAULT)) {
    PRINT_DIALOG dialog(printer, copies, collate);
    // Leaves before anything is written, so the caller's request and its block remain as they
    // were.
    if (!dialog.run()) return FALSE;
    printer = dialog.printer();
    copies = dialog.copies();
    collate = dialog.collate();
  }
  // The old name was copied out by device_of() above, so its block can go now. The new block
  // belongs to the caller, who releases it with GlobalFree.
  GlobalFree(request->hDevNames);
  request->hDevNames = devnames_of(printer, !printer.empty() && printer == printers.default_name);
  request->hDC = nullptr;
  request->nCopies = static_cast<WORD>(copies);
  request->Flags = collate ? (request->Flags | PD_COLLATE) : (request->Flags & ~PD_COLLATE);
  return TRUE;
}
