// What an engine adapter asks of the backend around it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "webshell/backend.hpp"
#include "webshell/error.hpp"

namespace webshell {

class EngineHost {
public:
    virtual ~EngineHost() = default;
    // The core, while the loop runs; nothing before it has started.
    virtual BackendHost* host() const = 0;
    // The engine cannot show the window's content at all: the core reports why and ends
    // the program, after the engine's handler has returned.
    virtual void engine_failed(const Error& why) = 0;
    // Runs `task` on the UI thread once `delay` has passed; false when the loop no longer
    // takes tasks.
    virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
};

// engine_failed as every backend carries it out: posted to the core, so that the report
// never runs inside an engine's handler; at once when the loop takes no more tasks; and
// without a core (before the loop runs) the text goes to standard error and the process
// ends with status 1.
void report_engine_failure(Backend& backend, BackendHost* host, const Error& why);

}  // namespace webshell
