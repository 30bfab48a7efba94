// Text conversions and error texts shared by the Windows parts of the shell and the facilities.
#include "webshell/win32_text.hpp"

namespace webshell::win32 {

// Converts in two passes: the first call, given no output buffer, returns the number of UTF-16
// units, and the second fills a string of that size. Passing an explicit length keeps a terminator
// out of the count, so the two bytes of "é" give n = 1.
std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    // The API rejects a zero length, so empty input returns early.
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string system_message(DWORD code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system stores a pointer to its own allocation, hence the cast of
    // &buffer; IGNORE_INSERTS leaves placeholders such as %1 unexpanded, since no arguments are
    // passed.
    DWORD len = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                   FORMAT_MESSAGE_IGNORE_INSERTS,
                               nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (len == 0 || !buffer) return "system error " + std::to_string(code);
    // Copied before LocalFree releases the system's buffer.
    std::wstring text(buffer, len);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.pop_back();
    return narrow(text);
}

// The code is per thread and later API calls may overwrite it, so call this straight after the
// failure.
std::string last_error(std::string_view what) { return std::string(what) + ": " + system_message(GetLastError()); }

}  // namespace webshell::win32
