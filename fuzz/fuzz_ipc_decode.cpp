// Values and messages from a hostile peer: anything decodes without fault,
// and what was decoded encodes again to bytes that decode to the same values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "fuzz/FuzzCheck.h"
#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"

namespace {

std::string Encoded(const IPCParam& value) {
  std::string out;
  FUZZ_CHECK(value.Encode(out));
  return out;
}

// The whole input as a message body. The decoded header and values, encoded
// again, give a message that decodes to the same header and values: unknown
// type codes have become Int 0 and strings end at their first NUL already,
// so a second pass changes nothing.
void CheckMessage(const std::string& input) {
  IPCMessage first;
  first.Reserved = first.MessageId = first.Flags = -7;
  first.Bytes = input;
  first.Decode();

  IPCMessage second;
  IPCParam(IPCTriple{first.Reserved, first.MessageId, first.Flags}).Encode(second.Bytes);
  for (const IPCParam& value : first.Params) value.Encode(second.Bytes);
  second.Decode();
  FUZZ_CHECK(second.Reserved == first.Reserved);
  FUZZ_CHECK(second.MessageId == first.MessageId);
  FUZZ_CHECK(second.Flags == first.Flags);
  FUZZ_CHECK(second.Params.size() == first.Params.size());
  for (std::size_t i = 0; i < first.Params.size(); ++i) {
    FUZZ_CHECK(second.Params[i].Type() == first.Params[i].Type());
    FUZZ_CHECK(Encoded(second.Params[i]) == Encoded(first.Params[i]));
  }

  // A second decoding of the same bytes replaces the list.
  const std::size_t count = first.Params.size();
  first.Decode();
  FUZZ_CHECK(first.Params.size() == count);
}

// One value at a cursor that the first byte chooses, from one before the
// start to one past the end: the cursor and the old value move only as the
// decoder promises.
void CheckParam(const std::string& input) {
  const auto start = static_cast<std::int32_t>(
      static_cast<unsigned char>(input[0]) % (input.size() + 2)) - 1;
  IPCParam value("old");
  const std::string before = Encoded(value);
  std::int32_t cursor = start;
  const bool ok = value.Decode(input, cursor);
  const bool codeFits = start >= 0 && static_cast<std::size_t>(start) + 4 <= input.size();
  if (!ok) {
    FUZZ_CHECK(Encoded(value) == before);
    if (!codeFits) {
      FUZZ_CHECK(cursor == start);
    } else {
      // Past the code, and for a text past the length field it has read.
      const auto code = static_cast<unsigned char>(input[start]);
      const bool text = input.compare(start + 1, 3, std::string(3, '\0')) == 0 &&
                        (code == static_cast<unsigned char>(IPCParamType::String) ||
                         code == static_cast<unsigned char>(IPCParamType::WString));
      FUZZ_CHECK(cursor == start + 4 || (text && cursor == start + 8));
    }
    return;
  }
  FUZZ_CHECK(codeFits);
  FUZZ_CHECK(cursor >= start + 4 && static_cast<std::size_t>(cursor) <= input.size());
  const std::uint32_t code = static_cast<unsigned char>(input[start]) |
                             (static_cast<unsigned char>(input[start + 1]) << 8) |
                             (static_cast<unsigned char>(input[start + 2]) << 16) |
                             (static_cast<std::uint32_t>(static_cast<unsigned char>(input[start + 3])) << 24);
  if (code > static_cast<std::uint32_t>(IPCParamType::WString)) {
    FUZZ_CHECK(cursor == start + 4);
    FUZZ_CHECK(Encoded(value) == before);
    return;
  }
  FUZZ_CHECK(static_cast<std::uint32_t>(value.Type()) == code);

  // The decoded value round-trips exactly and its encoding is consumed whole.
  const std::string again = Encoded(value);
  IPCParam back;
  std::int32_t at = 0;
  FUZZ_CHECK(back.Decode(again, at));
  FUZZ_CHECK(static_cast<std::size_t>(at) == again.size());
  FUZZ_CHECK(Encoded(back) == again);

  // Copies are deep and equal; a moved-from value is Int 0.
  IPCParam copy(value);
  FUZZ_CHECK(Encoded(copy) == again);
  IPCParam moved(std::move(copy));
  FUZZ_CHECK(Encoded(moved) == again);
  FUZZ_CHECK(copy.Type() == IPCParamType::Int && copy.AsInt() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  CheckMessage(input);
  if (!input.empty()) CheckParam(input);
  return 0;
}
