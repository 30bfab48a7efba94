// The record the shell is built from: the compiled-in tables, the widget's local origin and its invoke name.
#include "widget_context.hpp"

#include "tables.hpp"

namespace tovarin {

webshell::Result<webshell::Context> produce_context() {
    webshell::Context context;
    auto config = tables::app_config();
    if (!config) return std::unexpected(config.error());
    context.config = std::move(*config);
    auto package = tables::package_info();
    if (!package) return std::unexpected(package.error());
    context.package = std::move(*package);
    context.window_icon = tables::window_icon();
    context.tray_image = tables::tray_image();
    context.assets = &tables::assets();
    context.permissions = &tables::permissions();
    context.local_origin = local_origin();
    context.invoke_name = std::string(kInvokeName);
    return context;
}

}  // namespace tovarin
