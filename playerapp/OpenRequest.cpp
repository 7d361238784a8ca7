/*
 * Turns the two JSON texts the player is started with into plain structs, and takes the login out
 * of a URL before it is shown. Both parsers go the same way: parse, refuse a root that is not an
 * object, copy members through typed lookups that treat a wrong type as absent, then free the
 * tree. Results start from their defaults, so a skipped member simply keeps its default.
 */
#include "playerapp/OpenRequest.h"

#include <cjson/cJSON.h>

#include <cmath>

#include "playerapp/ClampedNumber.h"

namespace {

// The pointer belongs to the parsed tree, so it has to be copied before cJSON_Delete.
const char* StringMember(const cJSON* object, const char* name) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  return cJSON_IsString(item) && item->valuestring != nullptr ? item->valuestring : nullptr;
}

bool NumberMember(const cJSON* object, const char* name, double& out) {
  const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, name);
  if (!cJSON_IsNumber(item) || !std::isfinite(item->valuedouble)) return false;
  out = item->valuedouble;
  return true;
}

}  // namespace

bool ParseOpenRequest(const std::string& json, OpenRequest& out) {
  out = OpenRequest();
  cJSON* document = cJSON_Parse(json.c_str());
  if (!cJSON_IsObject(document)) {
    // cJSON_Delete accepts null, so this covers both a failed parse and a root of another type.
    cJSON_Delete(document);
    return false;
  }
  // The first of these members that is a string decides, even an empty one, which then makes the
  // result false.
  if (const char* url = StringMember(document, "videourl")) {
    out.url = url;
  } else if (const char* playUrl = StringMember(document, "playurl")) {
    out.url = playUrl;
    if (const char* variant = StringMember(document, "vbrname")) out.variant = variant;
  } else if (const char* path = StringMember(document, "path")) {
    out.url = path;
  } else if (const char* url2 = StringMember(document, "url")) {
    out.url = url2;
  }
  double file = 0;
  if (NumberMember(document, "file", file)) out.fileNumber = ClampToInt<std::int32_t>(file);
  cJSON_Delete(document);
  return !out.url.empty();
}

InitialStatus ParseInitialStatus(const std::string& json) {
  InitialStatus status;
  cJSON* document = cJSON_Parse(json.c_str());
  if (!cJSON_IsObject(document)) {
    cJSON_Delete(document);
    return status;
  }
  double value = 0;
  if (NumberMember(document, "position", value) && value >= 0) status.position = value;
  if (NumberMember(document, "volume", value) && value >= 0 && value <= 1) status.volume = value;
  if (NumberMember(document, "loopCount", value) && value >= -1)
    status.loopCount = ClampToInt<std::int32_t>(value, -1);
  const cJSON* paused = cJSON_GetObjectItemCaseSensitive(document, "paused");
  if (cJSON_IsBool(paused)) status.paused = cJSON_IsTrue(paused);
  const cJSON* fast = cJSON_GetObjectItemCaseSensitive(document, "fast");
  if (cJSON_IsBool(fast)) status.fast = cJSON_IsTrue(fast);
  cJSON_Delete(document);
  return status;
}

std::string UrlForMessages(const std::string& url) {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const std::size_t hostStart = scheme + 3;
  const std::size_t hostEnd = url.find_first_of("/?#", hostStart);
  const std::size_t at = url.rfind('@', hostEnd == std::string::npos ? url.size() - 1 : hostEnd);
  if (at == std::string::npos || at < hostStart) return url;
  return url.substr(0, hostStart) + url.substr(at + 1);
}
