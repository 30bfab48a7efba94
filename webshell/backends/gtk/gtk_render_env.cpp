// The process environment that GTK and WebKit start in (scrollbars, software rendering).
#include "gtk_render_env.hpp"

#include <cstdlib>
#include <string_view>

#include <glib.h>

namespace webshell::gtk {
namespace {

bool has_render_node() {
    GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
    if (!dir) return false;
    bool found = false;
    while (const char* name = g_dir_read_name(dir))
        if (std::string_view(name).starts_with("renderD")) {
            found = true;
            break;
        }
    g_dir_close(dir);
    return found;
}

bool forced_software() {
    const char* value = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    if (!value || !*value) return false;
    std::string_view v(value);
    return v != "0" && v != "false";
}

}  // namespace

bool prepare_rendering_environment() {
    // Fading overlay scrollbars keep a core busy for seconds after every load under
    // software rendering; the user's own choice stands.
    g_setenv("GTK_OVERLAY_SCROLLING", "0", FALSE);
    return forced_software() || !has_render_node();
}

}  // namespace webshell::gtk
