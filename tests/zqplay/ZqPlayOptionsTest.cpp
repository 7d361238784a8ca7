/*
 * Checks how an argument list becomes a ZqPlayOptions, and the helpers for timed commands, command
 * numbers, local paths and the help text. ParseZqPlayOptions either fills the options or returns
 * false with a message in error. Each call starts from the defaults, so several tests reuse one
 * options object on purpose. ParseTimedCommand checks the value of a command but keeps it as text;
 * CommandFloat and CommandInt32 turn such text into numbers later.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "ZqPlayOptions.h"

namespace {

using Args = std::vector<std::string>;

// The message is searched for within the error, so a row can name just the part that matters and
// the wording around it may change.
struct RejectCase {
  Args args;
  const char* message;  // a part of the expected error
};

TEST(ZqPlayOptions, RejectsBadCommandLinesWithAMessage) {
  // The rows cover values that are only partly right as well as plain nonsense: "12x" begins with
  // a number, "nan" can be read as one, and "1:60" has seconds above 59. Order matters too: an
  // option such as --info or --uid needs its source before it, and a second --info for the same
  // file is refused like one without a file.
  const RejectCase cases[] = {
      {{"--bogus"}, "unknown option --bogus"},
      {{"-x"}, "unknown option -x"},
      {{"--frames"}, "--frames needs a value"},
      {{"--frames", "0"}, "--frames wants a count"},
      {{"--frames", "12x"}, "--frames wants a count"},
      {{"--seconds", "-1"}, "--seconds wants a time"},
      {{"--no-keys=1"}, "takes no value"},
      {{"--events=yes"}, "takes no value"},
      {{"--info", "{}"}, "--info belongs to a --file"},
      {{"--file", "1", "--info", "{}", "--info", "{}"}, "--info belongs to a --file"},
      {{"--file", "one"}, "--file wants a whole number"},
      {{"--file", "99999999999"}, "--file wants a whole number"},
      {{"--uid", "u"}, "--uid belongs to a --stream"},
      {{"--file", "1", "--vbr", "hd"}, "--vbr belongs to a --stream"},
      {{"--stream", "rtmp://a/b", "--client-type", "x"}, "--client-type wants a whole number"},
      {{"--snapshot-every", "5"}, "need --snapshot DIR"},
      {{"--snapshot", "d", "--snapshot-every", "0"}, "--snapshot-every wants a count"},
      {{"--snapshot", "d", "--snapshot-at", "1,,3"}, "--snapshot-at wants frame numbers"},
      {{"--snapshot", "d", "--snapshot-at", "0"}, "--snapshot-at wants frame numbers"},
      {{"--at", "soon:Pause"}, "bad time"},
      {{"--volume", "101"}, "--volume wants a number from 0 to 100"},
      {{"--volume", "-1"}, "--volume wants a number from 0 to 100"},
      {{"--volume", "loud"}, "--volume wants a number from 0 to 100"},
      {{"--volume", "nan"}, "--volume wants a number from 0 to 100"},
      {{"--volume"}, "--volume needs a value"},
      {{"--mute=1"}, "takes no value"},
      {{"--loop", "-2"}, "--loop wants a count"},
      {{"--loop", "1.5"}, "--loop wants a count"},
      {{"--loop", "99999999999"}, "--loop wants a count"},
      {{"--start", "-1"}, "--start wants seconds or [hh:]mm:ss"},
      {{"--start", "1:60"}, "--start wants seconds"},
      {{"--start", "1:2:3:4"}, "--start wants seconds"},
      {{"--start", "1:-5"}, "--start wants seconds"},
      {{"--start", "1.5:00"}, "--start wants seconds"},
      {{"--start", "1:"}, "--start wants seconds"},
      {{"-ss", "soon"}, "-ss wants seconds"},
      {{"--fullscreen=yes"}, "takes no value"},
      {{"--init-status", "[1]", "--volume", "5"}, "--init-status must be a JSON object"},
      {{"--mute", "--init-status", "not json"}, "--init-status must be a JSON object"},
  };
  for (const RejectCase& c : cases) {
    ZqPlayOptions options;
    std::string error;
    // A row needs at least one argument, because args[0] labels the failure.
    EXPECT_FALSE(ParseZqPlayOptions(c.args, options, &error)) << c.args[0];
    EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error;
  }
}

TEST(ZqPlayOptions, SourcesKeepTheirOrderAndFields) {
  ZqPlayOptions options;
  std::string error;
  ASSERT_TRUE(ParseZqPlayOptions(
      {"a.mp4", "--file", "7", "--info", "{\"path\":\"b.y4m\"}", "--stream", "rtmp://h/live",
       "--src", "S", "--wze", "W", "--uid", "U", "--sid", "I", "--vbr", "hd", "--platform", "P",
       "--client-type", "3", "--stat-extra", "E", "--play", "{\"videourl\":\"c\"}", "--url=d",
       "--", "--e"},
      options, &error))
      << error;
  // A bare argument, --file, --stream, --play, --url= and the argument after "--" make one source
  // each. The options that follow --file and --stream fill in that source and add none. The check
  // stops the test on a wrong count, before the indexing below.
  ASSERT_EQ(options.sources.size(), 6u);
  EXPECT_EQ(options.sources[0].kind, OpenKind::VideoUrl);
  EXPECT_EQ(options.sources[0].url, "a.mp4");
  EXPECT_EQ(options.sources[1].kind, OpenKind::File);
  EXPECT_EQ(options.sources[1].number, 7);
  EXPECT_TRUE(options.sources[1].hasInfo);
  EXPECT_EQ(options.sources[1].info, "{\"path\":\"b.y4m\"}");
  const Source& stream = options.sources[2];
  EXPECT_EQ(stream.kind, OpenKind::Stream);
  EXPECT_EQ(stream.url, "rtmp://h/live");
  // Seven fields are compared at once. Their values differ, so two of them swapped would change
  // the joined string.
  EXPECT_EQ(stream.src + stream.wze + stream.uid + stream.sid + stream.vbr + stream.platform +
                stream.statExtra,
            "SWUIhdPE");
  EXPECT_EQ(stream.clientType, 3);
  EXPECT_EQ(options.sources[3].kind, OpenKind::Document);
  EXPECT_EQ(options.sources[3].url, "{\"videourl\":\"c\"}");
  EXPECT_EQ(options.sources[4].url, "d");
  EXPECT_EQ(options.sources[5].url, "--e");  // after "--" nothing is an option
}

// --start, --volume, --mute and --loop in the initial status: over the
// members of --init-status, wherever on the line they stand.
TEST(ZqPlayOptions, PlayOptionsGoIntoTheInitialStatus) {
  // initStatus holds the volume from 0 to 1, unmutedVolume holds it in percent.
  struct Case {
    Args args;
    const char* initStatus;
    double unmutedVolume;
  };
  // The status is compared as text, so the order of members and the form of numbers count: a
  // replaced member keeps its place, as "volume" does before "paused". With --mute the status says
  // 0, while unmutedVolume keeps what to return to: 50 from a status of 0.5, or 40 from --volume
  // 40. Times are summed to seconds: 1:02:03 is 3600 + 120 + 3 = 3723, and 90:00 is 90 x 60 =
  // 5400.
  const Case cases[] = {
      {{}, "", 100},
      {{"--volume", "30"}, R"({"volume":0.3})", 30},
      {{"--volume=0"}, R"({"volume":0})", 0},
      {{"--volume", "12.5"}, R"({"volume":0.125})", 12.5},
      {{"--init-status", R"({"volume":0.5,"paused":true})", "--volume", "80"},
       R"({"volume":0.8,"paused":true})", 80},
      {{"--volume", "80", "--init-status", R"({"volume":0.5,"paused":true})"},
       R"({"volume":0.8,"paused":true})", 80},
      {{"--init-status", R"({"volume":0.5})", "--mute"}, R"({"volume":0})", 50},
      {{"--mute", "--volume", "40"}, R"({"volume":0})", 40},
      {{"--start", "1:30", "--loop", "-1"}, R"({"position":90,"loopCount":-1})", 100},
      {{"-ss", "0:01:30.250"}, R"({"position":90.25})", 100},
      {{"--start", "2.5"}, R"({"position":2.5})", 100},
      {{"--start", "1:02:03"}, R"({"position":3723})", 100},
      {{"--start", "90:00"}, R"({"position":5400})", 100},  // minutes above 59 lead
      {{"--init-status", R"({"position":7,"loopCount":3})", "--loop", "0"},
       R"({"position":7,"loopCount":0})", 100},
      // Alone, --init-status goes out as it stands, even when it is no object.
      {{"--init-status", R"({"position": 2, "volume": 0.25})"}, R"({"position": 2, "volume": 0.25})", 25},
      {{"--init-status", "not json"}, "not json", 100},
  };
  for (const Case& c : cases) {
    ZqPlayOptions options;
    std::string error;
    // The first row has no arguments, so args[0] may be read only after this test.
    const std::string line = c.args.empty() ? "(none)" : c.args[0] + " ...";
    ASSERT_TRUE(ParseZqPlayOptions(c.args, options, &error)) << line << ": " << error;
    EXPECT_EQ(options.initStatus, c.initStatus) << line;
    EXPECT_DOUBLE_EQ(options.unmutedVolume, c.unmutedVolume) << line;
  }
}

TEST(ZqPlayOptions, FullScreenIsAFlagOfItsOwn) {
  ZqPlayOptions options;
  std::string error;
  ASSERT_TRUE(ParseZqPlayOptions({"--fullscreen"}, options, &error)) << error;
  EXPECT_TRUE(options.fullScreen);
  EXPECT_FALSE(options.window);  // it opens no window by itself
  ASSERT_TRUE(ParseZqPlayOptions({"--window", "-fs"}, options, &error)) << error;
  EXPECT_TRUE(options.fullScreen && options.window);
  // The object still has fullScreen set from the call before. It must come out false, which shows
  // that parsing resets what the line does not mention.
  ASSERT_TRUE(ParseZqPlayOptions({"--window"}, options, &error)) << error;
  EXPECT_FALSE(options.fullScreen);
}

TEST(ZqPlayOptions, LimitsAndSnapshots) {
  ZqPlayOptions options;
  std::string error;
  // Both ways of giving a value are used here, "--frames=10" and "--seconds" with the value as the
  // next argument.
  ASSERT_TRUE(ParseZqPlayOptions({"--frames=10", "--seconds", "2.5", "--snapshot", "out",
                                  "--snapshot-at", "1,30,90", "--no-keys", "--no-progress"},
                                 options, &error))
      << error;
  EXPECT_EQ(options.maxFrames, 10);
  EXPECT_DOUBLE_EQ(options.maxSeconds, 2.5);
  EXPECT_EQ(options.snapshotDir, "out");
  EXPECT_EQ(options.snapshotFrames, (std::vector<std::int64_t>{1, 30, 90}));
  EXPECT_FALSE(options.keys);
  EXPECT_FALSE(options.progress);
  EXPECT_FALSE(options.events);
  // The call before switched progress off; here it is back at its default.
  ASSERT_TRUE(ParseZqPlayOptions({"--events"}, options, &error)) << error;
  EXPECT_TRUE(options.events);
  EXPECT_TRUE(options.progress);  // the status line stays

  // A snapshot directory alone takes the first frame.
  ASSERT_TRUE(ParseZqPlayOptions({"--snapshot", "out"}, options, &error));
  EXPECT_EQ(options.snapshotFrames, (std::vector<std::int64_t>{1}));
  EXPECT_EQ(options.snapshotEvery, 0);
  ASSERT_TRUE(ParseZqPlayOptions({"--snapshot", "out", "--snapshot-every", "25"}, options, &error));
  // With a period given, the default of taking frame 1 no longer applies and the list stays empty.
  EXPECT_TRUE(options.snapshotFrames.empty());
  EXPECT_EQ(options.snapshotEvery, 25);
}

struct TimedCase {
  const char* text;
  bool ok;
  double seconds;
  std::int64_t frame;
  const char* name;
  const char* value;
  // Tells "1:Custom=", whose value is empty, from "1:Custom", which has none.
  bool hasValue;
};

TEST(ZqPlayOptions, TimedCommands) {
  // Values are checked by command name. Seek needs a number or a JSON object, SetLoopCount a whole
  // number, and SetVbr some value, while an unknown name such as Custom passes with or without
  // one. The time and the name must never be empty.
  const TimedCase cases[] = {
      {"2.5:Pause", true, 2.5, -1, "Pause", "", false},
      {"0:Resume", true, 0, -1, "Resume", "", false},
      {"120f:Seek=3", true, -1, 120, "Seek", "3", true},
      {"4:Seek={\"value\": 1.00}", true, 4, -1, "Seek", "{\"value\": 1.00}", true},
      {"1:SetVolume=0.5", true, 1, -1, "SetVolume", "0.5", true},
      {"1:SetLoopCount=-1", true, 1, -1, "SetLoopCount", "-1", true},
      {"1:SetVbr=a=b", true, 1, -1, "SetVbr", "a=b", true},  // only the first "=" splits
      {"1:Custom", true, 1, -1, "Custom", "", false},
      {"1:Custom=", true, 1, -1, "Custom", "", true},
      {"x:Pause", false, 0, 0, "", "", false},
      {"-1:Pause", false, 0, 0, "", "", false},
      {"2:", false, 0, 0, "", "", false},
      {":Pause", false, 0, 0, "", "", false},
      {"Pause", false, 0, 0, "", "", false},
      {"2:=5", false, 0, 0, "", "", false},
      {"2:Seek", false, 0, 0, "", "", false},
      {"2:Seek=abc", false, 0, 0, "", "", false},
      {"2:Seek=nan", false, 0, 0, "", "", false},
      {"2:SetLoopCount=1.5", false, 0, 0, "", "", false},
      {"2:SetVbr", false, 0, 0, "", "", false},
      {"xf:Pause", false, 0, 0, "", "", false},
  };
  for (const TimedCase& c : cases) {
    TimedCommand command;
    std::string error;
    // A wrong verdict ends the whole test, so the fields below are read only after a parse that
    // went as expected.
    ASSERT_EQ(ParseTimedCommand(c.text, command, &error), c.ok) << c.text << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_DOUBLE_EQ(command.seconds, c.seconds) << c.text;
    EXPECT_EQ(command.frame, c.frame) << c.text;
    EXPECT_EQ(command.name, c.name) << c.text;
    EXPECT_EQ(command.value, c.value) << c.text;
    EXPECT_EQ(command.hasValue, c.hasValue) << c.text;
  }
}

TEST(ZqPlayOptions, CommandNumbersSaturate) {
  // Out of range means the nearest end of the type: a float reaches about 3.4e38, so 1e39 becomes
  // its maximum. Text that is no number gives 0.
  EXPECT_EQ(CommandFloat("1e39"), std::numeric_limits<float>::max());
  EXPECT_EQ(CommandFloat("-1e300"), std::numeric_limits<float>::lowest());
  EXPECT_EQ(CommandFloat("2.5"), 2.5f);
  EXPECT_EQ(CommandFloat("junk"), 0.0f);
  EXPECT_EQ(CommandInt32("99999999999"), INT32_MAX);
  EXPECT_EQ(CommandInt32("-1"), -1);
  // What the parser lets through reaches these without an exception.
  TimedCommand command;
  // 1e39 fits a double, so the parser accepts it, and only the conversion to float has to hold it
  // at the limit. The error pointer may be null here.
  ASSERT_TRUE(ParseTimedCommand("1:Seek=1e39", command, nullptr));
  EXPECT_EQ(CommandFloat(command.value), std::numeric_limits<float>::max());
}

TEST(ZqPlayOptions, TellsLocalFilesFromUrls) {
  struct Case {
    const char* source;
    bool local;
    const char* path;
  };
  // A scheme is told from a drive letter by its length: "pattern:" is one, "C:" is not. Escapes
  // are decoded only in file: URLs, and only once, so "%2520" becomes "%20" and not a space. A
  // host other than localhost, a broken escape or an encoded zero byte makes the source not local.
  const Case cases[] = {
      {"clip.mp4", true, "clip.mp4"},
      {"/data/a b.y4m", true, "/data/a b.y4m"},
      {"C:\\video\\a.mp4", true, "C:\\video\\a.mp4"},  // a drive letter is no scheme
      {"c:/video/a.mp4", true, "c:/video/a.mp4"},
      {"pattern:640x360@30", false, ""},
      {"http://host/a.mp4", false, ""},
      {"rtmp://host/live/x", false, ""},
      {"file:///tmp/a.mp4", true, "/tmp/a.mp4"},
      {"FILE:///tmp/a.mp4", true, "/tmp/a.mp4"},
      {"file:a.mp4", true, "a.mp4"},
      {"file://server/share/a.mp4", false, ""},
      // As the player maps file: URLs: escapes decoded, a local host,
      // query and fragment dropped; what it refuses is no local file.
      {"file:///tmp/a%20b.mp4", true, "/tmp/a b.mp4"},
      {"file:a%2520b.mp4", true, "a%20b.mp4"},
      {"file://localhost/tmp/a.mp4", true, "/tmp/a.mp4"},
      {"file:///tmp/a.mp4?t=1#x", true, "/tmp/a.mp4"},
      {"file:///tmp/a%zz.mp4", false, ""},
      {"file:///tmp/a%00.mp4", false, ""},
      {"file:", false, ""},
      {"/tmp/a%20b.mp4", true, "/tmp/a%20b.mp4"},  // a path as it stands
      {"", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    EXPECT_EQ(IsLocalPath(c.source, &path), c.local) << c.source;
    // For a source that is not local the path is left unchecked.
    if (c.local) {
      EXPECT_EQ(path, c.path) << c.source;
    }
  }
}

TEST(ZqPlayOptions, HelpNamesEveryOption) {
  const std::string usage = ZqPlayUsage();
  // This list is kept by hand, so a new option must be added here for its help to be checked.
  for (const char* option :
       {"--url", "--file", "--info", "--stream", "--src", "--wze", "--uid", "--sid", "--vbr",
        "--platform", "--client-type", "--stat-extra", "--play", "--init-status", "--at",
        "--frames", "--seconds", "--snapshot", "--snapshot-every", "--snapshot-at", "--no-keys",
        "--no-progress", "--events", "--help", "--version", "--window", "--fullscreen", "-fs", "--start",
        "-ss", "--volume", "--mute", "--loop"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  // The help must also name the default source; using the constant keeps this check right when its
  // value changes.
  EXPECT_NE(usage.find(kDefaultSource), std::string::npos);
}

}  // namespace
