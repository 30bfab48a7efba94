# The Debian package of the GTK build: what `cmake --install` puts in place, under /usr,
# with the copyright file, changelog and manual page Debian expects. Made by the `package`
# target (`cmake --build build --target package`, or `cpack` in the build folder).
# Needs install.cmake first (names, GNUInstallDirs, _out).
string(JSON TOVARIN_PACKAGE_NAME GET "${_package}" packageName)
set(TOVARIN_PACKAGE_VERSION ${TOVARIN_VERSION})  # the package information's (cmake/package_version.cmake)
# The package information has no mail address, which a Debian maintainer field needs;
# the default is a placeholder that cannot receive mail.
set(TOVARIN_DEB_MAINTAINER "${TOVARIN_AUTHORS} <${TOVARIN_AUTHORS}@users.noreply.invalid>" CACHE STRING
    "Maintainer of the Debian package: name <address>")

set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${TOVARIN_PACKAGE_NAME})
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${_out}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${_out}/changelog @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tovarin-widget.1.in ${_out}/tovarin-widget.1 @ONLY)
file(STRINGS ${_out}/changelog _latest LIMIT_COUNT 1)
if(NOT _latest MATCHES "^${TOVARIN_PACKAGE_NAME} \\(${TOVARIN_PACKAGE_VERSION}\\) ")
  message(FATAL_ERROR "packaging/linux/changelog.in does not start with version ${TOVARIN_PACKAGE_VERSION}: ${_latest}")
endif()
# gzip -9n: the best compression Debian asks for, no name or time stamp in the header
# (the same bytes on every build).
foreach(_pair "${_out}/changelog;${_out}/changelog.gz" "${_out}/tovarin-widget.1;${_out}/tovarin-widget.1.gz")
  list(GET _pair 0 _from)
  list(GET _pair 1 _to)
  execute_process(COMMAND gzip -9n -c ${_from} OUTPUT_FILE ${_to} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_LIST_DIR}/tovarin-widget.1.in)
install(FILES ${_out}/copyright ${_out}/changelog.gz DESTINATION ${_doc})
install(FILES ${_out}/tovarin-widget.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${TOVARIN_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${TOVARIN_PACKAGE_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)  # the menu entry's Exec is then /usr/bin/tovarin-widget
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "${TOVARIN_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "always-on-top desktop widget for a classroom-activity web application")
set(CPACK_PACKAGE_DESCRIPTION "${TOVARIN_DESCRIPTION}

Keeps the hosted classroom-activity application (학급활동 키트) in one narrow
window above the other windows, with a tray icon that shows and hides it and an
optional start at login that starts it hidden. Its texts are Korean.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <package>_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION education)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Without a Korean font the title and menus show empty boxes.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-nanum | fonts-noto-cjk | fonts-unfonts-core")
include(CPack)
