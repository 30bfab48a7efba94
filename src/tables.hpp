// The tables that tovarin-gen compiles in from config/, dist/ and icons/.
#pragma once

#include <string_view>

#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/config.hpp"
#include "webshell/image.hpp"

namespace tovarin::tables {

// The configuration record; parses the hosted application's address.
webshell::Result<webshell::AppConfig> app_config();
// The package information; reads the version as a semantic version.
webshell::Result<webshell::PackageInfo> package_info();
// The capabilities as written in config/, as one JSON array.
std::string_view capabilities_json();

const webshell::acl::PermissionSet& permissions();
const webshell::AssetTable& assets();

webshell::Image window_icon();  // 32 x 32, from the icon group
webshell::Image tray_image();   // from the tray entry's icon

}  // namespace tovarin::tables
