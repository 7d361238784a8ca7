#include "playerapp/LocalFile.h"

#include <system_error>

std::filesystem::path LocalPath(const std::string& utf8) { return std::filesystem::u8path(utf8); }

bool CheckRegularFile(const std::string& path, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(LocalPath(path), error);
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
