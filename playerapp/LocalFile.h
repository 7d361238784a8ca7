// The check a local path passes before a source opens it. Only a regular
// file is read: opening a FIFO without a writer blocks in open() where no
// command reaches us, and a device (/dev/zero, a terminal) never ends.
#pragma once

#include <filesystem>
#include <string>

// The file a UTF-8 name (as the open document carries it) names. A plain
// std::string would be read in Windows' ANSI code page.
std::filesystem::path LocalPath(const std::string& utf8);

// True when `path` (the UTF-8 name the sources open) names a regular,
// non-empty file, symbolic links followed; else false with a one-line
// reason in *why.
bool CheckRegularFile(const std::string& path, std::string* why);
