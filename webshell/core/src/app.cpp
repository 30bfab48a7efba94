#include "webshell/app.hpp"
#include "webshell/webview_rules.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "webshell/bridge.hpp"

namespace webshell {

// ---- Window --------------------------------------------------------------------
// Each operation runs on the UI thread against the window's row of the core's table;
// the rules every platform shares are checked here before the backend is asked.

Result<bool> Window::is_visible() const { return app_->native(label_, &Backend::is_visible); }
Result<void> Window::show() const { return app_->native(label_, &Backend::show); }
Result<void> Window::hide() const { return app_->native(label_, &Backend::hide); }
Result<bool> Window::is_focused() const { return app_->native(label_, &Backend::is_focused); }
Result<bool> Window::is_always_on_top() const { return app_->native(label_, &Backend::is_always_on_top); }
Result<void> Window::set_always_on_top(bool on) const { return app_->native(label_, &Backend::set_always_on_top, on); }
Result<void> Window::minimize() const { return app_->native(label_, &Backend::minimize); }
Result<void> Window::unmaximize() const { return app_->native(label_, &Backend::unmaximize); }
Result<bool> Window::is_minimized() const { return app_->native(label_, &Backend::is_minimized); }
Result<bool> Window::is_maximized() const { return app_->native(label_, &Backend::is_maximized); }
Result<void> Window::set_position(Position logical) const { return app_->native(label_, &Backend::set_position, logical); }
Result<Size> Window::inner_size() const { return app_->native(label_, &Backend::inner_size); }
Result<Size> Window::outer_size() const { return app_->native(label_, &Backend::outer_size); }
Result<Position> Window::outer_position() const { return app_->native(label_, &Backend::outer_position); }
Result<double> Window::scale_factor() const { return app_->native(label_, &Backend::scale_factor); }
Result<std::string> Window::title() const { return app_->native(label_, &Backend::title); }

Result<void> Window::set_focus() const {
    return app_->with_window(label_, [](Backend& b, const App::WindowEntry& w) -> Result<void> {
        // Refused only when the window is known to be hidden; a failed query leaves it
        // to the platform.
        if (auto visible = b.is_visible(w.handle); visible && !*visible)
            return fail("window " + w.label + " is hidden and cannot take the focus");
        return b.set_focus(w.handle);
    });
}

Result<void> Window::maximize() const {
    return app_->with_window(label_, [](Backend& b, const App::WindowEntry& w) -> Result<void> {
        if (!w.config.maximizable) return fail("window " + w.label + " cannot be maximised");
        return b.maximize(w.handle);
    });
}

Result<void> Window::set_size(Size logical) const {
    return app_->with_window(label_, [logical](Backend& b, const App::WindowEntry& w) -> Result<void> {
        // Also refuses NaN.
        if (!(logical.width >= 1 && logical.height >= 1)) return fail("a window size must be at least 1 x 1");
        return b.set_size(w.handle, logical);
    });
}

Result<void> Window::close() const {
    return app_->on_ui([app = app_, label = label_]() -> Result<void> {
        const App::WindowEntry* w = app->find_window(label);
        if (!w) return fail("window " + label + " not found");
        WindowEvent event;
        for (const auto& listener : app->listeners_) listener(Window(*app, label), event);
        if (event.close_prevented()) return {};
        return app->destroy_window(label);
    });
}

// ---- Builder -------------------------------------------------------------------

Builder& Builder::facility(std::unique_ptr<Facility> f) {
    facilities_.push_back(std::move(f));
    return *this;
}

Builder& Builder::invoke_handler(CommandHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Builder& Builder::on_window_event(WindowEventListener listener) {
    listeners_.push_back(std::move(listener));
    return *this;
}

Builder& Builder::on_fatal(FatalHandler handler) {
    fatal_ = std::move(handler);
    return *this;
}

Builder& Builder::error_page(ErrorPageHandler handler) {
    error_page_ = std::move(handler);
    return *this;
}

Builder& Builder::download_consent(DownloadConsentHandler handler) {
    download_consent_ = std::move(handler);
    return *this;
}

Result<std::unique_ptr<App>> Builder::build(Context context) && {
    if (!context.permissions) return fail("the application has no permission set");
    if (!backend_) {
        auto backend = make_default_backend();
        if (!backend) return std::unexpected(backend.error());
        backend_ = std::move(*backend);
    }
    std::unique_ptr<App> app(new App(std::move(backend_), std::move(context)));
    app->facilities_ = builtin_facilities();
    for (auto& f : facilities_) app->facilities_.push_back(std::move(f));
    app->handler_ = std::move(handler_);
    app->setup_ = std::move(setup_);
    app->listeners_ = std::move(listeners_);
    app->fatal_ = std::move(fatal_);
    app->error_page_ = std::move(error_page_);
    app->download_consent_ = std::move(download_consent_);

    for (auto& f : app->facilities_)
        if (auto r = f->initialize(*app); !r)
            return fail("facility " + std::string(f->name()) + " failed to initialise: " + r.error().message);

    if (const auto& tray = app->context_.config.tray_icon) {
        TraySpec desc;
        desc.id = tray->id.value_or("main");
        desc.icon = app->context_.tray_image;
        desc.tooltip = tray->tooltip;
        desc.title = tray->title;
        desc.menu_on_left_click = tray->menu_on_left_click && tray->show_menu_on_left_click;
        if (auto r = app->build_tray(std::move(desc), nullptr, nullptr); !r)
            return fail("the tray icon cannot be created: " + r.error().message);
    }
    return app;
}

// ---- App -----------------------------------------------------------------------

App::App(std::unique_ptr<Backend> backend, Context context)
    : backend_(std::move(backend)), context_(std::move(context)) {}

App::~App() = default;

const App::WindowEntry* App::find_window(std::string_view label) const {
    for (const auto& w : windows_)
        if (w.label == label) return &w;
    return nullptr;
}

const App::WindowEntry* App::find_window(WindowHandle handle) const {
    for (const auto& w : windows_)
        if (w.handle == handle) return &w;
    return nullptr;
}

App::TrayEntry* App::find_tray(std::string_view id) {
    for (auto& t : trays_)
        if (t.id == id) return &t;
    return nullptr;
}

Result<Window> App::create_window(const WindowConfig& config) {
    return on_ui([this, &config]() -> Result<Window> {
        if (find_window(config.label)) return fail("a window labelled " + config.label + " already exists");
        if (auto r = check_webview(config, webview_setup_); !r) return std::unexpected(r.error());
        auto handle = backend_->create_window(config, context_.window_icon, webview_setup_);
        if (!handle) return std::unexpected(handle.error());
        windows_.push_back(WindowEntry{config.label, config, *handle, {config.label}, {}});
        return Window(*this, config.label);
    });
}

Result<void> App::destroy_window(std::string_view label) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.label == label; });
    if (it == windows_.end()) return fail("window " + std::string(label) + " not found");
    const WindowHandle handle = it->handle;
    windows_.erase(it);  // first: the backend may report the destruction back
    backend_->destroy_window(handle);
    return {};
}

std::optional<Window> App::get_window(std::string_view label) {
    auto found = on_ui([this, label = std::string(label)]() -> Result<bool> { return find_window(label) != nullptr; });
    if (!found || !*found) return std::nullopt;
    return Window(*this, std::string(label));
}

std::vector<std::string> App::webview_labels(std::string_view window_label) const {
    auto r = on_ui([this, label = std::string(window_label)]() -> Result<std::vector<std::string>> {
        const WindowEntry* w = find_window(label);
        return w ? w->webviews : std::vector<std::string>{};
    });
    return r ? std::move(*r) : std::vector<std::string>{};
}

std::optional<std::string> App::webview_window(std::string_view webview_label) const {
    auto r = on_ui([this, label = std::string(webview_label)]() -> Result<std::optional<std::string>> {
        for (const auto& w : windows_)
            if (std::find(w.webviews.begin(), w.webviews.end(), label) != w.webviews.end()) return w.label;
        return std::nullopt;
    });
    return r ? std::move(*r) : std::nullopt;
}

std::vector<std::string> App::window_labels() const {
    auto r = on_ui([this]() -> Result<std::vector<std::string>> {
        std::vector<std::string> out;
        for (const auto& w : windows_) out.push_back(w.label);
        return out;
    });
    return r ? std::move(*r) : std::vector<std::string>{};
}

Result<void> App::request_exit(int code) { return backend_->request_exit(code); }

void App::cleanup_before_exit() {
    (void)on_ui([this]() -> Result<void> {
        for (const auto& t : trays_) backend_->remove_tray(t.handle);
        trays_.clear();
        for (const auto& w : windows_) (void)backend_->hide(w.handle);
        return {};
    });
}

void App::exit_now(int code) { backend_->exit_now(code); }

Result<MenuItemSpec> App::create_menu_item(std::string id, std::string label, bool enabled,
                                           std::optional<std::string> accelerator) {
    if (id.empty()) return fail("a menu item needs an id");
    MenuItemSpec item{std::move(id), std::move(label), enabled, std::move(accelerator), false};
    if (auto r = backend_->create_menu_item(item); !r) return std::unexpected(r.error());
    return item;
}

Result<MenuItemSpec> App::create_separator() {
    MenuItemSpec item;
    item.id = "separator-" + std::to_string(++next_menu_id_);
    item.separator = true;
    if (auto r = backend_->create_menu_item(item); !r) return std::unexpected(r.error());
    return item;
}

Result<MenuSpec> App::create_menu() {
    MenuSpec menu{"menu-" + std::to_string(++next_menu_id_), {}};
    if (auto r = backend_->create_menu(menu.id); !r) return std::unexpected(r.error());
    return menu;
}

Result<void> App::append(MenuSpec& menu, std::span<const MenuItemSpec> items) {
    for (const auto& item : items) {
        if (auto r = backend_->menu_append(menu.id, item); !r) return r;
        menu.items.push_back(item);
    }
    return {};
}

Result<void> App::build_tray(TraySpec desc, MenuHandler menu_handler, TrayHandler click_handler) {
    if (desc.icon.empty()) return fail("a tray icon needs an image");
    // One icon per id: a new icon under an id in use takes the old one's place.
    if (TrayEntry* old = find_tray(desc.id)) {
        if (auto r = backend_->replace_tray(old->handle, desc); !r) return r;
        old->has_menu = desc.menu.has_value();
        old->menu_on_left_click = desc.menu_on_left_click;
        old->handler = std::move(click_handler);
    } else {
        auto handle = backend_->create_tray(desc);
        if (!handle) return std::unexpected(handle.error());
        trays_.push_back(TrayEntry{desc.id, *handle, desc.menu.has_value(), desc.menu_on_left_click,
                                   std::move(click_handler)});
    }
    if (menu_handler) menu_handlers_.push_back(std::move(menu_handler));
    return {};
}

std::vector<std::string> App::tray_ids() const {
    std::vector<std::string> out;
    for (const auto& t : trays_) out.push_back(t.id);
    return out;
}

void App::set_new_window_handler(NewWindowHandler handler) { new_window_handler_ = std::move(handler); }

Facility* App::facility(std::string_view name) const {
    for (const auto& f : facilities_)
        if (f->name() == name) return f.get();
    return nullptr;
}

int App::run_until_exit() {
    int status = backend_->run(*this);
    cleanup_before_exit();
    return status;
}

void App::run() {
    int status = run_until_exit();
    // The backend ends the process without static destructors: an engine's own threads
    // may still be running.
    backend_->exit_now(status);
    std::exit(status);
}

void App::fatal(const std::string& message) {
    if (fatal_)
        fatal_(message);
    else
        std::cerr << message << std::endl;
    backend_->exit_now(1);
}

void App::on_ready() {
    webview_setup_.assets = context_.assets;
    webview_setup_.local_origin = context_.local_origin;
    webview_setup_.app_identifier = context_.config.identifier;
    webview_setup_.invoke_name = context_.invoke_name;
    webview_setup_.local_scripts.clear();
    for (const auto& f : facilities_)
        if (auto script = f->local_page_script(); !script.empty())
            webview_setup_.local_scripts.push_back(bridge::local_only(script, context_.local_origin));

    for (const auto& window : context_.config.windows) {
        if (!window.create) continue;
        if (auto r = create_window(window); !r) {
            fatal("failed to create window " + window.label + ": " + r.error().message);
            return;
        }
    }
    if (setup_) {
        SetupHook hook = std::move(setup_);
        setup_ = nullptr;
        if (auto r = hook(*this); !r) fatal("failed to set up the application: " + r.error().message);
    }
}

void App::on_close_requested(WindowHandle handle) {
    const WindowEntry* w = find_window(handle);
    if (!w) return;
    (void)Window(*this, w->label).close();
}

void App::on_window_destroyed(WindowHandle handle) {
    std::erase_if(windows_, [&](const WindowEntry& w) { return w.handle == handle; });
}

void App::on_webview_added(WindowHandle handle, std::string webview_label) {
    for (auto& w : windows_)
        if (w.handle == handle) w.webviews.push_back(std::move(webview_label));
}

void App::on_tray_event(TrayHandle handle, TrayEvent event) {
    auto it = std::find_if(trays_.begin(), trays_.end(), [&](const TrayEntry& t) { return t.handle == handle; });
    if (it == trays_.end()) return;
    event.id = it->id;
    TrayHandler handler = it->handler;  // a handler may rebuild the icon under its own id
    if (handler) handler(*this, event);
    if (event.kind != TrayEvent::Kind::Click || event.state != TrayEvent::State::Released) return;
    // Only the icon's current menu opens: the handler may have replaced or removed it.
    TrayEntry* now = find_tray(event.id);
    if (!now || !now->has_menu) return;
    if (event.button == TrayEvent::Button::Right ||
        (event.button == TrayEvent::Button::Left && now->menu_on_left_click))
        backend_->popup_tray_menu(now->handle);
}

void App::on_menu_event(std::string_view item_id) {
    MenuEvent event{std::string(item_id)};
    auto handlers = menu_handlers_;
    for (const auto& h : handlers) h(*this, event);
}

void App::on_call(WindowHandle handle, Invocation call) {
    const WindowEntry* w = find_window(handle);
    if (!w) {
        call.responder.reject("the call comes from a window that no longer exists");
        return;
    }
    call.window_label = w->label;
    call.webview_label = w->webviews.empty() ? w->label : w->webviews.front();
    auto decision = acl::decide(*context_.permissions, call.key, call.window_label, call.webview_label, call.origin,
                                context_.local_origin);
    if (!decision) {
        call.responder.reject(decision.error().message);
        return;
    }
    call.grants = std::move(*decision);

    if (std::string_view key = call.key; key.starts_with("plugin:")) {
        key.remove_prefix(7);
        auto bar = key.find('|');
        std::string_view name = key.substr(0, bar);
        std::string_view op = bar == std::string_view::npos ? std::string_view() : key.substr(bar + 1);
        Facility* f = facility(name);
        if (!f) {
            call.responder.reject("facility " + std::string(name) + " not found");
            return;
        }
        if (!f->invoke(*this, op, call))
            call.responder.reject("operation " + std::string(name) + "|" + std::string(op) + " is not supported");
        return;
    }
    if (!handler_ || !handler_(*this, call)) call.responder.reject("Command " + call.key + " not found");
}

void App::on_engine_failed(const std::string& why) { fatal(why); }

// ---- recovery of failed documents ------------------------------------------------

template <class F>
void App::retry_event(WindowHandle handle, F event) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.handle == handle; });
    if (it == windows_.end()) return;
    const std::string label = it->label;
    follow(label, event(it->retry));
}

void App::follow(std::string_view label, const LoadRetry::Step& step) {
    auto find = [this, label]() -> WindowEntry* {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const WindowEntry& w) { return w.label == label; });
        return it == windows_.end() ? nullptr : &*it;
    };
    WindowEntry* w = find();
    if (!w) return;
    if (step.show_error_page && error_page_) {
        // The page is the application's; a failure to show it leaves the engine's own.
        if (std::string html = error_page_(*step.show_error_page); !html.empty())
            (void)backend_->show_error_page(w->handle, html, step.show_error_page->url);
    }
    if (step.arm_timer) {
        const std::uint64_t token = step.timer;
        (void)backend_->post_after(*step.arm_timer, [this, label = std::string(label), token] {
            auto it = std::find_if(windows_.begin(), windows_.end(),
                                   [&](const WindowEntry& e) { return e.label == label; });
            if (it != windows_.end()) follow(label, it->retry.on_timer(token));
        });
    }
    if (step.load) {
        if (auto r = backend_->load_url(w->handle, *step.load); !r) {
            // No attempt is under way after all: the recovery waits for its next turn.
            if ((w = find())) follow(label, w->retry.on_load_finished({*step.load, LoadOutcome::Error::Other, 0}));
        }
    }
}

void App::on_load_started(WindowHandle handle, std::string_view url) {
    retry_event(handle, [url](LoadRetry& r) { return r.on_load_started(url); });
}

void App::on_load_finished(WindowHandle handle, const LoadOutcome& outcome) {
    retry_event(handle, [&outcome](LoadRetry& r) { return r.on_load_finished(outcome); });
}

void App::on_network_available() {
    std::vector<WindowHandle> handles;
    for (const auto& w : windows_) handles.push_back(w.handle);
    for (WindowHandle h : handles) retry_event(h, [](LoadRetry& r) { return r.on_network_available(); });
}

void App::on_new_window_request(WindowHandle, std::string_view url) {
    if (new_window_handler_) new_window_handler_(*this, url);
}

std::optional<DownloadQuestion> App::download_question(const DownloadOffer& offer) {
    if (!download_consent_) return std::nullopt;
    return download_consent_(offer);
}

}  // namespace webshell
