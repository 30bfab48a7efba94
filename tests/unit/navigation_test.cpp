// Where a window's web view may go: the one navigation decision, over what each engine can tell.
#include <gtest/gtest.h>

#include <string_view>

#include "webshell/navigation.hpp"

namespace {

using webshell::decide_navigation;
using webshell::NavigationDecision;
using webshell::NavigationRequest;
using D = NavigationDecision;
using T = NavigationRequest::Target;

const webshell::LocalOrigin kLocal{"tovarin", "localhost"};

TEST(Navigation, RemotePagesNeverReachLocalContentFilesOrTheEndpoint) {
    struct Case {
        std::string_view url;
        T target;
        bool top_is_local, own_load, error_page, file_pages;
        D expected;
    };
    const Case cases[] = {
        // The web: anywhere, in any frame.
        {"https://app.example/x", T::Top, false, false, false, false, D::Allow},
        {"http://other.example/", T::Frame, false, false, false, false, D::Allow},
        {"https://app.example/", T::Unknown, true, false, false, false, D::Allow},
        // Local content: under a local top document, or the shell's own top-level load.
        {"tovarin://localhost/index.html", T::Top, false, false, false, false, D::Refuse},
        {"tovarin://localhost/index.html", T::Frame, false, false, false, false, D::Refuse},
        {"tovarin://localhost/index.html", T::Unknown, false, false, false, false, D::Refuse},
        {"tovarin://localhost/index.html", T::Top, false, true, false, false, D::Allow},
        {"tovarin://localhost/index.html", T::Unknown, false, true, false, false, D::Allow},
        {"tovarin://localhost/index.html", T::Frame, false, true, false, false, D::Refuse},
        {"tovarin://localhost/a.html", T::Frame, true, false, false, false, D::Allow},
        {"tovarin://localhost/a.html", T::Top, true, false, false, false, D::Allow},
        // Look-alikes of the local origin are nobody's.
        {"tovarin://localhost.evil.com/", T::Top, true, true, false, false, D::Refuse},
        {"tovarin://u@localhost/", T::Top, true, true, false, false, D::Refuse},
        {"tovarin://localhost:8/", T::Top, true, true, false, false, D::Refuse},
        // Files only when the window starts on one.
        {"file:///etc/passwd", T::Top, true, true, false, false, D::Refuse},
        {"file:///home/u/page.html", T::Unknown, false, false, false, true, D::Allow},
        // The endpoint answers calls, never documents; other programs' schemes go nowhere.
        {"ipc://localhost/ping", T::Top, true, true, false, false, D::Refuse},
        {"ipc://localhost/ping", T::Frame, true, false, false, false, D::Refuse},
        {"mailto:a@b.example", T::Top, false, false, false, false, D::Refuse},
        {"mailto:a@b.example", T::Frame, false, false, false, false, D::Refuse},
        {"not an address", T::Top, false, false, false, false, D::Refuse},
        // Where the engine cannot tell a frame from the top, its own viewers' schemes are
        // its business; the endpoint and files still are not.
        {"viewer-internal://x/doc.pdf", T::Unknown, false, false, false, false, D::Allow},
        {"ipc://localhost/ping", T::Unknown, true, true, false, false, D::Refuse},
        {"file:///etc/passwd", T::Unknown, true, true, false, false, D::Refuse},
        // Documents the page makes itself fill frames; the top only for the error page.
        {"about:blank", T::Top, false, false, false, false, D::Allow},
        {"about:srcdoc", T::Frame, false, false, false, false, D::Allow},
        {"data:text/html,hi", T::Frame, false, false, false, false, D::Allow},
        {"blob:https://app.example/uuid", T::Unknown, false, false, false, false, D::Allow},
        {"data:text/html,hi", T::Top, false, false, false, false, D::Refuse},
        {"blob:https://app.example/uuid", T::Top, false, false, false, false, D::Refuse},
        {"data:text/html,offline", T::Top, false, false, true, false, D::Allow},
    };
    for (const auto& c : cases) {
        NavigationRequest r;
        r.target = c.target;
        r.url = c.url;
        r.top_is_local = c.top_is_local;
        r.own_load = c.own_load;
        r.error_page = c.error_page;
        r.file_pages = c.file_pages;
        EXPECT_EQ(decide_navigation(r, kLocal), c.expected)
            << c.url << " target " << int(c.target) << " local " << c.top_is_local << " own " << c.own_load;
    }
}

TEST(Navigation, NewWindowsOpenOutsideOnlyWhenAUserAsked) {
    NavigationRequest r;
    r.target = T::NewWindow;
    r.url = "https://elsewhere.example/";
    EXPECT_EQ(decide_navigation(r, kLocal), D::OpenOutside);
    r.user_initiated = false;
    EXPECT_EQ(decide_navigation(r, kLocal), D::Refuse);
    r.user_initiated = true;
    r.url = "";
    EXPECT_EQ(decide_navigation(r, kLocal), D::Refuse);

    // A link clicked for a new window leaves the widget; the host's opener decides
    // whether it goes anywhere. Files and the endpoint never leave.
    NavigationRequest click;
    click.target = T::Unknown;
    click.modified_click = true;
    for (std::string_view url : {"https://elsewhere.example/", "tovarin://localhost/", "mailto:a@b.example"}) {
        click.url = url;
        EXPECT_EQ(decide_navigation(click, kLocal), D::OpenOutside) << url;
    }
    for (std::string_view url : {"file:///etc/passwd", "ipc://localhost/ping"}) {
        click.url = url;
        EXPECT_EQ(decide_navigation(click, kLocal), D::Refuse) << url;
    }
}

TEST(Navigation, AStepThroughTheWindowsHistoryMayReturnToLocalContent) {
    NavigationRequest back;
    back.target = T::Unknown;
    back.url = "tovarin://localhost/index.html";
    EXPECT_EQ(decide_navigation(back, kLocal), D::Refuse);
    back.history = true;
    EXPECT_EQ(decide_navigation(back, kLocal), D::Allow);
    back.target = T::Frame;
    EXPECT_EQ(decide_navigation(back, kLocal), D::Refuse) << "never into a frame of a remote page";
}

}  // namespace
