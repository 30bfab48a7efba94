// Which form the tray icon takes: a StatusNotifierItem where a host shows those, else the XEmbed icon.
#include "tray_form.hpp"

namespace webshell::gtk {

TrayForm choose_tray_form(const StatusNotifierHosts& hosts, bool item_failed) {
    if (!hosts.bus) return TrayForm::XEmbed;
    if (!hosts.settled) return TrayForm::Undecided;
    // A watcher without a host (a shell restarting) shows nothing.
    if (hosts.watcher && hosts.host_registered && !item_failed) return TrayForm::StatusNotifier;
    return TrayForm::XEmbed;
}

}  // namespace webshell::gtk
