// The interface between the shell core and one platform's loop, windows, web views, tray icons and menus.
#pragma once

#include <chrono>
#include <cstdint>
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
#include "webshell/load_outcome.hpp"
#include "webshell/local_origin.hpp"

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
    std::string id;                 // the icon the event comes from (filled in by the core)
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
    std::string app_id;  // the application's identifier (filled in by the core), for platforms that name icons by it
};

// A download a page started, as the user is asked about it: the name it would be saved
// under and the folder it would go into, both as shown to the user.
struct DownloadOffer {
    std::string file_name;
    std::string folder;
};

// The question put to the user before a page's download is saved, as the platform's
// dialog shows it. An underscore in a button label marks the letter after it as the
// label's access key.
struct DownloadQuestion {
    std::string title;
    std::string question;
    std::string detail;  // under the question: which file, where to
    std::string save_label;
    std::string cancel_label;
};

// A backend's own name for one of its windows or tray icons. The core keeps the table
// from labels and ids to handles; a backend never looks anything up by label.
enum class WindowHandle : std::uintptr_t {};
enum class TrayHandle : std::uintptr_t {};

// What a backend needs to set up a window's web view besides its definition.
struct WebviewSetup {
    const AssetTable* assets = nullptr;  // served under the local origin
    LocalOrigin local_origin;            // where the assets live; only it counts as local
    std::string app_identifier;          // names the engine's data folders
    std::string invoke_name;             // the page-side invoke function (see bridge.hpp)
    // Run at document start in local content only; each already checks the document's
    // origin itself (bridge::local_only), so an engine's own URL filter is a second lock.
    std::vector<std::string> local_scripts;
};

// The shell core as a backend sees it. Called on the UI thread.
class BackendHost {
public:
    virtual ~BackendHost() = default;
    virtual void on_ready() = 0;
    // The user asked to close the window. The core runs the listeners and destroys the
    // window through destroy_window unless one cancelled; a backend never closes a
    // window on its own.
    virtual void on_close_requested(WindowHandle window) = 0;
    // The platform destroyed the window without being asked to.
    virtual void on_window_destroyed(WindowHandle window) = 0;
    // Another web view joined the window (its first one carries the window's label).
    virtual void on_webview_added(WindowHandle window, std::string webview_label) = 0;
    // A mouse event on the icon; `event.id` is left empty, the core fills it in. The
    // core may ask for the icon's menu (popup_tray_menu) before this returns.
    virtual void on_tray_event(TrayHandle tray, TrayEvent event) = 0;
    virtual void on_menu_event(std::string_view item_id) = 0;
    // A call from the window's web view. The backend fills in key, payload, origin (as
    // the engine reports it: never taken from the page) and the responder; the core
    // fills in the labels.
    virtual void on_call(WindowHandle window, Invocation call) = 0;
    // The engine asked to open `url` in a new window (a "_blank" link, window.open, ...).
    virtual void on_new_window_request(WindowHandle window, std::string_view url) = 0;
    // The web engine cannot go on (its start failed after create_window returned, say):
    // the core reports `why` (its text and kind) as a fatal failure and ends the program.
    virtual void on_engine_failed(const Error& why) = 0;
    // A top-level document load of the window's web view started or ended. The load of
    // an error page put up by show_error_page is never reported.
    virtual void on_load_started(WindowHandle window, std::string_view url) = 0;
    virtual void on_load_finished(WindowHandle window, const LoadOutcome& outcome) = 0;
    // The system reports that the network is reachable again (after it was not).
    virtual void on_network_available() = 0;
    // A page's download waits for the user's consent: the question to put, or nothing to
    // refuse the download unasked. A backend whose engine asks the user itself does not
    // call this.
    virtual std::optional<DownloadQuestion> download_question(const DownloadOffer& offer) = 0;
};

// One platform: event loop, windows with their web views, tray icons and menus; only
// the native part. The rules every platform shares (labels, duplicate ids, what an
// operation may do in which state) live in the core, which checks them before it calls
// here. Everything except post() and on_ui_thread() runs on the UI thread.
class Backend {
public:
    virtual ~Backend() = default;

    // Runs the event loop on the calling thread (which becomes the UI thread) until an
    // exit request is acted on; calls host.on_ready() first. Returns the exit status.
    virtual int run(BackendHost& host) = 0;
    // Queues `task` for the UI thread and returns true, or refuses it (the loop no
    // longer takes tasks) and returns false having dropped it: a task is either run or
    // destroyed unrun, never kept after a refusal.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool on_ui_thread() const = 0;
    // Runs `task` on the UI thread once `delay` has passed, or refuses it (false) when
    // the loop no longer takes tasks. A timer still waiting when the backend goes is
    // dropped unrun. UI thread.
    virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    // Posts the request to end the loop with `code`; fails when it cannot be delivered.
    virtual Result<void> request_exit(int code) = 0;
    // Ends the process at once.
    virtual void exit_now(int code) = 0;

    // A window for the definition with its web view (the first page loading), shown if
    // the definition says so.
    virtual Result<WindowHandle> create_window(const WindowConfig& config, const Image& icon,
                                               const WebviewSetup& setup) = 0;
    virtual void destroy_window(WindowHandle window) = 0;
    // Starts a top-level load of `url` in the window's web view.
    virtual Result<void> load_url(WindowHandle window, const std::string& url) = 0;
    // Shows `html` in place of the failed document of `failed_url`, through the engine's
    // own alternate content for a failed load: the page gets no local rights (it is
    // not served under the local origin) and its own load is not reported.
    virtual Result<void> show_error_page(WindowHandle window, const std::string& html,
                                         const std::string& failed_url) = 0;

    virtual Result<bool> is_visible(WindowHandle window) = 0;
    virtual Result<void> show(WindowHandle window) = 0;
    virtual Result<void> hide(WindowHandle window) = 0;
    virtual Result<void> set_focus(WindowHandle window) = 0;  // the core checks it is visible
    virtual Result<bool> is_focused(WindowHandle window) = 0;
    virtual Result<bool> is_always_on_top(WindowHandle window) = 0;
    virtual Result<void> set_always_on_top(WindowHandle window, bool on) = 0;
    virtual Result<void> minimize(WindowHandle window) = 0;
    virtual Result<void> maximize(WindowHandle window) = 0;  // the core checks it is maximisable
    virtual Result<void> unmaximize(WindowHandle window) = 0;
    virtual Result<bool> is_minimized(WindowHandle window) = 0;
    virtual Result<bool> is_maximized(WindowHandle window) = 0;
    virtual Result<void> set_size(WindowHandle window, Size logical) = 0;  // at least 1 x 1
    virtual Result<void> set_position(WindowHandle window, Position logical) = 0;
    virtual Result<Size> inner_size(WindowHandle window) = 0;  // physical pixels
    virtual Result<Size> outer_size(WindowHandle window) = 0;
    virtual Result<Position> outer_position(WindowHandle window) = 0;
    virtual Result<double> scale_factor(WindowHandle window) = 0;
    virtual Result<std::string> title(WindowHandle window) = 0;

    // Menus are built natively step by step; a failure of a step is reported.
    virtual Result<void> create_menu_item(const MenuItemSpec& item) = 0;  // the id is set
    virtual Result<void> create_menu(std::string_view menu_id) = 0;
    virtual Result<void> menu_append(std::string_view menu_id, const MenuItemSpec& item) = 0;

    // Shows a new icon in the notification area.
    virtual Result<TrayHandle> create_tray(const TraySpec& desc) = 0;
    // The icon takes the new look and menu in place: the notification area never shows
    // the old and the new icon side by side.
    virtual Result<void> replace_tray(TrayHandle tray, const TraySpec& desc) = 0;
    virtual void remove_tray(TrayHandle tray) = 0;
    // Opens the icon's menu at the pointer; called while its tray event is handled.
    virtual void popup_tray_menu(TrayHandle tray) = 0;
};

// The backend this build was made with (gtk on the Linux desktop); fails with a
// readable text when the platform cannot be used (no display, say).
Result<std::unique_ptr<Backend>> make_default_backend();

}  // namespace webshell
