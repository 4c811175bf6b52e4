// The common dialogs answered by the script as a user answers them, and the integer field they and the wizard use.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/kit/file_dialog.h"
#include "platform/kit/test/kit_fixture.h"

namespace {

namespace fs = std::filesystem;

constexpr char kFilter[] = "Configuration (*.cfg)\0*.cfg;*.CF2\0All files\0*.*\0";

class KitDialogTest : public KitTest {
 protected:
  void SetUp() override {
    folder = fs::path(testing::TempDir()) / ("kit_dialogs_" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "sub");
    for (const char* name : {"a.cfg", "b.dat", "C.CF2"}) std::ofstream(folder / name) << "x";
    std::memset(path, 0, sizeof path);
    std::strcpy(path, " ");
    request = {};
    request.lStructSize = sizeof request;
    request.lpstrFilter = kFilter;
    request.nFilterIndex = 1;
    request.lpstrFile = path;
    request.nMaxFile = sizeof path;
    request.lpstrInitialDir = initial.c_str();
    initial = folder.string();
    request.lpstrInitialDir = initial.c_str();
    request.lpstrDefExt = "cfg";
  }
  void TearDown() override { fs::remove_all(folder); }

  // Keeps what the file dialog lists while it is open (a window's timer looks at it).
  void watch_list() {
    auto* host = show(new HOST_WINDOW(0, 0, 10, 4));
    host->answer = [this](UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      auto* dialog = dynamic_cast<FILE_DIALOG*>(kit_native::open_dialog());
      if (m != WM_TIMER || !dialog) return std::nullopt;
      listed.clear();
      auto* list = static_cast<UIW_WINDOW*>(dialog->Find("FILE_LIST"));
      for (auto* o = list->First(); o; o = o->Next()) listed.push_back(static_cast<UI_WINDOW_OBJECT*>(o)->text_of());
      folder_shown = dialog->Find("FOLDER")->text_of();
      if (!picks.empty()) {  // chooses the entry at that place in the list, as a click does
        int at = picks.front();
        picks.erase(picks.begin());
        for (auto* o = list->First(); o; o = o->Next()) {
          if (at-- == 0) static_cast<UIW_BUTTON*>(o)->press();
        }
      }
      name_shown = dialog->Find("FILE_NAME")->text_of();
      return std::nullopt;
    };
    SetTimer(host->screen_id, 1, 50, nullptr);
  }

  fs::path folder;
  std::string initial;
  char path[64];
  OPENFILENAMEA request;
  std::vector<std::string> listed;
  std::string folder_shown;
  std::vector<int> picks;  // places in the list to choose, one at each look
  std::string name_shown;
};

TEST_F(KitDialogTest, AnOpenDialogListsFoldersAndMatchingFilesAndRefusesAFileThatIsNotThere) {
  request.Flags = OFN_CREATEPROMPT | OFN_NOCHANGEDIR | OFN_FILEMUSTEXIST;
  const fs::path working = fs::current_path();
  watch_list();
  headless().script("wait 100\nfile missing.cfg\nanswer OK\nfile a.cfg\n");
  ASSERT_TRUE(GetOpenFileNameA(&request));
  EXPECT_EQ(listed, (std::vector<std::string>{"../", "sub/", "C.CF2", "a.cfg"}));
  EXPECT_EQ(folder_shown, folder.string());
  const std::string chosen = (folder / "a.cfg").string();
  EXPECT_STREQ(path, chosen.c_str());
  EXPECT_EQ(request.nFileOffset, chosen.size() - 5);
  EXPECT_EQ(request.nFileExtension, chosen.size() - 3);
  EXPECT_EQ(request.nFilterIndex, 1u);
  EXPECT_EQ(fs::current_path(), working);
  EXPECT_EQ(kit_native::open_dialog(), nullptr);
  // Cancel is no error; a path too long for the buffer is.
  headless().script("answer Cancel\n");
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  request.nMaxFile = 8;
  headless().script("file a.cfg\n");
  EXPECT_FALSE(GetOpenFileNameA(&request));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
}

TEST_F(KitDialogTest, ASaveDialogAsksBeforeReplacingOrCreatingAndAddsTheDefaultExtension) {
  request.Flags = OFN_CREATEPROMPT | OFN_NOCHANGEDIR | OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  request.nFilterIndex = 2;
  watch_list();
  // "a" is a.cfg, which exists: not replaced; "sub" opens the folder; "new" would be made: yes.
  headless().script("wait 100\nfile a\nanswer Cancel\nfile sub\nwait 100\nfile new\nanswer OK\n");
  ASSERT_TRUE(GetSaveFileNameA(&request));
  EXPECT_STREQ(path, (folder / "sub" / "new.cfg").string().c_str());
  EXPECT_EQ(request.nFilterIndex, 2u);
  EXPECT_EQ(folder_shown, (folder / "sub").string());
  EXPECT_EQ(listed, std::vector<std::string>{"../"});
  EXPECT_FALSE(fs::exists(folder / "sub" / "new.cfg"));  // the dialog only names it
  // Every file of the second type, and a path given whole.
  request.lpstrInitialDir = nullptr;
  std::strcpy(path, (folder.string() + "/").c_str());
  headless().script("wait 100\nfile " + (folder / "b.dat").string() + "\nanswer OK\n");
  ASSERT_TRUE(GetSaveFileNameA(&request));
  EXPECT_EQ(listed, (std::vector<std::string>{"../", "sub/", "C.CF2", "a.cfg", "b.dat"}));
  EXPECT_STREQ(path, (folder / "b.dat").string().c_str());
}

// Names on disk are UTF-8; the list shows them in the kit's code page and the chosen entry gives the file's bytes,
// also for a name that cannot be shown faithfully and for two names that look the same.
TEST_F(KitDialogTest, NamesAreShownInTheKitsCodePageAndTheChosenOneKeepsItsBytes) {
  const std::string utf8_cafe = "caf\xC3\xA9.cfg", latin1_cafe = "caf\xE9.cfg", snowman = "\xE2\x98\x83.cfg";
  const std::string utf8_folder = "D\xC3\xA9j\xC3\xA0";
  for (const std::string& name : {utf8_cafe, latin1_cafe, snowman}) std::ofstream(folder / name) << "x";
  fs::create_directory(folder / utf8_folder);
  std::ofstream(folder / utf8_folder / "x.cfg") << "x";
  const std::vector<std::string> shown{"../",   "D\xE9j\xE0/", "sub/",        "C.CF2",
                                       "a.cfg", "caf\xE9.cfg", "caf\xE9.cfg", "?.cfg"};
  watch_list();
  const struct {
    std::vector<int> picks;
    std::string name_shown;
    fs::path chosen;
  } cases[] = {
      {{5}, "caf\xE9.cfg", folder / utf8_cafe},
      {{6}, "caf\xE9.cfg", folder / latin1_cafe},  // no UTF-8: shown as it is
      {{7}, "?.cfg", folder / snowman},
      {{1, 1}, "x.cfg", folder / utf8_folder / "x.cfg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_shown);
    picks = c.picks;
    headless().script("wait 100\nwait 100\nanswer OK\n");  // a look each 50 ms: the picks, then what they left
    ASSERT_TRUE(GetOpenFileNameA(&request));
    EXPECT_EQ(name_shown, c.name_shown);
    EXPECT_STREQ(path, c.chosen.string().c_str());
    if (c.picks.size() == 1) {
      EXPECT_EQ(listed, shown);
    } else {
      EXPECT_EQ(listed, (std::vector<std::string>{"../", "x.cfg"}));
      EXPECT_EQ(folder_shown, folder.string() + "/D\xE9j\xE0");
    }
  }
  // Typed, a name is in the kit's code page and stands for its UTF-8 spelling on disk; given by the script, a name
  // the code page cannot show still names its own file.
  const struct {
    std::string script;
    fs::path chosen;
  } given[] = {
      {"type caf\xE9.cfg\nanswer OK\n", folder / utf8_cafe},
      {"file " + snowman + "\n", folder / snowman},
  };
  for (const auto& g : given) {
    SCOPED_TRACE(g.script);
    headless().script("wait 100\n" + g.script);
    ASSERT_TRUE(GetOpenFileNameA(&request));
    EXPECT_STREQ(path, g.chosen.string().c_str());
  }
}

TEST_F(KitTest, ThePrintDialogAnswersPrinterCopiesAndCollationAndRefusesZeroCopies) {
  setenv("PRINTER", "office", 1);
  PRINTDLGA request{};
  request.lStructSize = sizeof request;
  request.Flags = PD_RETURNDC;
  request.nCopies = 1;
  headless().script("click COPIES\ntype 0\nanswer OK\nanswer OK\nclick COLLATE\nprint laser 3\n");
  ASSERT_TRUE(PrintDlgA(&request));
  auto* names = static_cast<DEVNAMES*>(GlobalLock(request.hDevNames));
  ASSERT_NE(names, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(names) + names->wDeviceOffset, "laser");
  EXPECT_EQ(names->wDefault, 0);
  EXPECT_EQ(request.nCopies, 3);
  EXPECT_TRUE(request.Flags & PD_COLLATE);
  EXPECT_EQ(request.hDC, nullptr);
  GlobalUnlock(request.hDevNames);
  // The system's default printer is an empty name.
  headless().script("print -\n");
  ASSERT_TRUE(PrintDlgA(&request));
  names = static_cast<DEVNAMES*>(GlobalLock(request.hDevNames));
  EXPECT_STREQ(reinterpret_cast<const char*>(names) + names->wDeviceOffset, "");
  EXPECT_EQ(request.nCopies, 3);  // kept
  // The printer chosen last is offered again; cancelling changes nothing.
  HGLOBAL kept = request.hDevNames;
  headless().script("answer Cancel\n");
  EXPECT_FALSE(PrintDlgA(&request));
  EXPECT_EQ(request.hDevNames, kept);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  // The default printer without a dialog, into no block of the caller's.
  request.Flags = PD_RETURNDEFAULT;
  EXPECT_FALSE(PrintDlgA(&request));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
  EXPECT_EQ(GlobalFree(kept), nullptr);
  EXPECT_EQ(GlobalLock(kept), nullptr);
  request.hDevNames = nullptr;
  ASSERT_TRUE(PrintDlgA(&request));
  names = static_cast<DEVNAMES*>(GlobalLock(request.hDevNames));
  EXPECT_STREQ(reinterpret_cast<const char*>(names) + names->wDeviceOffset, "office");
  EXPECT_EQ(names->wDefault, DN_DEFAULTPRN);
  EXPECT_EQ(GlobalFree(request.hDevNames), nullptr);
  unsetenv("PRINTER");
}

TEST_F(KitTest, AnIntegerFieldTakesDigitsWithinItsRange) {
  auto* w = new RECORDING_WINDOW(0, 0, 40, 6);
  auto* size = new UIW_INTEGER(1, 1, 12, 0, "0..");
  size->ObjectName("INT_LOGDRVSIZE");
  auto* offset = new UIW_INTEGER(1, 2, 12, 5, "-10..10");
  offset->ObjectName("OFFSET");
  w->AddChild(size);
  w->AddChild(offset);
  show(w);
  EXPECT_EQ(size->class_id, ID_INTEGER);
  EXPECT_TRUE(size->IsA(ID_STRING));
  run("click INT_LOGDRVSIZE");
  run("type 12a-3.5");
  EXPECT_STREQ(size->text_of(), "1235");
  EXPECT_EQ(size->value(), 1235);
  int as_int = 0;
  size->Request(REQ_GET_VALUE, &as_int);
  EXPECT_EQ(as_int, 1235);
  EXPECT_EQ(size->CheckValue(), 0);
  size->set_value(4294967296LL);  // sizes need more than 32 bits
  EXPECT_EQ(size->value(), 4294967296LL);
  run("click OFFSET");
  run("key Home");
  run("type -");
  EXPECT_EQ(offset->value(), -5);
  offset->set_value(11);
  EXPECT_EQ(offset->CheckValue(), -1);
  offset->SetText("");
  EXPECT_EQ(offset->CheckValue(), -1);
  // Read-only under the view-only flag.
  size->flags |= WOF_VIEW_ONLY;
  run("click INT_LOGDRVSIZE");
  run("type 7");
  EXPECT_EQ(size->value(), 4294967296LL);
}

TEST(KitFormatTextTest, FormatsIntoTheBufferAndCutsWhatDoesNotFit) {
  char buffer[8];
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "LD %d", 12), 5);
  EXPECT_STREQ(buffer, "LD 12");
  EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s", "a long name"), 7);
  EXPECT_STREQ(buffer, "a long ");
}

}  // namespace
