// Where the widget's log goes on Windows: a folder beside the web view's data.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "log_folder.hpp"
#include "webshell/win32_text.hpp"

namespace tovarin {

// Appends the identifier and "logs" to the user's local application data folder without creating
// either; a failed or empty lookup returns an error with the HRESULT in hex.
webshell::Result<std::filesystem::path> log_folder(std::string_view identifier) {
    PWSTR base = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &base);
    std::wstring folder = base ? base : L"";
    // The shell's string must be freed even when the lookup failed, and freeing null does nothing.
    CoTaskMemFree(base);
    if (FAILED(hr) || folder.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
        return webshell::fail("the local application data folder is unknown: " + std::string(code) + " " +
                              webshell::win32::system_message(static_cast<DWORD>(hr)));
    }
    return std::filesystem::path(folder) / webshell::win32::widen(std::string(identifier)) / L"logs";
}

}  // namespace tovarin
