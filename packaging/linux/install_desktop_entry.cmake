# Install step: writes the menu entry for the prefix this install uses (`--prefix`, a
# package's /usr) and installs it, so that Exec names the program where it lands.
# Expects TOVARIN_DESKTOP_TEMPLATE, TOVARIN_BINDIR and TOVARIN_APPLICATIONS_DIR.
cmake_path(ABSOLUTE_PATH TOVARIN_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE _bindir)
cmake_path(ABSOLUTE_PATH TOVARIN_APPLICATIONS_DIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE _applications)
string(REGEX REPLACE "/$" "" _bindir "${_bindir}")
set(TOVARIN_EXEC "${_bindir}/tovarin-widget")
# A path with spaces, quotes or field codes would need the entry's quoting, which an
# install prefix never needs.
if(TOVARIN_EXEC MATCHES "[ \"'\\\\$`%]")
  message(FATAL_ERROR "the install prefix holds characters a menu entry's Exec cannot take plainly: ${TOVARIN_EXEC}")
endif()
string(REGEX REPLACE "\\.in$" "" _entry "${TOVARIN_DESKTOP_TEMPLATE}")
configure_file("${TOVARIN_DESKTOP_TEMPLATE}" "${_entry}" @ONLY)
file(INSTALL DESTINATION "${_applications}" TYPE FILE FILES "${_entry}")
