# The Windows installer, made by NSIS (makensis, Debian's nsis package) from
# installer.nsi.in. Its identity comes from the configuration record, the package
# information (the version too, as TOVARIN_VERSION: cmake/package_version.cmake) and the
# program's version block; the files from the build.
#
# Defines the target tovarin-widget-setup (built with the rest) that writes
# <packageName>-<version>-setup.exe into the build folder, and
# tovarin_add_installer(TARGET OUTPUT [VERSION v]) for installers of other versions. The
# program, the uninstaller and the installers are signed when the build is given a
# certificate (signing.cmake).
find_program(TOVARIN_MAKENSIS makensis)
if(NOT TOVARIN_MAKENSIS)
  message(FATAL_ERROR "The installer is made with makensis: install Debian's nsis package (tools/deps.sh windows)")
endif()

file(READ ${CMAKE_SOURCE_DIR}/config/app.json _app)
string(JSON TOVARIN_PRODUCT_NAME GET "${_app}" productName)
string(JSON TOVARIN_IDENTIFIER GET "${_app}" identifier)
file(READ ${CMAKE_SOURCE_DIR}/config/package.json _package)
# The start-at-login values carry the package information's name.
string(JSON TOVARIN_PACKAGE_NAME GET "${_package}" name)
string(JSON TOVARIN_DESCRIPTION GET "${_package}" description)
string(JSON TOVARIN_AUTHORS GET "${_package}" authors)
string(JSON TOVARIN_PACKAGE_FILE_NAME GET "${_package}" packageName)

# The publisher is the program's own CompanyName, so that both version blocks agree.
file(STRINGS ${CMAKE_SOURCE_DIR}/windows/tovarin.rc.in _company ENCODING UTF-8 REGEX "VALUE \"CompanyName\"")
string(REGEX REPLACE ".*\"CompanyName\", \"([^\"]*)\".*" "\\1" TOVARIN_COMPANY "${_company}")
# Where the program itself tells users to get the web view runtime.
file(STRINGS ${CMAKE_SOURCE_DIR}/webshell/backends/win32/win32_webview_loader.hpp _download REGEX "kRuntimeDownload =")
string(REGEX REPLACE ".*kRuntimeDownload = \"([^\"]*)\".*" "\\1" TOVARIN_RUNTIME_DOWNLOAD "${_download}")

foreach(_value TOVARIN_PRODUCT_NAME TOVARIN_VERSION TOVARIN_IDENTIFIER TOVARIN_PACKAGE_NAME TOVARIN_DESCRIPTION TOVARIN_AUTHORS
               TOVARIN_PACKAGE_FILE_NAME TOVARIN_COMPANY TOVARIN_RUNTIME_DOWNLOAD)
  # Quotes and dollar signs would change the script's meaning.
  if("${${_value}}" STREQUAL "" OR "${${_value}}" MATCHES "[\"$`\n]")
    message(FATAL_ERROR "${_value} (\"${${_value}}\") cannot go into the installer script")
  endif()
endforeach()
if(NOT TOVARIN_RUNTIME_DOWNLOAD MATCHES "^https://")
  message(FATAL_ERROR "No runtime download address found in win32_webview_loader.hpp")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/signing.cmake)

set(TOVARIN_ICON ${CMAKE_SOURCE_DIR}/icons/icon.ico)
set(TOVARIN_INSTALLER_SCRIPT ${CMAKE_BINARY_DIR}/packaging/windows/installer.nsi)

# tovarin_add_installer(TARGET OUTPUT [VERSION v]): an installer of the widget built
# here; VERSION (tests only) makes the same installer claim another version.
# What the installers ship: the program without its debugging sections (the build's is
# RelWithDebInfo, several times larger), signed, and the loader with its licence, as built.
set(TOVARIN_INSTALLER_FILES ${CMAKE_BINARY_DIR}/packaging/windows/program)
add_custom_command(
  OUTPUT ${TOVARIN_INSTALLER_FILES}/tovarin-widget.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOVARIN_INSTALLER_FILES}
  COMMAND ${CMAKE_STRIP} --strip-debug -o ${TOVARIN_INSTALLER_FILES}/tovarin-widget.unsigned.exe $<TARGET_FILE:tovarin-widget>
  COMMAND ${TOVARIN_SIGN_FILE} ${TOVARIN_INSTALLER_FILES}/tovarin-widget.unsigned.exe ${TOVARIN_INSTALLER_FILES}/tovarin-widget.exe
  COMMAND ${CMAKE_COMMAND} -E rm ${TOVARIN_INSTALLER_FILES}/tovarin-widget.unsigned.exe
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE_DIR:tovarin-widget>/WebView2Loader.dll
          $<TARGET_FILE_DIR:tovarin-widget>/WebView2Loader.LICENSE.txt ${TOVARIN_INSTALLER_FILES}
  DEPENDS tovarin-widget ${TOVARIN_SIGN_STATE} ${TOVARIN_SIGN_SCRIPT}
  COMMENT "Stripping the program for the installer"
  VERBATIM)
add_custom_target(tovarin-installer-files DEPENDS ${TOVARIN_INSTALLER_FILES}/tovarin-widget.exe)

function(tovarin_add_installer target output)
  cmake_parse_arguments(ARG "" "VERSION" "" ${ARGN})
  set(version ${TOVARIN_VERSION})
  if(ARG_VERSION)
    set(version ${ARG_VERSION})
  endif()
  tovarin_version_quad(${version} quad)
  set(script ${CMAKE_BINARY_DIR}/packaging/windows/${target}.nsi)
  set(TOVARIN_SCRIPT_VERSION ${version})
  set(TOVARIN_VERSION_QUAD ${quad})
  configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi.in ${script} @ONLY)
  # makensis signs the uninstaller before it packs it; the installer is signed after.
  set(unsigned ${CMAKE_BINARY_DIR}/packaging/windows/${target}.unsigned.exe)
  add_custom_command(
    OUTPUT ${output}
    # -WX: the script stays free of warnings; UTF-8 for its Korean texts.
    COMMAND ${TOVARIN_MAKENSIS} -V2 -WX -INPUTCHARSET UTF8
            -DPROGRAM_EXE=$<TARGET_FILE_NAME:tovarin-widget>
            -DPROGRAM_FILE=${TOVARIN_INSTALLER_FILES}/tovarin-widget.exe
            -DLOADER_FILE=${TOVARIN_INSTALLER_FILES}/WebView2Loader.dll
            -DLOADER_LICENSE_FILE=${TOVARIN_INSTALLER_FILES}/WebView2Loader.LICENSE.txt
            -DSIGN_UNINSTALLER=${TOVARIN_SIGN_UNINSTALLER}
            -DOUTPUT_FILE=${unsigned}
            ${script}
    COMMAND ${TOVARIN_SIGN_FILE} ${unsigned} ${output}
    COMMAND ${CMAKE_COMMAND} -E rm ${unsigned}
    DEPENDS tovarin-installer-files ${TOVARIN_INSTALLER_FILES}/tovarin-widget.exe ${script} ${CMAKE_SOURCE_DIR}/packaging/windows/installer.nsi.in ${TOVARIN_ICON}
            ${TOVARIN_SIGN_STATE} ${TOVARIN_SIGN_SCRIPT}
    COMMENT "Making the installer ${output}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

set(TOVARIN_INSTALLER ${CMAKE_BINARY_DIR}/${TOVARIN_PACKAGE_FILE_NAME}-${TOVARIN_VERSION}-setup.exe)
tovarin_add_installer(tovarin-widget-setup ${TOVARIN_INSTALLER})
