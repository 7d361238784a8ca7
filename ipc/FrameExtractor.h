// Takes frames out of a byte stream that arrives in pieces of any size, as
// both ends read their pipes. A hostile peer's bytes cost bounded memory and
// time: bytes that can no longer belong to a frame are dropped at once, an
// open frame larger than kMaxOpenFrame is discarded, and no byte is scanned
// twice.
#pragma once

#include <cstddef>
#include <string>

class FrameExtractor {
 public:
  // Takes the first complete frame out of `pending` and replaces `content`
  // with its unescaped content (which may be empty); false, with `content`
  // empty, when no frame is complete. An empty frame "[]" is dropped and the
  // next one taken. The caller appends what it reads to `pending` and removes
  // nothing itself; one extractor serves one stream, under its reader's lock.
  bool Extract(std::string& pending, std::string& content);

  static constexpr std::size_t kMaxOpenFrame = 64u << 20;

 private:
  void Drop(std::string& pending, std::size_t count);

  // The scan state over `pending`: bytes [0, scanned_) have been looked at,
  // and open_ is the last "[" among them (npos when none). Reset when bytes
  // are removed.
  std::size_t scanned_ = 0;
  std::size_t open_ = std::string::npos;
};
