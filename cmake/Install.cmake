# What `cmake --install` lays out: the public header, the library, a CMake
# package (find_package(OstraZQPlayer) gives OstraZQPlayer::OstraZQPlayer64)
# and a pkg-config file (ostrazqplayer). The player executables install
# themselves into OZQ_INSTALL_LIBRARY_DIR, beside the library, and zqplay
# into bin/.
include(CMakePackageConfigHelpers)

set(OZQ_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/OstraZQPlayer)
set(OZQ_INSTALL_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Windows: the DLL with the players in bin/, its import library in lib/.
# Linux: the shared library in lib/.
install(TARGETS OstraZQPlayer64 EXPORT OstraZQPlayerTargets
  RUNTIME DESTINATION ${OZQ_INSTALL_LIBRARY_DIR}
  LIBRARY DESTINATION ${OZQ_INSTALL_LIBRARY_DIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/player/OstraZQPlayer.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

install(EXPORT OstraZQPlayerTargets
  NAMESPACE OstraZQPlayer::
  FILE OstraZQPlayerTargets.cmake
  DESTINATION ${OZQ_INSTALL_CMAKE_DIR})
configure_package_config_file(
  ${CMAKE_CURRENT_LIST_DIR}/OstraZQPlayerConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/OstraZQPlayerConfig.cmake
  INSTALL_DESTINATION ${OZQ_INSTALL_CMAKE_DIR})
# 0.x: a new minor version may change the interface.
write_basic_package_version_file(
  ${CMAKE_CURRENT_BINARY_DIR}/OstraZQPlayerConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMinorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/OstraZQPlayerConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/OstraZQPlayerConfigVersion.cmake
  DESTINATION ${OZQ_INSTALL_CMAKE_DIR})

# Windows: the toolchain file the package was built with, and the Wine
# runner it names as the emulator, so a host cross-builds against the
# installed tree alone (-DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/OstraZQPlayer/mingw-w64.cmake).
if(WIN32)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake DESTINATION ${OZQ_INSTALL_CMAKE_DIR})
  install(PROGRAMS ${CMAKE_CURRENT_LIST_DIR}/wine-run DESTINATION ${OZQ_INSTALL_CMAKE_DIR})
endif()

# With the FFmpeg of scripts/windows-deps or scripts/linux-deps: beside the
# licences and source notes they wrote (installed by playerapp/), a note that
# says what the player carries and how it is linked: the LGPL lets a user put
# an FFmpeg of their own in place of its libraries.
if(OZQ_FFMPEG_RUNTIME)
  set(ozq_ffmpeg_names "")
  foreach(file IN LISTS OZQ_FFMPEG_RUNTIME)
    get_filename_component(name "${file}" NAME)
    string(APPEND ozq_ffmpeg_names "  ${OZQ_INSTALL_LIBRARY_DIR}/${name}\n")
  endforeach()
  if(WIN32)
    set(ozq_players "The Windows player (ZQVideoPlayer.exe, OstraZQPlayerApp.exe)")
    set(ozq_ffmpeg_form "DLLs")
    set(ozq_av1_line "")
    if(OZQ_WITH_AV1)
      set(ozq_av1_line "dav1d/     dav1d (BSD 2-clause licence: COPYING), AV1 decoding, linked statically into avcodec.\n")
    endif()
    set(ozq_own_ffmpeg "build FFmpeg 5.1 as shared libraries for x86-64
Windows (it makes DLLs of the names above) and put them in place of these.")
  else()
    set(ozq_players "The Linux player (ZQVideoPlayer, OstraZQPlayerApp)")
    set(ozq_ffmpeg_form "shared libraries")
    set(ozq_av1_line "
FFmpeg uses the system's libdav1d (AV1), GnuTLS (https) and zlib.\n")
    set(ozq_own_ffmpeg "put FFmpeg 5.1's shared libraries of the same names
in place of these (Debian 12's own, from /lib/x86_64-linux-gnu, will do).")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/licenses-README.txt CONTENT
"${ozq_players} carries:

ffmpeg/    FFmpeg ${OZQ_DEPS_FFMPEG_VERSION} (LGPL 2.1 or later: COPYING.LGPLv2.1,
           LICENSE.md), built without any GPL or nonfree part, as these ${ozq_ffmpeg_form}:
${ozq_ffmpeg_names}SDL2/      SDL2 ${OZQ_DEPS_SDL2_VERSION} (zlib licence: LICENSE.txt), sound, linked statically.
${ozq_av1_line}
Each directory's SOURCE.txt names the Debian source package it was built from
(version, .dsc and its SHA-256), the apt-get source command that fetches that
source, and the configure line; debian-copyright is Debian's copyright file.

The players load FFmpeg's ${ozq_ffmpeg_form} from their own directory as they start. To
use an FFmpeg of your own, ${ozq_own_ffmpeg}
" @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/licenses-README.txt
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/OstraZQPlayer/licenses RENAME README.txt)
endif()

# The .pc file finds the prefix from its own place (${pcfiledir}), so the
# installed tree may be moved, and `cmake --install --prefix` works.
file(RELATIVE_PATH OZQ_PC_TO_PREFIX "/ozq-prefix/${OZQ_INSTALL_PKGCONFIG_DIR}" "/ozq-prefix")
string(REGEX REPLACE "/$" "" OZQ_PC_TO_PREFIX "${OZQ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrazqplayer.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/ostrazqplayer.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ostrazqplayer.pc
  DESTINATION ${OZQ_INSTALL_PKGCONFIG_DIR})
