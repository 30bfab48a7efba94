// The GLib main loop: running it, tasks from other threads, the exit request, the process's end.
#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "gtk_backend.hpp"

namespace webshell::gtk {

namespace {

// A queue woken by an idle source of the default main context; the source holds the
// queue weakly, so one that fires after the backend has gone does nothing.
std::shared_ptr<TaskQueue> make_task_queue() {
    auto self = std::make_shared<std::weak_ptr<TaskQueue>>();
    auto queue = std::make_shared<TaskQueue>([self] {
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                if (auto queue = static_cast<std::weak_ptr<TaskQueue>*>(data)->lock()) queue->run_queued();
                return G_SOURCE_REMOVE;
            },
            new std::weak_ptr<TaskQueue>(*self), [](gpointer data) { delete static_cast<std::weak_ptr<TaskQueue>*>(data); });
        return true;
    });
    *self = queue;
    return queue;
}

}  // namespace

GtkBackend::GtkBackend(EngineOptions engine) : tasks_(make_task_queue()), engine_(engine, *this, tasks_) {}

// One post_after timer: its task and the backend that forgets it once it ran.
struct GtkBackend::Timer {
    GtkBackend* owner = nullptr;
    guint id = 0;
    std::function<void()> task;
};

GtkBackend::~GtkBackend() {
    // Queued tasks may point at what follows: they are dropped unrun first.
    tasks_->close();
    timers_open_ = false;
    while (!timers_.empty()) g_source_remove(timers_.begin()->first);  // frees each
    unwatch_network();
    host_ = nullptr;  // nothing is reported to the core any more
    disarm_tray_host_timer();
    while (!trays_.empty()) remove_tray(trays_.begin()->first);
    while (!windows_.empty()) destroy_window(windows_.begin()->first);
}

int GtkBackend::run(BackendHost& host) {
    host_ = &host;
    tasks_->bind_ui_thread();
    loop_.reset(g_main_loop_new(nullptr, FALSE));
    watch_network();
    // Ready once the loop turns, so the host's start-up work runs inside it.
    (void)tasks_->post([this] { host_->on_ready(); });
    g_main_loop_run(loop_.get());
    timers_open_ = false;
    end_of_loop(*tasks_, engine_.calls());
    return exit_status_;
}

bool GtkBackend::post(std::function<void()> task) { return tasks_->post(std::move(task)); }

bool GtkBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!timers_open_) return false;
    auto* timer = new Timer{this, 0, std::move(task)};
    timer->id = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)),
        [](gpointer data) -> gboolean {
            auto* t = static_cast<Timer*>(data);
            t->owner->timers_.erase(t->id);
            auto task = std::move(t->task);
            task();
            return G_SOURCE_REMOVE;  // frees the timer
        },
        timer,
        [](gpointer data) {
            auto* t = static_cast<Timer*>(data);
            t->owner->timers_.erase(t->id);
            delete t;
        });
    timers_.emplace(timer->id, timer);
    return true;
}

bool GtkBackend::on_ui_thread() const { return tasks_->on_ui_thread(); }

Result<void> GtkBackend::request_exit(int code) {
    if (!post([this, code] {
            exit_status_ = code;
            if (loop_) g_main_loop_quit(loop_.get());
        }))
        return fail("the event loop is not running");
    return {};
}

void GtkBackend::exit_now(int code) {
    // No static destructors: the engine's threads are still running.
    std::fflush(nullptr);
    _exit(code);
}

void GtkBackend::engine_failed(const Error& why) { report_engine_failure(*this, host_, why); }

}  // namespace webshell::gtk
