#include "webshell/app.hpp"

#include <algorithm>
#include <cstdlib>
#include <iostream>

namespace webshell {

// ---- Window --------------------------------------------------------------------

#define WEBSHELL_FORWARD(ret, name, call)                                      \
    ret Window::name const {                                                  \
        return app_->on_ui([=, app = app_, label = label_]() { return app->backend().call; }); \
    }

WEBSHELL_FORWARD(Result<bool>, is_visible(), is_visible(label))
WEBSHELL_FORWARD(Result<void>, show(), show(label))
WEBSHELL_FORWARD(Result<void>, hide(), hide(label))
WEBSHELL_FORWARD(Result<void>, set_focus(), set_focus(label))
WEBSHELL_FORWARD(Result<bool>, is_focused(), is_focused(label))
WEBSHELL_FORWARD(Result<bool>, is_always_on_top(), is_always_on_top(label))
WEBSHELL_FORWARD(Result<void>, set_always_on_top(bool on), set_always_on_top(label, on))
WEBSHELL_FORWARD(Result<void>, minimize(), minimize(label))
WEBSHELL_FORWARD(Result<void>, maximize(), maximize(label))
WEBSHELL_FORWARD(Result<void>, unmaximize(), unmaximize(label))
WEBSHELL_FORWARD(Result<bool>, is_minimized(), is_minimized(label))
WEBSHELL_FORWARD(Result<bool>, is_maximized(), is_maximized(label))
WEBSHELL_FORWARD(Result<void>, set_size(Size logical), set_size(label, logical))
WEBSHELL_FORWARD(Result<void>, set_position(Position logical), set_position(label, logical))
WEBSHELL_FORWARD(Result<Size>, inner_size(), inner_size(label))
WEBSHELL_FORWARD(Result<Size>, outer_size(), outer_size(label))
WEBSHELL_FORWARD(Result<Position>, outer_position(), outer_position(label))
WEBSHELL_FORWARD(Result<double>, scale_factor(), scale_factor(label))
WEBSHELL_FORWARD(Result<std::string>, title(), title(label))
#undef WEBSHELL_FORWARD

Result<void> Window::close() const {
    return app_->on_ui([app = app_, label = label_]() -> Result<void> {
        if (app->on_close_requested(label)) return {};
        return app->backend().destroy_window(label);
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
        desc.icon_as_template = tray->icon_as_template;
        if (auto r = app->build_tray(std::move(desc), nullptr, nullptr); !r)
            return fail("the tray icon cannot be created: " + r.error().message);
    }
    return app;
}

// ---- App -----------------------------------------------------------------------

App::App(std::unique_ptr<Backend> backend, Context context)
    : backend_(std::move(backend)), context_(std::move(context)) {}

App::~App() = default;

std::optional<Window> App::get_window(std::string_view label) {
    auto labels = window_labels();
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) return std::nullopt;
    return Window(*this, std::string(label));
}

// Look-ups read the backend's window registry, which only the UI thread touches.
std::vector<std::string> App::webview_labels(std::string_view window_label) const {
    auto r = on_ui([this, label = std::string(window_label)]() {
        return Result<std::vector<std::string>>(backend_->webview_labels(label));
    });
    return r ? std::move(*r) : std::vector<std::string>{};
}

std::optional<std::string> App::webview_window(std::string_view webview_label) const {
    auto r = on_ui([this, label = std::string(webview_label)]() {
        return Result<std::optional<std::string>>(backend_->webview_window(label));
    });
    return r ? std::move(*r) : std::nullopt;
}

std::vector<std::string> App::window_labels() const {
    auto r = on_ui(
        [this]() { return Result<std::vector<std::string>>(backend_->window_labels()); });
    return r ? std::move(*r) : std::vector<std::string>{};
}

Result<void> App::request_exit(int code) { return backend_->request_exit(code); }

void App::cleanup_before_exit() {
    for (const auto& id : tray_ids_) backend_->remove_tray(id);
    tray_ids_.clear();
    for (const auto& label : backend_->window_labels()) (void)backend_->hide(label);
}

void App::exit_now(int code) { backend_->exit_now(code); }

Result<MenuItemSpec> App::create_menu_item(std::string id, std::string label, bool enabled,
                                           std::optional<std::string> accelerator) {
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
    std::string id = desc.id;
    if (auto r = backend_->create_tray(desc); !r) return r;
    // One icon per id: the new icon took the old one's place in the notification area.
    if (std::find(tray_ids_.begin(), tray_ids_.end(), id) == tray_ids_.end()) tray_ids_.push_back(id);
    tray_handlers_.erase(id);
    if (click_handler) tray_handlers_.emplace(id, std::move(click_handler));
    if (menu_handler) menu_handlers_.push_back(std::move(menu_handler));
    return {};
}

std::vector<std::string> App::tray_ids() const { return tray_ids_; }

void App::add_menu_handler(MenuHandler handler) { menu_handlers_.push_back(std::move(handler)); }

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
    std::cerr << message << std::endl;
    backend_->exit_now(1);
}

void App::on_ready() {
    WebviewSetup setup;
    setup.assets = context_.assets;
    setup.app_identifier = context_.config.identifier;
    for (const auto& f : facilities_)
        if (auto script = f->local_page_script(); !script.empty()) setup.local_scripts.push_back(std::move(script));

    for (const auto& window : context_.config.windows) {
        if (!window.create) continue;
        if (auto r = backend_->create_window(window, context_.window_icon, setup); !r) {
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

bool App::on_close_requested(std::string_view window_label) {
    Window window(*this, std::string(window_label));
    WindowEvent event;
    for (const auto& listener : listeners_) listener(window, event);
    return event.close_prevented();
}

void App::on_tray_event(const TrayEvent& event) {
    auto it = tray_handlers_.find(event.id);
    if (it == tray_handlers_.end()) return;
    TrayHandler handler = it->second;  // a handler may rebuild the icon under its own id
    handler(*this, event);
}

void App::on_menu_event(std::string_view item_id) {
    MenuEvent event{std::string(item_id)};
    auto handlers = menu_handlers_;
    for (const auto& h : handlers) h(*this, event);
}

void App::on_call(Invocation call) {
    auto decision = acl::decide(*context_.permissions, call.key, call.window_label, call.webview_label, call.origin);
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

void App::on_new_window_request(std::string_view, std::string_view url) {
    if (new_window_handler_) new_window_handler_(*this, url);
}

}  // namespace webshell
