// The program's own file on Windows, long paths included.
#ifndef _WIN32
#error "program_path_win32.cpp is for Windows builds only"
#endif

#include <windows.h>

#include <string>

#include "autostart/autostart_facility.hpp"
#include "webshell/win32_text.hpp"

namespace tovarin::autostart {

using webshell::win32::narrow;
using webshell::win32::system_message;

webshell::Result<std::string> current_program_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return webshell::fail("cannot determine the program's own path: " + system_message(GetLastError()));
        // A full buffer means the path was cut short (long paths exceed MAX_PATH).
        if (n < buffer.size()) {
            return narrow(std::wstring_view(buffer.data(), n));
        }
        if (buffer.size() >= 32768 * 2)
            return webshell::fail("cannot determine the program's own path: " + system_message(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tovarin::autostart
