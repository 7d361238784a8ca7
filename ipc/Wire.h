// What the library and a player process agree on, in one place: the names
// of a session's pipes and run event, the message codes, the layout of the
// shared frame block, and how a message becomes a frame on a pipe. Both
// ends and the tests build on this, so they cannot drift apart.
//
// On the pipe a frame is "[" + escaped content + "]"; escaping writes "\" as
// "\\", "[" as "\L" and "]" as "\R", so no bracket occurs inside a frame.
// A message's content is the header triple {Reserved, MessageId, Flags}
// followed by its values; a reply's content is one value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <climits>
#include <string>
#include <vector>

#include "ipc/IPCParam.h"

// A session's IPC name: the prefix, then the host's pid, the time (seconds,
// low 32 bits) and the session's id, in upper-case hexadecimal (8, 8 and at
// least 4 digits). Every name of the session's objects starts with it.
inline constexpr char16_t kIpcNamePrefix[] = u"OSTRAZQPLAYERIPC";
std::u16string IpcName(std::uint32_t pid, std::uint32_t seconds, std::uint32_t sessionId);

// A session's two pipes, both created by the library under its IPC name:
// the library's commands go down the "C" pipe, the player's messages (and
// the library's replies to its requests) come up the "S" pipe.
inline constexpr char16_t kCommandPipePrefix[] = u"\\\\.\\pipe\\ZQ_IPC_PIPE_C_";
inline constexpr char16_t kMessagePipePrefix[] = u"\\\\.\\pipe\\ZQ_IPC_PIPE_S_";
// The library's manual-reset event, set once it has accepted both pipes.
inline constexpr char16_t kRunEventSuffix[] = u"_runevent";

inline std::u16string CommandPipeName(const std::u16string& ipcName) { return kCommandPipePrefix + ipcName; }
inline std::u16string MessagePipeName(const std::u16string& ipcName) { return kMessagePipePrefix + ipcName; }
inline std::u16string RunEventName(const std::u16string& ipcName) { return ipcName + kRunEventSuffix; }

// Two auto-reset events that a player may create, unsignalled, before its
// 1000: it sets "written" once a frame is in the block, and a library that
// found both when it took the 1000 copies that frame at once, as for a 1003,
// and sets "copied" after. That library sets "copied" once when it takes the
// 1000, so that a player can tell it from one that waits for 1003s. A pipe
// message takes far longer to arrive than an event on some systems. On the
// events the library does not take the frame lock: "written" to "copied" is
// the library's time in the block, and outside it the player may write.
// Such a library copies a frame from the record's pixelOffset, so that a
// player may write the next frame in a second place while it copies one.
inline constexpr char16_t kFrameWrittenSuffix[] = u"_framewritten";
inline constexpr char16_t kFrameCopiedSuffix[] = u"_framecopied";
inline std::u16string FrameWrittenEventName(const std::u16string& ipcName) { return ipcName + kFrameWrittenSuffix; }
inline std::u16string FrameCopiedEventName(const std::u16string& ipcName) { return ipcName + kFrameCopiedSuffix; }

// The code in the first value of every message.
enum PlayerMessageCode : std::int32_t {
  MsgFrameEvent = 1000,  // player: WString name of its frame lock (auto-reset event)
  MsgFrameMap = 1001,    // player: WString name of its frame block, and two more values
  MsgFrameUnmap = 1002,  // player: the library lets go of the block until the next 1001
  MsgFrameReady = 1003,  // player: a frame is in the block
  MsgCommand = 1004,     // library: String name, String JSON payload
  MsgStatus = 1005,      // player: Int status; it ends the session
  MsgText = 1006,        // player: String text event
};

// The block: width at 4 and height at 8 (int32, little-endian), 4-byte
// pixels from FramePixelOffset, rows without gaps.
constexpr std::size_t FrameBlockSize = 0x2000000;
constexpr std::size_t FramePixelOffset = 1024;
constexpr std::size_t FrameMaxPixelBytes = FrameBlockSize - FramePixelOffset;
constexpr std::size_t FrameWidthOffset = 4;
constexpr std::size_t FrameHeightOffset = 8;

// The frame record: what the player tells of each frame, in header bytes
// that width and height leave free. Fixed-width fields at 8-byte aligned
// offsets and no bit-fields, so every compiler lays it out alike;
// little-endian, like the rest of the block. A player that leaves these
// bytes zero gives frames without a record.
constexpr std::size_t FrameRecordOffset = 16;
constexpr std::uint32_t kFrameRecordMagic = 0x46515A4Fu;  // "OZQF"
constexpr std::uint32_t kFrameRecordVersion = 1;
// A time or duration that is not known.
constexpr std::int64_t kFrameTimeNone = INT64_MIN;

enum FrameRecordFlag : std::uint32_t {
  FrameFlagKey = 1u << 0,
  FrameFlagDiscontinuity = 1u << 1,  // the first frame after a seek, refresh, variant switch or loop
  FrameFlagRepeated = 1u << 2,
};
constexpr std::uint32_t kFrameFlagsKnown = FrameFlagKey | FrameFlagDiscontinuity | FrameFlagRepeated;

// Times are microseconds; writeTimeUs is on the clock both processes share
// (platform::MonotonicUs). The other times are the clip's own.
struct FrameRecord {
  std::uint32_t magic;
  std::uint32_t version;
  std::uint32_t size;   // bytes the writer's record has; a later one may be longer
  std::uint32_t flags;  // FrameRecordFlag
  std::int64_t sequence;        // the frame's number within the session, from 0
  std::int64_t presentationUs;  // or kFrameTimeNone
  std::int64_t durationUs;      // or kFrameTimeNone
  std::int64_t writeTimeUs;     // when the frame was complete in the block
  std::uint32_t seekSerial;     // one up with every seek, refresh, variant switch and loop
  std::uint32_t pixelOffset;    // where the pixels begin in the block; 0 for FramePixelOffset
};
static_assert(offsetof(FrameRecord, magic) == 0, "record layout");
static_assert(offsetof(FrameRecord, version) == 4, "record layout");
static_assert(offsetof(FrameRecord, size) == 8, "record layout");
static_assert(offsetof(FrameRecord, flags) == 12, "record layout");
static_assert(offsetof(FrameRecord, sequence) == 16, "record layout");
static_assert(offsetof(FrameRecord, presentationUs) == 24, "record layout");
static_assert(offsetof(FrameRecord, durationUs) == 32, "record layout");
static_assert(offsetof(FrameRecord, writeTimeUs) == 40, "record layout");
static_assert(offsetof(FrameRecord, seekSerial) == 48, "record layout");
static_assert(offsetof(FrameRecord, pixelOffset) == 52, "record layout");
static_assert(sizeof(FrameRecord) == 56, "record layout");
static_assert(FrameRecordOffset % 8 == 0 && FrameRecordOffset >= FrameHeightOffset + 4, "record place");
// The record lies within the bytes before the pixels, with room to grow.
constexpr std::size_t FrameRecordRoom = FramePixelOffset - FrameRecordOffset;
// What the library reads of the header, in one read: width, height, record.
constexpr std::size_t FrameHeaderBytes = FrameRecordOffset + sizeof(FrameRecord);
static_assert(FrameHeaderBytes <= FramePixelOffset, "header fits before the pixels");

// A record with magic, version and size set, times unknown, the rest zero.
FrameRecord NewFrameRecord();
// Writes `record` into a header (the block's first FrameHeaderBytes).
void PutFrameRecord(unsigned char* header, const FrameRecord& record);
// Reads the record of a header as untrusted bytes: false ("no record") for a
// wrong magic or version, or a size too small or past the header's room.
// Unknown flags are dropped.
bool TakeFrameRecord(const unsigned char* header, FrameRecord* record);

// Whether a frame of width x height fits the block (both sides positive).
inline bool FrameFits(std::int32_t width, std::int32_t height) {
  return width > 0 && height > 0 &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4 <= FrameMaxPixelBytes;
}

// Where the pixels of a fitting frame of width x height begin, by its
// record's pixelOffset (0, or no record: FramePixelOffset); false when that
// places them before FramePixelOffset or past the block's end.
bool FramePixelPlace(std::uint32_t pixelOffset, std::int32_t width, std::int32_t height, std::size_t* offset);
// A second place for a frame of width x height, at the block's end and
// page-aligned, that does not overlap the first; 0 when there is none.
std::size_t FrameSecondPlace(std::int32_t width, std::int32_t height);

// Appends the escaped form of every byte of `in`.
void Escape(std::string& out, const std::string& in);
// Appends the unescaped form of in[start, start + count), clipped to `in`.
// An invalid escape pair is dropped whole, a trailing lone "\" alone.
void Unescape(std::string& out, const std::string& in, std::uint32_t start, std::uint32_t count);

// "[" + the escaped content + "]".
std::string EncodeFrame(const std::string& content);
// The frame of a message: header {0, messageId, flags}, then `count` values
// from `params` (none when null).
std::string EncodeMessage(const IPCParam* params, std::size_t count, std::int32_t flags = 0,
                          std::int32_t messageId = 0);
std::string EncodeMessage(const std::vector<IPCParam>& params, std::int32_t flags = 0,
                          std::int32_t messageId = 0);
