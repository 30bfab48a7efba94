// The generator's stages: reading and checking the inputs, then writing each table's source.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.hpp"
#include "webshell/config.hpp"

namespace tovarin::gen {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AssetOut {
    std::string key;
    std::vector<std::uint8_t> stored;  // Brotli stream
    std::string content_type;          // as served
};

// Everything the build turns into compiled-in tables, read and checked.
struct Inputs {
    webshell::AppConfig config;
    webshell::PackageInfo package;
    std::string package_version_text;
    std::vector<std::string> window_url_texts;  // as written after substitution, per window
    nlohmann::json capabilities = nlohmann::json::array();
    Catalogue catalogue;
    Resolved permissions;
    std::vector<AssetOut> assets;  // sorted by key
    RgbaImage window_icon;
    RgbaImage tray_image;
};

struct Paths {
    std::filesystem::path root;  // project root: icon paths are relative to it
    std::filesystem::path config_dir;
    std::vector<std::filesystem::path> catalogue_files;
    std::string app_url;  // replaces "@TOVARIN_APP_URL@" in window addresses
    std::filesystem::path extra_dist;  // test builds only: more files for the asset table
    std::string start_page;            // test builds only: an embedded page replaces the hosted address
};

// Reads and checks the configuration, the package information and the capabilities
// (errors name the file and the value).
Result<void> load_config(const Paths& paths, Inputs& in);
// Reads the facilities' declarations and resolves the capabilities against them.
Result<void> load_permissions(const Paths& paths, Inputs& in);
// Packs the web content source, filling in the hosted application's address.
Result<void> load_assets(const Paths& paths, Inputs& in);
// Decodes the 32-pixel icon-group image and the tray image.
Result<void> load_images(const Paths& paths, Inputs& in);

Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes, const std::string& what);
// The PNG stored for a width x height image in an ICO file.
Result<std::vector<std::uint8_t>> ico_png(const std::vector<std::uint8_t>& ico, std::uint32_t size,
                                          const std::string& what);

std::string emit_config(const Inputs& in);
std::string emit_permissions(const Inputs& in);
std::string emit_assets(const Inputs& in);
std::string emit_images(const Inputs& in);

}  // namespace tovarin::gen
