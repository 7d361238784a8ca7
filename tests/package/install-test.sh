#!/bin/sh
# Installs the current build into a temporary prefix and uses it as a user
# would: the layout, zqplay from bin/, examples/minimal_host built with
# find_package, and a host built with pkg-config's flags.
#   install-test.sh BUILD_DIR SOURCE_DIR CMAKE CXX
# Exit 77 (skipped) while the build has no player executable yet.
build=$1
source=$2
cmake=$3
cxx=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

die() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; die "cmake --install failed"; }

for f in include/OstraZQPlayer.h lib/libOstraZQPlayer64.so bin/zqplay \
         lib/cmake/OstraZQPlayer/OstraZQPlayerConfig.cmake \
         lib/cmake/OstraZQPlayer/OstraZQPlayerConfigVersion.cmake \
         lib/cmake/OstraZQPlayer/OstraZQPlayerTargets.cmake \
         lib/pkgconfig/ostrazqplayer.pc; do
  [ -e "$prefix/$f" ] || die "$f is not installed"
done
# Nothing of the build tree may leak into the installed binaries, and none
# looks in the current directory (an empty run path entry is that).
for f in lib/libOstraZQPlayer64.so bin/zqplay lib/ZQVideoPlayer lib/OstraZQPlayerApp; do
  [ -e "$prefix/$f" ] || continue
  if readelf -d "$prefix/$f" | grep -E 'R(UN)?PATH' | grep -Fq "$build"; then
    die "$f keeps a run path into the build tree"
  fi
  runpath=$(readelf -d "$prefix/$f" | sed -n 's/.*R\(UN\)\?PATH.*\[\(.*\)\]/\2/p')
  if [ -n "$runpath" ]; then
    case ":$runpath:" in
      *::*) die "$f has an empty run path entry, the current directory: $runpath" ;;
    esac
  fi
done

# pkg-config finds the moved prefix from the .pc file's own place.
flags=$(PKG_CONFIG_PATH=$prefix/lib/pkgconfig pkg-config --cflags --libs ostrazqplayer) ||
  die "pkg-config --cflags --libs ostrazqplayer failed"
echo "pkg-config: $flags"
echo "$flags" | grep -q -- '-lOstraZQPlayer64' || die "pkg-config --libs lacks -lOstraZQPlayer64"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -o "$work/pc_host" "$source/examples/minimal_host/main.cpp" $flags \
  -Wl,-rpath,"$prefix/lib" -pthread || die "a host does not build with pkg-config's flags"

"$cmake" -S "$source/examples/minimal_host" -B "$work/host-build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log"; die "examples/minimal_host does not configure against the package"; }
"$cmake" --build "$work/host-build" >"$work/build.log" 2>&1 ||
  { cat "$work/build.log"; die "examples/minimal_host does not build against the package"; }

if [ ! -x "$build/bin/ZQVideoPlayer" ]; then
  echo "SKIP: $build/bin/ZQVideoPlayer does not exist yet; layout and builds checked, nothing run"
  exit 77
fi
for f in ZQVideoPlayer OstraZQPlayerApp; do
  [ -x "$prefix/lib/$f" ] || die "the player executable $f is not installed beside the library"
done
# A player that carries its FFmpeg loads it from beside itself, under both
# names.
if [ -e "$prefix/lib/libavcodec.so.59" ]; then
  for f in ZQVideoPlayer OstraZQPlayerApp; do
    for lib in libavformat.so.59 libavcodec.so.59 libswscale.so.6 libswresample.so.4 libavutil.so.57; do
      [ -f "$prefix/lib/$lib" ] || die "$lib is not installed beside the player"
      ldd "$prefix/lib/$f" | grep -Fq "$lib => $prefix/lib/$lib " ||
        die "the installed $f does not load $lib from beside itself"
    done
  done
  [ -f "$prefix/share/doc/OstraZQPlayer/licenses/ffmpeg/COPYING.LGPLv2.1" ] ||
    die "FFmpeg's licence is not installed with the player"
fi

# Each plays the test pattern (its default) to the end.
for host in "$work/host-build/minimal_host" "$work/pc_host"; do
  echo "== $host"
  timeout 60 "$host" </dev/null >"$work/host.out" 2>&1
  rc=$?
  cat "$work/host.out"
  [ $rc -eq 0 ] || die "$host failed (exit $rc)"
  grep -Eq '^[1-9][0-9]* frames of 320x240, played to the end, released$' "$work/host.out" ||
    die "$host did not get frames and the end of media"
done
echo "== installed zqplay"
timeout 60 "$prefix/bin/zqplay" --frames 10 'pattern:160x120@30,d=3' </dev/null >"$work/zqplay.out" 2>&1
rc=$?
cat "$work/zqplay.out"
[ $rc -eq 0 ] || die "the installed zqplay failed (exit $rc)"
grep -Eq '^end 1 frames=[0-9]+ .*reason=frames$' "$work/zqplay.out" || die "the installed zqplay did not play 10 frames"
echo "package checks passed"
