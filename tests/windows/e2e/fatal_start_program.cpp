// The widget's start routine made to fail on one of its fatal paths, chosen by the first
// argument, so that a test can watch what the user sees (a test program only):
//   backend  the platform cannot be set up
//   record   the configuration record cannot be produced
//   thread   the thread that produces the record cannot be created
//   window   the shell cannot create a window after the build (a second "main")
#include <cstdio>
#include <string>
#include <string_view>

#include "start.hpp"

int main(int argc, char** argv) {
    const std::string_view path = argc > 1 ? argv[1] : "";
    tovarin::StartHooks hooks{.args = {argv[0]}};
    if (path == "backend") {
        hooks.make_backend = [] {
            return webshell::Result<std::unique_ptr<webshell::Backend>>(webshell::fail("no desktop to show windows on"));
        };
    } else if (path == "record") {
        hooks.produce_context = [] {
            return webshell::Result<webshell::Context>(webshell::fail("the window address does not parse"));
        };
    } else if (path == "thread") {
        hooks.context_stack_size = std::size_t{1} << 48;
    } else if (path == "window") {
        hooks.produce_context = [] {
            auto context = tovarin::produce_context();
            if (context) context->config.windows.push_back(context->config.windows.front());
            return context;
        };
    } else {
        std::fprintf(stderr, "usage: %s backend|record|thread|window\n", argv[0]);
        return 2;
    }
    tovarin::start(std::move(hooks));
}
