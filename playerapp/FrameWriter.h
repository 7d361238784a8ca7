// The player process's side of the shared frame block: it creates the frame
// lock (an auto-reset event that starts signalled) and the 32 MiB mapping,
// announces both, and writes each frame under the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Event.h"
#include "platform/Mapping.h"
#include "playerapp/PlayerConnection.h"
#include "ipc/Wire.h"

class FrameWriter {
 public:
  static constexpr std::size_t kBlockSize = FrameBlockSize;
  static constexpr std::size_t kPixelOffset = FramePixelOffset;
  static constexpr std::size_t kMaxPixelBytes = FrameMaxPixelBytes;

  // Creates the event and the mapping under names made from the IPC name.
  bool Create(const std::u16string& ipcName, std::uint32_t* error);

  // Sends 1000 and 1001 (four values) naming them.
  void Announce(PlayerConnection& connection);
  void AnnounceEvent(PlayerConnection& connection);
  void AnnounceMapping(PlayerConnection& connection);

  // Takes the lock (up to lockTimeoutMs), writes the header and lets `fill`
  // write width * height * 4 bytes of pixels, gives the lock back. False when
  // the lock did not come or the frame does not fit. With a record, its
  // writeTimeUs is set once the pixels are in and it goes into the header;
  // without one the record's bytes are cleared, so no stale record remains.
  using FillFn = std::function<void(unsigned char* pixels)>;
  bool Write(std::int32_t width, std::int32_t height, const FillFn& fill,
             std::uint32_t lockTimeoutMs = 1000, FrameRecord* record = nullptr);

  // For a library that takes the frame events, which keeps out of the block
  // but between "written" and "copied": no lock. Fill lets `fill` write the
  // pixels of a fitting frame at `offset` (FramePixelOffset or
  // FrameSecondPlace); Publish then writes the header and the record, with
  // that offset, and the frame is complete.
  bool Fill(std::int32_t width, std::int32_t height, std::size_t offset, const FillFn& fill);
  bool Publish(std::int32_t width, std::int32_t height, std::size_t offset, FrameRecord& record);

  // Writes raw header values without checking them (for malformed frames).
  bool WriteHeader(std::int32_t width, std::int32_t height, std::uint32_t lockTimeoutMs = 1000);
  // Writes `bytes` as they are where the record goes (for malformed records).
  bool WriteRecordBytes(const unsigned char* bytes, std::size_t count, std::uint32_t lockTimeoutMs = 1000);

  platform::NamedEvent& Lock() { return event_; }
  const std::u16string& EventName() const { return eventName_; }
  const std::u16string& MappingName() const { return mappingName_; }

 private:
  std::u16string eventName_;
  std::u16string mappingName_;
  platform::NamedEvent event_;
  platform::FileMapping mapping_;
  platform::MappedView view_;
};
