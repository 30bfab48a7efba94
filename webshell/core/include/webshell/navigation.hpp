// What a window's web view may navigate to: one decision for every engine, from what the engine knows.
#pragma once

#include <string_view>

#include "webshell/local_origin.hpp"

namespace webshell {

struct NavigationRequest {
    enum class Target {
        Top,      // the window's top document
        Frame,    // a frame inside it
        Unknown,  // a document whose frame the engine does not say (either of the above)
        NewWindow,  // the page asks for a window of its own (window.open, a "_blank" link)
    };
    Target target = Target::Top;
    std::string_view url;
    bool top_is_local = false;  // the window's top document is local content
    bool own_load = false;      // the shell itself started this top-level load
    bool error_page = false;    // the engine is putting up the shell's own error page
    bool file_pages = false;    // the window's own first page is a file: address
    bool user_initiated = true;  // a click or a key press led to it (new windows)
    bool modified_click = false;  // a link clicked with a modifier or the middle button
    bool history = false;  // a step back or forward through the window's own history
};

enum class NavigationDecision {
    Allow,
    Refuse,
    OpenOutside,  // not in the widget: the host decides where the address goes
};

// Remote pages go anywhere on the web but never to local content, which may call the
// host; local content only under a local top document, as the shell's own load or as a
// step through the window's history; no files unless the window starts on one; never the
// call endpoint; another program's scheme only where the engine cannot tell a frame from
// the top document (its own viewers' frames use such schemes); a new window never opens
// inside the widget.
NavigationDecision decide_navigation(const NavigationRequest& request, const LocalOrigin& local);

}  // namespace webshell
