#include "playerapp/CommandHandler.h"

#include <chrono>
#include <string>

namespace {

constexpr std::uint32_t kReadSliceMs = 200;

}  // namespace

CommandHandler::CommandHandler(PlayerConnection& connection, std::atomic<bool>& abort)
    : connection_(connection), abort_(abort) {}

CommandHandler::~CommandHandler() {
  stopReader_ = true;
  if (reader_.joinable()) reader_.join();
}

void CommandHandler::Start() { reader_ = std::thread([this] { ReaderLoop(); }); }

void CommandHandler::Finish(bool hostGone) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (hostGone) hostGone_ = true;
    finished_ = true;
    abort_ = true;
  }
  changed_.notify_all();
}

void CommandHandler::ReaderLoop() {
  // Only commands come this way; anything else is not ours to answer.
  const bool broken = connection_.ReadCommands(stopReader_, kReadSliceMs, [this](const std::string& name,
                                                                                 const std::string& payload) {
    PlayerCommand command = ParsePlayerCommand(name, payload);
    if (command.kind == PlayerCommand::Kind::Stop) {
      Finish(false);
      return;  // keep reading: the pipes' end still tells a dead host
    }
    {
      std::lock_guard<std::mutex> guard(lock_);
      queue_.push_back(std::move(command));
    }
    changed_.notify_all();
  });
  if (broken) Finish(true);
}

bool CommandHandler::Next(PlayerCommand& command, std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // A look without a wait stays one: a timed wait that is already due
  // still sleeps a scheduler tick on some systems (under Wine about 2 ms,
  // once per frame).
  if (timeoutMs > 0)
    changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                      [this] { return finished_.load() || !queue_.empty(); });
  if (finished_ || queue_.empty()) return false;
  command = std::move(queue_.front());
  queue_.pop_front();
  return true;
}

bool CommandHandler::WaitFinished(std::uint32_t timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return finished_.load(); });
}
