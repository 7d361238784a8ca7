#!/bin/sh
# The Windows package used as a Windows host's build uses it: installed into
# a temporary prefix, examples/minimal_host cross-built with the toolchain
# file from the installed tree (nothing of the source tree), then run from
# the prefix's bin/ through the installed Wine runner.
# With FFmpeg, its DLLs must be beside the players and the licences and
# source notes of what the player carries in share/doc/OstraZQPlayer/licenses.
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
for lib in $(echo "$licensed" | tr ',' ' '); do
  [ -s "$licences/$lib/SOURCE.txt" ] || die "no source note for $lib in share/doc/OstraZQPlayer/licenses"
done
case ",$licensed," in
  *,ffmpeg,*)
    for f in ffmpeg/COPYING.LGPLv2.1 ffmpeg/LICENSE.md; do
      [ -s "$licences/$f" ] || die "$f is not installed"
    done
    grep -q "apt-get source ffmpeg=" "$licences/ffmpeg/SOURCE.txt" ||
      die "FFmpeg's source note does not say how to get its source"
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

# Beside the DLL and the player executables, as the README says.
cp "$work/host-build/minimal_host.exe" "$prefix/bin/" || die "no minimal_host.exe"
echo "== minimal_host.exe from the installed bin/"
timeout 120 "$package/wine-run" "$prefix/bin/minimal_host.exe" </dev/null || die "minimal_host.exe failed"
echo "Windows package checks passed"
