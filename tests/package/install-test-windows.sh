#!/bin/sh
# The Windows package used as a Windows host's build uses it: installed into
# a temporary prefix, examples/minimal_host cross-built with the toolchain
# file from the installed tree (nothing of the source tree), then run from
# the prefix's bin/ through the installed Wine runner.
# With FFmpeg, its DLLs must be beside the players and the licences and
# source notes of what the player carries in share/doc/OstraZQPlayer/licenses,
# and minimal_host plays an MP4 with its sound (made here with the Linux
# ffmpeg); without, it plays the built-in test pattern.
#   install-test-windows.sh BUILD_DIR SOURCE_DIR CMAKE [LICENSED_LIBS FFMPEG_DLL...]
# LICENSED_LIBS: the licence directories expected, comma-separated, e.g.
# "ffmpeg,SDL2,dav1d"; none and no DLLs for a build without FFmpeg.
build=$1
source=$2
cmake=$3
licensed=${4:-}
shift 3
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
package=$prefix/lib/cmake/OstraZQPlayer

die() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; die "cmake --install failed"; }
for f in include/OstraZQPlayer.h bin/OstraZQPlayer64.dll lib/libOstraZQPlayer64.dll.a \
         bin/ZQVideoPlayer.exe bin/OstraZQPlayerApp.exe bin/zqplay.exe \
         lib/cmake/OstraZQPlayer/OstraZQPlayerConfig.cmake \
         lib/cmake/OstraZQPlayer/mingw-w64.cmake lib/cmake/OstraZQPlayer/wine-run; do
  [ -e "$prefix/$f" ] || die "$f is not installed"
done
[ -x "$package/wine-run" ] || die "the installed wine-run is not executable"
for dll in "$@"; do
  [ -f "$prefix/bin/$(basename "$dll")" ] || die "$(basename "$dll") is not installed beside the players"
done
licences=$prefix/share/doc/OstraZQPlayer/licenses
# Each source note names the Debian source version, its .dsc with the
# SHA-256, the command that fetches that source, and the configure line.
for lib in $(echo "$licensed" | tr ',' ' '); do
  note=$licences/$lib/SOURCE.txt
  [ -s "$note" ] || die "no source note for $lib in share/doc/OstraZQPlayer/licenses"
  grep -Eq '^Built from the Debian source package [^ ]+, version [^ ]+$' "$note" ||
    die "$lib's source note does not name its Debian source version"
  grep -Eq '\.dsc$' "$note" && grep -Eq '^  SHA-256 [0-9a-f]{64}$' "$note" ||
    die "$lib's source note does not give its .dsc and SHA-256"
  grep -Eq '^  apt-get source [^ ]+=[^ ]+$' "$note" || die "$lib's source note does not say how to get its source"
  grep -Eq '^  (\./configure|cmake|meson) ' "$note" || die "$lib's source note has no configure line"
done
[ -z "$licensed" ] || [ -s "$licences/README.txt" ] ||
  die "share/doc/OstraZQPlayer/licenses/README.txt does not say what the player carries"
case ",$licensed," in
  *,ffmpeg,*)
    for f in ffmpeg/COPYING.LGPLv2.1 ffmpeg/LICENSE.md; do
      [ -s "$licences/$f" ] || die "$f is not installed"
    done
    # The DLLs one may replace (LGPL) are named where the licences are.
    for dll in "$@"; do
      grep -Fq "$(basename "$dll")" "$licences/README.txt" ||
        die "licenses/README.txt does not name $(basename "$dll")"
    done
    ;;
esac
case ",$licensed," in *,SDL2,*) [ -s "$licences/SDL2/LICENSE.txt" ] || die "SDL2's licence is not installed" ;; esac
case ",$licensed," in *,dav1d,*) [ -s "$licences/dav1d/COPYING" ] || die "dav1d's licence is not installed" ;; esac

"$cmake" -S "$source/examples/minimal_host" -B "$work/host-build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$package/mingw-w64.cmake" -DOstraZQPlayer_DIR="$package" \
  >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; die "examples/minimal_host does not configure with the installed toolchain file"; }
! grep -Fq "$source/cmake" "$work/host-build/CMakeCache.txt" ||
  die "the host's build refers to the source tree's cmake/"
"$cmake" --build "$work/host-build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; die "examples/minimal_host does not build against the installed package"; }

# Beside the DLL and the player executables, as the README says. Wine sees
# this machine's / as Z:. Sound goes to a file (SDL's disk driver), so no
# sound card is needed and the file shows that the sound played.
cp "$work/host-build/minimal_host.exe" "$prefix/bin/" || die "no minimal_host.exe"
winpath() { printf 'Z:%s\n' "$1" | tr / '\\'; }
set --
if [ -n "$licensed" ]; then
  /usr/bin/ffmpeg -nostdin -loglevel error -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i sine=f=440 \
    -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$work/clip.mp4" || die "the Linux ffmpeg could not make clip.mp4"
  set -- "$(winpath "$work/clip.mp4")"
fi
printf '== minimal_host.exe %s from the installed bin/\n' "${1:-(the test pattern)}"
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$(winpath "$work/sound.raw") \
  timeout 120 "$package/wine-run" "$prefix/bin/minimal_host.exe" "$@" </dev/null >"$work/host.out" 2>&1
rc=$?
grep -v '"event":"progress"' "$work/host.out"
[ $rc -eq 0 ] || die "minimal_host.exe failed (exit $rc)"
grep -Eq '^[1-9][0-9]* frames of 320x240, played to the end, released' "$work/host.out" ||
  die "minimal_host.exe did not get frames and the end of media"
if [ -n "$licensed" ]; then
  grep -q '"source":"ffmpeg"' "$work/host.out" || die "the clip was not decoded by FFmpeg"
  [ -s "$work/sound.raw" ] || die "the clip's sound did not play (nothing reached SDL's disk driver)"
fi
echo "Windows package checks passed"
