#include "webshell/config.hpp"

namespace webshell {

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

}  // namespace webshell
