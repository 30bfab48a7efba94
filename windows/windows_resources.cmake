# tovarin_add_windows_resources(target): links the program's icon group, version block
# and manifest (windows/tovarin.rc.in, with the package information's version filled in)
# into a Windows executable.
set(TOVARIN_WINDOWS_RC ${CMAKE_BINARY_DIR}/windows/tovarin.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tovarin.rc.in ${TOVARIN_WINDOWS_RC} @ONLY)

function(tovarin_add_windows_resources target)
  target_sources(${target} PRIVATE ${TOVARIN_WINDOWS_RC})
  set_source_files_properties(${TOVARIN_WINDOWS_RC} PROPERTIES
    # The script is UTF-8; without the code page the Korean strings become mojibake.
    COMPILE_OPTIONS "--codepage=65001"
    # Files named in the script are found relative to the source root.
    INCLUDE_DIRECTORIES ${CMAKE_SOURCE_DIR}
    OBJECT_DEPENDS "${CMAKE_SOURCE_DIR}/icons/icon.ico;${CMAKE_SOURCE_DIR}/windows/tovarin.manifest")
endfunction()
