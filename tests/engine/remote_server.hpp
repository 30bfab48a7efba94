// A local HTTP server on 127.0.0.1 that stands in for a remote site; it answers on the GLib loop.
#pragma once

#include <map>
#include <string>

#include <libsoup/soup.h>

#include "gtk_owned.hpp"

namespace engine_test {

class RemoteServer {
public:
    // Serves `pages` (path -> HTML) on a port of its own; port() is 0 when it cannot listen.
    explicit RemoteServer(std::map<std::string, std::string> pages);
    ~RemoteServer();
    RemoteServer(const RemoteServer&) = delete;
    RemoteServer& operator=(const RemoteServer&) = delete;

    int port() const { return port_; }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer self);

    std::map<std::string, std::string> pages_;
    webshell::gtk::ObjectRef<SoupServer> server_;
    int port_ = 0;
};

}  // namespace engine_test
