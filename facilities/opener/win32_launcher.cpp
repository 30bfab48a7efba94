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
#include "webshell/win32_text.hpp"

namespace tovarin::opener {
namespace {

using webshell::win32::system_message;
using webshell::win32::widen;

webshell::Result<void> failure(std::string_view what, DWORD code) {
    return webshell::fail(std::string(what) + ": " + system_message(code));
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
    // The program that opens it (a browser already running, most often) may come to the
    // front over the always-on-top widget only if this process, which has the user's
    // click, lets it; without that right the call changes nothing.
    AllowSetForegroundWindow(ASFW_ANY);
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
