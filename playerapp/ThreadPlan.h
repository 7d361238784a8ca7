// How many threads a picture's decoding and conversion get: enough for its
// pixel rate with room to spare, no more. A player is one of many in a host
// (a camera wall runs dozens), and every thread costs memory and wake-ups
// whether or not it has work.
#pragma once

enum class DecoderThreading { None, Frame, Slice };

struct ThreadPlan {
  int decoder = 1;  // 0: the decoder's own choice
  DecoderThreading threading = DecoderThreading::None;
  int scaler = 1;
};

// Pixels per second that one decoder thread is given: a core decodes
// H.264 at several times this rate, so a thread keeps real time through
// harder pictures (a key frame, a busy scene) and a loaded machine.
constexpr double kDecodePixelsPerThread = 32e6;
// The conversion to BGRA is cheaper per pixel than decoding. Measured on an
// 8K clip at 30 per second (shown at 3861x2172): four conversion threads
// showed 62 of 120 frames, eight 105 to 117, twelve 118 to 119.
constexpr double kScalePixelsPerThread = 80e6;
// Slices of one conversion: beyond this the threads wait on one another.
constexpr int kMaxScalerThreads = 16;
// Fast mode's fewest: small pictures convert in four slices at most.
constexpr int kFastScalerThreads = 4;

// A rate that is not given (0, negative, not a number) counts as 30 per
// second, and one beyond 240 as 240 (a time base taken for a rate).
double PlannedRate(double frameRate);

// Pure. `cores`: those this process may run on (below 1 counts as 1).
// `frameThreads` / `sliceThreads`: what the decoder can do. `fast`: as fast
// as it decodes, so the decoder takes the machine (its own choice) and the
// scaler its most.
ThreadPlan PlanThreads(int width, int height, double frameRate, int cores, bool frameThreads,
                       bool sliceThreads, bool fast);
