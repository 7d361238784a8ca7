# ozq_add_test(<name> SOURCES ... [LIBS ...] [BY_SUITE])
# One executable per subsystem, registered as one CTest test, so that the run
# under Wine starts few processes. BY_SUITE registers each test suite of the
# sources as a test of its own, <name>.<Suite>, for executables whose suites
# take long and may run side by side (real-time playback). The suites are
# read from the sources: listing them by running the executable at build
# time is not possible when it runs under Wine.
function(ozq_add_test name)
  cmake_parse_arguments(T "BY_SUITE" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest)
  if(NOT T_BY_SUITE)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
    return()
  endif()
  set(suites "")
  foreach(source IN LISTS T_SOURCES)
    if(NOT source MATCHES "\\.cpp$")
      continue()
    endif()
    get_filename_component(source ${source} ABSOLUTE)
    # A new suite in a source registers itself at the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]+,")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  if(NOT suites)
    message(FATAL_ERROR "${name}: no test suite found in its sources")
  endif()
  foreach(suite IN LISTS suites)
    # Instantiated suites are named <Prefix>/<Suite>.
    add_test(NAME ${name}.${suite}
             COMMAND ${name} --gtest_color=no "--gtest_filter=${suite}.*:*/${suite}.*")
    set_tests_properties(${name}.${suite} PROPERTIES TIMEOUT 600)
  endforeach()
endfunction()

# Under Wine the tests that ctest runs get no display, whatever the user's
# DISPLAY: cmake/wine-run would run them in the prefix for programs with a
# display, beside a desktop on the user's screen. ctest reads this script
# before it starts any test, so it holds for every one; a test that wants
# a display (zqplay's window under Wine) starts an X server and names it.
# The script also starts the one wineserver that serves the whole run (see
# wine-run --keep-server); it ends itself 30 s after the last test.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(ozq_wine_tests_script "${CMAKE_BINARY_DIR}/ozq-wine-tests.cmake")
  file(WRITE "${ozq_wine_tests_script}"
       "unset(ENV{DISPLAY})\nunset(ENV{WAYLAND_DISPLAY})\n"
       "execute_process(COMMAND \"${CMAKE_CROSSCOMPILING_EMULATOR}\" --keep-server 30)\n")
  set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY TEST_INCLUDE_FILES "${ozq_wine_tests_script}")
endif()
