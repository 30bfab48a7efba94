// Answering calls from Result values, and running slow work on detached workers.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "webshell/error.hpp"
#include "webshell/ipc.hpp"

namespace webshell {

// Answers a call with a Result: the value as JSON (null for void), or the error text.
inline void answer(const Responder& responder, const Result<void>& result) {
    if (result)
        responder.resolve(nullptr);
    else
        responder.reject(result.error().message);
}

// `to_json` turns the value into JSON where nlohmann's conversion does not fit.
template <class T, class ToJson>
void answer(const Responder& responder, const Result<T>& result, ToJson to_json) {
    if (result)
        responder.resolve(to_json(*result));
    else
        responder.reject(result.error().message);
}

template <class T>
void answer(const Responder& responder, const Result<T>& result) {
    answer(responder, result, [](const T& value) { return nlohmann::json(value); });
}

// Starts a detached thread that runs the task; throws std::system_error, as
// std::thread does, when the system gives no thread.
using ThreadStarter = void (*)(std::function<void()> task);
void start_std_thread(std::function<void()> task);

// Runs `task` on a detached worker, for work that may wait on the system (a launch, a
// slow store) and must not hold up the UI thread. Fails with a clear text when no
// thread can be started; the parameter lets tests make that happen.
Result<void> run_detached(std::function<void()> task, ThreadStarter start = start_std_thread);

// Runs `work` (returning a Result) on a detached worker and answers the call with its
// result; when no worker can be started, the call is answered with that failure.
template <class Work>
void answer_in_background(const Responder& responder, Work work, ThreadStarter start = start_std_thread) {
    auto started = run_detached([responder, work = std::move(work)]() mutable { answer(responder, work()); }, start);
    if (!started) responder.reject(started.error().message);
}

}  // namespace webshell
