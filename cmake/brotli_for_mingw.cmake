# Brotli's decoder for the Windows build. Debian ships no mingw build of libbrotli, so
# its own source package is unpacked under the build folder once and the decoder is
# compiled here with the cross compiler. Defines the target tovarin_brotlidec.
set(TOVARIN_BROTLI_ROOT ${CMAKE_BINARY_DIR}/_deps)
set(TOVARIN_BROTLI_SOURCE ${TOVARIN_BROTLI_ROOT}/brotli)
if(NOT EXISTS ${TOVARIN_BROTLI_SOURCE}/c/dec/decode.c)
  message(STATUS "Fetching Debian's brotli source package")
  execute_process(
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/fetch_brotli_source.sh ${TOVARIN_BROTLI_ROOT}
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Could not fetch Debian's brotli source package (see above)")
  endif()
endif()
file(READ ${TOVARIN_BROTLI_SOURCE}/DEBIAN_SOURCE_VERSION TOVARIN_BROTLI_VERSION)
string(STRIP "${TOVARIN_BROTLI_VERSION}" TOVARIN_BROTLI_VERSION)
message(STATUS "Brotli decoder from Debian source ${TOVARIN_BROTLI_VERSION}")

add_library(tovarin_brotlidec STATIC
  ${TOVARIN_BROTLI_SOURCE}/c/common/constants.c
  ${TOVARIN_BROTLI_SOURCE}/c/common/context.c
  ${TOVARIN_BROTLI_SOURCE}/c/common/dictionary.c
  ${TOVARIN_BROTLI_SOURCE}/c/common/platform.c
  ${TOVARIN_BROTLI_SOURCE}/c/common/transform.c
  ${TOVARIN_BROTLI_SOURCE}/c/dec/bit_reader.c
  ${TOVARIN_BROTLI_SOURCE}/c/dec/decode.c
  ${TOVARIN_BROTLI_SOURCE}/c/dec/huffman.c
  ${TOVARIN_BROTLI_SOURCE}/c/dec/state.c)
target_include_directories(tovarin_brotlidec SYSTEM PUBLIC ${TOVARIN_BROTLI_SOURCE}/c/include)
# Its own code, kept as Debian ships it; GCC 12 objects to its array-parameter style.
target_compile_options(tovarin_brotlidec PRIVATE -Wno-vla-parameter)
