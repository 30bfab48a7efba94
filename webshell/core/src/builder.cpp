// The application builder: facilities, dispatcher, hooks and handlers gathered, then the application built from the record.
#include "webshell/app.hpp"

namespace webshell {

// Collects the parts of an application and turns them into an App. The chained methods only store
// what they are given: facilities and window listeners add up, while a second hook or handler
// replaces the first. build moves the parts out, so a builder serves for one application. Handlers
// are in place before the facilities initialise, and the configured tray is created last.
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
    // A backend already set is kept; the default one is made only when there is none.
    if (!backend_) {
        auto backend = make_default_backend();
        if (!backend) return std::unexpected(backend.error());
        backend_ = std::move(*backend);
    }
    std::unique_ptr<App> app(new App(std::move(backend_), std::move(context)));
    // The built-in facilities go in first. App::facility returns the first match, so an added
    // facility cannot take over a built-in name.
    app->facilities_ = builtin_facilities();
    for (auto& f : facilities_) app->facilities_.push_back(std::move(f));
    app->handler_ = std::move(handler_);
    app->setup_ = std::move(setup_);
    app->listeners_ = std::move(listeners_);
    app->fatal_ = std::move(fatal_);
    app->error_page_ = std::move(error_page_);
    app->download_consent_ = std::move(download_consent_);

    // Starts once all facilities are listed, so one can look up another, though a later one is not
    // yet initialised. The first failure ends the build and destroys the application.
    for (auto& f : app->facilities_)
        if (auto r = f->initialize(*app); !r)
            return fail("facility " + std::string(f->name()) + " failed to initialise: " + r.error().message);

    if (const auto& tray = app->context_.config.tray_icon) {
        TraySpec desc;
        desc.id = tray->id.value_or("main");
        desc.icon = app->context_.tray_image;
        desc.tooltip = tray->tooltip;
        desc.title = tray->title;
        // Both settings must be on; turning either off keeps the left click from opening the menu.
        desc.menu_on_left_click = tray->menu_on_left_click && tray->show_menu_on_left_click;
        if (auto r = app->build_tray(std::move(desc), nullptr, nullptr); !r)
            return fail("the tray icon cannot be created: " + r.error().message);
    }
    return app;
}

}  // namespace webshell
