#pragma once

#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "webshell/backend.hpp"

namespace webshell {

// An in-process backend without a display. It records what the shell does to windows,
// tray icons and menus, lets a test deliver the events a user or a page would cause,
// and fails chosen operations on demand.
class HeadlessBackend final : public Backend {
public:
    enum class Op {
        CreateWindow, IsVisible, Show, Hide, SetFocus, IsAlwaysOnTop, SetAlwaysOnTop, RequestExit,
        CreateMenuItem, CreateSeparator, CreateMenu, MenuAppend, CreateTray,
    };

    struct WindowState {
        WindowConfig config;
        bool visible = false;
        bool always_on_top = false;
        bool focused = false;
        bool minimized = false;
        bool maximized = false;
        Size size;  // logical
        Position position;
        std::vector<std::string> webviews;
        WebviewSetup setup;
    };

    // Every later call of `op` fails with `text` until cleared.
    void inject_fault(Op op, std::string text);
    void clear_fault(Op op);

    // Makes the calling thread the UI thread and reports the loop ready, without
    // looping; a test then drives events on this thread and calls pump().
    void start(BackendHost& host);
    // Runs queued tasks on the calling (UI) thread.
    void pump();

    // Events as the platform would deliver them, on the UI thread.
    void deliver_tray_event(const TrayEvent& event);
    void select_menu_item(std::string_view id);
    bool request_close(std::string_view window_label);  // true when cancelled
    void request_new_window(std::string_view webview_label, std::string_view url);
    // A call from web content; returns its reply, waiting for answers given from other
    // threads while running the UI thread's queue.
    Reply call(std::string key, Payload payload, std::string window_label, std::string webview_label,
               std::string origin);
    // Number of replies a call got (exactly one is right).
    std::size_t replies_to_last_call() const;

    // Adds a web view with its own label to a window (the shell creates one per window).
    void add_webview(std::string_view window_label, std::string webview_label);
    void set_scale_factor(double f) { scale_ = f; }

    // Recorded state.
    const WindowState* window(std::string_view label) const;
    const std::vector<TraySpec>& trays() const { return trays_; }  // icons showing now
    std::size_t trays_created() const { return trays_created_; }
    const std::vector<MenuItemSpec>& created_items() const { return items_; }
    const std::map<std::string, MenuSpec, std::less<>>& menus() const { return menus_; }
    std::optional<int> exit_status() const { return exit_status_; }        // loop ended by request
    std::optional<int> immediate_exit() const { return immediate_exit_; }  // exit_now
    bool loop_running() const;

    // Backend
    int run(BackendHost& host) override;
    bool post(std::function<void()> task) override;
    bool on_ui_thread() const override;
    Result<void> request_exit(int code) override;
    void exit_now(int code) override;

    Result<void> create_window(const WindowConfig& config, const Image& icon, const WebviewSetup& setup) override;
    Result<void> destroy_window(std::string_view label) override;
    std::vector<std::string> window_labels() const override;
    std::vector<std::string> webview_labels(std::string_view window_label) const override;
    std::optional<std::string> webview_window(std::string_view webview_label) const override;

    Result<bool> is_visible(std::string_view label) override;
    Result<void> show(std::string_view label) override;
    Result<void> hide(std::string_view label) override;
    Result<void> set_focus(std::string_view label) override;
    Result<bool> is_focused(std::string_view label) override;
    Result<bool> is_always_on_top(std::string_view label) override;
    Result<void> set_always_on_top(std::string_view label, bool on) override;
    Result<void> minimize(std::string_view label) override;
    Result<void> maximize(std::string_view label) override;
    Result<void> unmaximize(std::string_view label) override;
    Result<bool> is_minimized(std::string_view label) override;
    Result<bool> is_maximized(std::string_view label) override;
    Result<void> set_size(std::string_view label, Size logical) override;
    Result<void> set_position(std::string_view label, Position logical) override;
    Result<Size> inner_size(std::string_view label) override;
    Result<Size> outer_size(std::string_view label) override;
    Result<Position> outer_position(std::string_view label) override;
    Result<double> scale_factor(std::string_view label) override;
    Result<std::string> title(std::string_view label) override;

    Result<void> create_menu_item(const MenuItemSpec& item) override;
    Result<void> create_menu(std::string_view menu_id) override;
    Result<void> menu_append(std::string_view menu_id, const MenuItemSpec& item) override;
    Result<void> create_tray(const TraySpec& desc) override;
    void remove_tray(std::string_view id) override;

private:
    std::optional<Error> fault(Op op) const;
    Result<WindowState*> find(std::string_view label);
    bool run_one();

    BackendHost* host_ = nullptr;
    std::thread::id ui_thread_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool accepting_ = true;
    bool stop_ = false;

    std::map<Op, std::string> faults_;
    std::map<std::string, WindowState, std::less<>> windows_;
    std::vector<TraySpec> trays_;
    std::size_t trays_created_ = 0;
    std::vector<MenuItemSpec> items_;
    std::map<std::string, MenuSpec, std::less<>> menus_;
    std::optional<int> exit_status_;
    std::optional<int> immediate_exit_;
    double scale_ = 1.0;
    std::atomic<std::size_t> last_replies_{0};
};

std::unique_ptr<HeadlessBackend> make_headless_backend();

}  // namespace webshell
