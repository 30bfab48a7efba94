// tovarin-gen: turns config/, the facilities' permission declarations, dist/ and icons/
// into the C++ tables compiled into the program. Runs on the build machine.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "generate.hpp"

namespace fs = std::filesystem;
using namespace tovarin::gen;

namespace {

// Writes only when the content changed, so unchanged tables are not recompiled.
bool write_if_changed(const fs::path& path, const std::string& content) {
    {
        // A missing file simply fails to open, and writing goes on. The enclosing block closes the
        // old file before the rename, since some platforms refuse to replace a file that is open.
        std::ifstream in(path, std::ios::binary);
        if (in) {
            std::ostringstream old;
            old << in.rdbuf();
            if (old.str() == content) return true;
        }
    }
    // The new text goes to a file beside the target and is then renamed over it, so a write that
    // is seen to fail leaves the old table in place.
    fs::path tmp = path;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

int usage() {
    std::cerr << "usage: tovarin-gen --root DIR --config DIR --app-url URL --out DIR [--extra-dist DIR [--start-page PAGE]] CATALOGUE.json...\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    Paths paths;
    fs::path out_dir;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Steps i past the value so that the loop does not read it as an argument of its own; null
        // when the option comes last.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--root" || arg == "--config" || arg == "--app-url" || arg == "--out" || arg == "--extra-dist" ||
            arg == "--start-page") {
            const char* v = next();
            if (!v) return usage();
            if (arg == "--root") paths.root = v;
            else if (arg == "--config") paths.config_dir = v;
            else if (arg == "--app-url") paths.app_url = v;
            else if (arg == "--extra-dist") paths.extra_dist = v;
            else if (arg == "--start-page") paths.start_page = v;
            else out_dir = v;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            paths.catalogue_files.emplace_back(arg);
        }
    }
    if (paths.root.empty() || paths.config_dir.empty() || out_dir.empty()) return usage();

    Inputs in;
    // The order matters: the asset and image steps read settings that load_config stores. The
    // first failure ends the run before the output folder is touched.
    for (auto step : {load_config, load_permissions, load_assets, load_images}) {
        if (auto r = step(paths, in); !r) {
            std::cerr << "tovarin-gen: error: " << r.error().message << "\n";
            return 1;
        }
    }
    std::error_code ec;
    // The error code is not looked at, because a folder that could not be made shows up as a
    // failed write below.
    fs::create_directories(out_dir, ec);
    // All four texts are built before the first file is written.
    const std::pair<const char*, std::string> files[] = {
        {"config_tables.cpp", emit_config(in)},
        {"permission_tables.cpp", emit_permissions(in)},
        {"asset_tables.cpp", emit_assets(in)},
        {"image_tables.cpp", emit_images(in)},
    };
    for (const auto& [name, content] : files) {
        if (!write_if_changed(out_dir / name, content)) {
            std::cerr << "tovarin-gen: error: cannot write " << (out_dir / name).string() << "\n";
            return 1;
        }
    }
    return 0;
}
