// Base64 (RFC 4648 section 4, "=" padding, one unbroken line).
#pragma once

#include <cstdint>
#include <string>

namespace util {

// Writes 4 * ceil(length / 3) characters to `out`, which must have room for
// them; no terminator. Null data or length 0 writes nothing. Returns the
// count written.
std::uint32_t Base64Encode(const unsigned char* data, std::uint32_t length, char* out);

// Encodes the bytes as they are and widens the characters into `out`.
// Returns the number of characters; a negative length counts as 0.
std::int32_t EncodeBase64Argument(const char* data, std::int32_t length, std::u16string& out);

// Replaces `out` with the decoded bytes. False, for any other character,
// data after the padding or a length that is not a multiple of 4.
bool Base64Decode(const std::string& text, std::string& out);

}  // namespace util
