# Third-party libraries of the Windows cross build, under the target names the host
# build gets from its packages, so that the rest of the build is the same for both.
if(NOT CMAKE_CROSSCOMPILING)
  message(FATAL_ERROR "windows_libraries.cmake is for the mingw cross build (cmake/mingw-w64-x86_64.cmake)")
endif()

# nlohmann-json is header-only: a private folder holding only a link to its headers, so
# the cross compiler never sees the rest of the build machine's /usr/include.
set(TOVARIN_JSON_HEADERS /usr/include/nlohmann)
if(NOT EXISTS ${TOVARIN_JSON_HEADERS}/json.hpp)
  message(FATAL_ERROR "nlohmann-json3-dev is not installed (${TOVARIN_JSON_HEADERS}/json.hpp)")
endif()
set(TOVARIN_JSON_INCLUDE ${CMAKE_BINARY_DIR}/_deps/json-include)
file(MAKE_DIRECTORY ${TOVARIN_JSON_INCLUDE})
file(CREATE_LINK ${TOVARIN_JSON_HEADERS} ${TOVARIN_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${TOVARIN_JSON_INCLUDE})

include(${CMAKE_CURRENT_LIST_DIR}/brotli_for_mingw.cmake)
add_library(PkgConfig::BROTLIDEC ALIAS tovarin_brotlidec)

# GoogleTest from Debian's source copy, compiled with the cross compiler.
if(BUILD_TESTING)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "googletest is not installed (/usr/src/googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_deps/googletest EXCLUDE_FROM_ALL SYSTEM)
endif()
