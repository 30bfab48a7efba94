// Tasks for the UI thread from any thread, run in order by the platform's loop, refused once it has ended.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace webshell {

// Shared by a backend and every reply channel it hands out, so that a late poster (a
// worker finishing after the loop is gone) is refused instead of reaching freed memory.
class TaskQueue {
public:
    using Task = std::function<void()>;
    // Asks the platform, from any thread, to call run_queued() on the UI thread soon;
    // false when it cannot (the task is then refused). Called once per batch of posts.
    using Wake = std::function<bool()>;

    explicit TaskQueue(Wake wake);
    ~TaskQueue();
    TaskQueue(const TaskQueue&) = delete;
    TaskQueue& operator=(const TaskQueue&) = delete;

    // The calling thread is the UI thread from now on.
    void bind_ui_thread();
    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

    // Queues `task` and returns true, or drops it and returns false once the queue is
    // closed. Never runs the task inside the caller.
    bool post(Task task);
    // Runs `task` at once on the UI thread, and otherwise queues it as post() does; false
    // once the queue is closed. For work that needs no later turn of the loop, such as
    // finishing a call's request.
    bool run_or_post(Task task);
    // The platform's wake-up, on the UI thread: runs the tasks queued by now, one at a
    // time, so that a task running a nested loop (a menu, a dialog) keeps the order.
    // Tasks they post wait for the next wake-up.
    void run_queued();
    // The loop has ended: stops taking tasks, then runs the ones still queued (another
    // thread may wait on one). UI thread.
    void finish();
    // Stops taking tasks and drops the queued ones unrun.
    void close();

private:
    Wake wake_;
    std::thread::id ui_thread_ = std::this_thread::get_id();
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool wake_pending_ = false;
    bool open_ = true;
};

}  // namespace webshell
