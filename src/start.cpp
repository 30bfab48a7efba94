// Putting the widget together and running it: backend, facilities, hooks, record, then the event loop.
#include "start.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "commands.hpp"
#include "download_question.hpp"
#include "offline_page.hpp"
#include "setup_hook.hpp"
#include "webshell/log.hpp"
#include "widget_log.hpp"
#include "window_event_hook.hpp"

namespace tovarin {

void end_process_now(int status) {
    std::fflush(nullptr);
    std::_Exit(status);
}

webshell::Result<std::unique_ptr<webshell::App>> assemble(StartHooks& hooks) {
    auto fatal = [&](const webshell::Error& failure) {
        hooks.report_fatal(failure);
        hooks.end_process(1);
    };

    auto backend = hooks.make_backend();
    if (!backend) {
        fatal(backend.error());
        return std::unexpected(backend.error());
    }
    webshell::Builder builder(std::move(*backend));
    builder.facility(hooks.make_opener());
    builder.facility(hooks.make_autostart());
    builder.invoke_handler(dispatch_command);
    builder.setup(make_setup_hook(hooks.args));
    builder.on_window_event(on_window_event);
    builder.error_page(offline_page);
    builder.download_consent(download_question);
    // After the build too (a window or its web view that cannot be made), the same report.
    builder.on_fatal(hooks.report_fatal);

    std::optional<webshell::Result<webshell::Context>> produced;
    auto ran = run_on_context_thread(
        [&] {
            auto context = hooks.produce_context();
            // Nothing is on screen yet; the start cannot go on without the record.
            if (!context) fatal(context.error().within("the configuration record cannot be produced"));
            produced = std::move(context);
        },
        hooks.context_stack_size);
    if (!ran) {
        fatal(ran.error());
        return std::unexpected(ran.error());
    }
    if (!*produced) return std::unexpected(produced->error());

    auto app = std::move(builder).build(std::move(**produced));
    if (!app) {
        fatal(app.error());
        return app;
    }
    (*app)->set_new_window_handler(open_in_default_browser);
    return app;
}

void start(StartHooks hooks) {
    // The log opens as soon as the record names its folder; every fatal report after
    // that goes into it too.
    hooks.produce_context = [produce = std::move(hooks.produce_context), args = hooks.args] {
        auto context = produce();
        if (context) open_log(*context, args);
        return context;
    };
    hooks.report_fatal = [report = std::move(hooks.report_fatal)](const webshell::Error& failure) {
        webshell::log::write(webshell::log::Level::Error, "fatal: " + failure.message);
        report(failure);
    };
    auto end_process = hooks.end_process;
    auto app = assemble(hooks);
    if (!app) {
        end_process(1);
        end_process_now(1);
    }
    (*app)->run();
}

}  // namespace tovarin
