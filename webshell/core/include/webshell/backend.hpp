#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/assets.hpp"
#include "webshell/config.hpp"
#include "webshell/error.hpp"
#include "webshell/image.hpp"
#include "webshell/ipc.hpp"

namespace webshell {

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct Position {
    double x = 0;
    double y = 0;
    bool operator==(const Position&) const = default;
};

struct TrayEvent {
    enum class Kind { Click, DoubleClick, Enter, Move, Leave };
    enum class Button { Left, Right, Middle };
    enum class State { Pressed, Released };
    Kind kind = Kind::Click;
    Button button = Button::Left;  // clicks and double clicks
    State state = State::Released;  // clicks
    std::string id;                 // the icon the event comes from
    Position position;
    Position rect_position;
    Size rect_size;
};

struct MenuEvent {
    std::string id;
};

struct MenuItemSpec {
    std::string id;
    std::string label;
    bool enabled = true;
    std::optional<std::string> accelerator;
    bool separator = false;
};

struct MenuSpec {
    std::string id;
    std::vector<MenuItemSpec> items;
};

struct TraySpec {
    std::string id;
    Image icon;
    std::optional<std::string> tooltip;
    std::optional<std::string> title;
    std::optional<MenuSpec> menu;
    bool menu_on_left_click = true;  // the menu also opens on a left-button release
    bool icon_as_template = false;
};

// What a backend needs to set up a window's web view besides its definition.
struct WebviewSetup {
    const AssetTable* assets = nullptr;  // served under the shell's local origin
    std::string app_identifier;         // names the engine's data folders
    std::vector<std::string> local_scripts;  // run at document start in local content only
};

// The shell core as a backend sees it. Called on the UI thread.
class BackendHost {
public:
    virtual ~BackendHost() = default;
    virtual void on_ready() = 0;
    // Returns true when a listener cancelled the close.
    virtual bool on_close_requested(std::string_view window_label) = 0;
    virtual void on_tray_event(const TrayEvent& event) = 0;
    virtual void on_menu_event(std::string_view item_id) = 0;
    // A call from web content; the backend fills in origin, labels and the responder.
    virtual void on_call(Invocation call) = 0;
    // The engine asked to open `url` in a new window (a "_blank" link, window.open, ...).
    virtual void on_new_window_request(std::string_view webview_label, std::string_view url) = 0;
};

// One platform: event loop, windows with their web views, tray icons and menus.
// Window operations address windows by label and run on the UI thread.
class Backend {
public:
    virtual ~Backend() = default;

    // Runs the event loop on the calling thread (which becomes the UI thread) until an
    // exit request is acted on; calls host.on_ready() first. Returns the exit status.
    virtual int run(BackendHost& host) = 0;
    // Queues `task` for the UI thread; false when the loop no longer takes tasks.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool on_ui_thread() const = 0;
    // Posts the request to end the loop with `code`; fails when it cannot be delivered.
    virtual Result<void> request_exit(int code) = 0;
    // Ends the process at once.
    virtual void exit_now(int code) = 0;

    virtual Result<void> create_window(const WindowConfig& config, const Image& icon, const WebviewSetup& setup) = 0;
    virtual Result<void> destroy_window(std::string_view label) = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    // Labels of the web views inside a window.
    virtual std::vector<std::string> webview_labels(std::string_view window_label) const = 0;
    // The window that hosts a web view.
    virtual std::optional<std::string> webview_window(std::string_view webview_label) const = 0;

    virtual Result<bool> is_visible(std::string_view label) = 0;
    virtual Result<void> show(std::string_view label) = 0;
    virtual Result<void> hide(std::string_view label) = 0;
    virtual Result<void> set_focus(std::string_view label) = 0;
    virtual Result<bool> is_focused(std::string_view label) = 0;
    virtual Result<bool> is_always_on_top(std::string_view label) = 0;
    virtual Result<void> set_always_on_top(std::string_view label, bool on) = 0;
    virtual Result<void> minimize(std::string_view label) = 0;
    virtual Result<void> maximize(std::string_view label) = 0;
    virtual Result<void> unmaximize(std::string_view label) = 0;
    virtual Result<bool> is_minimized(std::string_view label) = 0;
    virtual Result<bool> is_maximized(std::string_view label) = 0;
    virtual Result<void> set_size(std::string_view label, Size logical) = 0;
    virtual Result<void> set_position(std::string_view label, Position logical) = 0;
    virtual Result<Size> inner_size(std::string_view label) = 0;  // physical pixels
    virtual Result<Size> outer_size(std::string_view label) = 0;
    virtual Result<Position> outer_position(std::string_view label) = 0;
    virtual Result<double> scale_factor(std::string_view label) = 0;
    virtual Result<std::string> title(std::string_view label) = 0;

    virtual Result<void> create_menu_item(const MenuItemSpec& item) = 0;
    virtual Result<void> create_menu(std::string_view menu_id) = 0;
    virtual Result<void> menu_append(std::string_view menu_id, const MenuItemSpec& item) = 0;
    // Shows a tray icon; an icon already shown under the same id is replaced.
    virtual Result<void> create_tray(const TraySpec& desc) = 0;
    virtual void remove_tray(std::string_view id) = 0;
};

// The backend this build was made with (gtk on the Linux desktop); fails with a
// readable text when the platform cannot be used (no display, say).
Result<std::unique_ptr<Backend>> make_default_backend();

}  // namespace webshell
