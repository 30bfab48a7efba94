// Stands in for the system's default handler of addresses in the Wine tests (the prefix's
// URL associations point here): appends each argument after the first to the file the
// first names, one per line, in UTF-8.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) return 2;
    FILE* f = _wfopen(argv[1], L"ab");
    if (!f) return 3;
    for (int i = 2; i < argc; ++i) {
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(n > 0 ? n - 1 : 0, '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, text.data(), n, nullptr, nullptr);
        std::fprintf(f, "%s\n", text.c_str());
    }
    std::fclose(f);
    return 0;
}
