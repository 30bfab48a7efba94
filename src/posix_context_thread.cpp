// The context thread on POSIX systems: a pthread with the requested stack size.
#include <pthread.h>

#include <cstring>

#include "context_thread.hpp"

namespace tovarin {
namespace {

// Gets the caller's std::function by address, not as a copy; it stays valid because
// run_on_context_thread joins the thread before returning.
void* run_body(void* body) {
    (*static_cast<const std::function<void()>*>(body))();
    return nullptr;
}

}  // namespace

webshell::Result<void> run_on_context_thread(const std::function<void()>& body, std::size_t stack_size) {
    // The pthread calls return their error code instead of setting errno, so strerror is given
    // that code.
    auto failure = [&](int code) {
        return webshell::fail("unable to create thread with " + stack_size_text(stack_size) +
                              " stack: " + std::strerror(code));
    };
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return failure(rc);
    pthread_t thread;
    // A refused stack size skips thread creation; either error is reported only after the
    // attributes are released.
    int rc = pthread_attr_setstacksize(&attr, stack_size);
    if (rc == 0) rc = pthread_create(&thread, &attr, run_body, const_cast<std::function<void()>*>(&body));
    pthread_attr_destroy(&attr);
    if (rc != 0) return failure(rc);
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace tovarin
