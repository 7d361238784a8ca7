// zqplay's output: event lines on standard output, messages on standard
// error, and the status line: on a terminal one line redrawn in place and
// wiped before any other line is written; otherwise plain lines on standard
// error, so that what scripts read on standard output stays as it is.
// Main thread only.
#pragma once

#include <string>

class ConsoleOutput {
 public:
  enum class StatusMode {
    Off,      // --no-progress
    InPlace,  // standard output is a terminal: one line, rewritten
    Lines,    // standard output is not: one line each time on standard error
  };

  explicit ConsoleOutput(StatusMode mode) : mode_(mode) {}

  StatusMode Mode() const { return mode_; }

  // One line on standard output, flushed at once so a script reading
  // through a pipe sees it when it happens.
  void Event(const std::string& line);
  // "zqplay: <text>" on standard error.
  void Message(const std::string& text);
  // Shows the status line; nothing when it is off.
  void Progress(const std::string& line);
  // Wipes the status line from the terminal, e.g. before the program ends.
  void ClearProgress();

 private:
  StatusMode mode_;
  std::size_t shownLength_ = 0;  // length of the status text now on the terminal
};
