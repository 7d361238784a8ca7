/*
 * Turns the player's reports into JSON texts and hands them to the connection. Each event method
 * starts a cJSON tree with NewEvent, adds its members and passes the tree to SendEvent, which
 * prints it on one line, sends it through Text and frees it. Times, rates and volumes are rounded
 * to three decimals on the way. The serial kept by SetSerial is read when an event is built, so it
 * has to be set before the reports that should carry it. Status goes another way: an optional
 * "error" event first, then the numeric code straight to the connection.
 */
#include "playerapp/Reporter.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <string>

#include "platform/Process.h"

namespace {

// Seconds rounded to milliseconds keep the lines short.
double Round3(double seconds) { return std::round(seconds * 1000.0) / 1000.0; }

// The caller owns the tree and has to pass it to SendEvent, or it leaks. "event" is added first
// and cJSON keeps the order of insertion, so it leads the printed line.
cJSON* NewEvent(const char* name) {
  cJSON* event = cJSON_CreateObject();
  cJSON_AddStringToObject(event, "event", name);
  return event;
}

}  // namespace

// Sends the string unchanged. The JSON events come through here too, so this is the one place
// where text reaches the connection.
void Reporter::Text(const std::string& text) { connection_.SendText(text); }

namespace {

// Takes over the event: the tree is deleted here whether or not it was sent, so callers must not
// touch it afterwards. Line breaks inside strings are printed escaped, which keeps an event on one
// line.
void SendEvent(Reporter& reporter, cJSON* event) {
  char* printed = cJSON_PrintUnformatted(event);
  // Printing gives null when memory runs out; that event is then dropped and the clean-up below
  // still runs.
  if (printed != nullptr) reporter.Text(printed);
  // The text comes from cJSON's own allocator, so it has to go back through cJSON_free, which
  // accepts null.
  cJSON_free(printed);
  cJSON_Delete(event);
}

}  // namespace

// Members that are optional are left out rather than sent empty or false, so a reader has to treat
// a missing "mirrored", "live" or "colorMatrixAssumed" as false.
void Reporter::Opened(const SourceInfo& info, FrameSize output, const std::vector<StreamVariant>& variants) {
  cJSON* event = NewEvent("opened");
  cJSON_AddNumberToObject(event, "width", info.width);
  cJSON_AddNumberToObject(event, "height", info.height);
  cJSON_AddNumberToObject(event, "frameRate", Round3(info.frameRate));
  // Whatever negative value stands for an unknown length, the host sees exactly -1: -0.5 becomes
  // -1, while 12.34567 becomes 12.346.
  cJSON_AddNumberToObject(event, "duration", info.duration < 0 ? -1 : Round3(info.duration));
  cJSON_AddStringToObject(event, "codec", info.codec.c_str());
  cJSON_AddStringToObject(event, "source", info.kind.c_str());
  cJSON_AddBoolToObject(event, "seekable", info.seekable);
  // How the picture was made to look as meant; the output size follows.
  const FrameSize display = info.DisplaySize();
  cJSON_AddNumberToObject(event, "displayWidth", display.width);
  cJSON_AddNumberToObject(event, "displayHeight", display.height);
  cJSON_AddNumberToObject(event, "rotation", info.orientation.ClockwiseDegrees());
  if (info.orientation.mirrored) cJSON_AddBoolToObject(event, "mirrored", true);
  // Sent as text so that the ratio stays exact: 16:11 as a rounded number would be 1.455.
  const std::string aspect = std::to_string(info.sampleAspectNum) + ":" + std::to_string(info.sampleAspectDen);
  cJSON_AddStringToObject(event, "sampleAspectRatio", aspect.c_str());
  // "colorMatrix" is the matrix the picture is converted by; "colorMatrixAssumed"
  // (only ever true) says the stream named none and the size chose it.
  if (!info.colorMatrix.empty()) cJSON_AddStringToObject(event, "colorMatrix", info.colorMatrix.c_str());
  if (info.colorMatrixAssumed) cJSON_AddBoolToObject(event, "colorMatrixAssumed", true);
  if (!info.colorRange.empty()) cJSON_AddStringToObject(event, "colorRange", info.colorRange.c_str());
  if (info.live) cJSON_AddBoolToObject(event, "live", true);
  cJSON_AddNumberToObject(event, "outputWidth", output.width);
  cJSON_AddNumberToObject(event, "outputHeight", output.height);
  cJSON_AddNumberToObject(event, "pid", platform::CurrentProcessId());
  // The picture and the sound side by side, each null when absent.
  if (info.video) {
    // The new object is attached to the event at once, so deleting the event frees it as well. Its
    // values repeat the top-level members of the same names.
    cJSON* video = cJSON_AddObjectToObject(event, "video");
    cJSON_AddStringToObject(video, "codec", info.codec.c_str());
    cJSON_AddNumberToObject(video, "width", info.width);
    cJSON_AddNumberToObject(video, "height", info.height);
    cJSON_AddNumberToObject(video, "frameRate", Round3(info.frameRate));
  } else {
    cJSON_AddNullToObject(event, "video");
  }
  cJSON_AddStringToObject(event, "version", OZQ_VERSION_TEXT);
  if (info.sound.present) {
    cJSON* sound = cJSON_AddObjectToObject(event, "sound");
    cJSON_AddStringToObject(sound, "codec", info.sound.codec.c_str());
    cJSON_AddNumberToObject(sound, "channels", info.sound.channels);
    cJSON_AddNumberToObject(sound, "rate", info.sound.rate);
    cJSON_AddBoolToObject(sound, "playing", info.sound.playing);
    // The driver and output members exist only while the sound is played, so a reader has to look
    // at "playing" before using them.
    if (info.sound.playing) {
      cJSON_AddStringToObject(sound, "driver", info.sound.driver.c_str());
      cJSON_AddNumberToObject(sound, "outputChannels", info.sound.outputChannels);
      cJSON_AddNumberToObject(sound, "outputRate", info.sound.outputRate);
      cJSON_AddNumberToObject(sound, "bufferFrames", info.sound.bufferFrames);
    }
  } else {
    cJSON_AddNullToObject(event, "sound");
  }
  // With no variants the member is missing altogether, not an empty array.
  if (!variants.empty()) {
    cJSON* list = cJSON_AddArrayToObject(event, "variants");
    for (const StreamVariant& v : variants) {
      // Unlike the nested objects above, each item starts detached and belongs to the event only
      // once it is added to the list; leaving the loop body before that would leak it.
      cJSON* item = cJSON_CreateObject();
      cJSON_AddStringToObject(item, "name", v.name.c_str());
      // cJSON stores numbers as doubles, which hold whole numbers exactly up to 2^53. The counters
      // in the other events are cast for the same reason.
      cJSON_AddNumberToObject(item, "bandwidth", static_cast<double>(v.bandwidth));
      cJSON_AddNumberToObject(item, "width", v.width);
      cJSON_AddNumberToObject(item, "height", v.height);
      cJSON_AddItemToArray(list, item);
    }
  }
  SendEvent(*this, event);
}

void Reporter::Progress(double position, double duration, std::uint64_t frames,
                        std::uint64_t dropped, double volume) {
  cJSON* event = NewEvent("progress");
  cJSON_AddNumberToObject(event, "position", Round3(position));
  cJSON_AddNumberToObject(event, "duration", duration < 0 ? -1 : Round3(duration));
  cJSON_AddNumberToObject(event, "frames", static_cast<double>(frames));
  cJSON_AddNumberToObject(event, "dropped", static_cast<double>(dropped));
  cJSON_AddNumberToObject(event, "volume", Round3(volume));
  cJSON_AddNumberToObject(event, "serial", serial_);
  SendEvent(*this, event);
}

// Both arguments are doubles, so swapping them compiles without complaint: the place asked for
// comes first, the place reached second.
void Reporter::Seeked(double target, double position) {
  cJSON* event = NewEvent("seeked");
  cJSON_AddNumberToObject(event, "position", Round3(position));
  cJSON_AddNumberToObject(event, "target", Round3(target));
  cJSON_AddNumberToObject(event, "serial", serial_);
  SendEvent(*this, event);
}

// The name becomes the "event" member as it is. No serial is sent here, unlike in Seeked.
void Reporter::Position(const char* name, double position) {
  cJSON* event = NewEvent(name);
  cJSON_AddNumberToObject(event, "position", Round3(position));
  SendEvent(*this, event);
}

// The remaining count is passed on unchanged, so the -1 of an endless loop reaches the host as -1.
void Reporter::Looped(std::int64_t count, std::int32_t remaining) {
  cJSON* event = NewEvent("looped");
  cJSON_AddNumberToObject(event, "count", static_cast<double>(count));
  cJSON_AddNumberToObject(event, "remaining", remaining);
  cJSON_AddNumberToObject(event, "serial", serial_);
  SendEvent(*this, event);
}

// Carries the same four members as an entry of the "variants" list in Opened, plus the index and
// the serial.
void Reporter::Variant(std::size_t index, const StreamVariant& variant) {
  cJSON* event = NewEvent("variant");
  cJSON_AddNumberToObject(event, "index", static_cast<double>(index));
  cJSON_AddStringToObject(event, "name", variant.name.c_str());
  cJSON_AddNumberToObject(event, "bandwidth", static_cast<double>(variant.bandwidth));
  cJSON_AddNumberToObject(event, "width", variant.width);
  cJSON_AddNumberToObject(event, "height", variant.height);
  cJSON_AddNumberToObject(event, "serial", serial_);
  SendEvent(*this, event);
}

// Serves fractions and counts alike, since rounding to three decimals leaves whole numbers as they
// are: 0.12345 becomes 0.123 and 3 stays 3.
void Reporter::Value(const char* name, double value) {
  cJSON* event = NewEvent(name);
  cJSON_AddNumberToObject(event, "value", Round3(value));
  SendEvent(*this, event);
}

void Reporter::Warning(const std::string& message) {
  cJSON* event = NewEvent("warning");
  cJSON_AddStringToObject(event, "message", message.c_str());
  SendEvent(*this, event);
}

// The order matters: the status ends the session, so an explanation sent after it would come too
// late. Without a message only the code goes out.
void Reporter::Status(PlayerStatus status, const std::string& message) {
  if (!message.empty()) {
    cJSON* event = NewEvent("error");
    cJSON_AddNumberToObject(event, "status", status);
    cJSON_AddStringToObject(event, "name", PlayerStatusName(status));
    cJSON_AddStringToObject(event, "message", message.c_str());
    SendEvent(*this, event);
  }
  connection_.SendStatus(status);
}
