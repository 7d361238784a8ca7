// The player's reports to the library: text events (1006), each one line of
// JSON with an "event" member, and the one status code (1005) that ends the
// session.
//
//   {"event":"opened","width":W,"height":H,"frameRate":F,"duration":S,
//    "codec":C,"source":"pattern|y4m|ffmpeg","seekable":B,"displayWidth":W1,
//    "displayHeight":H1,"rotation":0|90|180|270,["mirrored":true,]
//    "sampleAspectRatio":"N:D",["colorMatrix":"bt601|bt709|bt2020|...",
//    ["colorMatrixAssumed":true,]"colorRange":"limited|full",]["live":true,]
//    "outputWidth":W2,"outputHeight":H2,"pid":P,"version":V,"sound":null|{"codec":C,"channels":N,"rate":R,
//    "playing":B[,"driver":D,"outputChannels":N,"outputRate":R,"bufferFrames":F]}
//    [,"variants":[{"name","bandwidth","width","height"}]]}
//   (W x H as decoded; W1 x H1 as meant to be seen, pixel aspect applied,
//   then turned clockwise; W2 x H2 the frames, W1 x H1 scaled to fit;
//   "colorMatrix" the matrix the frames are converted by; "colorMatrixAssumed"
//   when the stream names none: bt709 from 1280 wide or 577 rows on, else
//   bt601 (Y4M too, which never names one);
//   "sound" null: no sound stream; "playing" false: not played, the
//   picture keeps its own clock, and a "warning" said why once)
//   {"event":"progress","position":S,"duration":S,"frames":N,"dropped":D,"volume":V,"serial":Z}
//   (D: frames not shown, too late or due while the library took the last)
//   {"event":"paused","position":S}      {"event":"resumed","position":S}
//   {"event":"seeked","position":S,"target":T,"serial":Z}
//   (T: where it was asked to go; S: the first frame shown after it)
//   {"event":"looped","count":K,"remaining":R,"serial":Z}   (R -1: for ever)
//   {"event":"variant","index":I,"name":N,"bandwidth":B,"width":W,"height":H,"serial":Z}
//   (Z: the seek serial of the frames from then on, as their records carry
//   it; one up with every seek, refresh, variant switch and loop)
//   {"event":"volume","value":V}         {"event":"loopcount","value":N}
//   {"event":"warning","message":M}
//   {"event":"error","status":C,"name":N,"message":M}  (just before status C)
// Durations are -1 when unknown (live streams).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "playerapp/FrameSource.h"
#include "playerapp/PlayerConnection.h"

class Reporter {
 public:
  explicit Reporter(PlayerConnection& connection) : connection_(connection) {}

  void Opened(const SourceInfo& info, FrameSize output, const std::vector<StreamVariant>& variants);
  void Progress(double position, double duration, std::uint64_t frames, std::uint64_t dropped,
                double volume);
  void Position(const char* event, double position);  // paused, resumed
  // Where a seek was asked to go and the first frame shown after it.
  void Seeked(double target, double position);
  void Looped(std::int64_t count, std::int32_t remaining);
  void Variant(std::size_t index, const StreamVariant& variant);
  void Value(const char* event, double value);  // volume, loopcount
  void Warning(const std::string& message);
  // Sends the "error" event when there is a message, then the status.
  void Status(PlayerStatus status, const std::string& message = std::string());

  // Sends one text event as it is.
  void Text(const std::string& text);

  // The seek serial that "seeked", "looped", "variant" and "progress" carry
  // from now on: that of the frames written from now on.
  void SetSerial(std::uint32_t serial) { serial_ = serial; }

 private:
  PlayerConnection& connection_;
  std::uint32_t serial_ = 0;
};
