/*
 * Builds and takes apart the bytes that two processes exchange: bracketed frames for a pipe, and
 * the header record and pixel places of the shared block. EncodeMessage joins the header triple
 * and the values into one content string, which EncodeFrame brackets after Escape has rewritten
 * its framing bytes. Unescape reverses that on content already cut out of its frame. The block
 * functions check sizes before they hand out an offset. Nothing here keeps state between calls.
 */
#include "ipc/Wire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// 0x80 in each byte of `word` that equals `byte`, 0 elsewhere (exact, no
// carries between bytes).
inline std::uint64_t BytesEqual(std::uint64_t word, unsigned char byte) {
  // A matching byte becomes 0 in v. Adding 0x7F to the low seven bits sets the top bit unless they
  // are 0, and 0x7F + 0x7F = 0xFE never carries into the next byte. A match gives 0x7F, inverted
  // 0x80; a difference of 0x01 gives 0xFF, inverted 0.
  const std::uint64_t v = word ^ (kOnes * byte);
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

inline std::uint64_t FramingBytes(std::uint64_t word) {
  return BytesEqual(word, '[') | BytesEqual(word, '\\') | BytesEqual(word, ']');
}

inline int PopCount(std::uint64_t x) {
  int n = 0;
  // Each round clears the lowest set bit, so the loop runs once per framing byte found.
  for (; x != 0; x &= x - 1) ++n;
  return n;
}

inline char* EscapeByte(char c, char* p) {
  switch (c) {
    case '\\':
      *p++ = '\\';
      *p++ = '\\';
      break;
    case '[':
      *p++ = '\\';
      *p++ = 'L';
      break;
    case ']':
      *p++ = '\\';
      *p++ = 'R';
      break;
    default:
      *p++ = c;
      break;
  }
  return p;
}

}  // namespace

std::u16string IpcName(std::uint32_t pid, std::uint32_t seconds, std::uint32_t sessionId) {
  char digits[32] = {};
  // The widths are minimums: a session id above 0xFFFF prints up to 8 digits, at most 24 in all,
  // which fits the buffer.
  std::snprintf(digits, sizeof digits, "%08X%08X%04X", static_cast<unsigned>(pid), static_cast<unsigned>(seconds),
                static_cast<unsigned>(sessionId));
  std::u16string name = kIpcNamePrefix;
  name.append(digits, digits + std::strlen(digits));
  return name;
}

// Eight bytes at a time: a word without framing bytes is copied whole. The
// output is sized exactly by a first counting pass.
void Escape(std::string& out, const std::string& in) {
  const char* src = in.data();
  const std::size_t n = in.size();
  const std::size_t words = n / 8;
  // Each framing byte grows by one when escaped, so "a[b" needs 3 + 1 bytes.
  std::size_t framing = 0;
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, src + 8 * w, 8);
    const std::uint64_t hits = FramingBytes(word);
    if (hits != 0) framing += PopCount(hits);
  }
  for (std::size_t i = 8 * words; i < n; ++i) {
    framing += (src[i] == '\\') + (src[i] == '[') + (src[i] == ']');
  }
  const std::size_t at = out.size();
  // This may move the buffer of `out`, so `in` must be a different string or src would dangle.
  out.resize(at + n + framing);
  char* p = &out[at];
  for (std::size_t w = 0; w < words; ++w) {
    std::uint64_t word;
    std::memcpy(&word, src + 8 * w, 8);
    if (FramingBytes(word) == 0) {
      std::memcpy(p, &word, 8);
      p += 8;
    } else {
      for (int k = 0; k < 8; ++k) p = EscapeByte(src[8 * w + k], p);
    }
  }
  for (std::size_t i = 8 * words; i < n; ++i) p = EscapeByte(src[i], p);
}

void Unescape(std::string& out, const std::string& in, std::uint32_t start, std::uint32_t count) {
  // Clipping begin first keeps in.size() - begin from wrapping; a start past the end gives an
  // empty range.
  const std::size_t begin = std::min<std::size_t>(start, in.size());
  const std::size_t end = begin + std::min<std::size_t>(count, in.size() - begin);
  const char* p = in.data();
  out.reserve(out.size() + (end - begin));
  std::size_t i = begin;
  while (i < end) {
    const void* slash = std::memchr(p + i, '\\', end - i);
    const std::size_t stop = slash != nullptr ? static_cast<const char*>(slash) - p : end;
    out.append(p + i, stop - i);
    i = stop;
    if (i >= end) break;
    if (i + 1 < end) {
      switch (p[i + 1]) {
        case '\\':
          out.push_back('\\');
          break;
        case 'L':
          out.push_back('[');
          break;
        case 'R':
          out.push_back(']');
          break;
        default:
          break;  // an invalid pair is dropped whole
      }
      i += 2;
    } else {
      i += 1;  // a trailing lone backslash
    }
  }
}

std::string EncodeFrame(const std::string& content) {
  std::string frame;
  frame.reserve(content.size() + content.size() / 64 + 2);
  frame.push_back('[');
  Escape(frame, content);
  frame.push_back(']');
  return frame;
}

std::string EncodeMessage(const IPCParam* params, std::size_t count, std::int32_t flags,
                          std::int32_t messageId) {
  std::string content;
  // The header goes first, with the message id in the middle and the flags last.
  IPCParam(IPCTriple{0, messageId, flags}).Encode(content);
  if (params != nullptr) {
    for (std::size_t i = 0; i < count; ++i) params[i].Encode(content);
  }
  return EncodeFrame(content);
}

std::string EncodeMessage(const std::vector<IPCParam>& params, std::int32_t flags,
                          std::int32_t messageId) {
  return EncodeMessage(params.data(), params.size(), flags, messageId);
}

FrameRecord NewFrameRecord() {
  FrameRecord record{};
  record.magic = kFrameRecordMagic;
  record.version = kFrameRecordVersion;
  record.size = sizeof(FrameRecord);
  record.presentationUs = kFrameTimeNone;
  record.durationUs = kFrameTimeNone;
  record.writeTimeUs = kFrameTimeNone;
  return record;
}

// Both platforms are little-endian, as the block is, so the record is
// copied as it lies.
void PutFrameRecord(unsigned char* header, const FrameRecord& record) {
  std::memcpy(header + FrameRecordOffset, &record, sizeof record);
}

bool FramePixelPlace(std::uint32_t pixelOffset, std::int32_t width, std::int32_t height, std::size_t* offset) {
  if (!FrameFits(width, height)) return false;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  const std::size_t at = pixelOffset != 0 ? pixelOffset : FramePixelOffset;
  // FrameFits has bounded bytes, so the subtraction cannot wrap. 1920 x 1080 takes 8294400 bytes
  // and may start at 25260032 at the latest.
  if (at < FramePixelOffset || at > FrameBlockSize - bytes) return false;
  *offset = at;
  return true;
}

std::size_t FrameSecondPlace(std::int32_t width, std::int32_t height) {
  if (!FrameFits(width, height)) return 0;
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  // Rounding down keeps the end inside the block. 3840 x 2160 would start at 376832, inside the
  // first place, so the result is 0.
  const std::size_t at = (FrameBlockSize - bytes) & ~static_cast<std::size_t>(4095);
  return at >= FramePixelOffset + bytes ? at : 0;
}

bool TakeFrameRecord(const unsigned char* header, FrameRecord* record) {
  FrameRecord found;
  std::memcpy(&found, header + FrameRecordOffset, sizeof found);
  // A longer record passes, but only the fields known here are copied. On failure *record stays
  // untouched.
  if (found.magic != kFrameRecordMagic || found.version != kFrameRecordVersion ||
      found.size < sizeof(FrameRecord) || found.size > FrameRecordRoom)
    return false;
  found.flags &= kFrameFlagsKnown;
  *record = found;
  return true;
}
