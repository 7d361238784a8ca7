// zqplay's output: event lines on standard output, messages on standard
// error, and on a terminal one progress line that is redrawn in place and
// wiped before any other line is written. Main thread only.
#pragma once

#include <string>

class ConsoleOutput {
 public:
  explicit ConsoleOutput(bool progressLine) : progressLine_(progressLine) {}

  // One line on standard output, flushed at once so a script reading
  // through a pipe sees it when it happens.
  void Event(const std::string& line);
  // "zqplay: <text>" on standard error.
  void Message(const std::string& text);
  // Redraws the progress line; nothing when it is off.
  void Progress(const std::string& line);
  // Wipes the progress line, e.g. before the program ends.
  void ClearProgress();

 private:
  bool progressLine_;
  std::size_t shownLength_ = 0;  // length of the progress text now on screen
};
