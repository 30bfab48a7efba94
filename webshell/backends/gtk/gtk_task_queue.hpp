// Tasks for the UI thread from any thread: run in order by the GLib loop, refused once it has ended.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

#include <glib.h>

namespace webshell::gtk {

// Shared by the backend and every reply channel it hands out, so that a late poster
// (a worker finishing after the backend is gone) is refused instead of reaching freed
// memory.
class TaskQueue {
public:
    using Task = std::function<void()>;

    TaskQueue() = default;
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // Queues `task` for the default main context and returns true, or drops it and
    // returns false once the queue is closed. Never runs the task inside the caller.
    bool post(Task task);
    // Runs `task` at once when called on the thread that runs the loop, from inside it,
    // and otherwise queues it as post() does; false once the queue is closed. For work
    // that needs no later turn of the loop, such as finishing a call's request.
    bool run_or_post(Task task);
    // Stops taking tasks and hands back the ones still queued, in order; the loop no
    // longer runs any of them. UI thread.
    std::deque<Task> close();

private:
    static gboolean run_queued(gpointer self);

    std::mutex mutex_;
    std::deque<Task> tasks_;
    guint wake_ = 0;  // the idle source that runs the queue, while one is pending
    bool open_ = true;
};

}  // namespace webshell::gtk
