# Third-party libraries, all from Debian packages installed by scripts/setup.
find_package(Threads REQUIRED)

if(WIN32)
  # cJSON is compiled into the DLL from Debian's source package.
  set(OZQ_CJSON_SOURCE_DIR "/var/cache/ostrazq/cjson/src" CACHE PATH "Unpacked cJSON sources")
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
