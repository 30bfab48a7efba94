// Answering calls from Result values, and running slow work on detached workers.
#include "webshell/call_answer.hpp"

#include <system_error>
#include <thread>

namespace webshell {

void start_std_thread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

Result<void> run_detached(std::function<void()> task, ThreadStarter start) {
    try {
        start(std::move(task));
    } catch (const std::system_error& e) {
        return fail(std::string("cannot start a worker thread: ") + e.what());
    }
    return {};
}

}  // namespace webshell
