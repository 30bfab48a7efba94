# The program's version has one source, the package information (config/package.json):
# the project, the shell's version constant, the Windows version block and the
# installers take it from here. Included before project().
set(_tovarin_package_file ${CMAKE_CURRENT_LIST_DIR}/../config/package.json)
file(READ ${_tovarin_package_file} _tovarin_package)
string(JSON TOVARIN_VERSION GET "${_tovarin_package}" version)

# "1.2.3[-pre][+build]" -> "1.2.3.0", the form a version block takes.
function(tovarin_version_quad version out)
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)")
    message(FATAL_ERROR "The version \"${version}\" is not a semantic version")
  endif()
  set(${out} "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}.0" PARENT_SCOPE)
endfunction()

tovarin_version_quad(${TOVARIN_VERSION} _tovarin_quad)
string(REGEX REPLACE "\\.0$" "" TOVARIN_VERSION_NUMBERS ${_tovarin_quad})  # 1.2.3
string(REPLACE "." "," TOVARIN_VERSION_COMMAS ${_tovarin_quad})            # 1,2,3,0
