#include "playerapp/LocalFile.h"

#include <filesystem>
#include <system_error>

bool CheckRegularFile(const std::string& path, std::string* why) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::file_status status = fs::status(fs::path(path), error);
  if (error || !fs::exists(status)) {
    *why = "cannot open " + path + ": " + (error ? error.message() : std::string("no such file"));
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *why = "cannot open " + path + ": not a regular file";
    return false;
  }
  return true;
}
