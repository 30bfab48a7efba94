// The context thread on Windows: a thread that reserves the requested stack size.
#include <windows.h>
#include <process.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "context_thread.hpp"

namespace tovarin {
namespace {

unsigned __stdcall run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return 0;
}

}  // namespace

webshell::Result<void> run_on_context_thread(const std::function<void()>& body, std::size_t stack_size) {
    auto failure = [&](int code) {
        return webshell::fail("unable to create thread with " + stack_size_text(stack_size) +
                              " stack: " + std::strerror(code));
    };
    if (stack_size > UINT_MAX) return failure(EINVAL);
    // Reserve the whole size; pages are committed only as the stack grows.
    auto handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_size), run_body,
                                 const_cast<std::function<void()>*>(&body), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return failure(errno);
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), INFINITE);
    CloseHandle(reinterpret_cast<HANDLE>(handle));
    return {};
}

}  // namespace tovarin
