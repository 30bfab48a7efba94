// Which form the tray icon takes: a StatusNotifierItem where a host shows those, else the XEmbed icon.
#pragma once

namespace webshell::gtk {

// What the session bus says about StatusNotifierItem hosts.
struct StatusNotifierHosts {
    bool bus = false;             // there is a session bus to ask
    bool settled = false;         // the first answer about the watcher has come
    bool watcher = false;         // org.kde.StatusNotifierWatcher has an owner
    bool host_registered = false; // and it says a host is registered
};

enum class TrayForm {
    Undecided,       // wait for the bus's answer: showing the XEmbed icon first would flicker
    StatusNotifier,  // exported on the bus, registered with the watcher
    XEmbed,          // GtkStatusIcon; where no notification area takes it either, hiding a
                     // window minimises it (gtk_tray_host.cpp)
};

// `item_failed`: this icon's registration with the current watcher was refused.
TrayForm choose_tray_form(const StatusNotifierHosts& hosts, bool item_failed);

}  // namespace webshell::gtk
