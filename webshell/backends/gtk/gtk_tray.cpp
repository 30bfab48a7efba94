// Tray icons: creation, replacement in place and removal, each in the form the desktop shows (StatusNotifierItem or XEmbed).
#include "gtk_backend.hpp"
#include "gtk_image.hpp"
#include "webshell/log.hpp"

namespace webshell::gtk {

Result<void> GtkBackend::place_tray(NativeTray& tray) {
    const StatusNotifierHosts& hosts = sni_watch_->hosts();
    const bool refused = tray.refused_by == sni_watch_->watcher_generation();
    switch (choose_tray_form(hosts, refused)) {
        case TrayForm::Undecided:
            return {};  // shown once the bus answers
        case TrayForm::StatusNotifier: {
            if (tray.item) return {};
            set_status_icon_aside(tray);
            auto r = show_status_notifier(tray);
            if (r) return {};
            log::say(log::Level::Warning, "the tray icon falls back to the XEmbed icon: " + r.error().message);
            tray.refused_by = sni_watch_->watcher_generation();
            break;
        }
        case TrayForm::XEmbed:
            break;
    }
    tray.item.reset();
    if (status_icon_shown(tray)) return {};
    return show_status_icon(tray);
}

void GtkBackend::status_notifier_hosts_changed() {
    for (auto& [_, tray] : trays_)
        if (auto r = place_tray(*tray); !r)
            log::say(log::Level::Warning, "the tray icon cannot be shown: " + r.error().message);
    tray_embedding_changed();
}

Result<TrayHandle> GtkBackend::create_tray(const TraySpec& desc) {
    // Checked here for either form, also while the form is still undecided.
    if (auto pixbuf = pixbuf_from(desc.icon); !pixbuf)
        return fail("the tray image is unusable: " + pixbuf.error().message);
    if (!sni_watch_) sni_watch_ = std::make_unique<StatusNotifierWatch>([this] { status_notifier_hosts_changed(); });
    auto tray = std::make_unique<NativeTray>();
    tray->owner = this;
    tray->handle = TrayHandle(++last_handle_);
    tray->look = desc;
    tray->menu = desc.menu ? build_menu(*desc.menu, *this) : MenuRef();
    if (auto r = place_tray(*tray); !r) return std::unexpected(r.error());
    const TrayHandle handle = tray->handle;
    trays_.emplace(handle, std::move(tray));
    arm_tray_host_timer();
    return handle;
}

// Taking the old icon out of a tray host that is still embedding it and docking a new
// one makes GDK trip over the half-embedded window, and the tray would flicker: the
// icon keeps its form and takes the new look.
Result<void> GtkBackend::replace_tray(TrayHandle handle, const TraySpec& desc) {
    auto it = trays_.find(handle);
    if (it == trays_.end()) return fail("the tray icon no longer exists");
    NativeTray& tray = *it->second;
    if (auto pixbuf = pixbuf_from(desc.icon); !pixbuf)
        return fail("the tray image is unusable: " + pixbuf.error().message);
    tray.look = desc;
    tray.menu = desc.menu ? build_menu(*desc.menu, *this) : MenuRef();
    if (status_icon_shown(tray))
        if (auto r = set_status_icon_look(tray); !r) return r;
    if (tray.item)
        if (auto r = tray.item->set_look(desc); !r) return r;
    return {};
}

void GtkBackend::remove_tray(TrayHandle handle) {
    auto it = trays_.find(handle);
    if (it == trays_.end()) return;
    std::unique_ptr<NativeTray> tray = std::move(it->second);
    trays_.erase(it);
    drop_status_icon(*tray);
    tray->item.reset();
    if (trays_.empty()) disarm_tray_host_timer();
}

void GtkBackend::popup_tray_menu(TrayHandle handle) {
    auto it = trays_.find(handle);
    if (it == trays_.end() || !it->second->menu) return;
    if (status_icon_shown(*it->second)) popup_status_icon_menu(*it->second);
    else if (it->second->item) popup_status_notifier_menu(*it->second);
}

bool GtkBackend::any_tray_embedded() const {
    for (const auto& [_, tray] : trays_)
        if (status_icon_embedded(*tray) || (tray->item && tray->item->registered())) return true;
    return false;
}

}  // namespace webshell::gtk
