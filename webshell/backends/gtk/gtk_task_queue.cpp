// Tasks for the UI thread from any thread: run in order by the GLib loop, refused once it has ended.
#include "gtk_task_queue.hpp"

#include <utility>

namespace webshell::gtk {

TaskQueue::~TaskQueue() { (void)close(); }

bool TaskQueue::post(Task task) {
    std::lock_guard lock(mutex_);
    if (!open_) return false;
    tasks_.push_back(std::move(task));
    if (!wake_) wake_ = g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, this, nullptr);
    return true;
}

bool TaskQueue::run_or_post(Task task) {
    // The loop's thread owns the default context while the loop runs; close() is only
    // called there, so the queue cannot close between this check and the task.
    if (g_main_context_is_owner(nullptr)) {
        {
            std::lock_guard lock(mutex_);
            if (!open_) return false;
        }
        task();
        return true;
    }
    return post(std::move(task));
}

std::deque<TaskQueue::Task> TaskQueue::close() {
    std::lock_guard lock(mutex_);
    open_ = false;
    if (wake_) g_source_remove(wake_);
    wake_ = 0;
    return std::exchange(tasks_, {});
}

gboolean TaskQueue::run_queued(gpointer data) {
    auto* self = static_cast<TaskQueue*>(data);
    std::deque<Task> batch;
    {
        std::lock_guard lock(self->mutex_);
        self->wake_ = 0;
        batch.swap(self->tasks_);
    }
    // Tasks posted while these run wait for the next turn of the loop.
    for (auto& task : batch) task();
    return G_SOURCE_REMOVE;
}

}  // namespace webshell::gtk
