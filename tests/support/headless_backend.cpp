// Headless backend: the recording platform without a display (see headless_backend.hpp).
#include "headless_backend.hpp"

#include <algorithm>
#include <chrono>
#include <future>

#include "webshell/bridge.hpp"

namespace webshell {
namespace {

// The monitor a headless window is centred on.
constexpr Size kMonitor{1920, 1080};

}  // namespace

// A fault stays set until clear_fault, so the operation fails on each use and not just the next
// one. Injecting again for the same op replaces the earlier error.
void HeadlessBackend::inject_fault(Op op, std::string text) { faults_[op] = Error(std::move(text)); }
void HeadlessBackend::inject_fault(Op op, Error error) { faults_[op] = std::move(error); }
void HeadlessBackend::clear_fault(Op op) { faults_.erase(op); }

std::optional<Error> HeadlessBackend::fault(Op op) const {
    auto it = faults_.find(op);
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

// The checks run in a fixed order: the thread is counted, then an injected fault is returned, then
// the handle is looked up. An injected fault therefore hides an unknown window. Without an op the
// fault step is skipped. The pointer leads into windows_ and must not be kept once the window is
// erased.
Result<HeadlessBackend::WindowState*> HeadlessBackend::native(WindowHandle window, std::optional<Op> op) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (op)
        if (auto e = fault(*op)) return std::unexpected(*e);
    auto it = windows_.find(static_cast<std::uintptr_t>(window));
    if (it == windows_.end())
        return fail("the headless backend has no window " + std::to_string(static_cast<std::uintptr_t>(window)));
    return &it->second;
}

// Scans by label, and the first match wins. The deliver and request methods pass the empty handle
// on to the host unchecked, so a test can also see how the host takes an event for a window that
// does not exist.
WindowHandle HeadlessBackend::handle_of(std::string_view label) const {
    for (const auto& [handle, w] : windows_)
        if (w.config.label == label) return WindowHandle{handle};
    return WindowHandle{};  // never given out
}

// ---- loop ------------------------------------------------------------------------

void HeadlessBackend::start(BackendHost& host) {
    // The host and the thread id are stored before on_ready, because the host may call back into
    // the backend from there, and those calls must already count as made on the UI thread.
    host_ = &host;
    ui_thread_ = std::this_thread::get_id();
    host.on_ready();
}

bool HeadlessBackend::run_one() {
    std::function<void()> task;
    {
        // The lock covers only taking the task out. The task runs after it is released, since it
        // may call post, or be the one from request_exit, and both lock mutex_ themselves.
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    // With a RunTask fault the task is dropped unrun but still counts as taken, so pump and run go
    // on to the next one. The exit task of request_exit can be lost this way too.
    if (!fault(Op::RunTask)) task();
    return true;
}

// Runs tasks on the calling thread until the queue is empty, including those that the tasks post.
// Once stop_ is set, what remains stays queued; only run drains it.
void HeadlessBackend::pump() {
    while (!stop_ && run_one()) {
    }
}

bool HeadlessBackend::loop_running() const {
    std::lock_guard lock(mutex_);
    return accepting_ && !stop_;
}

int HeadlessBackend::run(BackendHost& host) {
    start(host);
    while (!stop_) {
        if (run_one()) continue;
        std::unique_lock lock(mutex_);
        // The condition is tested under the lock, so a task posted between the empty run_one and
        // this wait is noticed and the loop does not sleep on it.
        wake_.wait(lock, [this] { return !tasks_.empty() || stop_; });
    }
    {
        // Closing the queue comes before the drain below: post now refuses, so the drain works on
        // a queue that can no longer grow and comes to an end.
        std::lock_guard lock(mutex_);
        accepting_ = false;
    }
    // Tasks posted before the loop stopped still run: another thread may wait on one.
    while (run_one()) {
    }
    // A code from exit_now wins over one from request_exit; with neither, the status is 0.
    return immediate_exit_ ? *immediate_exit_ : exit_status_.value_or(0);
}

// False means the task was not queued and will not run, so a caller must not wait for it. May be
// called from other threads; the queue is guarded by mutex_.
bool HeadlessBackend::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        if (!accepting_) return false;
        tasks_.push_back(std::move(task));
    }
    wake_.notify_all();
    return true;
}

bool HeadlessBackend::on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

// The exit is itself a queued task, so work posted earlier runs first. With A, request_exit(3) and
// B queued in that order, A runs, the loop stops, B runs in the drain of run, and run returns 3.
// If two exits are queued, the drain runs the second as well and its code is the one returned.
Result<void> HeadlessBackend::request_exit(int code) {
    if (auto e = fault(Op::RequestExit)) return std::unexpected(*e);
    if (!post([this, code] {
            exit_status_ = code;
            std::lock_guard lock(mutex_);
            stop_ = true;
            accepting_ = false;
        }))
        return fail("the event loop is not running");
    return {};
}

// Stops the loop without going through the queue, so tasks already waiting do not run ahead of the
// stop; they run in the final drain of run. The code is stored before stop_ is set, so that run
// finds it on leaving its loop.
void HeadlessBackend::exit_now(int code) {
    immediate_exit_ = code;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        accepting_ = false;
    }
    wake_.notify_all();
}

// ---- events -------------------------------------------------------------------------

void HeadlessBackend::deliver_tray_event(const TrayEvent& event) {
    // Searches from the newest icon back, so when two icons share an id the event goes to the one
    // created last. An id that no icon has is ignored.
    auto it = std::find_if(trays_.rbegin(), trays_.rend(), [&](const Tray& t) { return t.desc.id == event.id; });
    if (it == trays_.rend()) return;
    TrayEvent reported = event;
    reported.id.clear();  // the core names the icon
    host_->on_tray_event(it->handle, std::move(reported));
}

void HeadlessBackend::select_menu_item(std::string_view id) { host_->on_menu_event(id); }

// The answer is whether the window still exists once the host's handler has returned. A host that
// destroys it within the handler gives false; one that only posts the destruction still gives
// true. An unknown label gives false as well.
bool HeadlessBackend::request_close(std::string_view label) {
    const WindowHandle handle = handle_of(label);
    host_->on_close_requested(handle);
    return windows_.count(static_cast<std::uintptr_t>(handle)) != 0;
}

// The window is erased before the host is told, so a call the host makes on that handle from its
// handler already finds no window. For an unknown label nothing is erased and the host hears
// nothing.
void HeadlessBackend::destroy_natively(std::string_view label) {
    const WindowHandle handle = handle_of(label);
    if (windows_.erase(static_cast<std::uintptr_t>(handle))) host_->on_window_destroyed(handle);
}

void HeadlessBackend::request_new_window(std::string_view label, std::string_view url) {
    host_->on_new_window_request(handle_of(label), url);
}

void HeadlessBackend::add_webview(std::string_view label, std::string webview_label) {
    host_->on_webview_added(handle_of(label), std::move(webview_label));
}

Reply HeadlessBackend::call(std::string key, Payload payload, std::string_view window_label, std::string origin) {
    // The record and the promise are shared with the responder, which may outlive this method when
    // a reply comes after the deadline.
    auto record = std::make_shared<CallRecord>();
    // Copied here because key is moved into the invocation further down.
    record->key = key;
    {
        std::lock_guard lock(calls_mutex_);
        calls_.push_back(record);
    }
    auto answer = std::make_shared<std::promise<Reply>>();
    auto result = answer->get_future();
    Invocation call;
    call.key = std::move(key);
    call.payload = std::move(payload);
    call.origin = bridge::caller_origin(origin);
    call.responder = Responder([this, record, answer](Reply r) {
        std::size_t replies;
        {
            // Replies are counted under the lock, as they may come from another thread.
            std::lock_guard lock(calls_mutex_);
            replies = ++record->replies;
        }
        // Only the first reply reaches the promise: a second set_value would throw. Further ones
        // just raise the count, which unsettled_calls then reports.
        if (replies == 1) answer->set_value(std::move(r));
    });
    host_->on_call(handle_of(window_label), std::move(call));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The host may answer through a posted task, so the queue is pumped between short waits, which
    // also leave time for a reply from another thread. The tasks run on the calling thread; call
    // this from the UI thread, or the backend calls they make are counted as off it.
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        pump();
        // Giving up leaves the record at zero replies, so the call shows in unsettled_calls until
        // a late reply arrives.
        if (std::chrono::steady_clock::now() > deadline) return Reply{false, "no reply within 10 s"};
    }
    return result.get();
}

void HeadlessBackend::deliver_load_started(std::string_view label, std::string_view url) {
    host_->on_load_started(handle_of(label), url);
}

void HeadlessBackend::deliver_load_finished(std::string_view label, const LoadOutcome& outcome) {
    host_->on_load_finished(handle_of(label), outcome);
}

void HeadlessBackend::deliver_network_available() { host_->on_network_available(); }

void HeadlessBackend::deliver_engine_failure(const Error& why) { host_->on_engine_failed(why); }

std::optional<DownloadQuestion> HeadlessBackend::offer_download(const DownloadOffer& offer) {
    return host_->download_question(offer);
}

// Timers run on the virtual clock_, which only advance moves. With the clock at 100 ms, a delay of
// 50 is due at 150; after advance(30), timers gives 20, and advance(20) runs it. A negative delay
// counts as zero and waits for the next advance, even advance(0).
bool HeadlessBackend::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (!loop_running()) return false;
    timers_.emplace(clock_ + std::max(delay, std::chrono::milliseconds(0)), std::move(task));
    return true;
}

void HeadlessBackend::advance(std::chrono::milliseconds by) {
    const auto until = clock_ + by;
    // A timer armed by one that runs is taken too when it falls due in time.
    while (!timers_.empty() && timers_.begin()->first <= until) {
        auto first = timers_.begin();
        // The clock stands at the timer's due time while its task runs, so a timer armed there
        // counts from that moment. In advance(100) from 0, a task due at 30 that rearms itself for
        // 30 runs at 30, 60 and 90, and is left with 20 to go.
        clock_ = first->first;
        // The task is taken out and its entry erased before it runs, because it may add timers of
        // its own.
        auto task = std::move(first->second);
        timers_.erase(first);
        task();
    }
    clock_ = until;
}

// Gives the time left until each timer, not its due time, soonest first.
std::vector<std::chrono::milliseconds> HeadlessBackend::timers() const {
    std::vector<std::chrono::milliseconds> out;
    for (const auto& [due, _] : timers_) out.push_back(due - clock_);
    return out;
}

std::vector<std::string> HeadlessBackend::unsettled_calls() const {
    std::lock_guard lock(calls_mutex_);
    std::vector<std::string> out;
    // Each call must be answered exactly once, so both a call with no reply and one with two are
    // listed.
    for (const auto& c : calls_)
        if (c->replies != 1) out.push_back(c->key + ": " + std::to_string(c->replies) + " replies");
    return out;
}

// A responder still out keeps its own hold on its record, so a late reply after this is harmless
// and simply no longer reported.
void HeadlessBackend::forget_calls() {
    std::lock_guard lock(calls_mutex_);
    calls_.clear();
}

// ---- windows ------------------------------------------------------------------------

const HeadlessBackend::WindowState* HeadlessBackend::window(std::string_view label) const {
    // An unknown label gives null. The pointer is good only while the window exists.
    auto it = windows_.find(static_cast<std::uintptr_t>(handle_of(label)));
    return it == windows_.end() ? nullptr : &it->second;
}

std::vector<std::string> HeadlessBackend::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [_, w] : windows_) out.push_back(w.config.label);
    return out;
}

Result<WindowHandle> HeadlessBackend::create_window(const WindowConfig& config, const Image&,
                                                    const WebviewSetup& setup) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (auto e = fault(Op::CreateWindow)) return std::unexpected(*e);
    WindowState w;
    w.config = config;
    w.visible = config.visible;
    w.always_on_top = config.always_on_top;
    // A window created hidden does not start focused, even when its definition asks for focus.
    w.focused = config.visible && config.focus;
    w.maximized = config.maximized;
    w.size = {config.width, config.height};
    // An 800 by 600 window is centred at (560, 240). One larger than the monitor gets a negative
    // position: a width of 2000 gives x = -40.
    if (config.center)
        w.position = {(kMonitor.width - config.width) / 2, (kMonitor.height - config.height) / 2};
    else
        w.position = {config.x.value_or(0), config.y.value_or(0)};
    w.setup = setup;
    // Windows and tray icons draw from the same rising counter, so a handle is not reused after
    // its window is gone, and no window shares a number with an icon.
    const std::uintptr_t handle = next_handle_++;
    windows_.emplace(handle, std::move(w));
    return WindowHandle{handle};
}

void HeadlessBackend::destroy_window(WindowHandle window) {
    // Unlike destroy_natively, this does not report on_window_destroyed, since here the host
    // itself asked. An unknown handle is ignored.
    if (!on_ui_thread()) ++off_ui_calls_;
    windows_.erase(static_cast<std::uintptr_t>(window));
}

Result<void> HeadlessBackend::load_url(WindowHandle window, const std::string& url) {
    return on_window(window, Op::LoadUrl, [&url](WindowState& w) -> Result<void> {
        // The address is only recorded. Nothing loads and no load event follows by itself; a test
        // sends those with deliver_load_started and deliver_load_finished.
        w.loads.push_back(url);
        return {};
    });
}

Result<void> HeadlessBackend::show_error_page(WindowHandle window, const std::string& html,
                                              const std::string& failed_url) {
    return on_window(window, Op::ShowErrorPage, [&](WindowState& w) -> Result<void> {
        w.error_pages.push_back({html, failed_url});
        return {};
    });
}

Result<bool> HeadlessBackend::is_visible(WindowHandle window) {
    return on_window(window, Op::IsVisible, [](WindowState& w) -> Result<bool> { return w.visible; });
}

Result<void> HeadlessBackend::show(WindowHandle window) {
    return on_window(window, Op::Show, [](WindowState& w) -> Result<void> {
        // Showing does not give focus; that takes a separate set_focus.
        w.visible = true;
        return {};
    });
}

Result<void> HeadlessBackend::hide(WindowHandle window) {
    return on_window(window, Op::Hide, [](WindowState& w) -> Result<void> {
        w.visible = false;
        w.focused = false;
        return {};
    });
}

Result<void> HeadlessBackend::set_focus(WindowHandle window) {
    return on_window(window, Op::SetFocus, [this](WindowState& w) -> Result<void> {
        // Focus is cleared on all windows, this one included, before it is set here, so at most
        // one is focused afterwards. The other order would clear the target again.
        for (auto& [_, other] : windows_) other.focused = false;
        w.focused = true;
        return {};
    });
}

Result<bool> HeadlessBackend::is_always_on_top(WindowHandle window) {
    return on_window(window, Op::IsAlwaysOnTop, [](WindowState& w) -> Result<bool> { return w.always_on_top; });
}

Result<void> HeadlessBackend::set_always_on_top(WindowHandle window, bool on) {
    return on_window(window, Op::SetAlwaysOnTop, [on](WindowState& w) -> Result<void> {
        w.always_on_top = on;
        return {};
    });
}

Result<bool> HeadlessBackend::is_focused(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<bool> { return w.focused; });
}

Result<void> HeadlessBackend::minimize(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<void> {
        // Visibility is left alone, so is_visible still answers true for a minimized window that
        // was shown.
        w.minimized = true;
        w.focused = false;
        return {};
    });
}

Result<void> HeadlessBackend::maximize(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<void> {
        // Only the flag changes: the size and position reported stay those from before.
        w.maximized = true;
        return {};
    });
}

Result<void> HeadlessBackend::unmaximize(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<void> {
        w.maximized = false;
        return {};
    });
}

Result<bool> HeadlessBackend::is_minimized(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<bool> { return w.minimized; });
}

Result<bool> HeadlessBackend::is_maximized(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<bool> { return w.maximized; });
}

Result<void> HeadlessBackend::set_size(WindowHandle window, Size logical) {
    return on_window(window, {}, [logical](WindowState& w) mutable -> Result<void> {
        // The definition's limits hold as a window manager would enforce them.
        logical.width = std::max(logical.width, w.config.min_width.value_or(0));
        logical.height = std::max(logical.height, w.config.min_height.value_or(0));
        // The upper limits come last, so they win over a larger minimum: with a minimum of 400 and
        // a maximum of 300, a request for 500 ends at 300.
        if (w.config.max_width) logical.width = std::min(logical.width, *w.config.max_width);
        if (w.config.max_height) logical.height = std::min(logical.height, *w.config.max_height);
        w.size = logical;
        return {};
    });
}

Result<void> HeadlessBackend::set_position(WindowHandle window, Position logical) {
    return on_window(window, {}, [logical](WindowState& w) -> Result<void> {
        w.position = logical;
        return {};
    });
}

Result<Size> HeadlessBackend::inner_size(WindowHandle window) {
    return on_window(window, {}, [this](WindowState& w) -> Result<Size> {
        // Sizes are kept in logical units and scaled on reading: 800 by 600 at scale 1.5 is
        // reported as 1200 by 900.
        return Size{w.size.width * scale_, w.size.height * scale_};
    });
}

Result<Size> HeadlessBackend::outer_size(WindowHandle window) {
    return on_window(window, {}, [this](WindowState& w) -> Result<Size> {
        // The bar is in logical units too and is added before scaling: 600 high at scale 1.5 gives
        // (600 + 30) * 1.5 = 945.
        const double frame = w.config.decorations ? 30 : 0;  // a title bar
        return Size{w.size.width * scale_, (w.size.height + frame) * scale_};
    });
}

Result<Position> HeadlessBackend::outer_position(WindowHandle window) {
    return on_window(window, {}, [this](WindowState& w) -> Result<Position> {
        return Position{w.position.x * scale_, w.position.y * scale_};
    });
}

Result<double> HeadlessBackend::scale_factor(WindowHandle window) {
    return on_window(window, {}, [this](WindowState&) -> Result<double> { return scale_; });
}

Result<std::string> HeadlessBackend::title(WindowHandle window) {
    return on_window(window, {}, [](WindowState& w) -> Result<std::string> { return w.config.title; });
}

// ---- menus and tray ---------------------------------------------------------------

Result<void> HeadlessBackend::create_menu_item(const MenuItemSpec& item) {
    if (!on_ui_thread()) ++off_ui_calls_;
    // Separators have a fault of their own, so a test can fail one kind of item and let the other
    // through.
    if (auto e = fault(item.separator ? Op::CreateSeparator : Op::CreateMenuItem)) return std::unexpected(*e);
    items_.push_back(item);
    return {};
}

Result<void> HeadlessBackend::create_menu(std::string_view menu_id) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (auto e = fault(Op::CreateMenu)) return std::unexpected(*e);
    menus_.emplace(std::string(menu_id), MenuSpec{std::string(menu_id), {}});
    return {};
}

Result<void> HeadlessBackend::menu_append(std::string_view menu_id, const MenuItemSpec& item) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (auto e = fault(Op::MenuAppend)) return std::unexpected(*e);
    // The menu must have been made by create_menu first. The item itself is stored as given,
    // without checking that create_menu_item has seen it.
    auto it = menus_.find(menu_id);
    if (it == menus_.end()) return fail("menu " + std::string(menu_id) + " not found");
    it->second.items.push_back(item);
    return {};
}

Result<TrayHandle> HeadlessBackend::create_tray(const TraySpec& desc) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (auto e = fault(Op::CreateTray)) return std::unexpected(*e);
    const TrayHandle handle{next_handle_++};
    trays_.push_back(Tray{handle, desc});
    ++trays_created_;
    return handle;
}

Result<void> HeadlessBackend::replace_tray(TrayHandle tray, const TraySpec& desc) {
    if (!on_ui_thread()) ++off_ui_calls_;
    if (auto e = fault(Op::ReplaceTray)) return std::unexpected(*e);
    auto it = std::find_if(trays_.begin(), trays_.end(), [&](const Tray& t) { return t.handle == tray; });
    if (it == trays_.end()) return fail("the headless backend has no such tray icon");
    // Only the description changes. The icon keeps its handle and its place in trays_, so handles
    // the host holds stay valid.
    it->desc = desc;
    // A replacement counts as a creation, so trays_created_ can exceed the number of icons
    // present.
    ++trays_created_;
    return {};
}

void HeadlessBackend::remove_tray(TrayHandle tray) {
    if (!on_ui_thread()) ++off_ui_calls_;
    std::erase_if(trays_, [&](const Tray& t) { return t.handle == tray; });
}

void HeadlessBackend::popup_tray_menu(TrayHandle tray) {
    if (!on_ui_thread()) ++off_ui_calls_;
    auto it = std::find_if(trays_.begin(), trays_.end(), [&](const Tray& t) { return t.handle == tray; });
    // Records the id of the icon, not of its menu, and one entry for each opening. An unknown
    // handle records nothing.
    if (it != trays_.end()) menus_opened_.push_back(it->desc.id);
}

std::unique_ptr<HeadlessBackend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace webshell
