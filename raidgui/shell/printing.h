// Printing plain text files (the configuration report RAID.CON, the activity log's text). print_file asks for a
// printer and a number of copies with the print dialog (PrintDlgA), lays the text out on pages, renders them into one
// PDF with cairo and hands that to the print spooler's lp (CUPS) as an argument vector, never through a shell: the
// printer as -d (none: the system's default), the copies as -n, collation as -o collate=true|false, the owner
// window's title as -t. The job is synchronous: print_file returns once lp has taken the document; from then on it is
// the spooler's (cancelling a job is done there). A failure is told in a box: language text 647 with the file's name,
// then why (no lp, no printer, what lp said). A cancelled dialog and a file with nothing to print or without a line
// feed end silently.
// GUI thread only.
//
// Pages: A4 with half-inch margins, DejaVu Sans Mono 10 pt, rows as high as the font's text height and external
// leading. A line is the text up to a line feed without its final carriage return; the text after the last line feed
// is a line when it is not empty. A line wider than the page goes on in the rows below it, so nothing is cut; tabs
// move to the next multiple of 8 columns; other control characters are left out. Texts are Windows-1252, as the
// language texts are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/kit/native_types.h"
#include "raidgui/shell/language_library.h"

namespace kest::console {

inline constexpr UINT TEXT_PRINT_FAILED = 647;  // format: the file's name
inline constexpr char PRINT_FAILURE_CAPTION[] = "VOLQPrint";
inline constexpr char PRINT_SPOOLER[] = "lp";
inline constexpr int PRINT_TAB_WIDTH = 8;

struct PAGE_GEOMETRY {
  double width = 0, height = 0, margin = 0;  // points
  double row_height = 0, ascent = 0;         // points
  int columns = 0, rows_per_page = 0;
};
// The geometry of every printed page, from the printing font's metrics.
const PAGE_GEOMETRY& page_geometry();

// Pages of rows, each row at most `columns` characters (Windows-1252 bytes).
using PRINT_PAGES = std::vector<std::vector<std::string>>;
PRINT_PAGES lay_out_text(std::string_view text, int columns, int rows_per_page);

// Writes the pages as a PDF of page_geometry() into the open file `fd`, `title` as its title. false with *error.
bool render_pdf(const PRINT_PAGES& pages, const std::string& title, int fd, std::string* error);

struct PRINT_JOB {
  std::string printer;  // empty: the system's default
  int copies = 1;
  bool collate = true;
  std::string title;
};
// lp's arguments for a job of one file.
std::vector<std::string> lp_arguments(const PRINT_JOB& job, const std::filesystem::path& pdf);

// Prints the file: 1 when lp took the job, when the user cancelled the print dialog or when the file has nothing to
// print or no line feed; 0 when it failed, with *why (one or more lines) saying what failed.
int print_text_file(HWND owner, const char* title, const char* path, std::string* why);

// print_text_file with the path as title; a failure shows text 647 of `language` and why in a box owned by `owner`.
void print_file(const LanguageLibrary& language, HWND owner, const char* path);

}  // namespace kest::console
