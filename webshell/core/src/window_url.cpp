// Where a window's first page comes from, and its address under the local origin.
#include "webshell/config.hpp"

namespace webshell {

// Sorts a window's address by whether it parses as a URL: if not, it is an application path, which
// start_address later joins to the local origin.
WindowUrl classify_window_url(std::string_view text) {
    WindowUrl out;
    auto url = parse_url(text);
    if (!url) {
        out.kind = WindowUrl::Kind::App;
        out.path = std::string(text);
        return out;
    }
    out.kind = (url->scheme == "http" || url->scheme == "https") ? WindowUrl::Kind::External
                                                                 : WindowUrl::Kind::CustomProtocol;
    out.url = std::move(*url);
    return out;
}

std::string start_address(const WindowUrl& url, const LocalOrigin& local) {
    if (url.kind != WindowUrl::Kind::App) return url.url.serialize();
    // Leading slashes are dropped so that exactly one separates origin and path: "//a" becomes
    // "/a", and an empty path gives "/".
    std::string_view path = url.path;
    while (path.starts_with('/')) path.remove_prefix(1);
    return local.serialize() + "/" + std::string(path);
}

}  // namespace webshell
