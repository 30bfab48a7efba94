// Headless backend: an in-process platform without a display that records what the
// shell asks of it, delivers the events a user or a page would cause, and fails chosen
// native operations on demand. The platform of the unit tests and fuzz targets; never part
// of the shipped shell.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "webshell/backend.hpp"

namespace webshell {

class HeadlessBackend final : public Backend {
public:
    enum class Op {
        CreateWindow, IsVisible, Show, Hide, SetFocus, IsAlwaysOnTop, SetAlwaysOnTop, RequestExit,
        CreateMenuItem, CreateSeparator, CreateMenu, MenuAppend, CreateTray, ReplaceTray,
        RunTask,  // queued tasks are destroyed unrun instead of run
        LoadUrl, ShowErrorPage,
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
        WebviewSetup setup;
        std::vector<std::string> loads;  // load_url, in order
        struct ErrorPage {
            std::string html;
            std::string failed_url;
        };
        std::vector<ErrorPage> error_pages;  // show_error_page, in order
    };

    struct Tray {
        TrayHandle handle{};
        TraySpec desc;
    };

    // Every later call of `op` fails with `text` (or `error`, with its kind) until cleared.
    void inject_fault(Op op, std::string text);
    void inject_fault(Op op, Error error);
    void clear_fault(Op op);

    // Makes the calling thread the UI thread and reports the loop ready, without
    // looping; a test then drives events on this thread and calls pump().
    void start(BackendHost& host);
    // Runs queued tasks on the calling (UI) thread.
    void pump();

    // Events as the platform would deliver them, on the UI thread; windows by the
    // label of their definition, tray icons by id (the newest icon under it).
    void deliver_tray_event(const TrayEvent& event);
    void select_menu_item(std::string_view id);
    // A close request from the user; true when the window is still there afterwards.
    bool request_close(std::string_view window_label);
    // The platform destroys the window by itself.
    void destroy_natively(std::string_view window_label);
    void request_new_window(std::string_view window_label, std::string_view url);
    // Another web view joins the window.
    void add_webview(std::string_view window_label, std::string webview_label);
    // The window's engine reports a top-level load starting or ending; the system
    // reports the network back.
    void deliver_load_started(std::string_view window_label, std::string_view url);
    void deliver_load_finished(std::string_view window_label, const LoadOutcome& outcome);
    void deliver_network_available();
    // The web engine cannot go on.
    void deliver_engine_failure(const Error& why);
    // A page's download waits for the user's consent: the core's question, if any.
    std::optional<DownloadQuestion> offer_download(const DownloadOffer& offer);
    // Timers run on a clock of their own that only this moves: advancing runs every
    // timer that falls due on the way, in order, on the calling (UI) thread.
    void advance(std::chrono::milliseconds by);
    // When the waiting timers fall due, from now, soonest first.
    std::vector<std::chrono::milliseconds> timers() const;
    // A call from the window's web view with the origin the engine would report (a
    // window that does not exist calls with a handle the backend never gave out).
    // Returns the reply, running the UI thread's queue while answers come from other
    // threads; a call unanswered after 10 s gives an error reply.
    Reply call(std::string key, Payload payload, std::string_view window_label, std::string origin);
    // Calls whose reply count is not exactly one right now, described; a reply is
    // counted whenever it arrives, also after call() gave up waiting.
    std::vector<std::string> unsettled_calls() const;
    // Forgets the calls made so far, so that a long run (a fuzz target) keeps no record.
    void forget_calls();

    void set_scale_factor(double f) { scale_ = f; }

    // Recorded state.
    const WindowState* window(std::string_view label) const;  // live windows only
    std::vector<std::string> window_labels() const;            // live windows, by creation
    const std::vector<Tray>& trays() const { return trays_; }  // icons showing now
    std::size_t trays_created() const { return trays_created_; }
    const std::vector<MenuItemSpec>& created_items() const { return items_; }
    const std::map<std::string, MenuSpec, std::less<>>& menus() const { return menus_; }
    const std::vector<std::string>& menus_opened() const { return menus_opened_; }  // tray ids
    std::optional<int> exit_status() const { return exit_status_; }        // loop ended by request
    std::optional<int> immediate_exit() const { return immediate_exit_; }  // exit_now
    bool loop_running() const;
    // Native operations asked for off the UI thread (a platform would misbehave).
    std::size_t off_ui_calls() const { return off_ui_calls_.load(); }

    // Backend
    int run(BackendHost& host) override;
    bool post(std::function<void()> task) override;
    bool on_ui_thread() const override;
    bool post_after(std::chrono::milliseconds delay, std::function<void()> task) override;
    Result<void> request_exit(int code) override;
    void exit_now(int code) override;

    Result<WindowHandle> create_window(const WindowConfig& config, const Image& icon, const WebviewSetup& setup) override;
    void destroy_window(WindowHandle window) override;
    Result<void> load_url(WindowHandle window, const std::string& url) override;
    Result<void> show_error_page(WindowHandle window, const std::string& html, const std::string& failed_url) override;
    Result<bool> is_visible(WindowHandle window) override;
    Result<void> show(WindowHandle window) override;
    Result<void> hide(WindowHandle window) override;
    Result<void> set_focus(WindowHandle window) override;
    Result<bool> is_focused(WindowHandle window) override;
    Result<bool> is_always_on_top(WindowHandle window) override;
    Result<void> set_always_on_top(WindowHandle window, bool on) override;
    Result<void> minimize(WindowHandle window) override;
    Result<void> maximize(WindowHandle window) override;
    Result<void> unmaximize(WindowHandle window) override;
    Result<bool> is_minimized(WindowHandle window) override;
    Result<bool> is_maximized(WindowHandle window) override;
    Result<void> set_size(WindowHandle window, Size logical) override;
    Result<void> set_position(WindowHandle window, Position logical) override;
    Result<Size> inner_size(WindowHandle window) override;
    Result<Size> outer_size(WindowHandle window) override;
    Result<Position> outer_position(WindowHandle window) override;
    Result<double> scale_factor(WindowHandle window) override;
    Result<std::string> title(WindowHandle window) override;

    Result<void> create_menu_item(const MenuItemSpec& item) override;
    Result<void> create_menu(std::string_view menu_id) override;
    Result<void> menu_append(std::string_view menu_id, const MenuItemSpec& item) override;
    Result<TrayHandle> create_tray(const TraySpec& desc) override;
    Result<void> replace_tray(TrayHandle tray, const TraySpec& desc) override;
    void remove_tray(TrayHandle tray) override;
    void popup_tray_menu(TrayHandle tray) override;

private:
    std::optional<Error> fault(Op op) const;
    // The window's state; counts a call off the UI thread. A handle the backend does not
    // know is a fault of the core: it gets a text naming it.
    Result<WindowState*> native(WindowHandle window, std::optional<Op> op = std::nullopt);
    // Runs `op` on the window's state, or answers with the lookup's failure.
    template <class F>
    auto on_window(WindowHandle window, std::optional<Op> fault_op, F op) -> std::invoke_result_t<F&, WindowState&> {
        auto found = native(window, fault_op);
        if (!found) return std::unexpected(found.error());
        return op(**found);
    }
    WindowHandle handle_of(std::string_view label) const;
    bool run_one();

    BackendHost* host_ = nullptr;
    std::thread::id ui_thread_ = std::this_thread::get_id();  // the creating thread until start()
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool accepting_ = true;
    bool stop_ = false;

    std::map<Op, Error> faults_;
    std::map<std::uintptr_t, WindowState> windows_;  // by handle, in creation order
    std::uintptr_t next_handle_ = 1;
    std::vector<Tray> trays_;
    std::size_t trays_created_ = 0;
    std::vector<MenuItemSpec> items_;
    std::map<std::string, MenuSpec, std::less<>> menus_;
    std::vector<std::string> menus_opened_;
    std::optional<int> exit_status_;
    std::optional<int> immediate_exit_;
    double scale_ = 1.0;
    std::chrono::milliseconds clock_{0};
    std::multimap<std::chrono::milliseconds, std::function<void()>> timers_;  // by due time
    std::atomic<std::size_t> off_ui_calls_{0};

    struct CallRecord {
        std::string key;
        std::size_t replies = 0;
    };
    mutable std::mutex calls_mutex_;
    std::vector<std::shared_ptr<CallRecord>> calls_;
};

std::unique_ptr<HeadlessBackend> make_headless_backend();

}  // namespace webshell
