# Third-party libraries, all from Debian packages installed by scripts/setup.
find_package(Threads REQUIRED)

# The reference player decodes with FFmpeg and plays sound with SDL2; OFF
# leaves it the built-in sources (test pattern, Y4M) and no sound.
option(OZQ_WITH_FFMPEG "The reference player decodes with FFmpeg and plays sound with SDL2" ON)

# What scripts/setup, scripts/windows-deps and scripts/linux-deps build
# lies in their cache.
if(DEFINED ENV{OSTRAZQ_CACHE} AND NOT "$ENV{OSTRAZQ_CACHE}" STREQUAL "")
  set(ozq_cache "$ENV{OSTRAZQ_CACHE}")
else()
  set(ozq_cache /var/cache/ostrazq)
endif()

if(WIN32)
  # cJSON is compiled into the DLL from Debian's source package.
  set(OZQ_CJSON_SOURCE_DIR "${ozq_cache}/cjson/src" CACHE PATH "Unpacked cJSON sources")
  if(NOT EXISTS "${OZQ_CJSON_SOURCE_DIR}/cJSON.c")
    message(FATAL_ERROR "cJSON sources not found in ${OZQ_CJSON_SOURCE_DIR}; run scripts/setup")
  endif()
  add_library(ozq_cjson STATIC "${OZQ_CJSON_SOURCE_DIR}/cJSON.c")
  target_include_directories(ozq_cjson SYSTEM PUBLIC "${OZQ_CJSON_SOURCE_DIR}/include")
  target_compile_options(ozq_cjson PRIVATE -w)
  # Linked in statically: nothing of cJSON is exported from our DLL.
  target_compile_definitions(ozq_cjson PUBLIC CJSON_HIDE_SYMBOLS)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CJSON REQUIRED IMPORTED_TARGET libcjson)
  add_library(ozq_cjson INTERFACE)
  target_link_libraries(ozq_cjson INTERFACE PkgConfig::CJSON)
endif()

# FFmpeg and SDL2 for the reference player: ozq_ffmpeg (avformat, avcodec,
# swscale, swresample, avutil) and ozq_sdl2. They are built from Debian's
# source packages, cross-built for Windows by scripts/windows-deps and for
# Linux by scripts/linux-deps (OZQ_SYSTEM_FFMPEG takes Debian's own instead).
# OZQ_FFMPEG_DLLS lists the DLLs that go beside every program that runs the
# player's code (ozq_copy_ffmpeg_dlls); OZQ_FFMPEG_RUNTIME the files of FFmpeg
# that are installed beside the player (the DLLs, or the shared libraries
# under their sonames), and OZQ_DEPS_LICENSE_DIR their licences and source
# notes, which are installed with them.
option(OZQ_SYSTEM_FFMPEG "Linux: the player links Debian's own FFmpeg and SDL2, not those of scripts/linux-deps" OFF)

# ozq_include_deps(<prefix variable> <script> <other choices>): the
# deps.cmake that <script> wrote in the prefix; a new build of the libraries
# configures again.
function(ozq_include_deps var script others)
  if(NOT EXISTS "${${var}}/deps.cmake")
    message(FATAL_ERROR "The player's FFmpeg and SDL2 are not in ${${var}} (${var}): "
      "run scripts/${script} as root to build them, or configure with ${others}"
      "-DOZQ_WITH_FFMPEG=OFF for a player with the built-in sources only")
  endif()
  include("${${var}}/deps.cmake")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${${var}}/deps.cmake")
  foreach(name FFMPEG_VERSION FFMPEG_PREFIX SDL2_VERSION SDL2_PREFIX AV1 AV1_WHY)
    set(OZQ_DEPS_${name} "${OZQ_DEPS_${name}}" PARENT_SCOPE)
  endforeach()
endfunction()

# ozq_static_sdl2(<prefix> <script> [<libraries>...]): ozq_sdl2, the static
# SDL2 that <script> built in <prefix>, with <libraries>.
function(ozq_static_sdl2 prefix script)
  find_package(SDL2 CONFIG REQUIRED PATHS "${prefix}" NO_DEFAULT_PATH)
  if(NOT TARGET SDL2::SDL2-static)
    message(FATAL_ERROR "SDL2 in ${prefix} has no static library: run scripts/${script} again")
  endif()
  add_library(ozq_sdl2 INTERFACE)
  target_link_libraries(ozq_sdl2 INTERFACE SDL2::SDL2-static ${ARGN})
endfunction()
set(OZQ_FFMPEG_DLLS "")
set(OZQ_FFMPEG_RUNTIME "")
set(OZQ_DEPS_LICENSE_DIR "")
set(OZQ_WITH_AV1 OFF)
set(OZQ_WITH_AV1_WHY "built without FFmpeg (OZQ_WITH_FFMPEG=OFF)")
if(OZQ_WITH_FFMPEG AND WIN32)
  set(OZQ_WINDOWS_DEPS "${ozq_cache}/windows/prefix" CACHE PATH
      "FFmpeg and SDL2 cross-built for Windows by scripts/windows-deps")
  ozq_include_deps(OZQ_WINDOWS_DEPS windows-deps "")
  list(APPEND CMAKE_FIND_ROOT_PATH "${OZQ_WINDOWS_DEPS}")

  add_library(ozq_ffmpeg INTERFACE IMPORTED)
  set_target_properties(ozq_ffmpeg PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${OZQ_WINDOWS_DEPS}/include")
  foreach(lib avformat avcodec swscale swresample avutil)
    set(implib "${OZQ_WINDOWS_DEPS}/lib/lib${lib}.dll.a")
    file(GLOB dll "${OZQ_WINDOWS_DEPS}/bin/${lib}-*.dll")
    if(NOT EXISTS "${implib}" OR NOT dll)
      message(FATAL_ERROR "${OZQ_WINDOWS_DEPS} has no ${lib} (lib${lib}.dll.a, ${lib}-N.dll): "
        "run scripts/windows-deps again")
    endif()
    set_property(TARGET ozq_ffmpeg APPEND PROPERTY INTERFACE_LINK_LIBRARIES "${implib}")
    list(APPEND OZQ_FFMPEG_DLLS ${dll})
  endforeach()

  ozq_static_sdl2("${OZQ_WINDOWS_DEPS}" windows-deps)

  set(OZQ_FFMPEG_RUNTIME ${OZQ_FFMPEG_DLLS})
  set(OZQ_DEPS_LICENSE_DIR "${OZQ_WINDOWS_DEPS}/share/licenses")
  set(OZQ_WITH_AV1 ${OZQ_DEPS_AV1})
  set(OZQ_WITH_AV1_WHY "${OZQ_DEPS_AV1_WHY}")
  message(STATUS "Windows player: FFmpeg ${OZQ_DEPS_FFMPEG_VERSION}, SDL2 ${OZQ_DEPS_SDL2_VERSION}, "
    "AV1 ${OZQ_DEPS_AV1} (${OZQ_WINDOWS_DEPS})")
elseif(OZQ_WITH_FFMPEG AND NOT OZQ_SYSTEM_FFMPEG)
  set(OZQ_LINUX_DEPS "${ozq_cache}/linux/prefix" CACHE PATH
      "FFmpeg and SDL2 built for the Linux player by scripts/linux-deps")
  ozq_include_deps(OZQ_LINUX_DEPS linux-deps "-DOZQ_SYSTEM_FFMPEG=ON for Debian's own, or ")

  # Linked by their full paths, so the build's run path names their place;
  # installed, the player finds them beside itself.
  add_library(ozq_ffmpeg INTERFACE IMPORTED)
  set_target_properties(ozq_ffmpeg PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${OZQ_DEPS_FFMPEG_PREFIX}/include")
  foreach(lib avformat avcodec swscale swresample avutil)
    set(so "${OZQ_DEPS_FFMPEG_PREFIX}/lib/lib${lib}.so")
    file(GLOB soname "${so}.[0-9]*")
    list(FILTER soname INCLUDE REGEX "\\.so\\.[0-9]+$")
    if(NOT EXISTS "${so}" OR NOT soname)
      message(FATAL_ERROR "${OZQ_DEPS_FFMPEG_PREFIX} has no ${lib} (lib${lib}.so and its soname): "
        "run scripts/linux-deps again")
    endif()
    set_property(TARGET ozq_ffmpeg APPEND PROPERTY INTERFACE_LINK_LIBRARIES "${so}")
    list(APPEND OZQ_FFMPEG_RUNTIME ${soname})
  endforeach()

  find_package(PkgConfig REQUIRED)
  # Only to quiet ALSA's own messages on the host's standard error.
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
  ozq_static_sdl2("${OZQ_DEPS_SDL2_PREFIX}" linux-deps PkgConfig::ALSA)

  set(OZQ_DEPS_LICENSE_DIR "${OZQ_LINUX_DEPS}/share/licenses")
  set(OZQ_WITH_AV1 ${OZQ_DEPS_AV1})
  set(OZQ_WITH_AV1_WHY "${OZQ_DEPS_AV1_WHY}")
  message(STATUS "Linux player: FFmpeg ${OZQ_DEPS_FFMPEG_VERSION}, SDL2 ${OZQ_DEPS_SDL2_VERSION} "
    "(${OZQ_LINUX_DEPS})")
elseif(OZQ_WITH_FFMPEG)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  # Only to quiet ALSA's own messages on the host's standard error.
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
  add_library(ozq_ffmpeg INTERFACE)
  target_link_libraries(ozq_ffmpeg INTERFACE PkgConfig::FFMPEG)
  add_library(ozq_sdl2 INTERFACE)
  target_link_libraries(ozq_sdl2 INTERFACE PkgConfig::SDL2 PkgConfig::ALSA)
  # Debian's FFmpeg decodes AV1 through libdav1d.
  set(OZQ_WITH_AV1 ON)
  set(OZQ_WITH_AV1_WHY "")
endif()

# ozq_copy_ffmpeg_dlls(<target>): the FFmpeg DLLs beside <target>'s file
# after each build of it, so that it starts from its own directory.
function(ozq_copy_ffmpeg_dlls target)
  if(OZQ_FFMPEG_DLLS)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different ${OZQ_FFMPEG_DLLS} $<TARGET_FILE_DIR:${target}>
      VERBATIM)
  endif()
endfunction()

if(OZQ_BUILD_TESTS)
  if(WIN32)
    set(OZQ_GOOGLETEST_SOURCE_DIR "/usr/src/googletest" CACHE PATH "GoogleTest sources")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory("${OZQ_GOOGLETEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    # GoogleTest's own build defines the GTest:: aliases.
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
