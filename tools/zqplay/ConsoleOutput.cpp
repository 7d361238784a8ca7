/*
 * Writes whole lines and one redrawn status line, tied together by shownLength_, the number of
 * characters the status line now takes up. Progress sets it, and Event and Message have
 * ClearProgress blank that many columns before they write. In Lines mode it stays 0, so clearing
 * writes nothing.
 */
#include "ConsoleOutput.h"

#include <cstdio>

#include "platform/Terminal.h"

void ConsoleOutput::Event(const std::string& line) {
  ClearProgress();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void ConsoleOutput::Message(const std::string& text) {
  ClearProgress();
  std::fprintf(stderr, "zqplay: %s\n", text.c_str());
  std::fflush(stderr);
}

void ConsoleOutput::Progress(const std::string& line) {
  if (mode_ == StatusMode::Off) return;
  if (mode_ == StatusMode::Lines) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    return;
  }
  // A line that wraps cannot be rewritten with a carriage return: keep it
  // one column short of the terminal's width.
  std::string text = line;
  const int columns = platform::TerminalColumns();
  if (columns > 1 && text.size() >= static_cast<std::size_t>(columns))
    text.resize(static_cast<std::size_t>(columns) - 1);
  std::string out = "\r" + text;
  // A shorter text would leave the old one's tail behind: 30 shown, then 22, appends 8 spaces.
  if (shownLength_ > text.size()) out.append(shownLength_ - text.size(), ' ');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  shownLength_ = text.size();
}

void ConsoleOutput::ClearProgress() {
  if (shownLength_ == 0) return;
  std::string out = "\r";
  out.append(shownLength_, ' ');
  out += '\r';
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  shownLength_ = 0;
}
