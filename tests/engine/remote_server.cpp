// A local HTTP server on 127.0.0.1 that stands in for a remote site; it answers on the GLib loop.
#include "remote_server.hpp"

#include <gtest/gtest.h>

namespace engine_test {

RemoteServer::RemoteServer(std::map<std::string, std::string> pages) : pages_(std::move(pages)) {
    server_.reset(soup_server_new(nullptr, nullptr));
    // A null path makes serve the handler for every path. It receives this object's address as
    // user data, so the object must stay in place while the server runs.
    soup_server_add_handler(server_.get(), nullptr, serve, this, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system pick a free port, which is read back below; on failure port_ keeps
    // its 0.
    if (!soup_server_listen_local(server_.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
        ADD_FAILURE() << "the test server cannot listen: " << (error ? error->message : "unknown failure");
        g_clear_error(&error);
        return;
    }
    // The caller owns both the list and the URIs in it, so both are freed once the port is read.
    GSList* uris = soup_server_get_uris(server_.get());
    if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
}

RemoteServer::~RemoteServer() { soup_server_disconnect(server_.get()); }

void RemoteServer::serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self) {
    const auto& pages = static_cast<RemoteServer*>(self)->pages_;
    auto it = pages.find(path);
    if (it == pages.end()) {
        soup_server_message_set_status(message, 404, nullptr);
        return;
    }
    soup_server_message_set_status(message, 200, nullptr);
    // libsoup takes its own copy of the body, so sending it does not depend on pages_.
    soup_server_message_set_response(message, "text/html; charset=utf-8", SOUP_MEMORY_COPY, it->second.data(),
                                     it->second.size());
}

}  // namespace engine_test
