// The Windows launcher: the shell's default verb for addresses and files, and
// Explorer's select-in-folder for revealing. No command interpreter is involved.
#ifndef _WIN32
#error "win32_launcher.cpp is for Windows builds only"
#endif

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "opener/opener_facility.hpp"

namespace tovarin::opener {
namespace {

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t* text, int length) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
    return out;
}

// The system's own text for an error code, without the trailing line break.
std::string system_text(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = n ? narrow(buffer, static_cast<int>(n)) : "error " + std::to_string(code);
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

webshell::Result<void> failure(std::string_view what, DWORD code) {
    return webshell::fail(std::string(what) + ": " + system_text(code));
}

// The shell functions want COM on the calling thread; the launcher runs on worker threads.
struct ComScope {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    ~ComScope() {
        if (SUCCEEDED(hr)) CoUninitialize();
    }
};

webshell::Result<void> shell_open(std::string_view target) {
    ComScope com;
    std::wstring wide = widen(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) return failure("cannot open " + std::string(target), GetLastError());
    return {};
}

class Win32Launcher final : public Launcher {
public:
    webshell::Result<void> open_url(std::string_view url) override { return shell_open(url); }
    webshell::Result<void> open_path(std::string_view path) override { return shell_open(path); }

    webshell::Result<void> reveal(std::string_view path) override {
        ComScope com;
        std::wstring wide = widen(path);
        PIDLIST_ABSOLUTE item = nullptr;
        HRESULT hr = SHParseDisplayName(wide.c_str(), nullptr, &item, 0, nullptr);
        if (FAILED(hr)) return failure("cannot show " + std::string(path), static_cast<DWORD>(hr));
        hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
        CoTaskMemFree(item);
        if (FAILED(hr)) return failure("cannot show " + std::string(path), static_cast<DWORD>(hr));
        return {};
    }
};

}  // namespace

std::unique_ptr<Launcher> make_system_launcher() { return std::make_unique<Win32Launcher>(); }

}  // namespace tovarin::opener
