// How the player's URLs name local files, and the check a local path
// passes before a source opens it. Only a regular file is read: opening a
// FIFO without a writer blocks in open() where no command reaches us, and a
// device (/dev/zero, a terminal) never ends.
#pragma once

#include <filesystem>
#include <string>

// What a URL names. A URL without "://" is a local path as it stands ("%"
// included); a "file:" URL (the scheme in any case) has its path
// percent-decoded, "//" with an empty or "localhost" host allowed, and its
// query and fragment dropped. Everything else is left to the sources.
struct LocalName {
  bool local = false;  // a local file, named by `path`, or refused (`error`)
  std::string path;    // UTF-8, as the sources open it
  std::string error;   // why a file: URL is refused (a bad escape, a host)
};
LocalName LocalNameOf(const std::string& url);

// The platform's part of a file: URL's decoded path: on Windows "/C:/x"
// is "C:/x"; elsewhere the path as it is.
std::string FileUrlPathToLocal(const std::string& path);

// The file a UTF-8 name (as the open document carries it) names. A plain
// std::string would be read in Windows' ANSI code page.
std::filesystem::path LocalPath(const std::string& utf8);

// True when `path` (the UTF-8 name the sources open) names a regular,
// non-empty file, symbolic links followed; else false with a one-line
// reason in *why.
bool CheckRegularFile(const std::string& path, std::string* why);
