// Finds WebView2Loader.dll beside the program and asks it for the installed runtime.
#include "win32_webview_loader.hpp"

#include <string_view>

#include "win32_com.hpp"

namespace webshell::win32 {
namespace {

// Finds the folder of the running executable, loads the WebView2 loader DLL from there and
// resolves its two entry points. The outcome, success or failure, is kept in a function-local
// static, so a failed load is not tried again before the program restarts. A caller takes the
// pointer from load_webview_loader() and passes what it points to on to
// installed_runtime_version(), which calls one of the resolved functions.
constexpr std::string_view kLoaderName = "WebView2Loader.dll";

Result<std::wstring> program_folder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return fail(last_error("cannot read the program's path"));
        // A path that does not fit is cut off and n equals the buffer size, so only a smaller n is
        // a whole path. Otherwise the buffer doubles, from 260 characters to 520 to 1040, and the
        // call is repeated.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return fail("the program's path has no folder: " + narrow(path));
    // The separator goes too: C:\App\shell.exe becomes C:\App, so the caller adds a backslash
    // before the file name.
    path.resize(slash);
    return path;
}

}  // namespace

Result<const WebviewLoader*> load_webview_loader() {
    static Result<WebviewLoader> loaded = []() -> Result<WebviewLoader> {
        auto folder = program_folder();
        if (!folder) return std::unexpected(folder.error());
        const std::wstring path = *folder + L"\\" + widen(kLoaderName);
        // The full path, and its dependencies from its own folder.
        HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module)
            return fail(last_error("the web view loader " + narrow(path) +
                                   " cannot be loaded; reinstall the program, which ships it") );
        WebviewLoader loader;
        loader.create_environment = reinterpret_cast<decltype(loader.create_environment)>(
            reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
        loader.runtime_version = reinterpret_cast<decltype(loader.runtime_version)>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
        // Both functions are needed. With either one missing no pointer into the module is kept,
        // so it can be unloaded.
        if (!loader.create_environment || !loader.runtime_version) {
            FreeLibrary(module);
            return fail("the web view loader " + narrow(path) + " lacks its entry points; reinstall the program");
        }
        return loader;  // the module stays loaded for the process's life
    }();
    if (!loaded) return std::unexpected(loaded.error());
    // Points into the static above, so it stays valid between calls and the caller must not delete
    // it.
    return &*loaded;
}

Result<std::string> installed_runtime_version(const WebviewLoader& loader) {
    LPWSTR version = nullptr;
    const HRESULT hr = loader.runtime_version(nullptr, &version);
    std::string text = take_co_string(version);
    if (SUCCEEDED(hr) && !text.empty()) return text;
    // A successful call that yields no version text also counts as a missing runtime. hr then
    // holds no error, so ERROR_FILE_NOT_FOUND supplies the text.
    return fail("the Microsoft Edge WebView2 Runtime is not installed (" +
                    hresult_text(FAILED(hr) ? hr : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) +
                    "): install the Evergreen WebView2 Runtime from " + std::string(kRuntimeDownload) +
                    " and start the program again",
                ErrorKind::RuntimeMissing, kRuntimeDownload);
}

}  // namespace webshell::win32
