#include "playerapp/LocalFile.h"

// A file: URL's path is the POSIX path.
std::string FileUrlPathToLocal(const std::string& path) { return path; }
