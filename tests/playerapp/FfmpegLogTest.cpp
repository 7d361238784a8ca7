// FFmpeg's own log, routed to the host's warnings (Linux builds).
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "playerapp/FfmpegLog.h"
#include "playerapp/WarningQueue.h"

namespace {

std::vector<std::string> TakeAll(WarningQueue& queue) {
  // Far apart in time, so the rate lets everything out.
  std::vector<std::string> all;
  for (std::uint64_t at = 1000000; at < 1000000 + 20 * 1000; at += 1000)
    for (auto& message : queue.Take(at)) all.push_back(std::move(message));
  return all;
}

TEST(FfmpegLog, WarningsBecomeWholeLinesAndTheRestStaysOut) {
  WarningQueue queue;
  FfmpegLog::Install(&queue);
  av_log(nullptr, AV_LOG_INFO, "not for the host\n");
  av_log(nullptr, AV_LOG_WARNING, "first %d ", 1);  // a line in pieces
  av_log(nullptr, AV_LOG_WARNING, "and the rest\n");
  std::thread([] { av_log(nullptr, AV_LOG_ERROR, "from another thread\n"); }).join();
  av_log(nullptr, AV_LOG_DEBUG, "nor this\n");
  FfmpegLog::Install(nullptr);
  av_log(nullptr, AV_LOG_ERROR, "after the queue is gone\n");

  const std::vector<std::string> all = TakeAll(queue);
  ASSERT_EQ(all.size(), 2u) << ::testing::PrintToString(all);
  EXPECT_EQ(all[0].rfind("ffmpeg: ", 0), 0u) << all[0];
  EXPECT_NE(all[0].find("first 1 and the rest"), std::string::npos) << all[0];
  EXPECT_NE(all[1].find("from another thread"), std::string::npos) << all[1];
}

// Where FFmpeg has no text for an error (the socket errors on Windows) its
// line gives the number; the host reads the text.
TEST(FfmpegLog, ErrorNumbersInFfmpegsLinesBecomeTheirText) {
  WarningQueue queue;
  FfmpegLog::Install(&queue);
  av_log(nullptr, AV_LOG_WARNING, "Connection to tcp://127.0.0.1:9 failed: Error number %d occurred\n",
         AVERROR(ECONNREFUSED));
  av_log(nullptr, AV_LOG_WARNING, "odd: Error number %d occurred\n", -123456);
  av_log(nullptr, AV_LOG_WARNING, "Error number 12\n");
  FfmpegLog::Install(nullptr);
  const std::vector<std::string> all = TakeAll(queue);
  ASSERT_EQ(all.size(), 3u) << ::testing::PrintToString(all);
  EXPECT_EQ(all[0], "ffmpeg: Connection to tcp://127.0.0.1:9 failed: Connection refused");
  EXPECT_EQ(all[1], "ffmpeg: odd: Error number -123456 occurred");
  EXPECT_EQ(all[2], "ffmpeg: Error number 12");
  EXPECT_EQ(FfmpegLog::ErrorText(AVERROR(ETIMEDOUT)), "Connection timed out");
}

}  // namespace
