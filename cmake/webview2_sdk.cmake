# The web view SDK for the Windows build: WebView2.h and the x64 loader DLL from the
# NuGet package, restored by the .NET SDK into the build folder, or taken from a package
# already unpacked at WEBVIEW2_SDK_DIR.
#
# Defines the interface target webview2_sdk (the header, with mingw's missing
# "EventToken.h") and webview2_copy_loader(target), which puts WebView2Loader.dll and
# the SDK's licence next to a program: the program loads it from its own folder.
set(WEBVIEW2_SDK_VERSION 1.0.2903.40)
set(WEBVIEW2_SDK_DIR "" CACHE PATH
    "An unpacked Microsoft.Web.WebView2 package (holding build/native/include/WebView2.h); empty: restore it")

if(NOT WEBVIEW2_SDK_DIR)
  set(_packages ${CMAKE_BINARY_DIR}/_deps/nuget)
  set(_sdk ${_packages}/microsoft.web.webview2/${WEBVIEW2_SDK_VERSION})
  if(NOT EXISTS ${_sdk}/build/native/include/WebView2.h)
    find_program(TOVARIN_DOTNET dotnet)
    if(NOT TOVARIN_DOTNET)
      message(FATAL_ERROR "The web view SDK is restored with the .NET SDK (dotnet), which is not on PATH; "
                          "or set WEBVIEW2_SDK_DIR to an unpacked Microsoft.Web.WebView2 ${WEBVIEW2_SDK_VERSION} package")
    endif()
    # The project file in a folder of its own: restore writes obj/ beside it.
    set(_project_dir ${CMAKE_BINARY_DIR}/_deps/webview2-restore)
    configure_file(${CMAKE_CURRENT_LIST_DIR}/webview2/sdk.csproj ${_project_dir}/sdk.csproj @ONLY)
    message(STATUS "Restoring Microsoft.Web.WebView2 ${WEBVIEW2_SDK_VERSION} into ${_packages}")
    execute_process(
      COMMAND ${TOVARIN_DOTNET} restore ${_project_dir}/sdk.csproj --packages ${_packages}
      RESULT_VARIABLE _status OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
    if(NOT _status EQUAL 0 OR NOT EXISTS ${_sdk}/build/native/include/WebView2.h)
      message(FATAL_ERROR "Restoring Microsoft.Web.WebView2 ${WEBVIEW2_SDK_VERSION} failed:\n${_output}")
    endif()
  endif()
  set(WEBVIEW2_SDK_DIR ${_sdk} CACHE PATH "An unpacked Microsoft.Web.WebView2 package" FORCE)
endif()

foreach(_file build/native/include/WebView2.h build/native/x64/WebView2Loader.dll LICENSE.txt)
  if(NOT EXISTS ${WEBVIEW2_SDK_DIR}/${_file})
    message(FATAL_ERROR "WEBVIEW2_SDK_DIR (${WEBVIEW2_SDK_DIR}) holds no ${_file}")
  endif()
endforeach()

add_library(webview2_sdk INTERFACE)
# SYSTEM: the generated header is not ours to keep warning-free.
target_include_directories(webview2_sdk SYSTEM INTERFACE
  ${WEBVIEW2_SDK_DIR}/build/native/include ${CMAKE_CURRENT_LIST_DIR}/webview2)
set(WEBVIEW2_LOADER_DLL ${WEBVIEW2_SDK_DIR}/build/native/x64/WebView2Loader.dll)
set(WEBVIEW2_LICENSE ${WEBVIEW2_SDK_DIR}/LICENSE.txt)

# Once per folder: two programs built side by side must not copy into one file at once.
function(webview2_copy_loader target)
  get_target_property(_dir ${target} BINARY_DIR)
  get_property(_done GLOBAL PROPERTY WEBVIEW2_LOADER_FOLDERS)
  if(_dir IN_LIST _done)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY WEBVIEW2_LOADER_FOLDERS ${_dir})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LOADER_DLL} $<TARGET_FILE_DIR:${target}>/WebView2Loader.dll
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${WEBVIEW2_LICENSE} $<TARGET_FILE_DIR:${target}>/WebView2Loader.LICENSE.txt
    VERBATIM)
endfunction()
