// The program's own file on Windows, long paths included.
#ifndef _WIN32
#error "program_path_win32.cpp is for Windows builds only"
#endif

#include <windows.h>

#include <string>

#include "autostart/autostart_facility.hpp"

namespace tovarin::autostart {
namespace {

// Gives the system's UTF-8 text for an error code. FormatMessageW allocates the wide buffer
// itself, so it has to go back through LocalFree; a code without a text, say 12345, becomes "error
// 12345".
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (n) {
        // The first call only measures and the second fills. The length is passed explicitly, so
        // no terminating NUL ends up in the text.
        int size = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        text.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(n), text.data(), size, nullptr, nullptr);
    } else {
        text = "error " + std::to_string(code);
    }
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

}  // namespace

webshell::Result<std::string> current_program_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        // Clears any error left by an earlier call, so that a zero return is reported with this
        // call's own code.
        SetLastError(ERROR_SUCCESS);
        DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return webshell::fail("cannot determine the program's own path: " + system_text(GetLastError()));
        // A full buffer means the path was cut short (long paths exceed MAX_PATH).
        if (n < buffer.size()) {
            int size = WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(n), nullptr, 0, nullptr, nullptr);
            std::string path(static_cast<std::size_t>(size), '\0');
            WideCharToMultiByte(CP_UTF8, 0, buffer.data(), static_cast<int>(n), path.data(), size, nullptr, nullptr);
            return path;
        }
        // Bounds the doubling: from MAX_PATH (260) the buffer grows 260, 520 and so on to 33280
        // and 66560. The last is past 65536, so a path still cut short there is reported as an
        // error instead of looping on.
        if (buffer.size() >= 32768 * 2)
            return webshell::fail("cannot determine the program's own path: " + system_text(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace tovarin::autostart
