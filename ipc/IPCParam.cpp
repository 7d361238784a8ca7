/*
 * Stores one tagged value and converts it to and from its wire bytes. The type tag decides which
 * union member is live, so the constructors, setters, assignments and Reset change tag and union
 * together, and the heap kinds are deleted according to the tag. Encode appends a four-byte type
 * code and then the payload; Decode reads the same layout at a caller-held cursor and stores the
 * result once the payload has passed its length check. IPCMessage::Decode calls it repeatedly with
 * one cursor to walk through a frame's values.
 */
#include "ipc/IPCParam.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Program-lifetime defaults handed out by reference. Never destroyed, so a
// detached thread that still holds a reference at exit stays safe.
const std::string& EmptyString() {
  static const std::string* const value = new std::string();
  return *value;
}

const std::u16string& EmptyWString() {
  static const std::u16string* const value = new std::u16string();
  return *value;
}

const IPCTriple& ZeroTriple() {
  static const IPCTriple* const value = new IPCTriple();
  return *value;
}

// Shifts rather than copying memory, so the byte order does not depend on the host: 0x00000102 is
// appended as 02 01 00 00.
void AppendU32(std::string& out, std::uint32_t v) {
  const char bytes[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                         static_cast<char>((v >> 16) & 0xFF), static_cast<char>((v >> 24) & 0xFF)};
  out.append(bytes, 4);
}

// Does no bounds check: the caller must have made sure that four bytes are left at `at`. Reading
// through unsigned char keeps bytes from 0x80 up from being sign-extended into the higher bits.
std::uint32_t ReadU32(const std::string& in, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data()) + at;
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

// The tag must be valid before SetTriple runs, because SetTriple calls Reset, which would
// otherwise delete whatever an uninitialized union held.
IPCParam::IPCParam(const IPCTriple& value) : type_(IPCParamType::Int) {
  value_.integer = 0;
  SetTriple(value);
}

IPCParam::IPCParam(const char* value) : type_(IPCParamType::Int) {
  value_.integer = 0;
  SetString(value);
}

IPCParam::IPCParam(const IPCParam& other) : type_(IPCParamType::Int) {
  value_.integer = 0;
  CopyFrom(other);
}

// Takes over the pointer without allocating. The source must then become Int 0, or both
// destructors would delete the same object.
IPCParam::IPCParam(IPCParam&& other) noexcept : type_(other.type_), value_(other.value_) {
  other.type_ = IPCParamType::Int;
  other.value_.integer = 0;
}

IPCParam& IPCParam::operator=(const IPCParam& other) {
  // On self-assignment Reset would destroy the value about to be copied.
  if (this != &other) {
    Reset();
    CopyFrom(other);
  }
  return *this;
}

IPCParam& IPCParam::operator=(IPCParam&& other) noexcept {
  if (this != &other) {
    Reset();
    type_ = other.type_;
    value_ = other.value_;
    other.type_ = IPCParamType::Int;
    other.value_.integer = 0;
  }
  return *this;
}

// Expects a param that holds no heap object: the Int and Byte case overwrites the union without
// releasing anything, which is why copy assignment calls Reset first.
void IPCParam::CopyFrom(const IPCParam& other) {
  switch (other.type_) {
    case IPCParamType::Triple:
      SetTriple(*other.value_.triple);
      break;
    case IPCParamType::String:
      StoreString(other.value_.string->data(), other.value_.string->size());
      break;
    case IPCParamType::WString:
      StoreWString(other.value_.wstring->data(), other.value_.wstring->size());
      break;
    case IPCParamType::Int:
    case IPCParamType::Byte:
      type_ = other.type_;
      value_ = other.value_;
      break;
  }
}

void IPCParam::Reset() noexcept {
  switch (type_) {
    case IPCParamType::Triple:
      delete value_.triple;
      break;
    case IPCParamType::String:
      delete value_.string;
      break;
    case IPCParamType::WString:
      delete value_.wstring;
      break;
    case IPCParamType::Int:
    case IPCParamType::Byte:
      break;
  }
  // Going back to Int makes a second Reset, or the destructor after one, find nothing to delete.
  type_ = IPCParamType::Int;
  value_.integer = 0;
}

void IPCParam::SetTriple(const IPCTriple& value) {
  Reset();
  value_.triple = new IPCTriple(value);
  // Set only after the allocation, so if new throws the param stays the Int 0 that Reset left.
  type_ = IPCParamType::Triple;
}

void IPCParam::SetString(const char* value) {
  StoreString(value, value != nullptr ? std::strlen(value) : 0);
}

void IPCParam::SetWString(const char16_t* value) {
  std::size_t length = 0;
  if (value != nullptr) {
    while (value[length] != u'\0') ++length;
  }
  StoreWString(value, length);
}

// Both stores allocate before they release, so a failed allocation leaves
// the old value in place.
void IPCParam::StoreString(const char* data, std::size_t length) {
  // Copying first also lets `data` point into the string this param already holds, which Reset is
  // about to delete.
  auto* copy = new std::string(data != nullptr ? data : "", length);
  Reset();
  value_.string = copy;
  type_ = IPCParamType::String;
}

void IPCParam::StoreWString(const char16_t* data, std::size_t length) {
  auto* copy = new std::u16string(data != nullptr ? data : u"", length);
  Reset();
  value_.wstring = copy;
  type_ = IPCParamType::WString;
}

// A Byte param gives 0 here as well, whatever its value.
std::int32_t IPCParam::AsInt() const noexcept {
  return type_ == IPCParamType::Int ? value_.integer : 0;
}

// For a String param the reference is to its own heap object, so it ends with the next Reset,
// setter or assignment.
const std::string& IPCParam::AsString() const noexcept {
  return type_ == IPCParamType::String ? *value_.string : EmptyString();
}

const std::u16string& IPCParam::AsWString() const noexcept {
  return type_ == IPCParamType::WString ? *value_.wstring : EmptyWString();
}

const IPCTriple& IPCParam::AsTriple() const noexcept {
  return type_ == IPCParamType::Triple ? *value_.triple : ZeroTriple();
}

// Int 5 becomes 01 00 00 00 05 00 00 00, and the string "ab" becomes 03 00 00 00 02 00 00 00 61
// 62.
bool IPCParam::Encode(std::string& out) const {
  AppendU32(out, static_cast<std::uint32_t>(type_));
  switch (type_) {
    case IPCParamType::Triple:
      AppendU32(out, static_cast<std::uint32_t>(value_.triple->first));
      AppendU32(out, static_cast<std::uint32_t>(value_.triple->second));
      AppendU32(out, static_cast<std::uint32_t>(value_.triple->third));
      break;
    case IPCParamType::Int:
      AppendU32(out, static_cast<std::uint32_t>(value_.integer));
      break;
    case IPCParamType::Byte:
      out.push_back(static_cast<char>(value_.byte));
      break;
    case IPCParamType::String:
      AppendU32(out, static_cast<std::uint32_t>(value_.string->size()));
      out.append(*value_.string);
      break;
    case IPCParamType::WString: {
      const std::u16string& text = *value_.wstring;
      // The count is in 16-bit units, not bytes; Decode doubles it again.
      AppendU32(out, static_cast<std::uint32_t>(text.size()));
      const std::size_t at = out.size();
      out.resize(at + 2 * text.size());
      char* p = &out[at];
      for (char16_t unit : text) {
        *p++ = static_cast<char>(unit & 0xFF);
        *p++ = static_cast<char>((unit >> 8) & 0xFF);
      }
      break;
    }
  }
  return true;
}

bool IPCParam::Decode(const std::string& input, std::int32_t& cursor) {
  // Every bound is checked as "count <= remaining" in 64-bit arithmetic
  // against an end capped at INT32_MAX, so neither a length field up to
  // 0xFFFFFFFF nor the advanced cursor can wrap.
  const std::uint64_t end =
      std::min<std::uint64_t>(input.size(), std::numeric_limits<std::int32_t>::max());
  // The sign is tested first, since a negative cursor cast to unsigned would become a huge offset.
  if (cursor < 0 || static_cast<std::uint64_t>(cursor) > end) return false;
  // Captures the cursor by reference, so the result shrinks as the cursor advances.
  auto remaining = [&] { return end - static_cast<std::uint64_t>(cursor); };

  if (remaining() < 4) return false;
  const std::uint32_t code = ReadU32(input, static_cast<std::size_t>(cursor));
  cursor += 4;

  switch (code) {
    case static_cast<std::uint32_t>(IPCParamType::Triple): {
      if (remaining() < 12) return false;
      const auto at = static_cast<std::size_t>(cursor);
      IPCTriple triple;
      triple.first = static_cast<std::int32_t>(ReadU32(input, at));
      triple.second = static_cast<std::int32_t>(ReadU32(input, at + 4));
      triple.third = static_cast<std::int32_t>(ReadU32(input, at + 8));
      cursor += 12;
      SetTriple(triple);
      return true;
    }
    case static_cast<std::uint32_t>(IPCParamType::Int): {
      if (remaining() < 4) return false;
      const auto value = static_cast<std::int32_t>(ReadU32(input, static_cast<std::size_t>(cursor)));
      cursor += 4;
      Reset();
      // No tag is set here because Reset has already made the param an Int.
      value_.integer = value;
      return true;
    }
    case static_cast<std::uint32_t>(IPCParamType::Byte): {
      if (remaining() < 1) return false;
      const auto value = static_cast<std::uint8_t>(input[static_cast<std::size_t>(cursor)]);
      cursor += 1;
      Reset();
      type_ = IPCParamType::Byte;
      value_.byte = value;
      return true;
    }
    case static_cast<std::uint32_t>(IPCParamType::String): {
      if (remaining() < 4) return false;
      const std::uint64_t length = ReadU32(input, static_cast<std::size_t>(cursor));
      cursor += 4;
      if (remaining() < length) return false;
      const char* data = input.data() + cursor;
      // The value ends at the first NUL; the cursor moves over all of it.
      const void* nul = std::memchr(data, '\0', static_cast<std::size_t>(length));
      // With length 5 and the bytes "ab", NUL, "cd", two bytes are kept while the cursor moves by
      // five, to the next value.
      const std::size_t kept =
          nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - data)
                         : static_cast<std::size_t>(length);
      StoreString(data, kept);
      // The cast cannot overflow: length is at most what remained below the INT32_MAX cap.
      cursor += static_cast<std::int32_t>(length);
      return true;
    }
    case static_cast<std::uint32_t>(IPCParamType::WString): {
      if (remaining() < 4) return false;
      const std::uint64_t units = ReadU32(input, static_cast<std::size_t>(cursor));
      cursor += 4;
      // The 64-bit count matters here: 0x80000000 units doubled in 32 bits would be 0 and pass the
      // check.
      if (remaining() < 2 * units) return false;
      const auto* p = reinterpret_cast<const unsigned char*>(input.data()) + cursor;
      std::u16string text;
      // Comes after the length check, so the reservation is bounded by bytes really present in the
      // input.
      text.reserve(static_cast<std::size_t>(units));
      for (std::uint64_t i = 0; i < units; ++i) {
        const auto unit = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
        if (unit == u'\0') break;
        text.push_back(unit);
      }
      // Allocated before Reset, so a failure here keeps the old value; moving the text avoids the
      // second copy StoreWString would make.
      auto* stored = new std::u16string(std::move(text));
      Reset();
      value_.wstring = stored;
      type_ = IPCParamType::WString;
      cursor += static_cast<std::int32_t>(2 * units);
      return true;
    }
    default:
      // Succeeds with only the code consumed, so the next call takes the following four bytes as a
      // type code. In IPCMessage::Decode, which resets its value between reads, an unknown code
      // after the header therefore adds an Int 0 to Params.
      return true;
  }
}
