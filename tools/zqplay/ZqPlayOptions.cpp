/*
 * Turns the command line into a ZqPlayOptions and checks it before anything plays.
 * ParseZqPlayOptions walks the arguments once, looks each option up in kOptions and lets the row's
 * function check and store the value. Order matters for sources, since --info and the stream
 * fields attach to the source given last. Rules that span several options wait until the walk is
 * over, and the start settings are then folded into one JSON text for the player. The first bad
 * argument ends the parse with a message, and the options are then only partly filled.
 */
#include "ZqPlayOptions.h"

#include <cjson/cJSON.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "SnapshotWriter.h"
#include "playerapp/ClampedNumber.h"
#include "playerapp/LocalFile.h"

// The usage text below quotes this string and its 5 seconds, so the two have to change together.
const char* const kDefaultSource = "pattern:640x360@30,d=5";

namespace {

// The whole text has to be the number: "12a" leaves end on the "a" and fails. strtoll reports
// overflow through errno alone, which is why it is cleared first. Leading blanks and a sign are
// accepted, as strtoll takes them. On failure out keeps its value.
bool ParseInt64(const std::string& text, std::int64_t& out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return false;
  out = value;
  return true;
}

// The range is checked on the 64-bit value before the cast, so 3000000000 is refused instead of
// wrapping to a negative number.
bool ParseInt32(const std::string& text, std::int32_t& out) {
  std::int64_t value = 0;
  if (!ParseInt64(text, value) || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<std::int32_t>(value);
  return true;
}

// Takes what strtod takes, exponents included, so "1e2" is 100. strtod also reads "inf" and "nan"
// and turns an overflow into infinity; the isfinite test refuses all three.
bool ParseSeconds(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (end == nullptr || *end != '\0' || !std::isfinite(value) || value < 0) return false;
  out = value;
  return true;
}

// Returns false so that a caller can set the message and give up in one statement. A null error
// drops the message.
bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

// One use of an option: its name as given (without "=VALUE") and its value
// ("" for an option that takes none).
struct OptionUse {
  // The members are references to the parse loop's variables and hold for the one call; a function
  // that keeps the name or value has to copy it.
  const std::string& name;
  const std::string& value;
  ZqPlayOptions& out;
  std::string* error;
};

// Applies one option to the options; false with a message in *error when
// its value is bad.
using ApplyOption = bool (*)(const OptionUse& use);

// The kind is a template argument because the table holds plain function pointers, which can carry
// no state of their own.
template <OpenKind kind>
bool AddSource(const OptionUse& use) {
  Source source;
  source.kind = kind;
  source.url = use.value;
  use.out.sources.push_back(source);
  return true;
}

bool AddFile(const OptionUse& use) {
  Source source;
  source.kind = OpenKind::File;
  // The source is added after its number has parsed, so a bad --file leaves no half-made entry in
  // the list.
  if (!ParseInt32(use.value, source.number))
    return Fail(use.error, "--file wants a whole number, got \"" + use.value + "\"");
  use.out.sources.push_back(source);
  return true;
}

bool SetInfo(const OptionUse& use) {
  Source* last = use.out.sources.empty() ? nullptr : &use.out.sources.back();
  // Just the newest source counts: after "--file 1 --url x" an --info is refused, and so is a
  // second --info for the same file.
  if (last == nullptr || last->kind != OpenKind::File || last->hasInfo)
    return Fail(use.error, "--info belongs to a --file given before it");
  last->info = use.value;
  // Kept apart from the text, so that an empty --info still reaches PlayFile as an empty string,
  // while a missing one is passed as null.
  last->hasInfo = true;
  return true;
}

// The --stream that a stream field belongs to: the source given last.
Source* LastStream(const OptionUse& use) {
  // Another source closes the stream to further fields: in "--stream A --url B --sid x" the --sid
  // fails. The pointer goes into the vector and holds until the next source is added.
  Source* last = use.out.sources.empty() ? nullptr : &use.out.sources.back();
  if (last != nullptr && last->kind == OpenKind::Stream) return last;
  Fail(use.error, "option " + use.name + " belongs to a --stream given before it");
  return nullptr;
}

// One function per text field, chosen by the member pointer. A field given twice keeps the later
// value.
template <std::string Source::*field>
bool SetStreamText(const OptionUse& use) {
  Source* stream = LastStream(use);
  if (stream == nullptr) return false;
  stream->*field = use.value;
  return true;
}

bool SetClientType(const OptionUse& use) {
  Source* stream = LastStream(use);
  if (stream == nullptr) return false;
  if (!ParseInt32(use.value, stream->clientType))
    return Fail(use.error, "--client-type wants a whole number, got \"" + use.value + "\"");
  return true;
}

bool SetInitStatus(const OptionUse& use) {
  use.out.initStatus = use.value;
  return true;
}

bool SetStart(const OptionUse& use) {
  // MergeInitialStatus takes a start of 0 or more as given, so "--start 0" still writes a
  // position. The message uses the name as typed, because --start and -ss share this function.
  if (!ParseStartTime(use.value, use.out.startSeconds))
    return Fail(use.error, use.name + " wants seconds or [hh:]mm:ss[.fff], got \"" + use.value + "\"");
  return true;
}

bool SetVolume(const OptionUse& use) {
  char* end = nullptr;
  const double value = std::strtod(use.value.c_str(), &end);
  // Written as a negated range so that NaN is refused too: with NaN both comparisons are false,
  // and "value < 0 || value > 100" would let it through.
  if (use.value.empty() || end == nullptr || *end != '\0' || !(value >= 0 && value <= 100))
    return Fail(use.error, "--volume wants a number from 0 to 100, got \"" + use.value + "\"");
  use.out.volume = value;
  return true;
}

bool SetLoop(const OptionUse& use) {
  if (!ParseInt32(use.value, use.out.loopCount) || use.out.loopCount < -1)
    return Fail(use.error, "--loop wants a count of repeats, or -1 for ever, got \"" + use.value + "\"");
  // A flag of its own, because 0 and -1 are both valid counts and neither could mean "not given".
  use.out.hasLoopCount = true;
  return true;
}

// Sets member `name` of `object` to `value`, in its place when it is there.
void PutNumber(cJSON* object, const char* name, double value) {
  // The object takes ownership of the number in either branch, so it is freed with the document.
  cJSON* number = cJSON_CreateNumber(value);
  // Adding without this check would leave two members of one name in the JSON, and which of them
  // counts would be up to the reader. The match is case-sensitive, so a "Volume" in --init-status
  // stays beside "volume".
  if (cJSON_GetObjectItemCaseSensitive(object, name) != nullptr) {
    cJSON_ReplaceItemInObjectCaseSensitive(object, name, number);
  } else {
    cJSON_AddItemToObject(object, name, number);
  }
}

// Puts --start, --volume, --mute and --loop into the initial status; they
// win over the same members of --init-status. Without them --init-status
// goes out as it stands.
bool MergeInitialStatus(ZqPlayOptions& out, std::string* error) {
  // Null when --init-status is not valid JSON. The cJSON calls up to the object test accept null,
  // so such a text still goes to the player unchanged if no start option has to be merged into it.
  cJSON* document = cJSON_Parse(out.initStatus.empty() ? "{}" : out.initStatus.c_str());
  const cJSON* given = cJSON_GetObjectItemCaseSensitive(document, "volume");
  // The JSON volume runs from 0 to 1 and unmutedVolume from 0 to 100, so 0.5 becomes 50. A value
  // outside the range leaves unmutedVolume as it was.
  if (cJSON_IsNumber(given) && given->valuedouble >= 0 && given->valuedouble <= 1)
    out.unmutedVolume = given->valuedouble * 100;
  // --mute has no part in this: with "--volume 40 --mute" the player starts at 0, but 40 is kept
  // as the level the m key brings back.
  if (out.volume >= 0) out.unmutedVolume = out.volume;
  const bool explicitMembers = out.startSeconds >= 0 || out.volume >= 0 || out.mute || out.hasLoopCount;
  if (!explicitMembers) {
    cJSON_Delete(document);
    return true;
  }
  // Tested after the early return, because just the merge needs an object. Text that did not parse
  // and valid JSON such as "[1]" both end here.
  if (!cJSON_IsObject(document)) {
    cJSON_Delete(document);
    return Fail(error, "--init-status must be a JSON object to go with --start, --volume, --mute or --loop");
  }
  if (out.startSeconds >= 0) PutNumber(document, "position", out.startSeconds);
  // Mute is asked first, so it wins over --volume whatever their order on the command line.
  if (out.mute) {
    PutNumber(document, "volume", 0);
  } else if (out.volume >= 0) {
    // From percent to the player's scale: 40 goes out as 0.4.
    PutNumber(document, "volume", out.volume / 100);
  }
  if (out.hasLoopCount) PutNumber(document, "loopCount", out.loopCount);
  char* text = cJSON_PrintUnformatted(document);
  cJSON_Delete(document);
  if (text == nullptr) return Fail(error, "out of memory");
  // Copied before the free, since the printed text belongs to cJSON's allocator and has to go back
  // through cJSON_free.
  out.initStatus = text;
  cJSON_free(text);
  return true;
}

bool AddTimedCommand(const OptionUse& use) {
  TimedCommand command;
  // ParseTimedCommand has already set the message. Commands stay in the order given, and those due
  // in the same pass are sent in that order.
  if (!ParseTimedCommand(use.value, command, use.error)) return false;
  use.out.commands.push_back(command);
  return true;
}

template <std::int64_t ZqPlayOptions::*field>
bool SetCount(const OptionUse& use) {
  // 0 is refused because the player loop and the snapshot checks read a count of 0 as "not set";
  // "--frames 0" would otherwise play without a limit.
  if (!ParseInt64(use.value, use.out.*field) || use.out.*field < 1)
    return Fail(use.error, use.name + " wants a count of 1 or more, got \"" + use.value + "\"");
  return true;
}

bool SetSeconds(const OptionUse& use) {
  // ParseSeconds lets 0 through, but the stop check takes a maxSeconds of 0 as no limit, so it is
  // refused here.
  if (!ParseSeconds(use.value, use.out.maxSeconds) || use.out.maxSeconds <= 0)
    return Fail(use.error, "--seconds wants a time above 0, got \"" + use.value + "\"");
  return true;
}

bool SetSnapshotDir(const OptionUse& use) {
  // An empty directory means "no snapshots" everywhere else, so an empty value would silently
  // switch them off.
  if (use.value.empty()) return Fail(use.error, "--snapshot wants a directory");
  use.out.snapshotDir = use.value;
  return true;
}

bool AddSnapshotFrames(const OptionUse& use) {
  const std::string& value = use.value;
  std::size_t start = 0;
  // Runs up to and including the end of the text, so that a trailing comma yields an empty last
  // item and is refused: "1,30," gives "1", "30" and "". An empty value fails the same way.
  while (start <= value.size()) {
    const std::size_t comma = value.find(',', start);
    const std::string item =
        value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::int64_t frame = 0;
    if (!ParseInt64(item, frame) || frame < 1)
      return Fail(use.error, "--snapshot-at wants frame numbers from 1, like 1,30,90; got \"" +
                                 value + "\"");
    // Appended, so a repeated --snapshot-at adds to the frames already listed.
    use.out.snapshotFrames.push_back(frame);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// The value is a parameter as well as the field, because --no-keys and --no-progress clear a flag
// where the others set one.
template <bool ZqPlayOptions::*field, bool value>
bool SetFlag(const OptionUse& use) {
  use.out.*field = value;
  return true;
}

struct Option {
  const char* name;
  bool takesValue;  // as "--name VALUE" or "--name=VALUE"
  ApplyOption apply;
};

// One row per spelling, and aliases such as --start and -ss share a function. takesValue has to
// agree with the function: with false it is handed an empty value. A new option needs its row here
// and its lines in the usage text.
const Option kOptions[] = {
    {"-h", false, SetFlag<&ZqPlayOptions::help, true>},
    {"--help", false, SetFlag<&ZqPlayOptions::help, true>},
    {"--version", false, SetFlag<&ZqPlayOptions::version, true>},
    {"--url", true, AddSource<OpenKind::VideoUrl>},
    {"--file", true, AddFile},
    {"--info", true, SetInfo},
    {"--stream", true, AddSource<OpenKind::Stream>},
    {"--src", true, SetStreamText<&Source::src>},
    {"--wze", true, SetStreamText<&Source::wze>},
    {"--uid", true, SetStreamText<&Source::uid>},
    {"--sid", true, SetStreamText<&Source::sid>},
    {"--vbr", true, SetStreamText<&Source::vbr>},
    {"--platform", true, SetStreamText<&Source::platform>},
    {"--stat-extra", true, SetStreamText<&Source::statExtra>},
    {"--client-type", true, SetClientType},
    {"--play", true, AddSource<OpenKind::Document>},
    {"--init-status", true, SetInitStatus},
    {"--start", true, SetStart},
    {"-ss", true, SetStart},
    {"--volume", true, SetVolume},
    {"--mute", false, SetFlag<&ZqPlayOptions::mute, true>},
    {"--loop", true, SetLoop},
    {"--at", true, AddTimedCommand},
    {"--frames", true, SetCount<&ZqPlayOptions::maxFrames>},
    {"--seconds", true, SetSeconds},
    {"--snapshot", true, SetSnapshotDir},
    {"--snapshot-every", true, SetCount<&ZqPlayOptions::snapshotEvery>},
    {"--snapshot-at", true, AddSnapshotFrames},
    {"--no-keys", false, SetFlag<&ZqPlayOptions::keys, false>},
    {"--no-progress", false, SetFlag<&ZqPlayOptions::progress, false>},
    {"--events", false, SetFlag<&ZqPlayOptions::events, true>},
    {"--window", false, SetFlag<&ZqPlayOptions::window, true>},
    {"--fullscreen", false, SetFlag<&ZqPlayOptions::fullScreen, true>},
    {"-fs", false, SetFlag<&ZqPlayOptions::fullScreen, true>},
};

// Exact match, with no abbreviations. The result points into the static table, so it stays valid;
// null means the name is unknown.
const Option* FindOption(const std::string& name) {
  for (const Option& option : kOptions)
    if (name == option.name) return &option;
  return nullptr;
}

// "PNG" or "BMP": the snapshot writer's, as this build has it.
std::string SnapshotFormatName() {
  std::string name = kSnapshotExtension;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold.
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

// Splits the text at its colons and folds the parts from left to right, each step multiplying the
// total by 60. "1:30" gives 1 * 60 + 30 = 90, and "0:01:30.250" gives (0 * 60 + 1) * 60 + 30.25 =
// 90.25. On failure out is left alone.
bool ParseStartTime(const std::string& text, double& out) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // A lone number is plain seconds and skips the digit and below-60 rules, so "150" and "1e2" are
  // both fine.
  if (parts.size() == 1) return ParseSeconds(text, out);
  if (parts.size() > 3) return false;
  double total = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    const bool last = i + 1 == parts.size();
    // Digits only (a fraction in the seconds): strtod alone would take
    // signs, blanks and exponents.
    if (part.empty() || std::isdigit(static_cast<unsigned char>(part[0])) == 0) return false;
    // A dot is allowed in the last part alone, so "1.5:30" fails. Two dots, as in "1:2.3.4", pass
    // this loop and are refused by ParseSeconds.
    for (char c : part)
      if (std::isdigit(static_cast<unsigned char>(c)) == 0 && !(last && c == '.')) return false;
    double value = 0;
    if (!ParseSeconds(part, value)) return false;
    // The leading part has no upper limit: "90:00" is 5400 seconds, while "1:75" is refused.
    if (i > 0 && value >= 60) return false;
    total = total * 60 + value;
  }
  out = total;
  return true;
}

// Checks as much as can be known before playing, so that a mistake in a late command shows at once
// and not minutes into a source.
bool ParseTimedCommand(const std::string& text, TimedCommand& out, std::string* error) {
  out = TimedCommand();
  // The first colon ends the time, and later ones belong to the command: "4:Seek={"value": 1.00}"
  // splits into "4" and "Seek={"value": 1.00}".
  const std::size_t colon = text.find(':');
  // Refusing a colon at the start also guarantees that the time is not empty, which the call of
  // back() below relies on.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    return Fail(error, "--at wants TIME:COMMAND[=VALUE], got \"" + text + "\"");
  const std::string when = text.substr(0, colon);
  // A trailing f makes it a frame count: "120f" sets frame to 120 and leaves seconds alone.
  // FireDueCommands goes by frames when frame is 0 or more, so "0f" is due on the first pass.
  if (when.back() == 'f' || when.back() == 'F') {
    std::int64_t frame = 0;
    if (!ParseInt64(when.substr(0, when.size() - 1), frame) || frame < 0)
      return Fail(error, "--at: bad frame count \"" + when + "\"");
    out.frame = frame;
  } else if (!ParseSeconds(when, out.seconds)) {
    return Fail(error, "--at: bad time \"" + when + "\" (seconds, or a frame count like 120f)");
  }
  const std::string command = text.substr(colon + 1);
  // Split at the first "=", so a value may hold more of them. Without one, name takes the whole
  // text and hasValue stays unset; "Refresh=" has a value that is empty.
  const std::size_t equals = command.find('=');
  out.name = command.substr(0, equals);
  if (out.name.empty()) return Fail(error, "--at: no command name in \"" + text + "\"");
  if (equals != std::string::npos) {
    out.value = command.substr(equals + 1);
    out.hasValue = true;
  }
  // These three are turned into numbers when sent, by functions that report no error, so a bad
  // number has to be caught here. Names outside the list are passed on without a check of their
  // value.
  const bool needsNumber = out.name == "Seek" || out.name == "SetVolume" ||
                           out.name == "SetLoopCount";
  if (needsNumber && (!out.hasValue || out.value.empty()))
    return Fail(error, "--at: " + out.name + " needs a value, e.g. " + out.name + "=1");
  // A value starting with "{" goes to the player as a payload and is not parsed here. Reading
  // value[0] relies on the empty value having been refused just before.
  if (needsNumber && out.value[0] != '{') {
    char* end = nullptr;
    const double number = std::strtod(out.value.c_str(), &end);
    if (end == nullptr || *end != '\0' || !std::isfinite(number))
      return Fail(error, "--at: " + out.name + " wants a number or a JSON payload, got \"" +
                             out.value + "\"");
    // A second, stricter test: "2.5" is a number for strtod but no loop count. The parsed count is
    // dropped, as CommandInt32 reads the text again when the command is sent.
    std::int32_t count = 0;
    if (out.name == "SetLoopCount" && !ParseInt32(out.value, count))
      return Fail(error, "--at: SetLoopCount wants a whole number, got \"" + out.value + "\"");
  }
  if (out.name == "SetVbr" && !out.hasValue)
    return Fail(error, "--at: SetVbr needs a variant, e.g. SetVbr=hd");
  return true;
}

// Reports no failure: text without a number gives 0, so callers check first. A double can hold
// what a float cannot, such as 1e99, hence the clamp.
float CommandFloat(const std::string& value) { return ClampToFloat(std::strtod(value.c_str(), nullptr)); }

// Going through double loses nothing, since it holds every 32-bit integer exactly.
std::int32_t CommandInt32(const std::string& value) {
  return ClampToInt<std::int32_t>(std::strtod(value.c_str(), nullptr));
}

bool IsLocalPath(const std::string& source, std::string* path) {
  std::size_t i = 0;
  // Steps over the characters a URL scheme may have, so that i ends on the colon if there is a
  // scheme. "dir/a:b" stops at the slash and so counts as a path.
  while (i < source.size() &&
         (std::isalnum(static_cast<unsigned char>(source[i])) != 0 ||
          ((source[i] == '+' || source[i] == '-' || source[i] == '.') && i > 0)))
    ++i;
  // At least two characters are asked for, so that the drive in "C:\clip.mp4" is not taken for a
  // scheme. "pattern:" and "http:" do count and make the source not local.
  const bool hasScheme = i >= 2 && i < source.size() && source[i] == ':' &&
                         std::isalpha(static_cast<unsigned char>(source[0])) != 0;
  if (!hasScheme) {
    if (path != nullptr) *path = source;
    // An empty source is not local, though *path has been set to the empty text.
    return !source.empty();
  }
  std::string scheme = source.substr(0, i);
  // Scheme names ignore case, so "FILE:" is handled like "file:".
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "file") return false;
  // Decoded as the player decodes it. A file: URL that the player refuses
  // (another host, a bad escape) is left for the player to say so.
  const LocalName name = LocalNameOf(source);
  if (!name.local || !name.error.empty()) return false;
  if (path != nullptr) *path = name.path;
  return true;
}

// Stops at the first error, and --help does not change that: "--help --bogus" reports the unknown
// option. A null error is allowed.
bool ParseZqPlayOptions(const std::vector<std::string>& arguments, ZqPlayOptions& out,
                        std::string* error) {
  out = ZqPlayOptions();
  bool onlySources = false;  // after "--"
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string arg = arguments[i];
    // A lone "-" and an empty argument count as sources, and after "--" so does everything, which
    // lets a file name begin with a dash.
    if (onlySources || arg.empty() || arg[0] != '-' || arg == "-") {
      Source source;
      source.url = arg;
      out.sources.push_back(source);
      continue;
    }
    if (arg == "--") {
      onlySources = true;
      continue;
    }
    std::string value;
    bool hasValue = false;
    const std::size_t equals = arg.find('=');
    // Just the double-dash form is split, at its first "=": "--url=a=b" has the value "a=b", while
    // "-ss=5" stays whole and is reported as unknown.
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      value = arg.substr(equals + 1);
      arg = arg.substr(0, equals);
      hasValue = true;
    }
    // An unknown option given a value is told that it takes none.
    const Option* option = FindOption(arg);
    if (option != nullptr && option->takesValue) {
      if (!hasValue) {
        if (i + 1 >= arguments.size()) return Fail(error, "option " + arg + " needs a value");
        // The next argument is taken even when it begins with a dash, as "--loop -1" needs. The
        // increment keeps it from being read again as an option.
        value = arguments[++i];
      }
    } else if (hasValue) {
      return Fail(error, "option " + arg + " takes no value");
    }
    if (option == nullptr) return Fail(error, "unknown option " + arg);
    if (!option->apply(OptionUse{arg, value, out, error})) return false;
  }
  // Checked after the loop, because --snapshot may come after the options that depend on it.
  if (out.snapshotDir.empty() && (out.snapshotEvery > 0 || !out.snapshotFrames.empty()))
    return Fail(error, "--snapshot-every and --snapshot-at need --snapshot DIR");
  // A directory alone asks for one picture, that of frame 1.
  if (!out.snapshotDir.empty() && out.snapshotEvery == 0 && out.snapshotFrames.empty())
    out.snapshotFrames.push_back(1);
  // Comes last, since it needs the final values of --init-status and the start options, whatever
  // order they came in.
  return MergeInitialStatus(out, error);
}

std::string ZqPlayUsage() {
  // The examples are quoted for the shell of this platform, so they can be
  // typed as they stand.
  std::string usage = R"(Usage: zqplay [options] [SOURCE ...]

Plays each source in turn through the OstraZQPlayer library and prints what
happens. With no source it plays the built-in test pattern for 5 seconds
("pattern:640x360@30,d=5").

Sources, in the order given:
  SOURCE, --url SOURCE    open with PlayVideoUrl. A local file (also as a
                          file: URL, %XX decoded as the player decodes it:
                          file:///tmp/a%20b.mp4), "pattern:WxH@FPS[,d=SECONDS]"
                          (the player's test pattern), or a URL the player
                          reads (http, https, HLS, rtmp, whatever FFmpeg opens)
  --file N [--info JSON]  open with PlayFile: file number N and its JSON info,
                          e.g. --file 1 --info @INFO@
  --stream URL            open with PlayStream; these fields belong to the
                          --stream before them (all empty, 0 when not given):
      --src T --wze T --uid T --sid T --vbr NAME --platform T
      --client-type N --stat-extra T
  --play JSON             open with the "Play" command and this document as
                          it stands, e.g. @PLAY@
  --init-status JSON      SetInitStatus before every open, e.g.
                          @INIT@

How each source starts (put into the initial status; over the same member
of --init-status these win):
  --start TIME, -ss TIME  at TIME: seconds ("90", "2.5") or [hh:]mm:ss[.fff]
                          ("1:30", "0:01:30.250"); "position"
  --volume N      volume N of 0..100; "volume" N/100
  --mute          volume 0; m gives back the volume before
  --loop N        play N more times after the first, -1 for ever;
                  "loopCount" (as SetLoopCount)

While a source plays:
  --at TIME:COMMAND[=VALUE]
                  send COMMAND at TIME seconds after the open ("2.5"), or
                  once TIME frames have arrived ("120f"). Repeatable; each
                  fires once per source. COMMAND is one of
                    Pause  Resume  Refresh  StepFrame  Stop
                    Seek=SECONDS  SetVolume=0..1  SetLoopCount=N  SetVbr=NAME
                  or any other name, sent with SendCommand(NAME, VALUE).
                  A VALUE that starts with "{" is sent as the JSON payload
                  as it stands: --at @AT@
  --frames N      stop after N frames
  --seconds S     stop S seconds after the open
  --snapshot DIR  write frames into DIR (@FORMAT@), named
                  src<K>-frame-<NNNNNN>.<ext> (K: source number from 1)
  --snapshot-every N      every Nth frame: N, 2N, ...
  --snapshot-at N[,N...]  these frame numbers, counted from 1
                  (with neither: frame 1 alone)
  --window        show the frames in a window, scaled with their aspect
                  kept; position and frame rate in its title. It takes the
                  keys below, and f for full screen; closing it stops the
                  source and plays no more. Where no window can open,
                  zqplay says so and plays on
  --fullscreen, -fs       the window starts full screen (with --window)
  --no-keys       do not read keys from the terminal
  --no-progress   no status line
  --events        on a terminal, print the text events too (elsewhere
                  they are always printed)
  -h, --help      this text
  --version       the version

Keys, when input is a terminal (and in the window):
  space   pause/resume          left/right  seek -/+5 s
  down/up seek -/+60 s          9/0         volume -/+10 (of 0..100)
  .       next frame (StepFrame; when playing it pauses first)
  m       mute on/off           s           snapshot of the next frame, into
                                            --snapshot's DIR or else the
                                            current directory
  q       stop this source (Escape too)
The status line shows position / total (hh:mm:ss.mmm; --:--:-- when not
known; the position is the time of the frame last delivered once frames
carry one), frames a second over the last second (paused while paused),
frames dropped by the player, those lost on their way (lost N, when some
were) and the volume (of 0..100; muted). On a terminal it is one line
redrawn in place, the player's warnings and errors are short lines above it,
and its raw text events are printed only with --events. Otherwise it goes
to standard error once a second, and standard output has the lines below.

Standard output, one line per event (grep-friendly):
  open <K> <url|file|stream|play> <source>
  command <name> [<value>]        (a command zqplay sends: --at, keys)
  text <the text event as the player process sent it; a line break in it
       is written as \n>        (on a terminal only with --events; there
                                 a warning or error shows as
                                 "warning: <message>", "error: <message>")
  status <code> <name>            (-2: the player process went away)
  snapshot <frame> <path>
  end <K> frames=<N> seconds=<S> reason=<end-of-media|stopped|frames|
      seconds|status|player-gone|not-started|interrupted>
Messages go to standard error, prefixed "zqplay:".

Exit status: 0 played to the end or stopped as asked; 1 the player reported
an error or went away; 2 unknown option or bad value; 3 a local source file
does not exist or is not a regular file; 4 the player process could not be
started; 5 a snapshot could not be written; 130 interrupted (Ctrl-C).
)";
  // What the fixed text cannot hold: examples whose quoting depends on the shell, and the picture
  // format this build writes.
  const struct {
    const char* mark;
    std::string text;
  } fills[] = {
      {"@INFO@", ShellQuoted(R"({"path":"clip.mp4"})")},
      {"@PLAY@", ShellQuoted(R"({"videourl":"clip.mp4"})")},
      {"@INIT@", ShellQuoted(R"({"position":2,"volume":0.5,"loopCount":1})")},
      {"@AT@", ShellQuoted(R"(4:Seek={"value": 1.00})")},
      {"@FORMAT@", SnapshotFormatName()},
  };
  for (const auto& fill : fills) {
    // Replaces the first occurrence alone, so a mark may stand once in the text. A mark without a
    // row above would be printed as it is.
    const std::size_t at = usage.find(fill.mark);
    if (at != std::string::npos) usage.replace(at, std::strlen(fill.mark), fill.text);
  }
  return usage;
}
