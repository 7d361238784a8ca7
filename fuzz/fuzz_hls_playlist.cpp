// A multi-variant HLS playlist from a server, and a host's variant choice.
// Input: the playlist's URL, a newline, the choice, a newline, the playlist.
// Run it with -malloc_limit_mb=512 or lower.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "playerapp/FrameSource.h"
#include "playerapp/HlsVariants.h"

namespace {

// As the parser trims: spaces, tabs and carriage returns at both ends.
bool IsTrimmed(const std::string& text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  return !text.empty() && !blank(text.front()) && !blank(text.back());
}

std::string Line(const std::string& text, std::size_t& at) {
  const std::size_t end = text.find('\n', at);
  std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  at = end == std::string::npos ? text.size() : end + 1;
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t at = 0;
  const std::string url = Line(input, at);
  const std::string choice = Line(input, at);
  const std::string playlist = input.substr(at);

  const std::vector<StreamVariant> variants = HlsVariants::Parse(playlist, url);
  for (const StreamVariant& variant : variants) {
    FUZZ_CHECK(!variant.name.empty());
    // A URI line is never empty, and resolving keeps it whole at the end.
    FUZZ_CHECK(!variant.uri.empty());
  }
  const int chosen = HlsVariants::Choose(variants, choice);
  FUZZ_CHECK(chosen >= -1 && chosen < static_cast<int>(variants.size()));
  // Every variant can be chosen back by its own name (names are compared in
  // any case, and the first of equal names wins). A name with blanks at its
  // ends cannot be: the choice is trimmed, the names are not.
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (!IsTrimmed(variants[i].name)) continue;
    const int byName = HlsVariants::Choose(variants, variants[i].name);
    FUZZ_CHECK(byName >= 0 && byName <= static_cast<int>(i));
  }

  const std::string resolved = HlsVariants::Resolve(url, choice);
  FUZZ_CHECK(resolved.size() >= choice.size());
  FUZZ_CHECK(resolved.compare(resolved.size() - choice.size(), std::string::npos, choice) == 0);
  return 0;
}
