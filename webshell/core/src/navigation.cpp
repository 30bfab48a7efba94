// What a window's web view may navigate to: one decision for every engine, from what the engine knows.
#include "webshell/navigation.hpp"

#include "webshell/bridge.hpp"
#include "webshell/log.hpp"
#include "webshell/url.hpp"

namespace webshell {
namespace {

// What an address is to the widget's web views.
enum class Kind { Web, Local, Endpoint, File, Blank, Inert, Other };

Kind classify(std::string_view address, const LocalOrigin& local) {
    auto url = parse_url(address);
    if (!url) return Kind::Other;
    if (url->scheme == "http" || url->scheme == "https") return Kind::Web;
    if (url->scheme == local.scheme) return local.contains(address) ? Kind::Local : Kind::Other;
    if (url->scheme == bridge::kEndpointScheme) return Kind::Endpoint;
    if (url->scheme == "file") return Kind::File;
    if (url->scheme == "about" && url->path == "blank") return Kind::Blank;
    if (url->scheme == "about" || url->scheme == "data" || url->scheme == "blob") return Kind::Inert;
    return Kind::Other;  // look-alike local hosts, mail, other programs' schemes, ...
}

NavigationDecision decide(const NavigationRequest& request, const LocalOrigin& local) {
    using D = NavigationDecision;
    using T = NavigationRequest::Target;
    if (request.target == T::NewWindow)
        return request.user_initiated && !request.url.empty() ? D::OpenOutside : D::Refuse;
    const Kind kind = classify(request.url, local);
    if (kind == Kind::Endpoint || (kind == Kind::File && !request.file_pages)) return D::Refuse;
    // A link meant for a new window: the host decides where it goes.
    if (request.modified_click) return D::OpenOutside;
    switch (kind) {
        case Kind::Web:
        case Kind::Blank: return D::Allow;
        // A remote page cannot take the window to local content, nor frame it.
        case Kind::Local:
            return request.top_is_local || ((request.own_load || request.history) && request.target != T::Frame)
                       ? D::Allow
                       : D::Refuse;
        // A file dropped on the window would replace the page with the file.
        case Kind::File: return request.file_pages ? D::Allow : D::Refuse;
        // Documents made by the page itself (srcdoc, data:, blob:) keep its origin and
        // may fill frames. The top document becomes one only for the shell's own error
        // page: the engines refuse a page's own top-level data: documents anyway.
        case Kind::Inert:
            return request.target != T::Top || request.error_page ? D::Allow : D::Refuse;
        case Kind::Other: return request.target == T::Unknown ? D::Allow : D::Refuse;
        case Kind::Endpoint: return D::Refuse;  // calls only, never a page
    }
    return D::Refuse;
}

const char* target_name(NavigationRequest::Target target) {
    switch (target) {
        case NavigationRequest::Target::Top: return "top";
        case NavigationRequest::Target::Frame: return "frame";
        case NavigationRequest::Target::Unknown: return "top or frame";
        case NavigationRequest::Target::NewWindow: return "new window";
    }
    return "?";
}

const char* decision_name(NavigationDecision decision) {
    switch (decision) {
        case NavigationDecision::Allow: return "allowed";
        case NavigationDecision::Refuse: return "refused";
        case NavigationDecision::OpenOutside: return "opened outside";
    }
    return "?";
}

}  // namespace

NavigationDecision decide_navigation(const NavigationRequest& request, const LocalOrigin& local) {
    const NavigationDecision decision = decide(request, local);
    if (log::debug_enabled()) {
        // A data: document can be long; its start says what it is.
        constexpr std::size_t kShown = 300;
        std::string url(request.url.substr(0, kShown));
        if (request.url.size() > kShown) url += "...";
        log::debug(std::string("navigation (") + target_name(request.target) + ") " + url + ": " +
                   decision_name(decision));
    }
    return decision;
}

}  // namespace webshell
