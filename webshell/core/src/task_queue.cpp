// Tasks for the UI thread from any thread, run in order by the platform's loop, refused once it has ended.
#include "webshell/task_queue.hpp"

#include <utility>

namespace webshell {

TaskQueue::TaskQueue(Wake wake) : wake_(std::move(wake)) {}

TaskQueue::~TaskQueue() { close(); }

void TaskQueue::bind_ui_thread() { ui_thread_ = std::this_thread::get_id(); }

bool TaskQueue::post(Task task) {
    Task refused;  // destroyed after the lock is released: it may post in turn
    {
        std::lock_guard lock(mutex_);
        // One wake-up at a time: the platform's queue may have a quota, and the wake-up
        // runs every task queued by then.
        if (open_ && (wake_pending_ || wake_())) {
            wake_pending_ = true;
            tasks_.push_back(std::move(task));
            return true;
        }
        refused = std::move(task);
    }
    return false;
}

bool TaskQueue::run_or_post(Task task) {
    if (on_ui_thread()) {
        {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
        }
        task();
        return true;
    }
    return post(std::move(task));
}

void TaskQueue::run_queued() {
    std::size_t due;
    {
        std::lock_guard lock(mutex_);
        wake_pending_ = false;
        due = tasks_.size();
    }
    for (; due > 0; --due) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;  // a nested run took them
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void TaskQueue::finish() {
    std::deque<Task> left;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        left.swap(tasks_);
    }
    for (auto& task : left) task();
}

void TaskQueue::close() {
    std::deque<Task> dropped;
    {
        std::lock_guard lock(mutex_);
        open_ = false;
        dropped.swap(tasks_);
    }
}

}  // namespace webshell
