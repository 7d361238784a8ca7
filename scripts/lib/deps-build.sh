# Sourced by scripts/windows-deps and scripts/linux-deps: the steps both
# take to build a player library from Debian's source package into a prefix
# of its own under $base, and the FFmpeg both platforms' players carry.
#
# The caller sets: deps_name (its name, for the log), cache, base, recipe
# (raised when a step changes what a build gives) and built_with (how the
# libraries are compiled, for the source notes).
. "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

log() { echo "$deps_name: $*"; }

source_version() {
  local v
  v=$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null || true)
  [ -n "$v" ] || { log "$1 is not installed (run scripts/setup)"; exit 1; }
  echo "$v"
}

key_of() { printf '%s\n' "$recipe" "$@" | sha256sum | cut -c1-12; }

# Our own changes to a source package, applied over Debian's patches:
# scripts/patches/<package>-*.patch, in name order. Each says why.
patches_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../patches" && pwd)
# patches_for <package>: sets patches to ours for that package.
patches_for() {
  patches=()
  local f
  for f in "$patches_dir/$1"-*.patch; do [ -f "$f" ] && patches+=("$f"); done
  return 0
}

# source_key <package> <version> <configure line> [<more> ...]: the key of
# a build of that package, which changes with any patch of ours for it.
source_key() {
  local f patched=()
  patches_for "$1"
  for f in ${patches[@]+"${patches[@]}"}; do patched+=("$(basename "$f") $(sha256sum < "$f" | cut -d' ' -f1)"); done
  key_of "$@" ${patched[@]+"${patched[@]}"}
}

# fetch <source package> <version>: prints the .dsc of that exact version.
fetch() {
  local dsc
  dsc=$(debsrc_fetch "$cache/apt" "$base/sources/$1" "$1=$2") || true
  [ -f "$dsc" ] || { log "could not fetch the source of $1 $2"; exit 1; }
  echo "$dsc"
}

# source_note <dir> <package> <version> <dsc> <configure line>: how to get
# the exact source of what was built, beside its licence.
source_note() {
  local dir=$1 package=$2 version=$3 dsc=$4 line=$5
  mkdir -p "$dir"
  local f changes="unchanged: the Debian patches applied."
  patches_for "$package"
  for f in ${patches[@]+"${patches[@]}"}; do
    cp "$f" "$dir/"
    changes="the Debian patches applied, then those beside this file."
  done
  cat > "$dir/SOURCE.txt" <<EOF
Built from the Debian source package $package, version $version
(Debian 12, "bookworm"), $changes
Source package description: $(basename "$dsc")
  SHA-256 $(sha256sum "$dsc" | cut -d' ' -f1)
Get the same source with:
  apt-get source $package=$version
$built_with, configured with
(<prefix>: the install directory, which changes nothing in what is built):
  $line
EOF
}

# unpack <dsc> <name>: a fresh source tree in the scratch dir, with our
# patches for its package applied; prints it.
unpack() {
  local dir=$base/build/$2 package f
  package=$(basename "$1")
  package=${package%%_*}
  debsrc_unpack "$1" "$dir" || return 1
  patches_for "$package"
  for f in ${patches[@]+"${patches[@]}"}; do
    patch -d "$dir" -p1 --forward --batch --quiet < "$f" >&2 || { log "$(basename "$f") does not apply"; return 1; }
  done
  echo "$dir"
}

# built <prefix>: true when that prefix was built to the end.
built() { [ -f "$1/.built" ]; }

# build_once <name> <version> <prefix> <function>: runs <function> unless
# <prefix> was built to the end, and says how long it took.
build_once() {
  built "$3" && return 0
  log "building $1 $2"
  local start=$SECONDS
  "$4"
  log "$1 built in $((SECONDS - start)) s"
}

# finish <name> <prefix>: marks the prefix whole and removes the earlier
# builds of the same library. (Built in place, not renamed: the .pc and
# CMake files name the prefix they were installed to.)
finish() {
  touch "$2/.built"
  find "$base" -maxdepth 1 -name "$1-*" ! -path "$2" -exec rm -rf {} +
}

# What the players decode, demux and read, on both platforms: FFmpeg's
# configure options after --disable-everything (README, "Windows").
ffmpeg_join() { local IFS=,; echo "$*"; }
ffmpeg_decoders=(h264 hevc vp8 vp9 mpeg1video mpeg2video mpeg4 mjpeg rawvideo
  aac aac_latm mp2 mp2float mp3 mp3float opus vorbis flac ac3 eac3
  pcm_s16le pcm_s16be pcm_s24le pcm_s24be pcm_s32le pcm_s32be pcm_u8
  pcm_f32le pcm_f32be pcm_f64le pcm_f64be pcm_alaw pcm_mulaw)
ffmpeg_demuxers=(mov matroska mpegts mpegps hls flv live_flv avi wav ogg mp3
  aac ac3 eac3 flac h264 hevc m4v mpegvideo mjpeg ivf obu yuv4mpegpipe)
ffmpeg_parsers=(h264 hevc vp8 vp9 av1 mpegvideo mpeg4video mjpeg
  aac aac_latm mpegaudio opus vorbis flac ac3)
ffmpeg_protocols=(file http https tcp udp tls hls rtmp rtmps crypto)
ffmpeg_components=(
  --enable-decoder="$(ffmpeg_join "${ffmpeg_decoders[@]}")"
  --enable-demuxer="$(ffmpeg_join "${ffmpeg_demuxers[@]}")"
  --enable-parser="$(ffmpeg_join "${ffmpeg_parsers[@]}")"
  --enable-protocol="$(ffmpeg_join "${ffmpeg_protocols[@]}")")

# ffmpeg_licences <source tree> <prefix> <dsc> <version> <configure line>
ffmpeg_licences() {
  local src=$1 out=$2 dsc=$3 version=$4 line=$5
  local licences=$out/share/licenses/ffmpeg
  mkdir -p "$licences"
  cp "$src/COPYING.LGPLv2.1" "$src/LICENSE.md" "$licences/"
  cp "$src/debian/copyright" "$licences/debian-copyright"
  source_note "$licences" ffmpeg "$version" "$dsc" "$line"
}

# sdl_licences <source tree> <prefix> <dsc> <version> <configure line>
sdl_licences() {
  local src=$1 out=$2 dsc=$3 version=$4 line=$5
  local licences=$out/share/licenses/SDL2
  mkdir -p "$licences"
  cp "$src/LICENSE.txt" "$licences/"
  cp "$src/debian/copyright" "$licences/debian-copyright"
  source_note "$licences" libsdl2 "$version" "$dsc" "$line"
}
