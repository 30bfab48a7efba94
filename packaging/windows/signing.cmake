# Authenticode signing of the Windows release (osslsigncode, Debian's package): the
# program the installers ship, the uninstaller before makensis packs it, and the setup
# programs. packaging/windows/sign.sh reads the certificate from the environment of the
# build step itself (TOVARIN_SIGN_PKCS12, TOVARIN_SIGN_PASSWORD), so it is never in the
# cache, a generated file or a command line.
#
# Defines TOVARIN_SIGN_STATE (a file that changes when the certificate does; the signed
# files depend on it), TOVARIN_SIGN_FILE (the command that signs IN into OUT when given
# both) and TOVARIN_SIGN_UNINSTALLER (that command as makensis's !uninstfinalize runs it).
set(TOVARIN_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 timestamp server for the Windows release's signatures (empty: no timestamp)")
if(TOVARIN_SIGN_TIMESTAMP_URL AND NOT TOVARIN_SIGN_TIMESTAMP_URL MATCHES "^https?://[^\"$`\\ \t\n']+$")
  message(FATAL_ERROR "TOVARIN_SIGN_TIMESTAMP_URL (\"${TOVARIN_SIGN_TIMESTAMP_URL}\") is not an http(s) address")
endif()
# Needed only when a certificate is given; sign.sh says so then.
find_program(TOVARIN_OSSLSIGNCODE osslsigncode)

set(TOVARIN_SIGN_SCRIPT ${CMAKE_SOURCE_DIR}/packaging/windows/sign.sh)
set(TOVARIN_SIGN_STATE ${CMAKE_BINARY_DIR}/packaging/windows/signing-state)
# Runs with every build: the state file is rewritten only when the certificate changed,
# and the result's being unsigned is said once per build.
add_custom_target(tovarin-signing-state
  COMMAND ${TOVARIN_SIGN_SCRIPT} state ${TOVARIN_SIGN_STATE}
  BYPRODUCTS ${TOVARIN_SIGN_STATE}
  COMMENT "Looking for a signing certificate in the environment"
  VERBATIM)

set(_options --tool ${TOVARIN_OSSLSIGNCODE} --description ${TOVARIN_PRODUCT_NAME})
if(TOVARIN_SIGN_TIMESTAMP_URL)
  list(APPEND _options --timestamp ${TOVARIN_SIGN_TIMESTAMP_URL})
endif()
set(TOVARIN_SIGN_FILE ${TOVARIN_SIGN_SCRIPT} file ${_options})
# makensis runs it through the shell with the uninstaller's temporary file as %1.
set(TOVARIN_SIGN_UNINSTALLER "\"${TOVARIN_SIGN_SCRIPT}\" file")
foreach(_option IN LISTS _options)
  string(APPEND TOVARIN_SIGN_UNINSTALLER " \"${_option}\"")
endforeach()
string(APPEND TOVARIN_SIGN_UNINSTALLER " \"%1\" \"%1\"")
