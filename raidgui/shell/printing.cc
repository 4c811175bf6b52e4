/*
 * A print runs in one pass: the file is read, the printer asked for, the text cut into rows and
 * pages, the pages drawn into a temporary PDF and its path handed to the spooler program. Layout
 * and drawing share the measures of page_geometry(), so a row cut at its column count also fits
 * the width it is drawn in. Text stays in one-byte Windows-1252 until render_pdf draws it, which
 * lets the layout count bytes as columns. Failures travel up as text, and print_file alone turns
 * them into a box.
 */
#include "raidgui/shell/printing.h"

#include <cairo-pdf.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/kit/common_dialogs.h"
#include "platform/kit/font.h"
#include "platform/kit/native.h"
#include "platform/win32/code_page.h"
#include "platform/win32/files.h"
#include "platform/win32/process.h"
#include "raidgui/shell/console_helpers.h"

namespace kest::console {
namespace {

// A4 is 210 by 297 mm, converted at 72 points to the inch.
constexpr double kA4Width = 595.276;  // points
constexpr double kA4Height = 841.89;
constexpr double kMargin = 36.0;  // half an inch
constexpr int kFontSize = 10;     // points: the PDF's unit is the point
constexpr int kDocumentNameMax = 39;
constexpr size_t kSpoolerLinesShown = 4;

// Cairo hands over the PDF in pieces, and write may take only part of one, so the loop goes on
// with the rest. An interrupted call is repeated; a write of zero bytes counts as an error, as the
// loop would otherwise never end.
cairo_status_t write_to_fd(void* closure, const unsigned char* data, unsigned int length) {
  const int fd = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return CAIRO_STATUS_WRITE_ERROR;
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return CAIRO_STATUS_SUCCESS;
}

// The first lines of what the spooler said, each on its own line after a line break.
std::string spooler_said(const std::string& output) {
  // Empty lines are skipped and do not count towards the limit: "a", an empty line and "b" give
  // "\na\nb". The leading line break lets the caller append the result to its own sentence.
  std::istringstream in(output);
  std::string said;
  size_t lines = 0;
  for (std::string line; std::getline(in, line) && lines < kSpoolerLinesShown;) {
    if (line.empty()) continue;
    said += "\n" + line.substr(0, TEXT_MAX);
    ++lines;
  }
  return said;
}

// The owner's window title wins, cut to 39 characters because the buffer size includes the final
// null. Without an owner or a title the file name without its folders is used, cut to the same
// length.
std::string document_name(HWND owner, const char* path) {
  char name[kDocumentNameMax + 1] = "";
  if (owner) GetWindowTextA(owner, name, sizeof name);
  if (name[0]) return name;
  return std::filesystem::path(path).filename().string().substr(0, kDocumentNameMax);
}

// The print dialog's answer; false when the user cancelled it (or it could not be shown).
bool ask_printer(HWND owner, PRINT_JOB& job) {
  PRINTDLGA request{};
  request.lStructSize = sizeof request;
  request.hwndOwner = owner;
  request.Flags = PD_RETURNDC | PD_COLLATE;
  request.nCopies = 1;
  if (!PrintDlgA(&request)) return false;
  // The block holds offsets counted from its own start. The name is copied before the unlock,
  // since the block is freed below; if it cannot be locked the printer stays empty and
  // lp_arguments leaves out -d.
  if (const auto* names = static_cast<const DEVNAMES*>(GlobalLock(request.hDevNames))) {
    job.printer = reinterpret_cast<const char*>(names) + names->wDeviceOffset;
    GlobalUnlock(request.hDevNames);
  }
  GlobalFree(request.hDevNames);
  job.copies = request.nCopies > 0 ? request.nCopies : 1;
  job.collate = (request.Flags & PD_COLLATE) != 0;
  return true;
}

}  // namespace

const PAGE_GEOMETRY& page_geometry() {
  // Measured once, on the first call, and shared by every later print.
  static const PAGE_GEOMETRY geometry = [] {
    const UI_FONT& font = font_of(FACE_MONO, kFontSize);
    cairo_text_extents_t extents;
    cairo_scaled_font_text_extents(font.cairo_font(), "M", &extents);
    PAGE_GEOMETRY g;
    g.width = kA4Width;
    g.height = kA4Height;
    g.margin = kMargin;
    g.row_height = font.height + font.external_leading;
    g.ascent = font.ascent;
    // The font is monospaced, so the advance of one letter serves for all. With an advance of 6
    // points, (595.276 - 72) / 6 is 87.2 and gives 87 columns; rounding down keeps the last column
    // inside the margin.
    g.columns = std::max(1, static_cast<int>(std::floor((g.width - 2 * g.margin) / extents.x_advance)));
    g.rows_per_page = std::max(1, static_cast<int>(std::floor((g.height - 2 * g.margin) / g.row_height)));
    return g;
  }();
  return geometry;
}

PRINT_PAGES lay_out_text(std::string_view text, int columns, int rows_per_page) {
  // At least 1 for both, because the loops below advance by these values and would not end with 0.
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  const size_t per_page = static_cast<size_t>(std::max(rows_per_page, 1));
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < text.size()) {
    const size_t feed = text.find('\n', at);
    std::string_view line = text.substr(at, feed == std::string_view::npos ? std::string_view::npos : feed - at);
    at = feed == std::string_view::npos ? text.size() : feed + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The loop stops at the end of the text, so this is reached only when a lone carriage return
    // follows the last line feed.
    if (feed == std::string_view::npos && line.empty()) break;  // nothing after the last line feed
    std::string shown;
    for (const char c : line) {
      if (c == '\t') {
        // Tabs are widened before the line is cut into rows, so stops count from the start of the
        // line: after 3 characters 5 spaces are added, after 8 a full 8.
        shown.append(PRINT_TAB_WIDTH - shown.size() % PRINT_TAB_WIDTH, ' ');
      } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) {
        shown += c;
      }
    }
    size_t from = 0;
    // The body runs at least once so that an empty line still takes a row. With a width of 8, a
    // line of 20 characters gives rows of 8, 8 and 4, and one of 16 gives exactly two.
    do {
      rows.push_back(shown.substr(from, width));
      from += width;
    } while (from < shown.size());
  }
  PRINT_PAGES pages;
  for (size_t i = 0; i < rows.size(); i += per_page)
    pages.emplace_back(rows.begin() + static_cast<ptrdiff_t>(i),
                       rows.begin() + static_cast<ptrdiff_t>(std::min(rows.size(), i + per_page)));
  return pages;
}

bool render_pdf(const PRINT_PAGES& pages, const std::string& title, int fd, std::string* error) {
  const PAGE_GEOMETRY& g = page_geometry();
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(write_to_fd, &fd, g.width, g.height);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, win32::ansi_to_utf8(title).c_str());
  cairo_t* cr = cairo_create(surface);
  cairo_set_scaled_font(cr, font_of(FACE_MONO, kFontSize).cairo_font());
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const auto& page : pages) {
    for (size_t j = 0; j < page.size(); ++j) {
      if (page[j].empty()) continue;
      // Cairo places text by its baseline, hence the ascent added to the top margin. Skipped empty
      // rows keep their space because the position comes from j.
      cairo_move_to(cr, g.margin, g.margin + g.ascent + g.row_height * static_cast<double>(j));
      cairo_show_text(cr, win32::ansi_to_utf8(page[j]).c_str());
    }
    cairo_show_page(cr);
  }
  // Cairo keeps the first error and ignores later drawing, so one check after the loop covers all
  // pages. It must be read before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes out the rest of the PDF, so a full disk may show only in the surface status
  // read after it. It also has to happen while fd, which the callback points to, still exists.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    if (error) *error = std::string("The pages cannot be made: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

std::vector<std::string> lp_arguments(const PRINT_JOB& job, const std::filesystem::path& pdf) {
  std::vector<std::string> args;
  if (!job.printer.empty()) args.insert(args.end(), {"-d", job.printer});
  args.insert(args.end(), {"-n", std::to_string(job.copies)});
  // The order of copies matters only from two upwards. Two collated copies on "laser" give -d
  // laser -n 2 -o collate=true, then the title and the path.
  if (job.copies > 1) args.insert(args.end(), {"-o", job.collate ? "collate=true" : "collate=false"});
  if (!job.title.empty()) args.insert(args.end(), {"-t", job.title});
  args.push_back(pdf.string());
  return args;
}

int print_text_file(HWND owner, const char* title, const char* path, std::string* why) {
  std::string text, error;
  // Read before the dialog opens, so an unreadable file fails without asking for a printer.
  if (!win32::read_file(path, &text, &error)) {
    if (why) *why = error;
    return 0;
  }
  PRINT_JOB job;
  if (!ask_printer(owner, job)) return 1;
  // A text without one line feed is not a report or a log: nothing is printed.
  if (text.find('\n') == std::string::npos) return 1;
  const PAGE_GEOMETRY& g = page_geometry();
  const PRINT_PAGES pages = lay_out_text(text, g.columns, g.rows_per_page);
  if (pages.empty()) return 1;
  job.title = document_name(owner, title && *title ? title : path);

  // The document goes to the spooler as a private temporary file, gone once lp has taken it.
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) folder = "/tmp";
  std::string pdf = (std::filesystem::absolute(folder, ec) / "kest-print-XXXXXX.pdf").string();
  // The 4 is the length of ".pdf", which stays behind the six replaced characters. The real name
  // is written back into pdf, so lp and unlink below use the created file.
  const int fd = mkstemps(pdf.data(), 4);
  if (fd < 0) {
    if (why) *why = "The pages cannot be made: " + std::string(std::strerror(errno));
    return 0;
  }
  const bool made = render_pdf(pages, job.title, fd, why);
  close(fd);
  int result = 0;
  if (made) {
    std::string said;
    // A negative result means that lp could not be run and error says why; a positive one means
    // that it ran and refused, and its own output is shown.
    const int rc = win32::run_program_output(PRINT_SPOOLER, lp_arguments(job, pdf), &said, &error);
    if (rc == 0) {
      result = 1;
    } else if (why && rc < 0) {
      *why = "The print spooler's program lp cannot be run (" + error +
             "); printing needs the CUPS client (package cups-client).";
    } else if (why) {
      *why = job.printer.empty() ? "No printer was chosen, and lp could not use a default printer:"
                                 : "lp did not take the job for the printer " + job.printer + ":";
      *why += spooler_said(said);
    }
  }
  // Reached whether or not rendering or lp succeeded, and only after lp has ended, because lp
  // opens the file by its name.
  unlink(pdf.c_str());
  return result;
}

void print_file(const LanguageLibrary& language, HWND owner, const char* path) {
  std::string why;
  if (print_text_file(owner, path, path, &why) != 0) return;
  std::string text = language.format_max(BOX_TEXT_MAX, TEXT_PRINT_FAILED, path);
  if (!why.empty()) text += "\n" + why;
  MessageBoxA(owner, text.c_str(), PRINT_FAILURE_CAPTION, MB_OK | MB_ICONEXCLAMATION);
}

}  // namespace kest::console
