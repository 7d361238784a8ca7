#!/bin/sh
# The Windows package used as a Windows host's build uses it: installed into
# a temporary prefix, examples/minimal_host cross-built with the toolchain
# file from the installed tree (nothing of the source tree), then run from
# the prefix's bin/ through the installed Wine runner.
#   install-test-windows.sh BUILD_DIR SOURCE_DIR CMAKE
build=$1
source=$2
cmake=$3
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
