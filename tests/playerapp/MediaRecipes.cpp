#include "MediaRecipes.h"

#include <cstdlib>
#include <sstream>

#include "playerapp/PatternSource.h"

namespace media {

namespace {

constexpr std::uint32_t kMakeMs = 300000;

// Four quadrants, red and lime above blue and white, 320x180, as a filter
// graph still open for more filters.
std::string Quad(double seconds) {
  return ColourInput("red", 160, 90, seconds) + " " + ColourInput("lime", 160, 90, seconds) + " " +
         ColourInput("blue", 160, 90, seconds) + " " + ColourInput("white", 160, 90, seconds) +
         " -filter_complex [0][1]hstack[t];[2][3]hstack[b];[t][b]vstack";
}

// FFmpeg's own first frame of `clip` in BGRA, turned as its tool turns it.
std::string FirstFrame(const std::string& clip) {
  return Ffmpeg("-i " + clip + " -frames:v 1 -pix_fmt bgra -f rawvideo " + clip + ".bgra");
}

// The frames FFmpeg's tool decodes from `clip`, each one as it comes; a
// damaged clip makes the decoder complain, the count is what matters.
std::string Framecrc(const std::string& clip) {
  return Ffmpeg("-loglevel fatal -i " + clip + " -map 0:v -fps_mode passthrough -f framecrc " + clip + ".crc");
}

std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string Shell(const std::string& program, const std::string& arguments) {
  std::string line = Quote(program);
  std::size_t from = 0;
  for (;;) {
    const std::size_t space = arguments.find(' ', from);
    line += " " + Quote(arguments.substr(from, space == std::string::npos ? std::string::npos : space - from));
    if (space == std::string::npos) return line;
    from = space + 1;
  }
}

std::string ColourInput(const char* colour, int w, int h, double seconds) {
  return "-f lavfi -i color=c=" + std::string(colour) + ":s=" + std::to_string(w) + "x" + std::to_string(h) +
         ":r=25:d=" + std::to_string(seconds);
}

std::string Ffmpeg(const std::string& arguments) { return Shell(kFfmpeg, Quiet() + " " + arguments); }

bool WriteRecipe(const Recipe& recipe, const std::string& dir) {
  for (const auto& file : recipe.files)
    if (!WriteFile(dir + "/" + file.first, file.second)) return false;
  std::string script = "#!/bin/sh\n# The media of " + recipe.name + " (tests/playerapp/MediaRecipes.cpp).\n";
  script += "set -eu\ncd \"$(dirname \"$0\")\"\nrm -f " + recipe.name + ".done\n";
  for (const std::string& step : recipe.steps) script += step + "\n";
  script += ": >" + recipe.name + ".done\n";
  return WriteFile(dir + "/" + recipe.name + ".sh", script);
}

const std::vector<ColourClip>& ColourClips() {
  // 32,96,192 (BT.709 limited gives 29,93,188).
  static const std::vector<ColourClip> clips = {
      {"bt709-tv", "bt709", "bt709", "tv", 1280, 720, "bt709", false},
      {"bt709-pc", "bt709", "bt709", "pc", 1280, 720, "bt709", false},
      {"bt601-tv", "bt601", "bt470bg", "tv", 640, 360, "bt601", false},
      {"bt2020-tv", "bt2020", "bt2020nc", "tv", 1920, 1080, "bt2020", false},
      // No matrix in the stream (x264 writes none): HD taken as BT.709
      // (read as BT.601 it would be 35,94,183), SD as BT.601.
      {"untagged-hd", "bt709", "unknown", "tv", 1280, 720, "bt709", true},
      {"untagged-sd", "bt601", "unknown", "tv", 640, 360, "bt601", true},
  };
  return clips;
}

Recipe PlayerAppMediaRecipe() {
  Recipe recipe{"PlayerAppMedia", {}, {}};
  const std::string quad = Quad(1) + ",format=yuv420p ";
  recipe.steps = {
      Ffmpeg(quad + "-c:v libx264 -preset ultrafast -qp 12 quad-h264.mp4"),
      Ffmpeg(quad + "-c:v libx265 -preset ultrafast -x265-params log-level=error:qp=12 quad-hevc.mp4"),
      Ffmpeg(quad + "-c:v libvpx-vp9 -deadline realtime -cpu-used 8 -crf 10 -b:v 0 quad-vp9.webm"),
      Ffmpeg(quad + "-c:v libaom-av1 -cpu-used 8 -crf 10 -b:v 0 quad-av1.mkv"),
      // The older codecs of discs and broadcasts, in transport streams (a
      // program stream's length is only guessed from its bit rate).
      Ffmpeg(quad + "-c:v mpeg1video -q:v 2 quad-mpeg1.ts"),
      Ffmpeg(quad + "-c:v mpeg2video -q:v 2 quad-mpeg2.ts"),
      // H.264 with B-frames in a transport stream, whose packets FFmpeg
      // seeks by their decoding time.
      Ffmpeg(quad + "-c:v libx264 -preset veryfast -bf 3 -qp 12 quad-h264.ts"),
      // Two seconds each of red, lime and blue, a key frame every second.
      Ffmpeg(ColourInput("red", 160, 90, 2) + " " + ColourInput("lime", 160, 90, 2) + " " +
             ColourInput("blue", 160, 90, 2) +
             " -filter_complex [0][1][2]concat=n=3:v=1:a=0,format=yuv420p"
             " -c:v libx264 -preset ultrafast -qp 12 -g 25 thirds.mp4"),
  };
  return recipe;
}

Recipe PlayerAppPictureRecipe() {
  Recipe recipe{"PlayerAppPictureMedia", {}, {}};
  const std::string x264 = " -c:v libx264 -preset ultrafast -qp 10 ";
  auto& steps = recipe.steps;
  steps.push_back(Ffmpeg(Quad(2) + ",format=yuv420p" + x264 + "quad.mp4"));
  steps.push_back(Ffmpeg("-i quad.mp4 -c copy -metadata:s:v:0 rotate=90 turned.mp4"));
  steps.push_back(FirstFrame("turned.mp4"));
  steps.push_back(Ffmpeg(Quad(2) + ",scale=720:576,setsar=64/45,format=yuv420p" + x264 + "anamorphic.mp4"));
  for (const ColourClip& c : ColourClips()) {
    const std::string clip = std::string(c.name) + ".mp4";
    steps.push_back(Ffmpeg("-f lavfi -i color=c=0x2060C0:s=" + std::to_string(c.width) + "x" +
                           std::to_string(c.height) + ":r=25:d=0.4 -vf scale=out_color_matrix=" + c.matrix +
                           ":out_range=" + c.range + ",format=yuv420p -colorspace " + c.space + " -color_range " +
                           c.range + " -c:v libx264 -preset ultrafast -qp 0 " + clip));
    if (c.assumed)
      steps.push_back(Ffmpeg("-i " + clip + " -frames:v 1 -vf scale=in_color_matrix=" + c.matrix +
                             ",format=bgra -f rawvideo " + clip + ".bgra"));
    else
      steps.push_back(FirstFrame(clip));
  }
  // Frames that differ, so that damage shows: 50 frames, the index first;
  // then cut at three quarters, and 3000 bytes overwritten in the middle.
  steps.push_back(Ffmpeg("-f lavfi -i testsrc2=s=320x180:r=25:d=2 -vf format=yuv420p -c:v libx264 -preset "
                         "veryfast -g 12 -movflags +faststart moving.mp4"));
  steps.push_back("n=$(wc -c <moving.mp4) && head -c $((n * 3 / 4)) moving.mp4 >cut.mp4");
  steps.push_back(
      "n=$(wc -c <moving.mp4) && h=$((n / 2)) && { head -c $h moving.mp4; head -c 3000 /dev/zero | tr '\\000' Z; "
      "tail -c +$((h + 3001)) moving.mp4; } >damaged.mp4");
  steps.push_back(Framecrc("cut.mp4"));
  steps.push_back(Framecrc("damaged.mp4"));
  // The built-in pattern, whose frames carry their number, 4 s at 25 fps
  // with a key frame every 2 s; the raw stream carries no time stamps.
  std::string raw(320 * 180 * 4 * std::size_t{100}, '\0');
  for (int i = 0; i < 100; ++i)
    PatternSource::Render(i, 320, 180, 25, reinterpret_cast<unsigned char*>(&raw[320 * 180 * 4 * std::size_t(i)]));
  recipe.files.emplace_back("pattern.bgra", std::move(raw));
  for (const char* container : {"ts", "mp4", "mkv", "h264"})
    steps.push_back(Ffmpeg("-f rawvideo -pix_fmt bgra -s 320x180 -r 25 -i pattern.bgra -vf format=yuv420p -c:v "
                           "libx264 -preset veryfast -qp 8 -g 50 -sc_threshold 0 pattern." + std::string(container)));
  // Joined between key frames: the pattern with key frames at 0 and 80
  // (3.2 s), from a tenth into its first.
  steps.push_back(Ffmpeg("-f rawvideo -pix_fmt bgra -s 320x180 -r 25 -i pattern.bgra -vf format=yuv420p -c:v "
                         "libx264 -preset veryfast -qp 8 -g 80 -sc_threshold 0 pattern-g80.ts"));
  steps.push_back("size=$(wc -c < pattern-g80.ts); tail -c +$((size / 10 / 188 * 188 + 1)) pattern-g80.ts > joined.ts");
  // Its only key frame cut off: nothing to start the picture from.
  steps.push_back(Ffmpeg("-f rawvideo -pix_fmt bgra -s 320x180 -r 25 -i pattern.bgra -vf format=yuv420p -c:v "
                         "libx264 -preset veryfast -qp 8 -g 200 -sc_threshold 0 pattern-g200.ts"));
  steps.push_back("size=$(wc -c < pattern-g200.ts); tail -c +$((size / 10 / 188 * 188 + 1)) pattern-g200.ts > keyless.ts");
  steps.push_back("rm -f pattern.bgra pattern-g80.ts pattern-g200.ts");
  return recipe;
}

std::string LipSyncClipArguments(const std::string& path, double seconds) {
  const std::string length = std::to_string(seconds);
  return "-f lavfi -i color=c=black:s=160x90:r=25:d=" + length +
         ",drawbox=c=white:t=fill:enable=lt(mod(t\\,1)\\,0.02)*gte(t\\,1)"
         " -f lavfi -i aevalsrc=if(lt(mod(t\\,1)\\,0.03)*gte(t\\,1)\\,0.5*sin(2*PI*1000*t)\\,0)"
         ":s=48000:d=" + length + " -ac 2 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 128k " + path;
}

Recipe PlayerAppSoundRecipe() {
  Recipe recipe{"PlayerAppSound", {}, {}};
  // H.264 with AAC at 48 kHz, the sound given by an aevalsrc expression
  // (one per channel, "|" between them).
  const auto clip = [](const std::string& file, double seconds, const std::string& sound) {
    const std::string length = std::to_string(seconds);
    return Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=" + length + " -f lavfi -i aevalsrc=" + sound +
                  ":s=48000:d=" + length + " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 192k " +
                  file);
  };
  // 1 kHz at a quarter of full scale, stereo.
  const std::string tone = "0.25*sin(2*PI*1000*t)|0.25*sin(2*PI*1000*t)";
  recipe.steps = {
      clip("tone.mp4", 3.0, tone),
      clip("short-tone.mp4", 1.5, tone),
      // 1 kHz for two seconds, then 2 kHz for one, mono.
      clip("two-tones.mp4", 3.0, "0.25*sin(2*PI*if(lt(t\\,2)\\,1000\\,2000)*t)"),
      Ffmpeg("-f lavfi -i color=c=red:s=160x90:r=25:d=1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast silent.mp4"),
      Ffmpeg(LipSyncClipArguments("lipsync.mp4", 5.0)),
      // One flash and beep, at 1 s: one per round of a loop.
      Ffmpeg(LipSyncClipArguments("lipsync-short.mp4", 2.0)),
      // A telephone's sound: 8 kHz, mono.
      Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=2 -f lavfi -i aevalsrc=0.25*sin(2*PI*1000*t):s=8000:d=2 "
             "-pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 32k tone-8k.mp4"),
      // Two seconds of picture, the sound from the first second on.
      Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=2 -itsoffset 1 -f lavfi -i aevalsrc=" + tone +
             ":s=48000:d=1 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 192k sound-comes-later.mp4"),
      // A key frame every 3 s, the start cut off: joined between key frames.
      Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=5 -f lavfi -i aevalsrc=" + tone +
             ":s=48000:d=5 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -g 75 -c:a mp2 -b:a 192k joined-full.ts"),
      "size=$(wc -c < joined-full.ts); tail -c +$((size / 10 / 188 * 188 + 1)) joined-full.ts > joined-sound.ts; "
      "rm joined-full.ts",
      // Half a second of picture, none for four and a half, then half a
      // second more; the sound all through.
      Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=2 -f lavfi -i aevalsrc=" + tone +
             ":s=48000:d=5.5 -vf select=lt(t\\,0.5)+gte(t\\,1.5),setpts=if(lt(T\\,1)\\,T\\,T+3.5)/TB -fps_mode "
             "passthrough -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 192k picture-pauses.mkv"),
      // A second of picture and sound, to loop.
      clip("one-second.mp4", 1.0, tone),
      // Half a second of picture, five of sound.
      Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=0.5 -f lavfi -i aevalsrc=" + tone +
             ":s=48000:d=5 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 192k picture-ends-first.mp4"),
  };
  // Sound alone: the tone for two seconds in AAC, Opus and as PCM (and for
  // a second and a half, to loop), and in MP3 with a cover picture, which is no video to play (not of one colour,
  // which FFmpeg's JPEG decoder warns of); the two tones in AAC.
  const std::string tone2 = "-f lavfi -i aevalsrc=" + tone + ":s=48000:d=2 ";
  recipe.steps.push_back(Ffmpeg(tone2 + "-c:a aac -b:a 192k tone.m4a"));
  recipe.steps.push_back(Ffmpeg("-f lavfi -i aevalsrc=" + tone + ":s=48000:d=1.5 -c:a aac -b:a 192k short-tone.m4a"));
  // The same in Opus, whose decoder trims its start, in Matroska's
  // millisecond time stamps: with a picture, and alone.
  recipe.steps.push_back(Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=1.5 -f lavfi -i aevalsrc=" + tone +
                                ":s=48000:d=1.5 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a libopus "
                                "-b:a 192k short-tone.mkv"));
  recipe.steps.push_back(
      Ffmpeg("-f lavfi -i aevalsrc=" + tone + ":s=48000:d=1.5 -c:a libopus -b:a 192k short-tone.webm"));
  recipe.steps.push_back(Ffmpeg(tone2 + "-c:a pcm_s16le tone.wav"));
  // A broadcast's sound: MPEG-1 Layer II, and AAC in LATM, in transport streams.
  recipe.steps.push_back(Ffmpeg(tone2 + "-c:a libopus -b:a 192k tone-opus.webm"));
  recipe.steps.push_back(Ffmpeg(tone2 + "-c:a mp2 -b:a 256k tone-mp2.ts"));
  recipe.steps.push_back(Ffmpeg(tone2 + "-c:a aac -b:a 192k -mpegts_flags latm tone-latm.ts"));
  recipe.steps.push_back(Ffmpeg(tone2 + "-f lavfi -i testsrc=s=64x64:d=0.04 -map 0 -map 1 -frames:v 1 -c:a "
                                        "libmp3lame -b:a 192k -c:v mjpeg -disposition:v attached_pic cover.mp3"));
  recipe.steps.push_back(Ffmpeg("-f lavfi -i aevalsrc=0.25*sin(2*PI*if(lt(t\\,2)\\,1000\\,2000)*t):s=48000:d=3 "
                                "-c:a aac -b:a 192k two-tones.m4a"));
  // Half-finished downloads: four seconds with the moov in front, cut half
  // way, with and without a picture.
  recipe.steps.push_back(Ffmpeg("-f lavfi -i color=c=blue:s=160x90:r=25:d=4 -f lavfi -i aevalsrc=" + tone +
                                ":s=48000:d=4 -pix_fmt yuv420p -c:v libx264 -preset ultrafast -c:a aac -b:a 192k "
                                "-movflags +faststart long-tone.mp4"));
  recipe.steps.push_back(Ffmpeg("-f lavfi -i aevalsrc=" + tone + ":s=48000:d=4 -c:a aac -b:a 192k -movflags "
                                "+faststart long-tone.m4a"));
  for (const char* clip : {"long-tone.mp4", "long-tone.m4a"})
    recipe.steps.push_back("n=$(wc -c <" + std::string(clip) + ") && head -c $((n / 2)) " + clip + " >half-" +
                           std::string(clip).substr(5));
  // An MP3 without the header that gives its length, silent for its first
  // second: FFmpeg guesses the length from the first frames' low bit-rate,
  // far longer than it is.
  recipe.steps.push_back(Ffmpeg("-f lavfi -i aevalsrc=if(lt(t\\,1)\\,0\\,0.25*sin(2*PI*1000*t)*random(0)):s=48000:d=4 "
                                "-c:a libmp3lame -q:a 2 -write_xing 0 quiet-start.mp3"));
  // Neither picture nor sound: subtitles alone.
  recipe.files.emplace_back("words.srt", "1\n00:00:00,000 --> 00:00:02,000\nno picture, no sound\n");
  recipe.steps.push_back(Ffmpeg("-i words.srt -c:s srt words.mkv"));
  return recipe;
}

std::vector<Recipe> AllRecipes() { return {PlayerAppMediaRecipe(), PlayerAppPictureRecipe(), PlayerAppSoundRecipe()}; }

SuiteMedia::SuiteMedia(const Recipe& recipe) : scratch_(recipe.name) {
  const char* given = std::getenv("OZQ_TEST_MEDIA");
  if (given != nullptr && *given != '\0') {
    dir_ = given;
    if (!FileExists(File(recipe.name + ".done")))
      problem_ = "the fixture playerapp_media did not make " + recipe.name + " in " + dir_ + " (its log lies there)";
    return;
  }
  if (!OZQ_TEST_NATIVE_TOOLS) {
    absent_ = true;
    problem_ = "no media: OZQ_TEST_MEDIA names no directory, and this build's tests cannot start ffmpeg "
               "(CTest's fixture playerapp_media makes the media and sets it)";
    return;
  }
  if (!FileExists(kFfmpeg)) {
    problem_ = std::string(kFfmpeg) + " is not installed (scripts/setup installs it)";
    return;
  }
  made_ = std::make_unique<TempDir>(recipe.name + "-media");
  dir_ = made_->Path();
  if (!WriteRecipe(recipe, dir_) || Run("/bin/sh", File(recipe.name + ".sh"), kMakeMs) != 0)
    problem_ = "ffmpeg could not make the test media";
}

int FramecrcCount(const std::string& path) {
  if (!FileExists(path)) return -1;
  std::istringstream lines(ReadFile(path));
  int count = 0;
  for (std::string line; std::getline(lines, line);) count += !line.empty() && line[0] != '#' ? 1 : 0;
  return count;
}

}  // namespace media
