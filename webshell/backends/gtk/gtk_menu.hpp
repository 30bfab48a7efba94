// Native menus: a tray icon's menu built from its description; item activations reported to the core.
#pragma once

#include <gtk/gtk.h>

#include "gtk_owned.hpp"
#include "webshell/backend.hpp"

namespace webshell::gtk {

class GtkBackend;

// A menu is destroyed, not only released: a shown one would stay on screen.
void destroy_menu(GtkWidget* menu);
using MenuRef = UniqueHandle<GtkWidget*, &destroy_menu>;

// A menu with the described items, each reporting its id when activated.
MenuRef build_menu(const MenuSpec& desc, GtkBackend& backend);

}  // namespace webshell::gtk
