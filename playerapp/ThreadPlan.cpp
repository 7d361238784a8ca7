#include "playerapp/ThreadPlan.h"

#include <algorithm>
#include <cmath>

namespace {

int ThreadsFor(double pixelsPerSecond, double perThread, int most) {
  const double wanted = std::ceil(pixelsPerSecond / perThread);
  return wanted >= most ? most : std::max(1, static_cast<int>(wanted));
}

}  // namespace

double PlannedRate(double frameRate) {
  if (!(frameRate > 0)) return 30.0;
  return std::min(frameRate, 240.0);
}

ThreadPlan PlanThreads(int width, int height, double frameRate, int cores, bool frameThreads,
                       bool sliceThreads, bool fast) {
  ThreadPlan plan;
  cores = std::max(1, cores);
  const int scalerMost = std::min(cores, kMaxScalerThreads);
  const double area = static_cast<double>(std::max(0, width)) * static_cast<double>(std::max(0, height));
  if (fast) {
    plan.decoder = 0;
    plan.threading = frameThreads ? DecoderThreading::Frame : sliceThreads ? DecoderThreading::Slice : DecoderThreading::None;
    // At least what the picture needs at 30 per second.
    plan.scaler = std::max(std::min(cores, kFastScalerThreads), ThreadsFor(area * 30.0, kScalePixelsPerThread, scalerMost));
    return plan;
  }
  const double pixels = area * PlannedRate(frameRate);
  plan.scaler = ThreadsFor(pixels, kScalePixelsPerThread, scalerMost);
  if (!frameThreads && !sliceThreads) return plan;
  plan.decoder = ThreadsFor(pixels, kDecodePixelsPerThread, cores);
  // Frame threads keep every core busy whatever the stream's slices; a
  // decoder that cannot take them splits each picture by its slices.
  if (plan.decoder > 1) plan.threading = frameThreads ? DecoderThreading::Frame : DecoderThreading::Slice;
  return plan;
}
