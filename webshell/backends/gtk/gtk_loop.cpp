#include <cstdio>
#include <unistd.h>

#include "gtk_backend.hpp"

namespace webshell::gtk {
namespace {

gboolean run_task(gpointer data) {
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

GtkBackend::GtkBackend(EngineOptions engine) : engine_(engine, *this), ui_thread_(std::this_thread::get_id()) {}

GtkBackend::~GtkBackend() {
    if (tray_host_timer_) g_source_remove(tray_host_timer_);
    while (!trays_.empty()) remove_tray(trays_.begin()->first);
    while (!windows_.empty()) gtk_widget_destroy(GTK_WIDGET(windows_.begin()->second->window));
    if (loop_) g_main_loop_unref(loop_);
}

int GtkBackend::run(BackendHost& host) {
    host_ = &host;
    ui_thread_ = std::this_thread::get_id();
    loop_ = g_main_loop_new(nullptr, FALSE);
    // Ready once the loop turns, so the host's start-up work runs inside it.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer self) {
            static_cast<GtkBackend*>(self)->host_->on_ready();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_main_loop_run(loop_);
    accepting_ = false;
    // Tasks posted before the loop stopped still run: another thread may wait on one.
    // Bounded, since the engine may keep sources of its own ready.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    return exit_status_;
}

bool GtkBackend::post(std::function<void()> task) {
    if (!accepting_) return false;
    // Always queued, also from the UI thread: a posted task never runs inside its caller.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), drop_task);
    g_source_attach(source, nullptr);
    g_source_unref(source);
    return true;
}

bool GtkBackend::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

Result<void> GtkBackend::request_exit(int code) {
    if (!post([this, code] {
            exit_status_ = code;
            if (loop_) g_main_loop_quit(loop_);
        }))
        return fail("the event loop is not running");
    return {};
}

void GtkBackend::exit_now(int code) {
    // No static destructors: the engine's threads are still running.
    std::fflush(nullptr);
    _exit(code);
}

void GtkBackend::engine_failed(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    exit_now(1);
}

}  // namespace webshell::gtk
