// The common dialogs the console calls: a file to open or to save (GetOpenFileNameA, GetSaveFileNameA) and a printer
// with a number of copies (PrintDlgA). They are kit windows (file_dialog.h, print_dialog.h) run modally on the kit's
// queue, so timers and posted events go on while they are open; the headless script answers them ("file PATH",
// "print PRINTER COPIES", "answer Cancel"), or clicks and types into them like any window.
//
// File dialogs honour: lpstrFilter (NUL-separated pairs of description and patterns such as "*.cfg;*.dat", ended by
// an empty string) with nFilterIndex (1-based; the chosen one is written back), lpstrFile (in: a starting name or
// path; out: the chosen path, at most nMaxFile - 1 characters, else FNERR_BUFFERTOOSMALL and FALSE), lpstrFileTitle,
// lpstrInitialDir (else the folder of lpstrFile, else the working folder), lpstrTitle, lpstrDefExt (added to a name
// without an extension), nFileOffset and nFileExtension, and the flags OFN_FILEMUSTEXIST (a missing file is refused),
// OFN_PATHMUSTEXIST (always: the folder must exist), OFN_OVERWRITEPROMPT (an existing file is replaced only after a
// yes), OFN_CREATEPROMPT (a missing file is created only after a yes, unless it must exist); OFN_NOCHANGEDIR and
// OFN_HIDEREADONLY change nothing because the dialogs never change the working folder and show no read-only box.
//
// PrintDlgA shows the printers CUPS knows (lpstat, on X11 only; the headless dialog offers the PRINTER or LPDEST
// printer) and answers the chosen printer in hDevNames (a DEVNAMES block: GlobalLock it, GlobalFree it), nCopies and
// PD_COLLATE in Flags; an empty printer name means the system's default. PD_RETURNDEFAULT answers the default printer
// without asking (hDevNames must be null then). The kit has no printer device contexts: hDC stays null (the program
// prints through lp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/kit/native_types.h"

struct OPENFILENAMEA {
  DWORD lStructSize;
  HWND hwndOwner;
  void* hInstance;
  const char* lpstrFilter;
  char* lpstrCustomFilter;
  DWORD nMaxCustFilter;
  DWORD nFilterIndex;
  char* lpstrFile;
  DWORD nMaxFile;
  char* lpstrFileTitle;
  DWORD nMaxFileTitle;
  const char* lpstrInitialDir;
  const char* lpstrTitle;
  DWORD Flags;
  WORD nFileOffset;
  WORD nFileExtension;
  const char* lpstrDefExt;
  LPARAM lCustData;
  void* lpfnHook;
  const char* lpTemplateName;
};
inline constexpr DWORD OFN_READONLY = 0x00000001;
inline constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
inline constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
inline constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
inline constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
inline constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
inline constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

BOOL GetOpenFileNameA(OPENFILENAMEA* request);
BOOL GetSaveFileNameA(OPENFILENAMEA* request);
// Why the last common dialog answered FALSE: 0 when the user cancelled.
DWORD CommDlgExtendedError();

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
// The blocks the dialogs hand out.
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);  // answers null when freed

struct DEVNAMES {
  WORD wDriverOffset;  // offsets of NUL-ended texts from the start of the block
  WORD wDeviceOffset;  // the printer's name
  WORD wOutputOffset;
  WORD wDefault;
};
struct PRINTDLGA {
  DWORD lStructSize;
  HWND hwndOwner;
  HGLOBAL hDevMode;
  HGLOBAL hDevNames;
  struct HDC__* hDC;
  DWORD Flags;
  WORD nFromPage;
  WORD nToPage;
  WORD nMinPage;
  WORD nMaxPage;
  WORD nCopies;
  void* hInstance;
  LPARAM lCustData;
  void* lpfnPrintHook;
  void* lpfnSetupHook;
  const char* lpPrintTemplateName;
  const char* lpSetupTemplateName;
  HGLOBAL hPrintTemplate;
  HGLOBAL hSetupTemplate;
};
inline constexpr DWORD PD_ALLPAGES = 0x00000000;
inline constexpr DWORD PD_COLLATE = 0x00000010;
inline constexpr DWORD PD_RETURNDC = 0x00000100;
inline constexpr DWORD PD_RETURNDEFAULT = 0x00000400;
inline constexpr WORD DN_DEFAULTPRN = 0x0001;
inline constexpr DWORD PDERR_RETDEFFAILURE = 0x1009;  // PD_RETURNDEFAULT with a DEVNAMES block given

BOOL PrintDlgA(PRINTDLGA* request);

namespace kit_native {
// The script's answers: a name (or path) typed into the open file dialog, then OK; a printer (empty: the default)
// and copies (0: as they are) in the open print dialog, then OK. False when no such dialog is open.
bool answer_file_dialog(const std::string& name);
bool answer_print_dialog(const std::string& printer, int copies);
// The printers CUPS knows and its default (empty when none).
struct PRINTERS {
  std::vector<std::string> names;
  std::string default_name;
};
PRINTERS known_printers();
}  // namespace kit_native
