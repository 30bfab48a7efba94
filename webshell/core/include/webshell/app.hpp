// The application and its builder: windows by label, menus and trays, facilities, the hooks, and the loop it runs.
#pragma once

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "webshell/backend.hpp"
#include "webshell/context.hpp"
#include "webshell/error.hpp"
#include "webshell/ipc.hpp"
#include "webshell/load_retry.hpp"

namespace webshell {

class App;

struct WindowEvent {
    enum class Kind { CloseRequested };
    Kind kind = Kind::CloseRequested;

    void prevent_close() { close_prevented_ = true; }
    bool close_prevented() const { return close_prevented_; }

private:
    bool close_prevented_ = false;
};

// A window found by label. Its operations run on the UI thread; called from another
// thread they are forwarded there and the caller waits for the answer.
class Window {
public:
    Window(App& app, std::string label) : app_(&app), label_(std::move(label)) {}
    const std::string& label() const { return label_; }
    App& app() const { return *app_; }

    Result<bool> is_visible() const;
    Result<void> show() const;
    Result<void> hide() const;
    Result<void> set_focus() const;
    Result<bool> is_focused() const;
    Result<bool> is_always_on_top() const;
    Result<void> set_always_on_top(bool on) const;
    // A close request: listeners may cancel it; otherwise the window is destroyed.
    Result<void> close() const;
    Result<void> minimize() const;
    Result<void> maximize() const;
    Result<void> unmaximize() const;
    Result<bool> is_minimized() const;
    Result<bool> is_maximized() const;
    Result<void> set_size(Size logical) const;
    Result<void> set_position(Position logical) const;
    Result<Size> inner_size() const;
    Result<Size> outer_size() const;
    Result<Position> outer_position() const;
    Result<double> scale_factor() const;
    Result<std::string> title() const;

private:
    App* app_;
    std::string label_;
};

// Handles an admitted bare command; returns false, leaving the call untouched, when
// it does not know the name.
using CommandHandler = std::function<bool(App&, Invocation&)>;
using SetupHook = std::function<Result<void>(App&)>;
using WindowEventListener = std::function<void(const Window&, WindowEvent&)>;
using MenuHandler = std::function<void(App&, const MenuEvent&)>;
using TrayHandler = std::function<void(App&, const TrayEvent&)>;
using NewWindowHandler = std::function<void(App&, std::string_view url)>;
// Gets the failure's text and its kind (ErrorKind), so that the report can name the cause.
using FatalHandler = std::function<void(const Error& failure)>;
// The application's own page for a window whose document could not be loaded: a whole
// HTML document that needs nothing from the network. Empty: the engine's page stays.
using ErrorPageHandler = std::function<std::string(const ErrorPageRequest&)>;
// How the user is asked before a page's download is saved: the texts of the question, or
// nothing to refuse the download unasked.
using DownloadConsentHandler = std::function<std::optional<DownloadQuestion>(const DownloadOffer&)>;

// A named group of operations that web content may call as "plugin:NAME|OP".
class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // Runs while the application is built; an error fails the build.
    virtual Result<void> initialize(App&) { return {}; }
    // Runs an admitted operation and answers through call.responder (now or later,
    // from any thread). Returns false when the facility has no such operation.
    virtual bool invoke(App& app, std::string_view operation, Invocation& call) = 0;
    // Script run at document start in local content, if any.
    virtual std::string local_page_script() const { return {}; }
};

class Builder {
public:
    Builder() = default;
    explicit Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

    Builder& facility(std::unique_ptr<Facility> f);
    // Replaces the default dispatcher, which handles no command.
    Builder& invoke_handler(CommandHandler handler);
    // Replaces the default setup hook, which does nothing.
    Builder& setup(SetupHook hook);
    Builder& on_window_event(WindowEventListener listener);
    // Replaces the default report of a fatal failure after the build (a window or its
    // web engine that cannot be created, a failed setup hook), which writes the text to
    // standard error. The process then ends with status 1.
    Builder& on_fatal(FatalHandler handler);
    // The page a window shows while its failed document is retried (see LoadRetry).
    Builder& error_page(ErrorPageHandler handler);
    // Replaces the default, which refuses every download a page starts. Platforms whose
    // engine asks the user with its own texts do not consult it.
    Builder& download_consent(DownloadConsentHandler handler);

    // Initialises the facilities in registration order and shows the tray entry's icon.
    Result<std::unique_ptr<App>> build(Context context) &&;

private:
    std::unique_ptr<Backend> backend_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    CommandHandler handler_;
    SetupHook setup_;
    std::vector<WindowEventListener> listeners_;
    FatalHandler fatal_;
    ErrorPageHandler error_page_;
    DownloadConsentHandler download_consent_;
};

// The application is its backend's host; only it and a caller that drives a backend's
// loop itself (backend_host) see that side.
class App final : private BackendHost {
public:
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Context& context() const { return context_; }
    Backend& backend() { return *backend_; }
    // What the backend reports to, for a loop driven other than by run(): a backend
    // started by hand reports its events here.
    BackendHost& backend_host() { return *this; }

    // Creates a window with its web view from a definition; labels are unique.
    Result<Window> create_window(const WindowConfig& config);
    std::optional<Window> get_window(std::string_view label);
    // Labels of the web views inside a window, and the window hosting a web view.
    std::vector<std::string> webview_labels(std::string_view window_label) const;
    std::optional<std::string> webview_window(std::string_view webview_label) const;
    std::vector<std::string> window_labels() const;

    // Posts a request to end the event loop with `code`; fails when it cannot be delivered.
    Result<void> request_exit(int code);
    // Removes every tray icon and hides every window, on the UI thread: called from
    // another thread it waits for the UI thread (where the loop has ended already, the
    // loop's own end does the same).
    void cleanup_before_exit();
    // Ends the process at once.
    void exit_now(int code);

    Result<MenuItemSpec> create_menu_item(std::string id, std::string label, bool enabled,
                                          std::optional<std::string> accelerator);
    Result<MenuItemSpec> create_separator();
    Result<MenuSpec> create_menu();
    // Appends in order; stops at the first failure.
    Result<void> append(MenuSpec& menu, std::span<const MenuItemSpec> items);
    // Shows the icon and registers its handlers: the menu handler for the whole
    // application, the click handler under the icon's id. An icon with the same id
    // is replaced.
    Result<void> build_tray(TraySpec desc, MenuHandler menu_handler, TrayHandler click_handler);
    std::vector<std::string> tray_ids() const;
    void set_new_window_handler(NewWindowHandler handler);

    Facility* facility(std::string_view name) const;

    // Runs the loop until an exit request is acted on, cleans up and returns the status.
    int run_until_exit();
    // Runs the loop; the process ends inside it with the exit status.
    [[noreturn]] void run();

    // Runs `f` on the UI thread and returns its result; from another thread the call
    // waits. `f` must return a Result. A task the loop refuses or drops unrun comes back
    // as an error.
    template <class F>
    auto on_ui(F&& f) const -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (backend_->on_ui_thread()) return f();
        // The task alone owns the slot: a task destroyed unrun answers from the destructor.
        auto slot = std::make_unique<AnswerSlot<R>>();
        auto answer = slot->promise.get_future();
        if (!backend_->post([slot = std::shared_ptr<AnswerSlot<R>>(std::move(slot)), fn = std::forward<F>(f)]() mutable {
                slot->set(fn());
            }))
            return R(std::unexpect, Error("the event loop is not running"));
        return answer.get();
    }

private:
    friend class Builder;
    friend class Window;
    App(std::unique_ptr<Backend> backend, Context context);

    template <class R>
    struct AnswerSlot {
        std::promise<R> promise;
        bool set_ = false;
        void set(R value) {
            set_ = true;
            promise.set_value(std::move(value));
        }
        ~AnswerSlot() {
            if (!set_) promise.set_value(R(std::unexpect, Error("the event loop ended before the operation ran")));
        }
    };

    // One row of the window table: the label, the definition, the backend's handle and
    // the labels of the web views inside (the first carries the window's label).
    struct WindowEntry {
        std::string label;
        WindowConfig config;
        WindowHandle handle{};
        std::vector<std::string> webviews;
        LoadRetry retry;  // recovery of its failed document
    };
    struct TrayEntry {
        std::string id;
        TrayHandle handle{};
        bool has_menu = false;
        bool menu_on_left_click = false;
        TrayHandler handler;  // may be empty
    };

    // Runs `op` with the labelled window's row on the UI thread; "window L not found"
    // when there is none.
    template <class F>
    auto with_window(std::string_view label, F op) const {
        using R = std::invoke_result_t<F&, Backend&, const WindowEntry&>;
        return on_ui([this, label = std::string(label), op]() -> R {
            const WindowEntry* w = find_window(label);
            if (!w) return R(std::unexpect, Error("window " + label + " not found"));
            return op(*backend_, *w);
        });
    }
    // The backend's operation on the labelled window, with its arguments.
    template <class T, class... P, class... A>
    Result<T> native(std::string_view label, Result<T> (Backend::*op)(WindowHandle, P...), A... args) const {
        return with_window(label, [op, args...](Backend& b, const WindowEntry& w) { return (b.*op)(w.handle, args...); });
    }

    const WindowEntry* find_window(std::string_view label) const;
    const WindowEntry* find_window(WindowHandle handle) const;
    TrayEntry* find_tray(std::string_view id);
    Result<void> destroy_window(std::string_view label);
    void fatal(const Error& failure);
    // Carries out what the window's retry policy asks for after an event.
    void follow(std::string_view label, const LoadRetry::Step& step);
    template <class F>
    void retry_event(WindowHandle handle, F event);

    // BackendHost
    void on_ready() override;
    void on_close_requested(WindowHandle window) override;
    void on_window_destroyed(WindowHandle window) override;
    void on_webview_added(WindowHandle window, std::string webview_label) override;
    void on_tray_event(TrayHandle tray, TrayEvent event) override;
    void on_menu_event(std::string_view item_id) override;
    void on_call(WindowHandle window, Invocation call) override;
    void on_new_window_request(WindowHandle window, std::string_view url) override;
    void on_engine_failed(const Error& why) override;
    void on_load_started(WindowHandle window, std::string_view url) override;
    void on_load_finished(WindowHandle window, const LoadOutcome& outcome) override;
    void on_network_available() override;
    std::optional<DownloadQuestion> download_question(const DownloadOffer& offer) override;

    std::unique_ptr<Backend> backend_;
    Context context_;
    std::vector<std::unique_ptr<Facility>> facilities_;
    CommandHandler handler_;
    SetupHook setup_;
    std::vector<WindowEventListener> listeners_;
    FatalHandler fatal_;
    ErrorPageHandler error_page_;
    DownloadConsentHandler download_consent_;
    std::vector<MenuHandler> menu_handlers_;
    std::vector<WindowEntry> windows_;  // touched on the UI thread only
    std::vector<TrayEntry> trays_;      // in creation order
    NewWindowHandler new_window_handler_;
    WebviewSetup webview_setup_;
    unsigned next_menu_id_ = 0;
};

// The shell's own facilities: window and app operations, and the other built-in
// groups whose operations this shell does not implement.
std::vector<std::unique_ptr<Facility>> builtin_facilities();

}  // namespace webshell
