// Text conversions and error texts shared by the Windows parts of the shell and the facilities.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace webshell::win32 {

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);
// The system's text for an error code, trimmed of its line break.
std::string system_message(DWORD code);
// The system's text for GetLastError(), prefixed with what failed.
std::string last_error(std::string_view what);

}  // namespace webshell::win32
