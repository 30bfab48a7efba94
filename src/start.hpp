// Putting the widget together and running it: backend, facilities, hooks, record, then the event loop.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "widget_context.hpp"
#include "context_thread.hpp"
#include "facilities.hpp"
#include "fatal_report.hpp"
#include "fatal_text.hpp"
#include "webshell/app.hpp"

namespace tovarin {

// Ends the process at once; nothing after it runs.
[[noreturn]] void end_process_now(int status);

// What the start routine takes from its surroundings; a test replaces any of it.
struct StartHooks {
    std::vector<std::string> args{};  // process arguments, program path first
    std::function<webshell::Result<std::unique_ptr<webshell::Backend>>()> make_backend = webshell::make_default_backend;
    std::function<std::unique_ptr<webshell::Facility>()> make_opener = make_default_opener;
    std::function<std::unique_ptr<webshell::Facility>()> make_autostart = make_default_autostart;
    std::function<webshell::Result<webshell::Context>()> produce_context = tovarin::produce_context;
    std::size_t context_stack_size = kContextStackSize;
    // Tells the user of a fatal failure (its technical text and its kind), before the
    // start routine or the shell ends the process (standard error, and a message box on
    // Windows).
    std::function<void(const webshell::Error&)> report_fatal = tovarin::report_fatal;
    std::function<void(int)> end_process = end_process_now;
};

// Makes the backend, registers the facilities, the command dispatcher, the setup hook,
// the window-event hook and the fatal report, produces the record on the context thread
// and builds the application. A failure is fatal: it goes to `report_fatal`
// and `end_process` is called with 1 (on the context thread when producing the record
// failed). The error is returned only when `end_process` came back. A fatal failure of
// the shell after the build (a window that cannot be created, a failed setup hook) goes
// to `report_fatal` too, and the process ends with status 1.
webshell::Result<std::unique_ptr<webshell::App>> assemble(StartHooks& hooks);

// assemble, then the event loop; the process ends inside.
[[noreturn]] void start(StartHooks hooks);

}  // namespace tovarin
