#pragma once

#include "webshell/acl.hpp"
#include "webshell/assets.hpp"
#include "webshell/config.hpp"
#include "webshell/image.hpp"

namespace webshell {

// Everything the application hands the shell at build: the record and its companions.
struct Context {
    AppConfig config;
    PackageInfo package;
    Image window_icon;  // default icon of every window the shell creates
    Image tray_image;   // image of the tray entry's icon
    const AssetTable* assets = nullptr;
    const acl::PermissionSet* permissions = nullptr;
};

}  // namespace webshell
