/*
 * Works out which local file a URL names, and checks that file before it is opened. LocalNameOf
 * splits a file: URL into host and path, decodes the path and hands it to FileUrlPathToLocal for
 * the platform's form. CheckRegularFile then takes such a path. Both report a refusal as a
 * one-line message for the user, not as an exception of their own.
 */
#include "playerapp/LocalFile.h"

#include <system_error>

namespace {

// Only `text` is folded to lower case, so `prefix` must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// RFC 3986 percent-decoding. A "%" without two hex digits is refused
// rather than taken literally: the URL is not what its writer meant, and
// a guess could open another file.
bool PercentDecode(const std::string& text, std::string* out, std::string* why) {
  out->clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // The second digit is read only when the first was valid, which also means that both lie
    // within the text.
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    if (low < 0) {
      *why = "'%' not followed by two hex digits (a '%' itself is written %25)";
      return false;
    }
    // A zero byte would end the name early wherever it is passed on as a C string.
    if (high == 0 && low == 0) {
      *why = "%00 cannot be part of a file name";
      return false;
    }
    *out += static_cast<char>(high * 16 + low);
    // Together with the loop's own step this passes the whole escape.
    i += 2;
  }
  return true;
}

}  // namespace

LocalName LocalNameOf(const std::string& url) {
  LocalName name;
  if (!StartsWithNoCase(url, "file:")) {
    if (url.find("://") != std::string::npos) return name;
    name.local = true;
    name.path = url;
    return name;
  }
  // Set before the checks, so a refused file: URL still counts as local and carries its error,
  // instead of looking like one for another source.
  name.local = true;
  // Cut before decoding, so that an escaped "?" or "#" (%3F, %23) stays part of the file name.
  const std::size_t end = url.find_first_of("?#", 5);
  std::string rest = url.substr(5, end == std::string::npos ? std::string::npos : end - 5);
  if (rest.compare(0, 2, "//") == 0) {
    const std::size_t slash = rest.find('/', 2);
    const std::string host = rest.substr(2, slash == std::string::npos ? std::string::npos : slash - 2);
    // The length test turns the prefix match into equality: "localhost2" is refused.
    if (!host.empty() && !(host.size() == 9 && StartsWithNoCase(host, "localhost"))) {
      name.error = "cannot open " + url + ": a file: URL names a file of this machine, not of \"" + host + "\"";
      return name;
    }
    rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  }
  std::string decoded, why;
  if (!PercentDecode(rest, &decoded, &why)) {
    name.error = "cannot open " + url + ": " + why;
    return name;
  }
  if (decoded.empty()) {
    name.error = "cannot open " + url + ": the URL names no file";
    return name;
  }
  name.path = FileUrlPathToLocal(decoded);
  return name;
}

std::filesystem::path LocalPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

bool CheckRegularFile(const std::string& path, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(LocalPath(path), error);
  // A missing file can show as an error or only in the status, so both are tested; the fixed text
  // serves when there is no error to quote.
  if (error || !fs::exists(status)) {
    *why = "cannot open " + path + ": " + (error ? error.message() : std::string("no such file"));
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *why = "cannot open " + path + ": not a regular file";
    return false;
  }
  // Said as such: the decoders would only find no header in it.
  if (fs::file_size(LocalPath(path), error) == 0 && !error) {
    *why = "cannot open " + path + ": the file is empty";
    return false;
  }
  return true;
}
