// The record, text conversions and the UI thread's task window.
#include "standin.hpp"

#include <cstdio>
#include <map>
#include <mutex>

namespace standin {

// Converts text between UTF-16 and UTF-8, appends JSON lines to a log and runs closures on one
// thread through a message-only window. start_ui must come before post and after, on the thread
// whose message loop is to run the tasks, because both address task_window. post passes a
// heap-allocated closure to the window procedure, which runs and deletes it; after keeps closures
// in an unlocked map, so timers belong to that thread. record takes a mutex and may be called from
// other threads.
std::string utf8(const wchar_t* text) {
    if (!text || !*text) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

LPWSTR co_string(const std::wstring& text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (out) std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    return out;
}

std::string env(const char* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(wide(name).c_str(), buf, 32768);
    // On success n excludes the terminator; a value too long for the buffer gives n of 32768 or
    // more and reads as empty, like an unset one.
    return n > 0 && n < 32768 ? utf8(buf) : std::string();
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string iid_text(REFIID iid) {
    wchar_t buf[64] = {};
    StringFromGUID2(iid, buf, 64);
    return utf8(buf);
}

namespace {

std::mutex log_mutex;
FILE* log_file = nullptr;
bool log_opened = false;
std::atomic<DWORD> ui_thread_id{0};

HWND task_window = nullptr;
constexpr UINT kTaskMessage = WM_APP + 1;
std::map<UINT_PTR, std::function<void()>> timers;  // UI thread only
UINT_PTR next_timer = 1;

LRESULT CALLBACK task_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kTaskMessage) {
        auto* task = reinterpret_cast<std::function<void()>*>(lp);
        (*task)();
        delete task;
        return 0;
    }
    if (msg == WM_TIMER) {
        // Windows timers repeat until killed, so this makes each one a single shot.
        KillTimer(hwnd, wp);
        auto it = timers.find(wp);
        if (it != timers.end()) {
            // Moved out and erased before the call, so the task may itself call after or cancel
            // without touching an entry in use.
            auto task = std::move(it->second);
            timers.erase(it);
            task();
        }
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void record(json line) {
    // Before start_ui the id is 0 and no line is marked.
    if (ui_thread_id && GetCurrentThreadId() != ui_thread_id) line["off_ui_thread"] = true;
    std::lock_guard lock(log_mutex);
    if (!log_opened) {
        // Set before the attempt, so an unset variable or a failed open is not tried again on
        // later lines.
        log_opened = true;
        std::string path = env("WEBVIEW_STANDIN_LOG");
        if (!path.empty()) log_file = _wfopen(wide(path).c_str(), L"ab");
    }
    if (!log_file) return;
    // With the replace handler, invalid UTF-8 becomes a replacement character; the default handler
    // would throw.
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
    std::fwrite(text.data(), 1, text.size(), log_file);
    std::fflush(log_file);
}

void start_ui(HINSTANCE instance) {
    if (task_window) return;
    ui_thread_id = GetCurrentThreadId();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = task_proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"WebviewStandinTasks";
    RegisterClassExW(&wc);
    task_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

DWORD ui_thread() { return ui_thread_id; }

void post(std::function<void()> task) {
    auto* boxed = new std::function<void()>(std::move(task));
    // Once posted, the closure belongs to task_proc; if posting fails it is still owned here.
    if (!PostMessageW(task_window, kTaskMessage, 0, reinterpret_cast<LPARAM>(boxed))) delete boxed;
}

UINT_PTR after(unsigned ms, std::function<void()> task) {
    UINT_PTR id = next_timer++;
    timers[id] = std::move(task);
    SetTimer(task_window, id, ms, nullptr);
    return id;
}

void cancel(UINT_PTR timer) {
    KillTimer(task_window, timer);
    timers.erase(timer);
}

}  // namespace standin
