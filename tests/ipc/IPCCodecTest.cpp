// Values, messages and escaping: byte vectors written out.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "ipc/PipeChannel.h"
#include "ipc/Wire.h"

namespace {

// Takes ints so that a byte such as 0xEC needs no cast at the call; zero bytes are kept, since
// each is appended on its own.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Takes the base by reference, so an override of Encode runs here too. A failed Encode marks the
// test as failed but still returns what was written.
std::string Encoded(const IPCParam& p) {
  std::string out;
  EXPECT_TRUE(p.Encode(out));
  return out;
}

IPCParam WString(const char16_t* text) {
  IPCParam p;
  p.SetWString(text);
  return p;
}

// Type code 1, then the value: 1004 is 0x03EC, so its low byte 0xEC comes first.
const std::string kInt1004 = B({0x01, 0, 0, 0, 0xEC, 0x03, 0, 0});
// Type code 3, the length 5 as an int32, then the five characters without a terminator.
const std::string kPause = B({0x03, 0, 0, 0, 0x05, 0, 0, 0, 0x50, 0x61, 0x75, 0x73, 0x65});
const std::string kEmptyString = B({0x03, 0, 0, 0, 0, 0, 0, 0});
const std::string kHeaderZero(16, '\0');

// A message header is nothing but an encoded triple: type code 0 and three int32 fields, 16 bytes
// in all.
std::string Header(std::int32_t reserved, std::int32_t id, std::int32_t flags) {
  std::string out;
  IPCParam(IPCTriple{reserved, id, flags}).Encode(out);
  return out;
}

// Each row is checked in both directions: the value must give exactly these bytes, and these bytes
// must give the value back.
TEST(IPCParam, EncodesTable) {
  struct Case {
    const char* what;
    IPCParam value;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"Int 1004", IPCParam(1004), kInt1004},
      {"String Pause", IPCParam("Pause"), kPause},
      {"empty String", IPCParam(""), kEmptyString},
      {"WString ab", WString(u"ab"), B({0x04, 0, 0, 0, 0x02, 0, 0, 0, 0x61, 0, 0x62, 0})},
      {"Triple 0,0,0", IPCParam(IPCTriple{}), std::string(16, '\0')},
      {"Triple -1,2,0x01020304", IPCParam(IPCTriple{-1, 2, 0x01020304}),
       B({0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 4, 3, 2, 1})},
      {"WString above Latin-1", WString(u"\u20AC"), B({0x04, 0, 0, 0, 1, 0, 0, 0, 0xAC, 0x20})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Encoded(c.value), c.bytes);
    // Decoding gives the value back and stops right after it.
    IPCParam back(77);
    std::int32_t cursor = 0;
    // The four extra bytes catch a Decode that runs to the end of its input: for Int 1004 the
    // cursor must stop at 8, not 12.
    ASSERT_TRUE(back.Decode(c.bytes + "tail", cursor));
    EXPECT_EQ(cursor, static_cast<std::int32_t>(c.bytes.size()));
    EXPECT_EQ(back.Type(), c.value.Type());
    EXPECT_EQ(Encoded(back), c.bytes);
  }
}

// 300 units are 0x012C, stored as 2C 01 00 00, while the text itself takes 600 bytes after the 8
// bytes of code and length. A length in bytes would read 0x0258 instead.
TEST(IPCParam, EncodedLengthIsTheLow32BitsInUnitsNotBytes) {
  std::u16string text(300, u'x');
  const std::string out = Encoded(WString(text.c_str()));
  EXPECT_EQ(out.size(), 8u + 600u);
  EXPECT_EQ(out.substr(4, 4), B({0x2C, 0x01, 0, 0}));
}

// A failed Decode leaves the value alone, but the cursor stays behind whatever was already read: 4
// after a type code, 8 after a code and a length. An unknown type code is no failure; it moves the
// cursor by 4 and also keeps the old value.
TEST(IPCParam, DecodesTable) {
  struct Case {
    const char* what;
    std::string input;
    std::int32_t start;
    bool ok;
    std::int32_t cursorAfter;
    std::string valueAfter;  // encoding of the param afterwards (it starts as String "old")
  };
  const std::string old = Encoded(IPCParam("old"));
  // The large lengths aim at 32-bit arithmetic: 0xFFFFFFFF is -1 as an int32, 0x7FFFFFFC added to
  // cursor 8 passes the int32 maximum, and 0x80000000 units doubled to bytes wrap to 0. In the NUL
  // rows the cursor passes the whole text, though the value ends at the NUL.
  const std::vector<Case> cases = {
      {"3 bytes", B({1, 0, 0}), 0, false, 0, old},
      {"nothing at the cursor", kInt1004, 8, false, 8, old},
      {"cursor past the end", kInt1004, 9, false, 9, old},
      {"negative cursor", kInt1004, -4, false, -4, old},
      {"Int at an offset", "xy" + kInt1004, 2, true, 10, kInt1004},
      {"Int with 3 value bytes", B({1, 0, 0, 0, 5, 0, 0}), 0, false, 4, old},
      {"Triple with 8 bytes", B({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}), 0, false, 4, old},
      {"Byte", B({2, 0, 0, 0, 0xAB}), 0, true, 5, B({2, 0, 0, 0, 0xAB})},
      {"Byte missing", B({2, 0, 0, 0}), 0, false, 4, old},
      {"String length 10 with 9 bytes", B({3, 0, 0, 0, 10, 0, 0, 0}) + "123456789", 0, false, 8,
       old},
      {"String length 0xFFFFFFFF", B({3, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) + "abc", 0, false, 8,
       old},
      {"String length 0x7FFFFFFC", B({3, 0, 0, 0, 0xFC, 0xFF, 0xFF, 0x7F}) + "abc", 0, false, 8,
       old},
      {"String a NUL b", B({3, 0, 0, 0, 3, 0, 0, 0, 0x61, 0, 0x62}), 0, true, 11,
       B({3, 0, 0, 0, 1, 0, 0, 0, 0x61})},
      {"String length field missing", B({3, 0, 0, 0, 1, 0}), 0, false, 4, old},
      {"WString counts units", B({4, 0, 0, 0, 2, 0, 0, 0, 0x61, 0, 0x62}), 0, false, 8, old},
      {"WString length 0x80000000", B({4, 0, 0, 0, 0, 0, 0, 0x80, 0, 0}), 0, false, 8, old},
      {"WString length 0xFFFFFFFF", B({4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), 0, false, 8,
       old},
      {"WString a NUL b", B({4, 0, 0, 0, 3, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0}), 0, true, 14,
       B({4, 0, 0, 0, 1, 0, 0, 0, 0x61, 0})},
      {"type code 7", B({7, 0, 0, 0, 1, 2, 3, 4}), 0, true, 4, old},
      {"negative type code", B({0xFF, 0xFF, 0xFF, 0xFF}), 0, true, 4, old},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IPCParam p("old");
    std::int32_t cursor = c.start;
    EXPECT_EQ(p.Decode(c.input, cursor), c.ok);
    EXPECT_EQ(cursor, c.cursorAfter);
    // Comparing encodings checks type and content at once, so a value that was only partly
    // overwritten shows up as well.
    EXPECT_EQ(Encoded(p), c.valueAfter);
  }
}

// A getter of another type gives zero or empty instead of converting: the text "123" read as an
// Int is 0.
TEST(IPCParam, GettersNeverConvertAndReturnSharedDefaults) {
  const IPCParam text("123");
  const IPCParam number(123);
  const IPCParam triple(IPCTriple{1, 2, 3});
  const IPCParam wide = WString(u"w");

  EXPECT_EQ(text.AsInt(), 0);
  EXPECT_EQ(number.AsString(), "");
  EXPECT_EQ(number.AsWString(), u"");
  EXPECT_EQ(number.AsTriple().first, 0);
  EXPECT_EQ(number.AsTriple().third, 0);
  EXPECT_EQ(wide.AsString(), "");
  EXPECT_EQ(text.AsWString(), u"");
  EXPECT_EQ(triple.AsInt(), 0);

  // The matching getters come after the mismatched ones, so they also show that a wrong read
  // leaves the value intact.
  EXPECT_EQ(text.AsString(), "123");
  EXPECT_EQ(number.AsInt(), 123);
  EXPECT_EQ(wide.AsWString(), u"w");
  EXPECT_EQ(triple.AsTriple().second, 2);
  // The defaults are one object each, shared by every param.
  EXPECT_EQ(&number.AsString(), &triple.AsString());
  // Comparing addresses works because these getters return references; each side here asks a param
  // for a type it does not hold.
  EXPECT_EQ(&number.AsWString(), &text.AsWString());
  EXPECT_EQ(&number.AsTriple(), &text.AsTriple());
}

TEST(IPCParam, CopiesAreDeepAndSettersReset) {
  IPCParam source("payload");
  IPCParam copy(source);
  IPCParam assigned(5);
  assigned = source;
  // Reset only after both copies exist: if either shared storage with the source, its text would
  // be gone below.
  source.Reset();
  EXPECT_EQ(source.Type(), IPCParamType::Int);
  EXPECT_EQ(source.AsInt(), 0);
  EXPECT_EQ(copy.AsString(), "payload");
  EXPECT_EQ(assigned.AsString(), "payload");
  EXPECT_NE(copy.AsString().data(), assigned.AsString().data());

  IPCParam wide = WString(u"wide");
  IPCParam wideCopy = wide;
  // Setting a String on a wide param must drop the wide text, while the copy taken before keeps
  // its own.
  wide.SetString("now bytes");
  EXPECT_EQ(wideCopy.AsWString(), u"wide");
  EXPECT_EQ(wide.AsWString(), u"");

  IPCParam triple(IPCTriple{1, 2, 3});
  IPCParam tripleCopy(triple);
  triple.SetTriple(IPCTriple{4, 5, 6});
  EXPECT_EQ(tripleCopy.AsTriple().first, 1);
  EXPECT_EQ(triple.AsTriple().first, 4);

  // Byte only arises by decoding or copying.
  IPCParam byte;
  std::int32_t cursor = 0;
  ASSERT_TRUE(byte.Decode(B({2, 0, 0, 0, 9}), cursor));
  IPCParam byteCopy = byte;
  EXPECT_EQ(byteCopy.Type(), IPCParamType::Byte);
  // A Byte is not an Int to the getters either: the decoded 9 reads as 0.
  EXPECT_EQ(byteCopy.AsInt(), 0);

  IPCParam self("self");
  const IPCParam& alias = self;
  // An assignment that cleared its target before reading the source would lose the text here.
  self = alias;
  EXPECT_EQ(self.AsString(), "self");

  IPCParam cut;
  // The setter gets only a pointer, so the text ends at the embedded NUL and "cd" is never seen.
  cut.SetWString(u"ab\0cd");
  EXPECT_EQ(cut.AsWString(), u"ab");
}

TEST(IPCParam, EncodeIsTheVirtualOperation) {
  struct Tagged : IPCParam {
    bool Encode(std::string& out) const override {
      out += "T";
      return true;
    }
  };
  // Read through a base reference, the override must still run; with static dispatch the result
  // would be the bytes of an Int instead of "T".
  const Tagged tagged;
  const IPCParam& base = tagged;
  EXPECT_EQ(Encoded(base), "T");
}

// One input and what decoding must leave in the message. The params are held as encodings, so one
// string comparison covers both type and value.
struct MessageCase {
  const char* what;
  std::string bytes;
  std::int32_t reserved, id, flags;
  std::vector<std::string> params;  // encodings
};

TEST(IPCMessage, DecodesTable) {
  const std::string worked = kHeaderZero + kInt1004 + kPause + kEmptyString;
  // 16 bytes of header, 8 for the Int, 13 for "Pause" and 8 for the empty String make 45.
  ASSERT_EQ(worked.size(), 45u);
  const std::string int5 = Encoded(IPCParam(5));
  const std::string int6 = Encoded(IPCParam(6));
  // The first value is taken as the header and never listed; if it is an Int, the header fields
  // become 0. An unknown first code is skipped in the same way. Later on, an unknown code is
  // listed as Int 0 and decoding goes on, while a truncated value ends the list and keeps those
  // before it.
  const std::vector<MessageCase> cases = {
      {"worked example", worked, 0, 0, 0, {kInt1004, kPause, kEmptyString}},
      {"header only", Header(1, 2, 3), 1, 2, 3, {}},
      {"header 7 9 4", Header(7, 9, 4), 7, 9, 4, {}},
      {"reply content", int5, 0, 0, 0, {}},
      {"unknown code 9 between", Header(0, 1, 0) + int5 + B({9, 0, 0, 0}) + int6, 0, 1, 0,
       {int5, Encoded(IPCParam(0)), int6}},
      {"truncated String", Header(0, 1, 0) + int5 + B({3, 0, 0, 0, 50, 0, 0, 0}) + "short", 0, 1,
       0, {int5}},
      {"3 bytes", B({0, 0, 0}), -1, -1, -1, {}},
      {"header that does not fit", B({0, 0, 0, 0, 1, 0, 0, 0}), -1, -1, -1, {}},
      {"unknown first code", B({9, 0, 0, 0}) + int5, 0, 0, 0, {int5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IPCMessage m;
    // Seeded with -1 to tell a field that Decode set to 0 from one it left alone: input too short
    // for a first value must leave all three at -1.
    m.Reserved = m.MessageId = m.Flags = -1;
    m.Bytes = c.bytes;
    // Twice: the second decoding replaces the list instead of doubling it.
    for (int round = 0; round < 2; ++round) {
      m.Decode();
      EXPECT_EQ(m.Reserved, c.reserved);
      EXPECT_EQ(m.MessageId, c.id);
      EXPECT_EQ(m.Flags, c.flags);
      // Must stop the test on a mismatch, since the loop below indexes the decoded list by the
      // expected count.
      ASSERT_EQ(m.Params.size(), c.params.size());
      for (std::size_t i = 0; i < c.params.size(); ++i) EXPECT_EQ(Encoded(m.Params[i]), c.params[i]);
    }
  }
}

// Without a limit, a message could make the list grow by a whole param for every four bytes it
// carries.
TEST(IPCMessage, DecodingStopsAtTheParameterLimit) {
  // Four bytes of an unknown type code decode as one value each.
  std::string bytes = Header(0, 1, 0);
  for (std::size_t i = 0; i < IPCMessage::kMaxParams + 100; ++i) bytes += B({9, 0, 0, 0});
  IPCMessage m;
  m.Bytes = bytes;
  m.Decode();
  // Reaching the limit is not an error: the header and the params up to it stand, and the 100
  // beyond it are dropped.
  EXPECT_EQ(m.MessageId, 1);
  EXPECT_EQ(m.Params.size(), IPCMessage::kMaxParams);
}

TEST(Escape, Table) {
  struct Case {
    std::string in, out;
  };
  // The bracket 0x5B becomes backslash L, 0x5D backslash R, and a backslash is doubled, so the
  // first four bytes of the second row grow to seven. L and R on their own pass unchanged, as do 0
  // and 0xFF.
  const std::vector<Case> cases = {
      {"", ""},
      {B({0x5B, 0x5C, 0x5D, 0x41}), B({0x5C, 0x4C, 0x5C, 0x5C, 0x5C, 0x52, 0x41})},
      {"plain", "plain"},
      {B({0, 0xFF, 0x4C, 0x52}), B({0, 0xFF, 0x4C, 0x52})},
  };
  for (const auto& c : cases) {
    // The prefix shows that Escape appends to its output and keeps what was there.
    std::string out = "pre";
    Escape(out, c.in);
    EXPECT_EQ(out, "pre" + c.out);
  }
}

TEST(Unescape, Table) {
  struct Case {
    std::string in;
    std::uint32_t start, count;
    std::string out;
  };
  // A backslash followed by an unknown letter is dropped with that letter, and a lone one at the
  // end is dropped too. The count is clipped: start 2 plus 0xFFFFFFFF would wrap to 1 in 32 bits,
  // yet "c" must come out. A start past the end gives nothing.
  const std::vector<Case> cases = {
      {B({0x5C, 0x4C, 0x5C, 0x5C, 0x5C, 0x52, 0x41}), 0, 7, B({0x5B, 0x5C, 0x5D, 0x41})},
      {B({0x5C, 0x51}), 0, 2, ""},
      {B({0x41, 0x5C}), 0, 2, "A"},
      {"x\\Ly", 1, 2, "["},            // a range inside the input
      {"ab\\Rc", 1, 2, "b"},           // the pair is cut by the range's end
      {"abc", 2, 0xFFFFFFFFu, "c"},    // clipped to the input
      {"abc", 7, 3, ""},
      {"\\q\\\\\\", 0, 6, "\\"},       // invalid pair, escaped backslash, lone backslash
  };
  for (const auto& c : cases) {
    std::string out = "pre";
    Unescape(out, c.in, c.start, c.count);
    EXPECT_EQ(out, "pre" + c.out) << "input " << c.in;
  }
}

TEST(Escape, RoundTripsRandomBytes) {
  // A fixed seed gives the same inputs on every run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    std::string in(random() % 200, '\0');
    // A narrow alphabet makes the framing bytes frequent.
    for (char& c : in) c = static_cast<char>(round % 2 ? 0x5A + random() % 5 : random() % 256);
    std::string escaped;
    Escape(escaped, in);
    // Framing rests on this: escaped content holds neither bracket, whatever the input was.
    EXPECT_EQ(escaped.find_first_of("[]"), std::string::npos);
    std::string back;
    Unescape(back, escaped, 0, static_cast<std::uint32_t>(escaped.size()));
    ASSERT_EQ(back, in) << "round " << round;
  }
}

// 91 is 0x5B, the code of the opening bracket, so the length field itself needs escaping. Its low
// byte becomes 5C 4C, and as no "x" needs escaping, the whole grows by exactly one byte.
TEST(Escape, LengthField91GoesOutEscaped) {
  const std::string content = Encoded(IPCParam(std::string(91, 'x').c_str()));
  std::string escaped;
  Escape(escaped, content);
  EXPECT_EQ(escaped.substr(0, 9), B({3, 0, 0, 0, 0x5C, 0x4C, 0, 0, 0}));
  EXPECT_EQ(escaped.size(), content.size() + 1);
}

// The record's bytes written out, so that a player in any language can be
// checked against them: little-endian fields at fixed offsets from 16.
TEST(FrameRecord, LiesAtFixedOffsetsLittleEndian) {
  unsigned char header[FrameHeaderBytes] = {};
  FrameRecord record = NewFrameRecord();
  // The two flags together must appear as 3 in the fourth 32-bit field.
  record.flags = FrameFlagKey | FrameFlagDiscontinuity;
  // Every byte differs, so a swapped or shifted byte cannot go unnoticed in the comparison.
  record.sequence = 0x0102030405060708;
  record.presentationUs = -2;
  record.writeTimeUs = 0x1122334455667788;
  record.seekSerial = 0xA1B2C3D4u;
  record.pixelOffset = 0x01F00000u;
  PutFrameRecord(header, record);
  const std::string bytes(reinterpret_cast<const char*>(header) + 16, 56);
  // Four 32-bit fields, four 64-bit ones and two more 32-bit ones: 16 + 32 + 8 = 56 bytes, which
  // is also the size the record states. The eight bytes ending in 0x80 are a field this test does
  // not set, so they come from NewFrameRecord.
  EXPECT_EQ(bytes, B({0x4F, 0x5A, 0x51, 0x46, 1, 0, 0, 0, 56, 0, 0, 0, 3, 0, 0, 0,
                      8, 7, 6, 5, 4, 3, 2, 1,
                      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                      0, 0, 0, 0, 0, 0, 0, 0x80,
                      0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                      0xD4, 0xC3, 0xB2, 0xA1, 0, 0, 0xF0, 0x01}));
  // Width and height live in these first 16 bytes, so writing a record must not touch them.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(header), 16), std::string(16, '\0'));
}

TEST(FrameRecord, OnlyAWellFormedRecordIsTaken) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*spoil)(FrameRecord&);
    bool taken;
  };
  // Magic and version must match exactly, but the size may lie anywhere from the known record's up
  // to FrameRecordRoom. That lets a longer record through, of which the known fields are read.
  const Case cases[] = {
      {"as written", [](FrameRecord&) {}, true},
      {"zeros", [](FrameRecord& r) { r = FrameRecord{}; }, false},
      {"magic off by one bit", [](FrameRecord& r) { r.magic ^= 1u; }, false},
      {"later version", [](FrameRecord& r) { r.version = kFrameRecordVersion + 1; }, false},
      {"version 0", [](FrameRecord& r) { r.version = 0; }, false},
      {"size too small", [](FrameRecord& r) { r.size = sizeof(FrameRecord) - 8; }, false},
      {"size huge", [](FrameRecord& r) { r.size = 0xFFFFFFF0u; }, false},
      {"size past the pixels", [](FrameRecord& r) { r.size = FrameRecordRoom + 1; }, false},
      {"size all the room (a longer record)", [](FrameRecord& r) { r.size = FrameRecordRoom; }, true},
  };
  for (const Case& c : cases) {
    unsigned char header[FrameHeaderBytes] = {};
    FrameRecord record = NewFrameRecord();
    record.sequence = 7;
    // Applied last, so that a row can also wipe the whole record, sequence included.
    c.spoil(record);
    PutFrameRecord(header, record);
    FrameRecord taken{};
    EXPECT_EQ(TakeFrameRecord(header, &taken), c.taken) << c.name;
    if (c.taken) {
      EXPECT_EQ(taken.sequence, 7) << c.name;
    }
  }
}

// A frame's pixels lie where its record says, wholly between the header
// and the block's end; a second place sits at the end without overlap.
TEST(FrameRecord, PixelPlacesStayInsideTheBlock) {
  constexpr std::uint32_t kBlock = static_cast<std::uint32_t>(FrameBlockSize);
  struct Case {
    const char* name;
    std::uint32_t pixelOffset;
    std::int32_t width, height;
    bool ok;
    std::size_t offset;
  };
  // A 4x2 frame takes 32 bytes, so block size - 32 is the last offset that fits. 4096x2047 takes
  // 33538048 bytes: from 1024 it ends inside the block of 33554432, but from 20480 it would end
  // 4096 bytes past it. Offset 0xFFFFFFFF would wrap if the end were summed in 32 bits.
  const Case cases[] = {
      {"0 is the usual place", 0, 4, 2, true, FramePixelOffset},
      {"the usual place named", 1024, 4, 2, true, FramePixelOffset},
      {"further in", 4096, 4, 2, true, 4096},
      {"ends at the block's end", kBlock - 32, 4, 2, true, FrameBlockSize - 32},
      {"one byte past the end", kBlock - 31, 4, 2, false, 0},
      {"over the header", 1020, 4, 2, false, 0},
      {"past the block", 0xFFFFFFFFu, 4, 2, false, 0},
      {"a frame that fills the block, moved past its end", 20480, 4096, 2047, false, 0},
      {"a frame that fills the block", 0, 4096, 2047, true, FramePixelOffset},
      {"no frame", 0, 0, 2, false, 0},
  };
  for (const Case& c : cases) {
    std::size_t offset = 0;
    EXPECT_EQ(FramePixelPlace(c.pixelOffset, c.width, c.height, &offset), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(offset, c.offset) << c.name;
    }
  }
  struct Second {
    std::int32_t width, height;
    bool some;
  };
  // 2560x1600 takes 16384000 bytes, so two such frames and the header still fit. 3840x2160 takes
  // 33177600, which leaves room for one frame only.
  const Second seconds[] = {{4, 2, true}, {1920, 1080, true}, {2560, 1600, true}, {3840, 2160, false}, {0, 0, false}};
  for (const Second& c : seconds) {
    const std::size_t at = FrameSecondPlace(c.width, c.height);
    EXPECT_EQ(at != 0, c.some) << c.width << "x" << c.height;
    // 0 means that there is no second place, so there is no offset to check.
    if (at == 0) continue;
    // Widened before multiplying, so the product is formed in size_t and not in int32.
    const std::size_t bytes = static_cast<std::size_t>(c.width) * c.height * 4;
    EXPECT_EQ(at % 4096, 0u);
    EXPECT_GE(at, FramePixelOffset + bytes) << "overlaps the first place";
    std::size_t offset = 0;
    // The reader must accept the place that the writer's side computed, or frames put there would
    // be lost.
    EXPECT_TRUE(FramePixelPlace(static_cast<std::uint32_t>(at), c.width, c.height, &offset));
  }
}

TEST(FrameRecord, UnknownFlagsAreDropped) {
  unsigned char header[FrameHeaderBytes] = {};
  FrameRecord record = NewFrameRecord();
  record.flags = 0xFFFFFFFFu;
  PutFrameRecord(header, record);
  FrameRecord taken{};
  // Unknown bits do not make the record invalid; they are masked off and the three known flags
  // remain.
  ASSERT_TRUE(TakeFrameRecord(header, &taken));
  EXPECT_EQ(taken.flags, FrameFlagKey | FrameFlagDiscontinuity | FrameFlagRepeated);
}

}  // namespace
