// make_default_backend() for programs built with the GTK backend.
#include <gtk/gtk.h>

#include "gtk_backend.hpp"
#include "gtk_render_env.hpp"

namespace webshell {

Result<std::unique_ptr<Backend>> make_default_backend() {
    gtk::EngineOptions engine;
    engine.software_rendering = gtk::prepare_rendering_environment();
    // Plain gtk_init: no application id on the session bus, so every start is its own process.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
    return std::unique_ptr<Backend>(std::make_unique<gtk::GtkBackend>(engine));
}

}  // namespace webshell
