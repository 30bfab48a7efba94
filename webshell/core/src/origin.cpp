// Origins as values: read from a reported origin or an address, serialised, compared.
#include "webshell/origin.hpp"

#include "webshell/local_origin.hpp"

namespace webshell {

Origin Origin::of(const Url& url) {
    if (url.scheme == "blob") {
        // A blob address carries its creator's address as its path.
        auto inner = parse_url(url.path);
        if (inner && (inner->scheme == "http" || inner->scheme == "https")) return of(*inner);
        return {};
    }
    // Engines give a registered custom scheme an origin of its own, host included, so
    // any scheme with a host has one here; file: addresses have none.
    if (!url.has_authority || url.host.empty() || url.scheme == "file") return {};
    Origin out;
    out.scheme_ = url.scheme;
    out.host_ = url.host;
    out.port_ = url.port;
    return out;
}

Origin Origin::parse(std::string_view text) {
    if (text.empty() || text == "null") return {};
    auto url = parse_url(text);
    if (!url || !url->username.empty() || !url->password.empty()) return {};
    return of(*url);
}

std::string Origin::serialize() const {
    if (opaque()) return "null";
    std::string out;
    out.reserve(scheme_.size() + 3 + host_.size() + (port_ ? 6 : 0));
    out.append(scheme_).append("://").append(host_);
    if (port_) out.append(":").append(std::to_string(*port_));
    return out;
}

bool LocalOrigin::contains(const Origin& origin) const {
    return !scheme.empty() && !host.empty() && !origin.opaque() && origin.scheme() == scheme &&
           origin.host() == host && !origin.port();
}

bool LocalOrigin::contains(std::string_view url) const { return contains(Origin::parse(url)); }

}  // namespace webshell
