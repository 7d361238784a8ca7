// zqplay's command line: the input is its arguments, one a line. Whatever
// the parser accepts must be something zqplay can act on; in particular an
// "--at" value for a numeric command must convert the way zqplay's sender
// converts it (CommandFloat for Seek and SetVolume, CommandInt32 for
// SetLoopCount, unless the value is a JSON payload): finite, never a throw.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "tools/zqplay/ZqPlayOptions.h"

namespace {

// The arguments as argv holds them: each ends at its first NUL.
std::vector<std::string> Arguments(const std::string& text) {
  std::vector<std::string> arguments;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    arguments.push_back(line.substr(0, line.find('\0')));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return arguments;
}

// One function per conversion, so a crash in either shows which it was.
void SendsAsFloat(const std::string& value) { FUZZ_CHECK(std::isfinite(CommandFloat(value))); }
void SendsAsLong(const std::string& value) { static_cast<void>(CommandInt32(value)); }

void CheckCommand(const TimedCommand& command) {
  FUZZ_CHECK(!command.name.empty());
  FUZZ_CHECK((command.seconds >= 0) != (command.frame >= 0));
  if (command.seconds >= 0) FUZZ_CHECK(std::isfinite(command.seconds));
  if (command.name == "SetVbr") FUZZ_CHECK(command.hasValue);
  if (command.hasValue && !command.value.empty() && command.value[0] == '{') return;
  if (command.name == "Seek" || command.name == "SetVolume") SendsAsFloat(command.value);
  if (command.name == "SetLoopCount") SendsAsLong(command.value);
}

void CheckOptions(const ZqPlayOptions& options) {
  for (const TimedCommand& command : options.commands) CheckCommand(command);
  FUZZ_CHECK(options.maxFrames == -1 || options.maxFrames >= 1);
  FUZZ_CHECK(options.maxSeconds == -1 || (std::isfinite(options.maxSeconds) && options.maxSeconds > 0));
  FUZZ_CHECK(options.snapshotEvery >= 0);
  for (std::int64_t frame : options.snapshotFrames) FUZZ_CHECK(frame >= 1);
  if (options.snapshotDir.empty()) {
    FUZZ_CHECK(options.snapshotEvery == 0 && options.snapshotFrames.empty());
  } else {
    FUZZ_CHECK(options.snapshotEvery > 0 || !options.snapshotFrames.empty());
  }
  for (const Source& source : options.sources) {
    if (source.kind != OpenKind::File) FUZZ_CHECK(!source.hasInfo && source.info.empty());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> arguments =
      Arguments(std::string(reinterpret_cast<const char*>(data), size));
  ZqPlayOptions options;
  std::string error;
  if (ParseZqPlayOptions(arguments, options, &error)) {
    CheckOptions(options);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  for (const std::string& argument : arguments) {
    TimedCommand command;
    std::string why;
    if (ParseTimedCommand(argument, command, &why)) {
      CheckCommand(command);
    } else {
      FUZZ_CHECK(!why.empty());
    }
    std::string path;
    if (IsLocalPath(argument, &path)) FUZZ_CHECK(!path.empty());
  }
  return 0;
}
