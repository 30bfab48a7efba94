#pragma once

#include <cstddef>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "context.hpp"
#include "context_thread.hpp"
#include "facilities.hpp"
#include "webshell/app.hpp"

namespace tovarin {

// Prefix of the message when the application cannot be built.
inline constexpr std::string_view kStartFailure = "파듬 위젯 실행 실패: ";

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
    std::ostream* err = &std::cerr;
    std::function<void(int)> end_process = end_process_now;
};

// Makes the backend, registers the facilities, the command dispatcher, the setup hook
// and the window-event hook, produces the record on the context thread and builds the
// application. A failure is fatal: its message goes to `err` and `end_process` is
// called (on the context thread when producing the record failed). The error is
// returned only when `end_process` came back.
webshell::Result<std::unique_ptr<webshell::App>> assemble(StartHooks& hooks);

// assemble, then the event loop; the process ends inside.
[[noreturn]] void start(StartHooks hooks);

}  // namespace tovarin
