// The Linux launcher: GIO's default-handler launch, which spawns the handler with the
// address as one argument (no shell), and the freedesktop file manager interface.
#include <gio/gio.h>

#include "opener/opener_facility.hpp"

namespace tovarin::opener {
namespace {

// Owns a GError and turns it into the shell's error value.
struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() { g_clear_error(&error); }
    webshell::Result<void> failure(std::string_view what) const {
        return webshell::fail(std::string(what) + ": " + (error ? error->message : "unknown error"));
    }
};

struct Text {
    gchar* value = nullptr;
    ~Text() { g_free(value); }
};

webshell::Result<std::string> file_uri(std::string_view path) {
    ErrorSlot slot;
    Text uri{g_filename_to_uri(std::string(path).c_str(), nullptr, &slot.error)};
    if (!uri.value) {
        auto r = slot.failure("cannot make an address of " + std::string(path));
        return std::unexpected(r.error());
    }
    return std::string(uri.value);
}

webshell::Result<void> launch_default(const std::string& uri, std::string_view what) {
    ErrorSlot slot;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &slot.error)) return slot.failure(what);
    return {};
}

// org.freedesktop.FileManager1.ShowItems: opens the folder with the item selected.
webshell::Result<void> show_items(const std::string& uri) {
    ErrorSlot slot;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &slot.error);
    if (!bus) return slot.failure("no session bus");
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
        &slot.error);
    g_object_unref(bus);
    if (!reply) return slot.failure("the file manager cannot show the item");
    g_variant_unref(reply);
    return {};
}

class GioLauncher final : public Launcher {
public:
    webshell::Result<void> open_url(std::string_view url) override {
        return launch_default(std::string(url), "cannot open " + std::string(url));
    }

    webshell::Result<void> open_path(std::string_view path) override {
        auto uri = file_uri(path);
        if (!uri) return std::unexpected(uri.error());
        return launch_default(*uri, "cannot open " + std::string(path));
    }

    webshell::Result<void> reveal(std::string_view path) override {
        auto uri = file_uri(path);
        if (!uri) return std::unexpected(uri.error());
        if (show_items(*uri)) return {};
        // No file manager offers the interface: open the containing folder instead.
        Text folder{g_path_get_dirname(std::string(path).c_str())};
        auto folder_uri = file_uri(folder.value);
        if (!folder_uri) return std::unexpected(folder_uri.error());
        return launch_default(*folder_uri, "cannot show " + std::string(path));
    }
};

}  // namespace

std::unique_ptr<Launcher> make_system_launcher() { return std::make_unique<GioLauncher>(); }

}  // namespace tovarin::opener
