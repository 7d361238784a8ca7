/*
 * Writes frames into a named block of shared memory: a header with width and height, a record, and
 * the pixels. Create has to succeed first, since the writing methods return false while there is
 * no view. Write, WriteHeader and WriteRecordBytes take the named event as a lock and set it again
 * when done. Fill and Publish go without it and belong together, pixels first and header after.
 */
#include "playerapp/FrameWriter.h"

#include <algorithm>
#include <cstring>

#include "platform/Thread.h"

namespace {

// Stores the value lowest byte first, whatever the machine's own order: 1920 (0x780) becomes 80 07
// 00 00.
void PutInt32(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

}  // namespace

bool FrameWriter::Create(const std::u16string& ipcName, std::uint32_t* error) {
  eventName_ = ipcName + u"_frameevent";
  mappingName_ = ipcName + u"_framemap";
  event_ = platform::NamedEvent::CreateOrOpen(eventName_.c_str(), false, true, error);
  if (!event_) return false;
  mapping_ = platform::FileMapping::Create(mappingName_.c_str(), kBlockSize, error);
  if (!mapping_) return false;
  view_ = mapping_.Map(kBlockSize, error);
  return static_cast<bool>(view_);
}

void FrameWriter::AnnounceEvent(PlayerConnection& connection) { connection.SendFrameEvent(eventName_); }

void FrameWriter::AnnounceMapping(PlayerConnection& connection) { connection.SendFrameMap(mappingName_); }

void FrameWriter::Announce(PlayerConnection& connection) {
  AnnounceEvent(connection);
  AnnounceMapping(connection);
}

bool FrameWriter::WriteHeader(std::int32_t width, std::int32_t height, std::uint32_t lockTimeoutMs) {
  // A successful wait resets the event and so takes the lock; the Set below gives it back, and
  // without that the next wait would time out.
  if (!view_ || !event_.Wait(lockTimeoutMs)) return false;
  PutInt32(view_.data() + FrameWidthOffset, width);
  PutInt32(view_.data() + FrameHeightOffset, height);
  event_.Set();
  return true;
}

bool FrameWriter::WriteRecordBytes(const unsigned char* bytes, std::size_t count, std::uint32_t lockTimeoutMs) {
  if (!view_ || !event_.Wait(lockTimeoutMs)) return false;
  // The smaller count keeps overlong input from running past the record's room.
  std::memcpy(view_.data() + FrameRecordOffset, bytes, std::min(count, FrameRecordRoom));
  event_.Set();
  return true;
}

bool FrameWriter::Write(std::int32_t width, std::int32_t height, const FillFn& fill,
                        std::uint32_t lockTimeoutMs, FrameRecord* record) {
  // Tested before the wait, so a frame that does not fit never takes the lock.
  if (!view_ || !FrameFits(width, height)) return false;
  if (!event_.Wait(lockTimeoutMs)) return false;
  PutInt32(view_.data() + FrameWidthOffset, width);
  PutInt32(view_.data() + FrameHeightOffset, height);
  fill(view_.data() + kPixelOffset);
  if (record != nullptr) {
    record->writeTimeUs = static_cast<std::int64_t>(platform::MonotonicUs());
    PutFrameRecord(view_.data(), *record);
  } else {
    std::memset(view_.data() + FrameRecordOffset, 0, sizeof(FrameRecord));
  }
  event_.Set();
  return true;
}

bool FrameWriter::Fill(std::int32_t width, std::int32_t height, std::size_t offset, const FillFn& fill) {
  std::size_t place = 0;
  if (!view_ || !FramePixelPlace(static_cast<std::uint32_t>(offset), width, height, &place)) return false;
  fill(view_.data() + place);
  return true;
}

bool FrameWriter::Publish(std::int32_t width, std::int32_t height, std::size_t offset, FrameRecord& record) {
  std::size_t place = 0;
  if (!view_ || !FramePixelPlace(static_cast<std::uint32_t>(offset), width, height, &place)) return false;
  // The reader finds the pixels through this offset, so size and offset must be the ones given to
  // Fill.
  record.pixelOffset = static_cast<std::uint32_t>(place);
  PutInt32(view_.data() + FrameWidthOffset, width);
  PutInt32(view_.data() + FrameHeightOffset, height);
  record.writeTimeUs = static_cast<std::int64_t>(platform::MonotonicUs());
  PutFrameRecord(view_.data(), record);
  return true;
}
