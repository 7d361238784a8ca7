#include "playerapp/LocalFile.h"

// "file:///C:/x.mp4" has the path "/C:/x.mp4"; Windows names it "C:/x.mp4".
std::string FileUrlPathToLocal(const std::string& path) {
  const bool drive = path.size() >= 3 && path[0] == '/' && path[2] == ':' &&
                     ((path[1] >= 'A' && path[1] <= 'Z') || (path[1] >= 'a' && path[1] <= 'z'));
  return drive ? path.substr(1) : path;
}
