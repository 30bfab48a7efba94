// tovarin-inspect: shows what the build compiled into the program.
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "widget_context.hpp"
#include "tables.hpp"
#include "webshell/config_json.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tovarin-inspect config\n"
    "       tovarin-inspect permissions\n"
    "       tovarin-inspect decide KEY --url URL [--window LABEL] [--webview LABEL]\n"
    "       tovarin-inspect assets\n"
    "       tovarin-inspect asset KEY\n"
    "       tovarin-inspect image window-icon|tray\n";

// Wrong usage gives status 2, so a script can tell it from a refusal or a failed lookup, which
// give 1.
int usage() {
    std::cerr << kUsage;
    return 2;
}

// Raw output with no newline added; the length is passed along, so zero bytes do not cut it short.
void write_bytes(std::span<const std::uint8_t> bytes) {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

int show_config() {
    auto config = tovarin::tables::app_config();
    auto package = tovarin::tables::package_info();
    if (!config || !package) {
        // If both failed, only the configuration's error is shown.
        std::cerr << "tovarin-inspect: " << (!config ? config.error() : package.error()).message << "\n";
        return 1;
    }
    // The capabilities are held as JSON text and parsed again, so they appear as nested JSON and
    // not as one quoted string.
    nlohmann::json out{{"config", webshell::to_json(*config)},
                       {"package", webshell::to_json(*package)},
                       {"capabilities", nlohmann::json::parse(tovarin::tables::capabilities_json())}};
    std::cout << out.dump(2) << "\n";
    return 0;
}

int decide(const std::vector<std::string_view>& args) {
    if (args.empty()) return usage();
    std::string_view key = args[0], url, window = "main", webview = "main";
    // A flag of its own, so that an empty address that was given is not taken for a missing one.
    bool have_url = false;
    for (std::size_t i = 1; i < args.size(); i += 2) {
        // Options come in pairs after the key. For "KEY --url" there are two arguments, so i is 1,
        // its value would be at 2, and usage is shown.
        if (i + 1 >= args.size()) return usage();
        if (args[i] == "--url") {
            url = args[i + 1];
            have_url = true;
        } else if (args[i] == "--window") {
            window = args[i + 1];
        } else if (args[i] == "--webview") {
            webview = args[i + 1];
        } else {
            return usage();
        }
    }
    if (!have_url) return usage();
    auto r = webshell::acl::decide(tovarin::tables::permissions(), key, window, webview, webshell::Origin::parse(url),
                                    tovarin::local_origin());
    if (!r) {
        // A refusal is an answer to the question, so its reason goes to standard output; only the
        // exit status of 1 sets it apart from an admission.
        std::cout << r.error().message << "\n";
        return 1;
    }
    std::cout << "admitted\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lives as long as the program, so nothing needs copying.
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    std::string_view cmd = args[0];
    args.erase(args.begin());

    // Commands without operands insist on an empty rest, so a stray argument falls through to the
    // usage text.
    if (cmd == "config" && args.empty()) return show_config();
    if (cmd == "permissions" && args.empty()) {
        for (const auto& c : tovarin::tables::permissions().allowed)
            std::cout << c.key << " " << c.entries.size() << "\n";
        return 0;
    }
    if (cmd == "decide") return decide(args);
    if (cmd == "assets" && args.empty()) {
        const auto& table = tovarin::tables::assets();
        for (const auto& e : table.iterate()) {
            // Each line holds the key, the stored size and the size that get returns, separated by
            // tabs. A "-" marks an entry whose content get could not deliver, and the listing goes
            // on.
            auto bytes = table.get(e.key);
            std::cout << e.key << "\t" << e.stored.size() << "\t";
            if (bytes)
                std::cout << bytes->size();
            else
                std::cout << "-";
            std::cout << "\n";
        }
        return 0;
    }
    if (cmd == "asset" && args.size() == 1) {
        auto bytes = tovarin::tables::assets().get(args[0]);
        if (!bytes) {
            std::cerr << "tovarin-inspect: no asset " << args[0] << "\n";
            return 1;
        }
        write_bytes(*bytes);
        return 0;
    }
    if (cmd == "image" && args.size() == 1) {
        if (args[0] == "window-icon") {
            // Only the bytes of rgba() are written, with no header and no width or height.
            write_bytes(tovarin::tables::window_icon().rgba());
            return 0;
        }
        if (args[0] == "tray") {
            write_bytes(tovarin::tables::tray_image().rgba());
            return 0;
        }
    }
    // Reached by an unknown command, a wrong number of operands or an unknown image name.
    return usage();
}
