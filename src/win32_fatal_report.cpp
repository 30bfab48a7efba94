// The fatal report on Windows: the program has no console, so a message box shows the
// text as well as standard error.
#include <windows.h>

#include <iostream>

#include "fatal_report.hpp"
#include "tables.hpp"
#include "webshell/win32_text.hpp"

namespace tovarin {
namespace {

// The product's name as compiled in. The configuration record may be what failed, so
// only the package information is read, and the record only when that fails.
std::string product_name() {
    if (auto package = tables::package_info()) return package->name;
    if (auto config = tables::app_config()) return config->product_name;
    return {};
}

}  // namespace

void report_fatal(const std::string& message) {
    std::cerr << message << std::endl;
    const std::string title = product_name();
    const std::wstring wide_title = webshell::win32::widen(title);
    MessageBoxW(nullptr, webshell::win32::widen(message).c_str(), title.empty() ? nullptr : wide_title.c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
}

}  // namespace tovarin
