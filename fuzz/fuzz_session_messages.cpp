// A session's message handling against a hostile player process. One
// session (no player object, no pipes, no process) lives for the whole run,
// with a frame event and a 32 MiB frame block that this process creates as a
// player would. Each input is a list of steps: messages 1000-1006 with names
// and values from the input, writes of any header and pixels into the block,
// raw decoded messages, frame records (well-formed, with one field off, or
// any bytes), and a block that shrinks under the session's view. After every
// 1003 the frame that came out, if any, must be exactly what the block held,
// with a record exactly when the block held a valid one, and a header that
// does not fit must give no frame.
//
// Linux only: the shrink truncates the file behind the mapping. Names carry
// this process's id, and objects that a crashed run left behind are removed
// at start-up.
#include <fuzzer/FuzzedDataProvider.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "fuzz/FuzzCheck.h"
#include "ipc/IPCMessage.h"
#include "ipc/IPCParam.h"
#include "platform/Event.h"
#include "platform/Mapping.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"
#include "session/FramePool.h"
#include "session/OstraZQPlayerIPC.h"
#include "ipc/Wire.h"

namespace {

constexpr char kMarker[] = "OzqFuzzSession";
constexpr int kMaxSteps = 48;

// Reaches the endpoint thread's handler; here this thread plays that part.
class FuzzSession : public OstraZQPlayerIPC {
 public:
  // A service name longer than a pipe name can hold: the session makes no
  // pipes, and none are needed to hand it messages.
  FuzzSession()
      : OstraZQPlayerIPC(std::u16string(IPCService::kMaxNameLength + 1, u'f').c_str(), nullptr,
                         "{}", "{}", u"none", 1) {}
  using OstraZQPlayerIPC::OnMessage;
};

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Removes the named objects of fuzz runs whose process has gone.
void RemoveLeftovers() {
  const std::string directory = platform::NamedObjectDirectory();
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    const char* found = std::strstr(entry->d_name, kMarker);
    if (found == nullptr) continue;
    const std::string digits(found + sizeof kMarker - 1, 8);
    if (digits.size() != 8 || digits.find_first_not_of("0123456789ABCDEF") != std::string::npos)
      continue;
    const auto pid = static_cast<pid_t>(std::strtoul(digits.c_str(), nullptr, 16));
    if (kill(pid, 0) == -1 && errno == ESRCH) unlink((directory + "/" + entry->d_name).c_str());
  }
  closedir(dir);
}

struct World {
  std::u16string prefix;
  std::u16string eventName;
  std::u16string mappingName;
  platform::NamedEvent event;       // the player's side of the frame lock
  platform::FileMapping mapping;    // the player's block
  platform::MappedView view;
  int file = -1;                    // the block's file, to shrink it
  std::size_t size = FrameBlockSize;  // the file's present size
  FuzzSession* session = nullptr;
};

World& TheWorld() {
  static World* const world = [] {
    RemoveLeftovers();
    auto* w = new World;
    char pid[16];
    std::snprintf(pid, sizeof pid, "%08X", static_cast<unsigned>(platform::CurrentProcessId()));
    w->prefix = Widen(std::string(kMarker) + pid + "-");
    w->eventName = w->prefix + u"ev";
    w->mappingName = w->prefix + u"map";
    std::uint32_t error = 0;
    w->event = platform::NamedEvent::CreateOrOpen(w->eventName.c_str(), false, true, &error);
    w->mapping = platform::FileMapping::Create(w->mappingName.c_str(), FrameBlockSize, &error);
    if (w->mapping) w->view = w->mapping.Map(FrameBlockSize, &error);
    const std::string path =
        platform::NamedObjectFile(platform::NamedObjectKind::Mapping, w->mappingName.c_str());
    w->file = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (!w->event || !w->view || w->file == -1) {
      std::fprintf(stderr, "fuzz_session_messages: cannot create the frame event and block\n");
      std::abort();
    }
    w->session = new FuzzSession;
    std::atexit([] {
      World& v = TheWorld();
      delete v.session;  // closes and removes what it opened
      v.view.Unmap();
      v.mapping.Close();
      v.event.Close();
      close(v.file);
    });
    return w;
  }();
  return *world;
}

IPCParam WString(const std::u16string& text) {
  IPCParam value;
  value.SetWString(text.c_str());
  return value;
}

class Run {
 public:
  Run(World& world, FuzzedDataProvider& input) : w_(world), input_(input) {}

  void Reset() {
    if (w_.size != FrameBlockSize) {
      FUZZ_CHECK(ftruncate(w_.file, static_cast<off_t>(FrameBlockSize)) == 0);
      w_.size = FrameBlockSize;
    }
    w_.event.Wait(0);
    w_.event.Set();
    Send({IPCParam(MsgFrameEvent), WString(w_.eventName)});
    Send({IPCParam(MsgFrameUnmap)});
    DrainUnchecked();
  }

  void Steps() {
    for (int step = 0; step < kMaxSteps && input_.remaining_bytes() > 0; ++step) {
      switch (input_.ConsumeIntegralInRange(0, 10)) {
        case 0: {
          std::vector<IPCParam> params{IPCParam(MsgFrameEvent)};
          if (input_.ConsumeBool()) params.push_back(WString(Name()));
          Send(params);
          break;
        }
        case 1: {
          std::vector<IPCParam> params{IPCParam(MsgFrameMap), WString(Name())};
          const int more = input_.ConsumeIntegralInRange(0, 3);
          for (int i = 0; i < more; ++i) params.push_back(IPCParam(input_.ConsumeIntegral<std::int32_t>()));
          Send(params);
          break;
        }
        case 2:
          Send({IPCParam(MsgFrameUnmap)});
          break;
        case 3:
          Send({IPCParam(MsgFrameReady)});
          CheckFrame();
          break;
        case 4:
          Send({IPCParam(MsgStatus), IPCParam(input_.ConsumeIntegral<std::int32_t>())});
          break;
        case 5:
          Send({IPCParam(MsgText), IPCParam(input_.ConsumeRandomLengthString(64).c_str())});
          break;
        case 6:
          Write(4, input_.ConsumeIntegral<std::int32_t>());
          Write(8, input_.ConsumeIntegral<std::int32_t>());
          break;
        case 7: {
          const std::size_t offset = input_.ConsumeIntegralInRange<std::size_t>(0, FrameBlockSize - 1);
          const std::string bytes = input_.ConsumeRandomLengthString(256);
          if (offset < w_.size)
            std::memcpy(w_.view.data() + offset, bytes.data(), std::min(bytes.size(), w_.size - offset));
          break;
        }
        case 8: {
          // The player shrinks the block under the session's view.
          const std::size_t size = input_.ConsumeIntegralInRange<std::size_t>(0, FrameBlockSize - 1);
          FUZZ_CHECK(ftruncate(w_.file, static_cast<off_t>(size)) == 0);
          w_.size = size;
          shrunk_ = true;
          break;
        }
        case 9: {
          IPCMessage message;
          message.Bytes = input_.ConsumeRandomLengthString(128);
          message.Decode();
          KeepNamesOurs(message.Params);
          IPCParam reply;
          w_.session->OnMessage(message.MessageId, message.Params,
                                input_.ConsumeBool() ? &reply : nullptr);
          if (!message.Params.empty() && message.Params[0].AsInt() == MsgFrameReady) CheckFrame();
          break;
        }
        case 10: {
          // A record as a player writes it, at times with one field off.
          FrameRecord record = NewFrameRecord();
          record.flags = input_.ConsumeIntegral<std::uint32_t>();
          record.sequence = input_.ConsumeIntegral<std::int64_t>();
          record.presentationUs = input_.ConsumeIntegral<std::int64_t>();
          record.durationUs = input_.ConsumeIntegral<std::int64_t>();
          record.writeTimeUs = input_.ConsumeIntegral<std::int64_t>();
          record.seekSerial = input_.ConsumeIntegral<std::uint32_t>();
          switch (input_.ConsumeIntegralInRange(0, 3)) {
            case 1: record.magic = input_.ConsumeIntegral<std::uint32_t>(); break;
            case 2: record.version = input_.ConsumeIntegral<std::uint32_t>(); break;
            case 3: record.size = input_.ConsumeIntegral<std::uint32_t>(); break;
            default: break;
          }
          // The pixels elsewhere: anywhere, or somewhere in the block.
          switch (input_.ConsumeIntegralInRange(0, 2)) {
            case 1: record.pixelOffset = input_.ConsumeIntegral<std::uint32_t>(); break;
            case 2:
              record.pixelOffset = input_.ConsumeIntegralInRange<std::uint32_t>(0, static_cast<std::uint32_t>(FrameBlockSize));
              break;
            default: break;
          }
          if (FrameHeaderBytes <= w_.size) PutFrameRecord(w_.view.data(), record);
          break;
        }
      }
    }
  }

  // Names of other objects this run made exist, so the next run starts clean.
  void RemoveStrayNames() {
    platform::NamedEvent::RemoveName(w_.mappingName.c_str());
    for (const std::u16string& name : stray_) {
      platform::NamedEvent::RemoveName(name.c_str());
      platform::FileMapping::RemoveName(name.c_str());
    }
  }

 private:
  void Send(const std::vector<IPCParam>& params) { w_.session->OnMessage(0, params, nullptr); }

  // Ours (the event's or the block's name, as either kind), none, or one
  // of our prefix with anything after it, long enough at times to need a
  // digest.
  std::u16string Name() {
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0: return w_.eventName;
      case 1: return w_.mappingName;
      case 2: return std::u16string();
      default: {
        std::u16string name = w_.prefix + u"x-" + Widen(input_.ConsumeRandomLengthString(300));
        stray_.insert(name);
        return name;
      }
    }
  }

  // A raw 1000 or 1001 would open any object of this user: its name is
  // put under our prefix, so a run never touches another program's objects.
  void KeepNamesOurs(std::vector<IPCParam>& params) {
    if (params.size() < 2 || params[1].Type() != IPCParamType::WString) return;
    const std::int32_t code = params[0].AsInt();
    if (code != MsgFrameEvent && code != MsgFrameMap) return;
    const std::u16string name = w_.prefix + u"x-" + params[1].AsWString();
    stray_.insert(name);
    params[1] = WString(name);
  }

  void Write(std::size_t offset, std::int32_t value) {
    if (offset + 4 > w_.size) return;
    const auto v = static_cast<std::uint32_t>(value);
    const unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                    static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 24)};
    std::memcpy(w_.view.data() + offset, bytes, 4);
  }

  std::int32_t Read(std::size_t offset) const {
    const unsigned char* p = w_.view.data() + offset;
    return static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) |
                                     (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
  }
  std::int64_t Read64(std::size_t offset) const {
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(Read(offset)) |
                                     (static_cast<std::uint64_t>(static_cast<std::uint32_t>(Read(offset + 4))) << 32));
  }

  bool RecordValid() const {
    const std::size_t at = FrameRecordOffset;
    const auto size = static_cast<std::uint32_t>(Read(at + 8));
    return static_cast<std::uint32_t>(Read(at)) == kFrameRecordMagic &&
           static_cast<std::uint32_t>(Read(at + 4)) == kFrameRecordVersion && size >= 56 &&
           size <= FramePixelOffset - at;
  }

  // The record as the block holds it, read field by field at its offsets.
  void CheckRecord(const FrameBuffer& frame) const {
    const std::size_t at = FrameRecordOffset;
    const bool valid = RecordValid();
    const FrameRecord* record = frame.record();
    FUZZ_CHECK((record != nullptr) == valid);
    if (record == nullptr) return;
    FUZZ_CHECK(record->flags == (static_cast<std::uint32_t>(Read(at + 12)) & 7u));
    FUZZ_CHECK(record->sequence == Read64(at + 16));
    FUZZ_CHECK(record->presentationUs == Read64(at + 24));
    FUZZ_CHECK(record->durationUs == Read64(at + 32));
    FUZZ_CHECK(record->writeTimeUs == Read64(at + 40));
    FUZZ_CHECK(record->seekSerial == static_cast<std::uint32_t>(Read(at + 48)));
  }

  // Only our block can ever be mapped (no other name of ours is a mapping),
  // so a frame is a copy of it. Once the block has shrunk its content is
  // not checked: the part past the end cannot be read.
  void CheckFrame() {
    FramePool& pool = w_.session->Frames();
    FrameBuffer* frame = pool.TakeReady();
    if (!shrunk_ && w_.view) {
      const std::int32_t width = Read(4);
      const std::int32_t height = Read(8);
      const std::uint64_t bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
      // Where a valid record puts the pixels; a place outside the block
      // gives no frame.
      std::uint64_t offset = FramePixelOffset;
      if (RecordValid() && Read(FrameRecordOffset + 52) != 0)
        offset = static_cast<std::uint32_t>(Read(FrameRecordOffset + 52));
      const bool placed = offset >= FramePixelOffset && offset + bytes <= FrameBlockSize;
      if (!placed) FUZZ_CHECK(frame == nullptr);
      if (frame != nullptr) {
        const bool fits = width > 0 && height > 0 && bytes <= FrameBlockSize - FramePixelOffset;
        FUZZ_CHECK(fits);
        FUZZ_CHECK(frame->width() == width && frame->height() == height);
        FUZZ_CHECK(frame->pixels() != nullptr);
        FUZZ_CHECK(std::memcmp(frame->pixels(), w_.view.data() + offset, static_cast<std::size_t>(bytes)) == 0);
        CheckRecord(*frame);
      }
    }
    if (frame != nullptr) pool.GiveBack(frame);
    // One 1003 gives one frame at most.
    FrameBuffer* more = pool.TakeReady();
    FUZZ_CHECK(more == nullptr);
  }

  void DrainUnchecked() {
    FramePool& pool = w_.session->Frames();
    while (FrameBuffer* frame = pool.TakeReady()) pool.GiveBack(frame);
  }

  World& w_;
  FuzzedDataProvider& input_;
  bool shrunk_ = false;
  std::set<std::u16string> stray_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& world = TheWorld();
  FuzzedDataProvider input(data, size);
  Run run(world, input);
  run.Reset();
  run.Steps();
  run.RemoveStrayNames();
  return 0;
}
