// What the IPC tests and their peer helper agree on.
#pragma once

#include <cstdint>
#include <string>

// The first token of the peer helper's command line.
inline const std::string kPeerMarker = "ipc-peer";

// Message ids of the peer's echoes.
constexpr std::int32_t kReplyEchoId = 99;
constexpr std::int32_t kRawEchoId = 98;
constexpr std::int32_t kBigEchoId = 97;

// Raw bytes travel back as hex text: a String value ends at its first NUL.
inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline std::uint32_t Fnv1a(const std::string& bytes) {
  std::uint32_t hash = 2166136261u;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  return hash;
}

// The String of the message the peer writes in two pieces: long enough to
// split, with bytes that need escaping.
inline std::string SplitPayload() {
  std::string text;
  for (int i = 0; i < 300; ++i) text += static_cast<char>(i % 3 == 0 ? '[' : 'a' + i % 26);
  return text + "\\]";
}
