// What the reference player reads from its host: the command line with its
// base64 documents, the open request and initial status in them, and the
// payloads of commands. The first input byte picks the part; the rest is
// its text (seeds stay readable):
//   'L' a command line (one unit per byte), then its documents as the player reads them
//   'R' fields from the input, written as the library writes the command line, parsed back
//   'C' a command: its name, a newline, its JSON payload
//   'J' one JSON document, as open request and as initial status
//   'B' base64 text
// Any other first byte picks one of these by its value.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "playerapp/OpenRequest.h"
#include "playerapp/PlayerArguments.h"
#include "playerapp/PlayerCommand.h"
#include "util/Base64.h"

namespace {

std::u16string WidenBytes(const std::string& bytes) {
  std::u16string wide;
  for (unsigned char c : bytes) wide.push_back(c);
  return wide;
}

std::u16string Base64Argument(const std::string& bytes) {
  std::u16string out;
  util::EncodeBase64Argument(bytes.data(), static_cast<std::int32_t>(bytes.size()), out);
  return out;
}

// The library's form of the command line.
std::u16string CommandLineOf(const PlayerArguments& arguments) {
  return u"/ipc " + arguments.ipcName + u" /pid " +
         WidenBytes(std::to_string(arguments.hostPid)) + u" /videoinfo " +
         Base64Argument(arguments.videoInfo) + u" /initstatus " + Base64Argument(arguments.initStatus);
}

void CheckSame(const PlayerArguments& a, const PlayerArguments& b) {
  FUZZ_CHECK(a.ipcName == b.ipcName);
  FUZZ_CHECK(a.hostPid == b.hostPid);
  FUZZ_CHECK(a.videoInfo == b.videoInfo);
  FUZZ_CHECK(a.initStatus == b.initStatus);
}

void CheckDocuments(const std::string& json) {
  OpenRequest request;
  if (ParseOpenRequest(json, request)) FUZZ_CHECK(!request.url.empty());
  const InitialStatus status = ParseInitialStatus(json);
  FUZZ_CHECK(std::isfinite(status.position) && status.position >= 0);
  FUZZ_CHECK(status.volume >= 0 && status.volume <= 1);
  FUZZ_CHECK(status.loopCount >= -1);
}

void CheckCommandLine(const std::string& text) {
  PlayerArguments parsed;
  if (!ParsePlayerArguments(WidenBytes(text), parsed)) return;
  FUZZ_CHECK(!parsed.ipcName.empty());
  FUZZ_CHECK(parsed.ipcName.find(u' ') == std::u16string::npos);
  // What was read, written again the library's way, reads the same.
  PlayerArguments again;
  FUZZ_CHECK(ParsePlayerArguments(CommandLineOf(parsed), again));
  CheckSame(parsed, again);
  CheckDocuments(parsed.videoInfo);
  CheckDocuments(parsed.initStatus);
}

void CheckLibraryRoundTrip(const std::string& bytes) {
  FuzzedDataProvider input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  PlayerArguments sent;
  sent.hostPid = input.ConsumeIntegral<std::uint32_t>();
  const std::string name = input.ConsumeRandomLengthString(64);
  // Any unit but a space (the separator); never empty.
  for (std::size_t i = 0; i + 1 < name.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(name[i]) |
                                            (static_cast<unsigned char>(name[i + 1]) << 8));
    sent.ipcName.push_back(unit == u' ' ? u'_' : unit);
  }
  if (sent.ipcName.empty()) sent.ipcName = u"n";
  sent.videoInfo = input.ConsumeRandomLengthString(1024);
  sent.initStatus = input.ConsumeRemainingBytesAsString();
  PlayerArguments received;
  FUZZ_CHECK(ParsePlayerArguments(CommandLineOf(sent), received));
  CheckSame(sent, received);
}

void CheckCommand(const std::string& text) {
  const std::size_t newline = text.find('\n');
  const std::string name = text.substr(0, newline);
  const std::string payload = newline == std::string::npos ? std::string() : text.substr(newline + 1);
  const PlayerCommand command = ParsePlayerCommand(name, payload);
  using Kind = PlayerCommand::Kind;
  switch (command.kind) {
    case Kind::Seek:
      FUZZ_CHECK(std::isfinite(command.number) && command.number >= 0);
      break;
    case Kind::SetVolume:
      FUZZ_CHECK(command.number >= 0 && command.number <= 1);
      break;
    case Kind::SetLoopCount:
      FUZZ_CHECK(command.loopCount >= -1);
      break;
    case Kind::SetVbr:
    case Kind::Unknown:  // says why
      FUZZ_CHECK(!command.text.empty());
      break;
    case Kind::Stop:
    case Kind::Pause:
    case Kind::Resume:
    case Kind::Refresh:
      FUZZ_CHECK(name == "Stop" || name == "Pause" || name == "Resume" || name == "Refresh");
      break;
  }
}

void CheckBase64(const std::string& text) {
  std::string decoded;
  if (!util::Base64Decode(text, decoded)) return;
  // Padding bits may be anything, so the text itself need not come back,
  // but its length and the bytes do.
  std::string encoded(4 * ((decoded.size() + 2) / 3), '\0');
  const std::uint32_t written =
      util::Base64Encode(reinterpret_cast<const unsigned char*>(decoded.data()),
                         static_cast<std::uint32_t>(decoded.size()), &encoded[0]);
  FUZZ_CHECK(written == encoded.size());
  FUZZ_CHECK(encoded.size() == text.size());
  std::string back;
  FUZZ_CHECK(util::Base64Decode(encoded, back));
  FUZZ_CHECK(back == decoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0]) {
    case 'L': CheckCommandLine(text); break;
    case 'R': CheckLibraryRoundTrip(text); break;
    case 'C': CheckCommand(text); break;
    case 'J': CheckDocuments(text); break;
    case 'B': CheckBase64(text); break;
    default:
      switch (data[0] % 5) {
        case 0: CheckCommandLine(text); break;
        case 1: CheckLibraryRoundTrip(text); break;
        case 2: CheckCommand(text); break;
        case 3: CheckDocuments(text); break;
        default: CheckBase64(text); break;
      }
  }
  return 0;
}
