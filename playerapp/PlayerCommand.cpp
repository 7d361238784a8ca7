/*
 * Maps a command's name to its kind and, for the kinds that take a value, reads that value from
 * the JSON payload. The kind is set only once the payload has proved usable; otherwise the
 * half-filled command is dropped and a fresh Unknown with the reason is returned. Numbers are
 * checked to be finite before they are compared or clamped, so NaN never reaches those
 * comparisons.
 */
#include "playerapp/PlayerCommand.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>

#include "playerapp/ClampedNumber.h"

namespace {

PlayerCommand Unknown(const std::string& why) {
  PlayerCommand command;
  command.kind = PlayerCommand::Kind::Unknown;
  command.text = why;
  return command;
}

// The finite number member `member` of the payload object.
bool PayloadNumber(const std::string& payload, const char* member, double& out) {
  // Malformed JSON gives null here, which the cJSON lookup, type tests and delete all accept, so
  // failure needs no path of its own. `out` is written only on success.
  cJSON* document = cJSON_Parse(payload.c_str());
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(document, member);
  // A literal such as 1e999 is a valid JSON number but overflows to infinity, hence the finite
  // test.
  const bool ok = cJSON_IsObject(document) && cJSON_IsNumber(item) && std::isfinite(item->valuedouble);
  if (ok) out = item->valuedouble;
  cJSON_Delete(document);
  return ok;
}

}  // namespace

PlayerCommand ParsePlayerCommand(const std::string& name, const std::string& payload) {
  PlayerCommand command;
  using Kind = PlayerCommand::Kind;
  if (name == "Stop") {
    command.kind = Kind::Stop;
  } else if (name == "Pause") {
    command.kind = Kind::Pause;
  } else if (name == "Resume") {
    command.kind = Kind::Resume;
  } else if (name == "Refresh") {
    command.kind = Kind::Refresh;
  } else if (name == "StepFrame") {
    command.kind = Kind::StepFrame;
  } else if (name == "Seek") {
    double value = 0;
    if (!PayloadNumber(payload, "value", value)) return Unknown("Seek needs {\"value\": seconds}");
    command.kind = Kind::Seek;
    command.number = value < 0 ? 0 : value;
  } else if (name == "SetVolume") {
    double value = 0;
    if (!PayloadNumber(payload, "value", value)) return Unknown("SetVolume needs {\"value\": 0..1}");
    command.kind = Kind::SetVolume;
    command.number = value < 0 ? 0 : (value > 1 ? 1 : value);
  } else if (name == "SetLoopCount") {
    double value = 0;
    // Whole numbers only: 2.5 fails because its floor is 2, and -0.5 because its floor is -1,
    // while -1 and 2147483647 both pass.
    if (!PayloadNumber(payload, "loopCount", value) || value < -1 || value > 2147483647.0 ||
        value != std::floor(value))
      return Unknown("SetLoopCount needs {\"loopCount\": -1 or more}");
    command.kind = Kind::SetLoopCount;
    command.loopCount = ClampToInt<std::int32_t>(value, -1);
  } else if (name == "SetVbr") {
    cJSON* document = cJSON_Parse(payload.c_str());
    const cJSON* vbr = cJSON_GetObjectItemCaseSensitive(document, "vbr");
    if (cJSON_IsString(vbr) && vbr->valuestring != nullptr && vbr->valuestring[0] != '\0') {
      // Copied into the command because the string belongs to the document, which is deleted
      // below.
      command.text = vbr->valuestring;
    } else if (cJSON_IsNumber(vbr) && std::isfinite(vbr->valuedouble) && vbr->valuedouble > 0) {
      char buffer[32];
      // Written as plain digits without an exponent, so 2500000 becomes "2500000", the same form
      // as a bit-rate sent as a string.
      std::snprintf(buffer, sizeof buffer, "%.0f", vbr->valuedouble);
      command.text = buffer;
    }
    cJSON_Delete(document);
    // Text still empty covers every failure at once: bad JSON, no "vbr" member, an empty name, or
    // a number that is not above zero.
    if (command.text.empty()) return Unknown("SetVbr needs {\"vbr\": name or bit-rate}");
    command.kind = Kind::SetVbr;
  } else {
    return Unknown("unknown command: " + name);
  }
  return command;
}
