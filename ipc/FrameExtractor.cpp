#include "ipc/FrameExtractor.h"

#include <cstdint>
#include <cstring>

#include "ipc/Wire.h"

void FrameExtractor::Drop(std::string& pending, std::size_t count) {
  pending.erase(0, count);
  scanned_ = 0;
  open_ = std::string::npos;
}

bool FrameExtractor::Extract(std::string& pending, std::string& content) {
  content.clear();
  if (scanned_ > pending.size() || (open_ != std::string::npos && open_ >= scanned_)) {
    scanned_ = 0;
    open_ = std::string::npos;
  }
  for (;;) {
    const char* p = pending.data();
    const std::size_t size = pending.size();
    // The frame closes at the first "]" that has a "[" before it and opens
    // at the last "[" before that "]".
    const void* hit = std::memchr(p + scanned_, ']', size - scanned_);
    const std::size_t close = hit != nullptr ? static_cast<const char*>(hit) - p : size;
    for (std::size_t i = scanned_; i < close;) {
      const void* bracket = std::memchr(p + i, '[', close - i);
      if (bracket == nullptr) break;
      open_ = static_cast<const char*>(bracket) - p;
      i = open_ + 1;
    }
    if (close == size) {
      // No frame yet. Nothing before the last "[" can belong to one.
      if (open_ == std::string::npos) {
        Drop(pending, size);
      } else {
        if (open_ > 0) {
          pending.erase(0, open_);
          open_ = 0;
        }
        scanned_ = pending.size();
        if (pending.size() > kMaxOpenFrame) Drop(pending, pending.size());
      }
      return false;
    }
    if (open_ == std::string::npos) {
      Drop(pending, close + 1);  // a "]" with no "[" before it
      continue;
    }
    const std::size_t start = open_ + 1;
    const std::size_t length = close - start;
    if (length == 0) {
      Drop(pending, close + 1);  // "[]" carries nothing
      continue;
    }
    Unescape(content, pending, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(length));
    Drop(pending, close + 1);
    return true;
  }
}
