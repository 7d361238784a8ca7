/*
 * Turns the text of a multi-variant playlist into a list of variants and picks one of them by name
 * or bit-rate. Parse goes line by line: it holds an entry's attributes until the next line that is
 * not a tag gives the URI, which Resolve completes from the playlist's own URL. Choose and List
 * only read the resulting list. Nothing is kept between calls, and a number that cannot be read
 * becomes 0 rather than an error.
 */
#include "playerapp/HlsVariants.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

std::string Trim(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '\r')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r')) --end;
  return text.substr(begin, end - begin);
}

// Attribute `name` of an attribute list (NAME=VALUE,...; values may be
// quoted and then hold commas).
bool Attribute(const std::string& list, const std::string& name, std::string& value) {
  // Steps from pair to pair and compares whole names, so a search for BANDWIDTH passes over
  // AVERAGE-BANDWIDTH. `value` is left as it was when the name is not found.
  std::size_t pos = 0;
  while (pos < list.size()) {
    const std::size_t equals = list.find('=', pos);
    if (equals == std::string::npos) return false;
    const std::string key = Trim(list.substr(pos, equals - pos));
    std::size_t end = equals + 1;
    std::string v;
    if (end < list.size() && list[end] == '"') {
      const std::size_t close = list.find('"', end + 1);
      if (close == std::string::npos) return false;
      v = list.substr(end + 1, close - end - 1);
      // The next pair is looked for only after the closing quote: in NAME="a,b",BANDWIDTH=1 the
      // comma between a and b does not split the value.
      end = list.find(',', close);
    } else {
      end = list.find(',', end);
      v = Trim(list.substr(equals + 1, end == std::string::npos ? std::string::npos : end - equals - 1));
    }
    if (key == name) {
      value = v;
      return true;
    }
    if (end == std::string::npos) return false;
    pos = end + 1;
  }
  return false;
}

// A decimal attribute value: strtoll saturates where atoi would overflow;
// the result is clamped to [0, high].
std::int64_t Decimal(const std::string& text, std::int64_t high) {
  // Text without leading digits gives 0, which the rest of the code reads as "not given".
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return value < 0 ? 0 : (value > high ? high : value);
}

}  // namespace

std::string HlsVariants::Resolve(const std::string& base, const std::string& reference) {
  if (reference.find("://") != std::string::npos) return reference;
  const std::size_t scheme = base.find("://");
  if (!reference.empty() && reference[0] == '/') {
    if (scheme == std::string::npos) return reference;
    const std::size_t pathStart = base.find('/', scheme + 3);
    // With no slash after the host, pathStart is npos and the whole base is kept as the host part.
    return base.substr(0, pathStart) + reference;
  }
  std::string directory = base.substr(0, base.find_first_of("?#"));
  const std::size_t slash = directory.find_last_of('/');
  const std::size_t floor = scheme == std::string::npos ? 0 : scheme + 3;
  directory = slash == std::string::npos || slash < floor ? directory + "/" : directory.substr(0, slash + 1);
  // A bare file name as base has no directory, so the reference stands alone.
  if (slash == std::string::npos && scheme == std::string::npos) directory.clear();
  return directory + reference;
}

std::vector<StreamVariant> HlsVariants::Parse(const std::string& text, const std::string& playlistUrl) {
  std::vector<StreamVariant> variants;
  if (Trim(text.substr(0, text.find('\n'))) != "#EXTM3U") return variants;
  std::size_t pos = 0;
  bool pending = false;
  StreamVariant variant;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty()) continue;
    static const std::string kStreamInf = "#EXT-X-STREAM-INF:";
    if (line.compare(0, kStreamInf.size(), kStreamInf) == 0) {
      const std::string attributes = line.substr(kStreamInf.size());
      // Starts afresh, so that nothing carries over from an entry that was never followed by a
      // URI.
      variant = StreamVariant();
      std::string value;
      constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();
      if (Attribute(attributes, "BANDWIDTH", value))
        variant.bandwidth = Decimal(value, std::numeric_limits<std::int64_t>::max());
      if (Attribute(attributes, "RESOLUTION", value)) {
        const std::size_t x = value.find('x');
        if (x != std::string::npos) {
          variant.width = static_cast<std::int32_t>(Decimal(value.substr(0, x), kInt32Max));
          variant.height = static_cast<std::int32_t>(Decimal(value.substr(x + 1), kInt32Max));
        }
      }
      if (Attribute(attributes, "NAME", value) && !value.empty()) variant.name = value;
      pending = true;
    } else if (line[0] == '#') {
      // Other tags and comments may stand between an entry and its URI; `pending` stays set across
      // them.
      continue;
    } else if (pending) {
      variant.uri = Resolve(playlistUrl, line);
      if (variant.name.empty()) {
        // A height of 720 gives "720p". Without a height, 64500 bit/s gives "64k", as the division
        // drops the remainder.
        variant.name = variant.height > 0 ? std::to_string(variant.height) + "p"
                                          : std::to_string(variant.bandwidth / 1000) + "k";
      }
      variants.push_back(variant);
      // An entry takes one URI. Lines that come while this is unset, such as the segments of a
      // media playlist, are passed over, which leaves the list empty for those.
      pending = false;
    }
  }
  return variants;
}

std::string HlsVariants::List(const std::vector<StreamVariant>& variants) {
  std::string list;
  for (const StreamVariant& v : variants) {
    if (!list.empty()) list += ", ";
    list += Trim(v.name) + (v.bandwidth > 0 ? " (" + std::to_string(v.bandwidth) + " bit/s)" : " (no bit-rate)");
  }
  return list;
}

int HlsVariants::Choose(const std::vector<StreamVariant>& variants, const std::string& choice) {
  const std::string wanted = Lower(Trim(choice));
  if (wanted.empty()) return -1;
  // Blanks around a name in the playlist count as little as blanks around
  // the choice.
  for (std::size_t i = 0; i < variants.size(); ++i)
    if (Lower(Trim(variants[i].name)) == wanted) return static_cast<int>(i);

  // A bit-rate: digits with an optional fraction, an optional k or m, an
  // optional "bps".
  char* end = nullptr;
  const double number = std::strtod(wanted.c_str(), &end);
  // strtod also accepts "inf" and "nan", which would make the distances below meaningless.
  if (end == wanted.c_str() || !std::isfinite(number) || number <= 0) return -1;
  std::string unit = end;
  double scale = 1;
  if (!unit.empty() && (unit[0] == 'k' || unit[0] == 'm')) {
    scale = unit[0] == 'k' ? 1e3 : 1e6;
    unit.erase(0, 1);
  }
  // Names were tried first, so "720p" gets here only when no variant is called that; its leftover
  // "p" is no unit, and it is refused rather than taken as 720 bit/s.
  if (!unit.empty() && unit != "bps" && unit != "b") return -1;
  const double bitsPerSecond = number * scale;
  int best = -1;
  double bestDistance = 0;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (variants[i].bandwidth <= 0) continue;
    const double distance = std::fabs(static_cast<double>(variants[i].bandwidth) - bitsPerSecond);
    // "1.2M" is 1200000: against 800000 and 1500000 the distances are 400000 and 300000, so the
    // second wins. On a tie the earlier variant stays.
    if (best < 0 || distance < bestDistance) {
      best = static_cast<int>(i);
      bestDistance = distance;
    }
  }
  return best;
}
