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

# The .pc file finds the prefix from its own place (${pcfiledir}), so the
# installed tree may be moved, and `cmake --install --prefix` works.
file(RELATIVE_PATH OZQ_PC_TO_PREFIX "/ozq-prefix/${OZQ_INSTALL_PKGCONFIG_DIR}" "/ozq-prefix")
string(REGEX REPLACE "/$" "" OZQ_PC_TO_PREFIX "${OZQ_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/ostrazqplayer.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/ostrazqplayer.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ostrazqplayer.pc
  DESTINATION ${OZQ_INSTALL_PKGCONFIG_DIR})
