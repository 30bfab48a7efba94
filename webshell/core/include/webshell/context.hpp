// What the application hands the shell at build: the record, its images, assets and permissions.
#pragma once

#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/config.hpp"
#include "webshell/image.hpp"
#include "webshell/local_origin.hpp"

#include <string>

namespace webshell {

// Everything the application hands the shell at build: the record and its companions.
struct Context {
    AppConfig config;
    PackageInfo package;
    Image window_icon;  // default icon of every window the shell creates
    Image tray_image;   // image of the tray entry's icon
    const AssetTable* assets = nullptr;
    const acl::PermissionSet* permissions = nullptr;
    LocalOrigin local_origin;  // where the assets are served; only it counts as local
    std::string invoke_name;   // the page-side invoke function of the call bridge
};

}  // namespace webshell
