#!/bin/sh
# What a Windows binary may import.
#   dll-imports.sh OBJDUMP library DLL
#     the library: system DLLs only, never a MinGW runtime DLL, and as
#     its exports the factory and the extension's three functions
#   dll-imports.sh OBJDUMP player EXE FFMPEG_DLL...
#     the player: system DLLs and the FFmpeg DLLs given (which lie beside
#     it); each of those imports system DLLs and the others only
#   dll-imports.sh OBJDUMP host EXE LIBRARY_DLL
#     a host (zqplay): Windows' own DLLs and the library alone; what it
#     uses besides (SDL2 for zqplay's window) is linked in
objdump=$1
mode=$2
shift 2

imports() {
  "$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z'
}

# Runtime DLLs that a static MinGW build must not need, and SDL2, which
# the player links in.
runtime='libgcc|libstdc|libwinpthread|pthread|mingw|cjson|sdl2|zlib|libz|dav1d'

# check_imports <binary> <allowed non-system DLL names, space separated>
check_imports() {
  binary=$1
  allowed=$2
  list=$(imports "$binary")
  echo "imports of $(basename "$binary"):" $list
  bad=$(echo "$list" | grep -E "$runtime")
  if [ -n "$bad" ]; then
    echo "FAIL: $(basename "$binary") imports runtime DLLs: $bad"
    return 1
  fi
  # FFmpeg's own DLLs are named <lib>-<major>.dll: any such import must be
  # one of those beside the player.
  for dll in $(echo "$list" | grep -E '^(avformat|avcodec|avutil|swscale|swresample|avfilter|avdevice|postproc)-'); do
    case " $allowed " in
      *" $dll "*) ;;
      *) echo "FAIL: $(basename "$binary") imports $dll, which is not beside it"; return 1 ;;
    esac
  done
  return 0
}

case $mode in
  library)
    dll=$1
    check_imports "$dll" "" || exit 1
    expected='CreateOstraZQPlayer OstraZQPlayerGetFrameInfo OstraZQPlayerGetState OstraZQPlayerGetVersion'
    exports=$("$objdump" -p "$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | grep -v 'Table' | awk 'NF {print $NF}' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
    echo "exports:" $exports
    [ "$exports" = "$expected" ] || { echo "expected exactly: $expected"; exit 1; }
    ;;
  player)
    exe=$1
    shift
    names=""
    for dll in "$@"; do
      [ -f "$dll" ] || { echo "FAIL: $dll is missing"; exit 1; }
      names="$names $(basename "$dll" | tr 'A-Z' 'a-z')"
    done
    status=0
    check_imports "$exe" "$names" || status=1
    for dll in "$@"; do
      check_imports "$dll" "$names" || status=1
    done
    # Each DLL beside it, so that the player starts from its directory.
    for name in $names; do
      [ -f "$(dirname "$exe")/$name" ] || { echo "FAIL: $name is not beside $(basename "$exe")"; status=1; }
    done
    exit $status
    ;;
  host)
    exe=$1
    library=$(basename "$2" | tr 'A-Z' 'a-z')
    check_imports "$exe" "" || exit 1
    # Named, not only kept from a list of runtimes: DLLs that every Windows
    # has.
    system='kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|imm32|version|winmm|setupapi|msvcrt|ws2_32|cfgmgr32|dinput8|api-ms-win-.*'
    other=$(imports "$exe" | grep -Exv "($system)\.dll" | grep -Fxv "$library")
    if [ -n "$other" ]; then
      echo "FAIL: $(basename "$exe") imports DLLs that are neither Windows' nor $library:" $other
      exit 1
    fi
    imports "$exe" | grep -Fxq "$library" || { echo "FAIL: $(basename "$exe") does not import $library"; exit 1; }
    ;;
  *)
    echo "usage: dll-imports.sh OBJDUMP library DLL | player EXE FFMPEG_DLL... | host EXE LIBRARY_DLL"
    exit 2
    ;;
esac
