// Producing the record on a thread whose stack is large enough for it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "webshell/error.hpp"

namespace tovarin {

// Producing the record is one large routine; the main thread's stack is too small for it.
inline constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

// "8MiB" for whole mebibytes, "N bytes" otherwise.
inline std::string stack_size_text(std::size_t bytes) {
    constexpr std::size_t mib = 1024 * 1024;
    if (bytes != 0 && bytes % mib == 0) return std::to_string(bytes / mib) + "MiB";
    return std::to_string(bytes) + " bytes";
}

// Runs `body` on a new OS thread with a stack of `stack_size` bytes and waits for it to
// end. Fails with "unable to create thread with 8MiB stack: " and the system's text
// when the thread cannot be created.
webshell::Result<void> run_on_context_thread(const std::function<void()>& body,
                                             std::size_t stack_size = kContextStackSize);

}  // namespace tovarin
