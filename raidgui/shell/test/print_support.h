// Test support for printing: a stand-in for the print spooler's lp, and what the kit's message boxes said.
//
// StandInSpooler puts a script named lp first on PATH for the life of the object. It keeps what it receives (its
// arguments, one per line, and the file it was given) and, like CUPS's lp, refuses a job without -d when neither
// LPDEST nor PRINTER names a default printer. pages() reads the kept PDF back through poppler's pdftotext.
//
// BoxWatch reads every message box while it is open: the headless script's "exit" hands EV_EXIT to the window
// manager, whose exit function (installed here) copies the open box's lines and lets the program go on.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kit/kit.h"
#include "platform/win32/process.h"

namespace kest::console::testing {

class StandInSpooler {
 public:
  StandInSpooler() {
    char templ[] = "/tmp/kest-lp-XXXXXX";
    if (mkdtemp(templ) == nullptr) throw std::runtime_error("no scratch folder");
    dir_ = templ;
    std::filesystem::create_directories(dir_ / "bin");
    std::filesystem::create_directories(dir_ / "empty");
    const std::filesystem::path lp = dir_ / "bin" / "lp";
    std::ofstream(lp) << "#!/bin/sh\n"
                      << "printf '%s\\n' \"$@\" > '" << (dir_ / "args.txt").string() << "'\n"
                      << "for last; do :; done\n"
                      << "cp \"$last\" '" << (dir_ / "job.pdf").string() << "'\n"
                      << "case \" $* \" in *\" -d \"*) ;; *)\n"
                      << "  if [ -z \"$LPDEST$PRINTER\" ]; then echo 'lp: Error - No default destination.' >&2; "
                      << "exit 1; fi;;\n"
                      << "esac\n"
                      << "echo 'request id is stand-in-1 (1 file(s))'\n";
    chmod(lp.c_str(), 0755);
    saved_path_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    for (const char* variable : {"PRINTER", "LPDEST"}) {
      if (const char* v = getenv(variable)) saved_.emplace_back(variable, v);
      unsetenv(variable);
    }
  }
  ~StandInSpooler() {
    setenv("PATH", saved_path_.c_str(), 1);
    for (const auto& [variable, value] : saved_) setenv(variable.c_str(), value.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  StandInSpooler(const StandInSpooler&) = delete;
  StandInSpooler& operator=(const StandInSpooler&) = delete;

  // No lp anywhere on PATH (until restore_lp).
  void remove_lp() { setenv("PATH", (dir_ / "empty").c_str(), 1); }
  void restore_lp() { setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1); }

  bool received() const { return std::filesystem::exists(dir_ / "args.txt"); }
  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    std::ifstream in(dir_ / "args.txt");
    for (std::string line; std::getline(in, line);) args.push_back(line);
    return args;
  }
  // The kept PDF's pages as text, each page's lines without blanks at their ends and without empty lines.
  std::vector<std::vector<std::string>> pages() const {
    const std::filesystem::path text = dir_ / "job.txt";
    std::string error;
    const int rc = win32::run_program("pdftotext", {"-layout", (dir_ / "job.pdf").string(), text.string()}, &error);
    EXPECT_EQ(rc, 0) << error;
    std::ifstream in(text);
    std::stringstream all;
    all << in.rdbuf();
    std::vector<std::vector<std::string>> pages;
    std::istringstream by_page(all.str());
    for (std::string page; std::getline(by_page, page, '\f');) {
      std::vector<std::string> lines;
      std::istringstream by_line(page);
      for (std::string line; std::getline(by_line, line);) {
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        lines.push_back(line.substr(first, line.find_last_not_of(' ') - first + 1));
      }
      if (!lines.empty()) pages.push_back(lines);
    }
    return pages;
  }
  const std::filesystem::path& folder() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::string saved_path_;
  std::vector<std::pair<std::string, std::string>> saved_;
};

class BoxWatch {
 public:
  explicit BoxWatch(UI_TASK_MANAGER& manager) : manager_(manager) {
    current_ = this;
    manager_.exit_function = &BoxWatch::look;
  }
  ~BoxWatch() {
    manager_.exit_function = nullptr;
    current_ = nullptr;
  }
  BoxWatch(const BoxWatch&) = delete;
  BoxWatch& operator=(const BoxWatch&) = delete;

  // The lines of each box seen, in order, joined with '\n'.
  std::vector<std::string> boxes;

 private:
  static EVENT_TYPE look(UI_SCREEN_DISPLAY*, UI_EVENT_QUEUE*, UI_TASK_MANAGER*) {
    if (auto* box = static_cast<UIW_WINDOW*>(kit_native::open_message_box())) {
      std::string text;
      for (auto* c = box->First(); c; c = c->Next()) {
        auto* object = static_cast<UI_WINDOW_OBJECT*>(c);
        if (object->class_id != ID_PROMPT) continue;
        text += (text.empty() ? "" : "\n") + std::string(object->text_of() ? object->text_of() : "");
      }
      current_->boxes.push_back(text);
    }
    return EV_NO_OPERATION;
  }
  static inline BoxWatch* current_ = nullptr;
  UI_TASK_MANAGER& manager_;
};

}  // namespace kest::console::testing
