// The widget with a notification area that refuses its icons for as long as a flag file
// exists, standing in for a session whose notification area is not there yet (Wine's
// takes icons even without a tray host). A test program only; the shipped widget always
// talks to the system's notification area.
//   refusing-tray-widget.exe FLAG-FILE [WIDGET-ARG...]
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "start.hpp"
#include "webshell/win32_text.hpp"
#include "win32_backend.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FLAG-FILE [WIDGET-ARG...]\n", argv[0]);
        return 2;
    }
    const std::wstring flag = webshell::win32::widen(argv[1]);
    std::vector<std::string> args{argv[0]};
    args.insert(args.end(), argv + 2, argv + argc);

    auto notify = [flag](DWORD message, NOTIFYICONDATAW* data) -> BOOL {
        if (message == NIM_ADD && GetFileAttributesW(flag.c_str()) != INVALID_FILE_ATTRIBUTES) {
            std::fprintf(stderr, "test notification area: icon %u refused\n", data->uID);
            std::fflush(stderr);
            return FALSE;
        }
        return Shell_NotifyIconW(message, data);
    };
    tovarin::start({.args = std::move(args), .make_backend = [notify]() -> webshell::Result<std::unique_ptr<webshell::Backend>> {
                        auto backend = webshell::win32::Win32Backend::create(notify);
                        if (!backend) return std::unexpected(backend.error());
                        return std::unique_ptr<webshell::Backend>(std::move(*backend));
                    }});
}
