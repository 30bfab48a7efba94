// The Win32 backend's set-up and message loop: posted tasks, exit requests, its hidden window.
#include <algorithm>
#include <cstdio>

#include "webshell/log.hpp"
#include "webshell/win32_text.hpp"
#include "win32_backend.hpp"
#include "win32_dpi.hpp"
#include "win32_messages.hpp"

namespace webshell::win32 {

Win32Backend::Win32Backend(NotifyIcon notify)
    : notify_(std::move(notify)),
      // One wake-up message at a time: the thread's message queue has a quota.
      tasks_(std::make_shared<TaskQueue>([this] { return PostMessageW(message_window_, kTaskMessage, 0, 0) != 0; })),
      webview_(std::make_unique<WebEngine>(static_cast<EngineHost&>(*this), tasks_)) {}

Result<std::unique_ptr<Win32Backend>> Win32Backend::create(NotifyIcon notify) {
    // Before the first window: a window's DPI awareness is fixed when it is made.
    declare_dpi_awareness();
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (auto r = register_window_class(instance); !r) return std::unexpected(r.error());
    WNDCLASSEXW mc{};
    mc.cbSize = sizeof mc;
    mc.lpfnWndProc = &Win32Backend::message_proc;
    mc.hInstance = instance;
    mc.lpszClassName = kMessageClass;
    if (!RegisterClassExW(&mc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(last_error("cannot register the message window class"));

    std::unique_ptr<Win32Backend> backend(new Win32Backend(std::move(notify)));
    backend->tasks_->bind_ui_thread();
    // A hidden top-level window, not a message-only one: only top-level windows hear
    // the broadcast that the taskbar was re-created.
    backend->message_window_ = CreateWindowExW(0, kMessageClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                               instance, backend.get());
    if (!backend->message_window_) return fail(last_error("cannot create the message window"));
    backend->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
    return backend;
}

Win32Backend::~Win32Backend() {
    // Queued tasks may point at what follows: they are dropped unrun first.
    tasks_->close();
    for (const auto& [id, _] : timers_) KillTimer(message_window_, id);
    timers_.clear();
    remove_all_trays();
    destroy_all_windows();  // each closes its web view first
    webview_.reset();
    if (message_window_) DestroyWindow(message_window_);
}

void Win32Backend::engine_failed(const Error& why) { report_engine_failure(*this, host_, why); }

int Win32Backend::run(BackendHost& host) {
    host_ = &host;
    post([this] { host_->on_ready(); });
    watch_network();
    MSG msg;
    int status = 0;
    while (true) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            status = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            log::say(log::Level::Error, last_error("the message loop failed"));
            status = 1;
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    accepting_ = false;
    network_.reset();
    for (const auto& [id, _] : timers_) KillTimer(message_window_, id);
    timers_.clear();
    webview_->end_of_loop();
    return status;
}

bool Win32Backend::post(std::function<void()> task) { return tasks_->post(std::move(task)); }

bool Win32Backend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!accepting_) return false;
    const UINT_PTR id = kFirstTaskTimer + next_timer_++;
    const auto ms = std::clamp<std::chrono::milliseconds::rep>(delay.count(), USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    if (!SetTimer(message_window_, id, static_cast<UINT>(ms), nullptr)) return false;
    timers_.emplace(id, std::move(task));
    return true;
}

void Win32Backend::run_timer(UINT_PTR id) {
    KillTimer(message_window_, id);  // once
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    auto task = std::move(it->second);
    timers_.erase(it);
    task();
}

bool Win32Backend::on_ui_thread() const { return tasks_->on_ui_thread(); }

Result<void> Win32Backend::request_exit(int code) {
    if (!accepting_) return fail("the event loop is not running");
    if (!PostMessageW(message_window_, kExitMessage, static_cast<WPARAM>(code), 0))
        return fail(last_error("cannot post the exit request"));
    return {};
}

void Win32Backend::exit_now(int code) {
    // The notification area keeps an icon whose process ended until the pointer passes
    // over it: the icons go first (their table is the UI thread's).
    if (message_window_ && GetWindowThreadProcessId(message_window_, nullptr) == GetCurrentThreadId())
        remove_all_trays();
    std::fflush(stdout);
    std::fflush(stderr);
    ExitProcess(static_cast<UINT>(code));
}

LRESULT CALLBACK Win32Backend::message_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
    return self->on_message(hwnd, msg, wp, lp);
}

LRESULT Win32Backend::on_message(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kTaskMessage) {
        tasks_->run_queued();
        return 0;
    }
    if (msg == kExitMessage) {
        PostQuitMessage(static_cast<int>(wp));
        return 0;
    }
    // Another program asks the application to end: the same clean end as an exit
    // request with status 0 (tray icons removed, windows gone). Without this the
    // default handling would destroy the message window and leave the process running
    // without its loop's wake-ups.
    if (msg == WM_CLOSE) {
        PostQuitMessage(0);
        return 0;
    }
    if (msg == kTrayMessage) {
        on_tray_message(static_cast<UINT>(wp), static_cast<UINT>(lp));
        return 0;
    }
    if (msg == WM_TIMER && wp == kTrayRetryTimer) {
        on_tray_retry();
        return 0;
    }
    if (msg == WM_TIMER && wp >= kFirstTaskTimer) {
        run_timer(wp);
        return 0;
    }
    if (taskbar_created_ != 0 && msg == taskbar_created_) {
        on_taskbar_created();
        return 0;
    }
    // `hwnd`, not message_window_: creation messages arrive before that is set.
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace webshell::win32
