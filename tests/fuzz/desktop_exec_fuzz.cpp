// The freedesktop start-at-login entry on arbitrary program paths and arguments: the
// file we write, read back by GLib's own key-file parser and Exec rules, gives back the
// program path and every argument exactly.
//
// GLib reads the Exec value with g_key_file_get_string (the desktop-file string escapes),
// splits it with g_shell_parse_argv and then expands field codes in each argument, where
// "%%" is a literal '%' and any other "%c" a field code (none may appear). Desktop entries
// are UTF-8 text: a path or argument that is not is refused by enable, checked here too.
//
// Input: the program path, then the arguments, separated by NUL bytes (a path cannot hold
// one).
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autostart/xdg_login_entry.hpp"
#include "fuzz_check.hpp"

namespace {

using tovarin::autostart::EntrySettings;
using tovarin::autostart::XdgLoginEntry;

bool utf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

// One argument after field-code expansion; nothing when it holds a field code.
std::optional<std::string> expand_field_codes(std::string_view arg) {
    std::string out;
    for (std::size_t i = 0; i < arg.size(); ++i) {
        if (arg[i] != '%') {
            out.push_back(arg[i]);
            continue;
        }
        if (i + 1 < arg.size() && arg[i + 1] == '%') {
            out.push_back('%');
            ++i;
            continue;
        }
        return std::nullopt;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        std::size_t nul = input.find('\0', start);
        parts.emplace_back(input.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    EntrySettings settings{"파듬 위젯", "com.dravenko.tovarin.widget", parts.front(),
                           std::vector<std::string>(parts.begin() + 1, parts.end())};

    bool all_utf8 = utf8(settings.program_path);
    for (const auto& a : settings.args) all_utf8 = all_utf8 && utf8(a);
    const auto content = XdgLoginEntry::file_content(settings);
    FUZZ_CHECK(XdgLoginEntry::writable(settings).has_value() == all_utf8,
               "an entry is refused or allowed against the UTF-8 rule");
    if (!all_utf8) return 0;

    GKeyFile* file = g_key_file_new();
    GError* error = nullptr;
    const bool loaded = g_key_file_load_from_data(file, content.data(), content.size(), G_KEY_FILE_NONE, &error);
    if (!loaded) std::fprintf(stderr, "GLib: %s\n", error->message);
    FUZZ_CHECK(loaded, "GLib cannot read the entry");
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", &error);
    if (!exec) std::fprintf(stderr, "GLib: %s\n", error->message);
    FUZZ_CHECK(exec != nullptr, "GLib cannot read the Exec value");
    gchar* type = g_key_file_get_string(file, "Desktop Entry", "Type", nullptr);
    FUZZ_CHECK(type && std::string_view(type) == "Application", "the entry lost its type");
    g_free(type);

    gint argc = 0;
    gchar** argv = nullptr;
    const bool split = g_shell_parse_argv(exec, &argc, &argv, &error);
    if (!split) std::fprintf(stderr, "GLib: %s\nExec: %s\n", error->message, exec);
    FUZZ_CHECK(split, "GLib cannot split the Exec value");
    FUZZ_CHECK(static_cast<std::size_t>(argc) == parts.size(), "the Exec value splits into another count of arguments");
    for (gint i = 0; i < argc; ++i) {
        auto expanded = expand_field_codes(argv[i]);
        FUZZ_CHECK(expanded.has_value(), "an argument holds a field code");
        FUZZ_CHECK(*expanded == parts[static_cast<std::size_t>(i)], "an argument does not come back as written");
    }
    g_strfreev(argv);
    g_free(exec);
    g_key_file_free(file);
    return 0;
}
