// The fatal report on Windows: the program has no console, so a message box says in
// Korean what happened, with the technical text that also goes to standard error.
#include <windows.h>

#include <iostream>

#include "fatal_report.hpp"
#include "fatal_text.hpp"
#include "opener/opener_facility.hpp"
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

void report_fatal(const webshell::Error& failure) {
    std::cerr << fatal_log_line(failure) << std::endl;
    const FatalNotice notice = fatal_notice(failure);
    const std::string title = product_name();
    const std::wstring wide_title = webshell::win32::widen(title);
    const UINT buttons = notice.open_on_yes.empty() ? MB_OK : MB_YESNO;
    const int answer = MessageBoxW(nullptr, webshell::win32::widen(notice.text).c_str(),
                                   title.empty() ? nullptr : wide_title.c_str(),
                                   buttons | MB_ICONERROR | MB_SETFOREGROUND | MB_TOPMOST);
    if (answer != IDYES) return;
    // The system's default handler for addresses (the launcher lets it come to the
    // front); the call returns once it has been started.
    if (auto opened = opener::make_system_launcher()->open_url(notice.open_on_yes); !opened)
        std::cerr << opened.error().message << std::endl;
}

}  // namespace tovarin
