// The one value type carried in messages and replies.
#pragma once

#include <cstdint>
#include <string>

// Type codes, the same on the wire and in memory. A decoded value is always
// one of these; an unknown code on the wire leaves the value as it was.
enum class IPCParamType : std::int32_t {
  Triple = 0,
  Int = 1,
  Byte = 2,
  String = 3,
  WString = 4,
};

struct IPCTriple {
  std::int32_t first = 0;
  std::int32_t second = 0;
  std::int32_t third = 0;
};

// Holds exactly one value. Triple, String and WString values live in a heap
// object that belongs to this param alone; copies are deep, and every setter
// releases the old object first. A param has no lock: one thread at a time.
//
// The destructor is deliberately not virtual: params are held by value and
// never deleted through a base pointer.
class IPCParam {
 public:
  IPCParam() noexcept : type_(IPCParamType::Int) { value_.integer = 0; }
  explicit IPCParam(std::int32_t value) noexcept : type_(IPCParamType::Int) {
    value_.integer = value;
  }
  explicit IPCParam(const IPCTriple& value);
  // The bytes before the first NUL; null counts as "".
  explicit IPCParam(const char* value);
  IPCParam(const IPCParam& other);
  IPCParam(IPCParam&& other) noexcept;
  IPCParam& operator=(const IPCParam& other);
  IPCParam& operator=(IPCParam&& other) noexcept;
  ~IPCParam() { Reset(); }

  // Releases the heap object, if any; the param becomes Int 0.
  void Reset() noexcept;
  void SetTriple(const IPCTriple& value);
  // Lengths are measured up to the first NUL; null counts as empty.
  void SetString(const char* value);
  void SetWString(const char16_t* value);

  IPCParamType Type() const noexcept { return type_; }
  // Getters never convert: a param of another kind gives 0 or the shared
  // empty default, returned by reference and valid for the program's life.
  std::int32_t AsInt() const noexcept;
  const std::string& AsString() const noexcept;
  const std::u16string& AsWString() const noexcept;
  const IPCTriple& AsTriple() const noexcept;

  // Appends the encoding (little-endian, unpadded, no terminator). Always true.
  virtual bool Encode(std::string& out) const;

  // Reads one value at `cursor` and moves the cursor past it. False when the
  // input is too short; the cursor then stays past a type code it has read,
  // and the param keeps its previous value. An unknown type code consumes its
  // four bytes only and leaves the value unchanged.
  bool Decode(const std::string& input, std::int32_t& cursor);

 private:
  void CopyFrom(const IPCParam& other);
  void StoreString(const char* data, std::size_t length);
  void StoreWString(const char16_t* data, std::size_t length);

  IPCParamType type_;
  union {
    std::int32_t integer;
    std::uint8_t byte;
    IPCTriple* triple;
    std::string* string;
    std::u16string* wstring;
  } value_;
};
