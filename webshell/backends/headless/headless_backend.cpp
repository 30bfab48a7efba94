/*
 * Keeps windows, web views, menus and tray icons as plain records in memory, and runs a task queue
 * in place of a platform event loop. Tasks enter through post() and leave through run_one() on the
 * UI thread, with mutex_ guarding the queue between the two. Window operations find their record
 * by label, some after checking for an injected fault. start() or run() has to come before any
 * event or call is delivered, because those go straight to the host pointer stored there.
 */
#include "headless_backend.hpp"

#include <algorithm>
#include <chrono>

namespace webshell {
namespace {

// The monitor a headless window is centred on.
constexpr Size kMonitor{1920, 1080};

}  // namespace

// A second fault for the same operation replaces the first one's text.
void HeadlessBackend::inject_fault(Op op, std::string text) { faults_[op] = std::move(text); }
void HeadlessBackend::clear_fault(Op op) { faults_.erase(op); }

// Asking does not use the fault up: the operation keeps failing until clear_fault().
std::optional<Error> HeadlessBackend::fault(Op op) const {
    auto it = faults_.find(op);
    if (it == faults_.end()) return std::nullopt;
    return Error(it->second);
}

// The pointer leads into the map node, so it stays valid while other windows come and go, but not
// past the destruction of this one.
Result<HeadlessBackend::WindowState*> HeadlessBackend::find(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("window " + std::string(label) + " not found");
    return &it->second;
}

// ---- loop ------------------------------------------------------------------------

void HeadlessBackend::start(BackendHost& host) {
    // Host and thread are stored before on_ready(), so the host can already post tasks there and
    // gets true from on_ui_thread().
    host_ = &host;
    ui_thread_ = std::this_thread::get_id();
    host.on_ready();
}

// Returns false only when the queue was empty. The task is moved out under the lock but runs after
// its release: a task may itself call post(), which takes the same non-recursive mutex.
bool HeadlessBackend::run_one() {
    std::function<void()> task;
    {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
    }
    task();
    return true;
}

// Ends when the queue is empty or a task has asked for the loop to stop; tasks behind that one
// stay queued.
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
        // The condition is checked under the mutex, so a task posted between the empty run_one()
        // and this wait is not slept through.
        wake_.wait(lock, [this] { return !tasks_.empty() || stop_; });
    }
    {
        // Refusing new tasks first bounds the drain below: a task that posts another one there
        // gets false.
        std::lock_guard lock(mutex_);
        accepting_ = false;
    }
    // Tasks posted before the loop stopped still run: another thread may wait on one.
    while (run_one()) {
    }
    // The code from exit_now() wins. After request_exit(3), a task that calls exit_now(5) during
    // the drain makes this return 5.
    return immediate_exit_ ? *immediate_exit_ : exit_status_.value_or(0);
}

// False means the task was dropped and will not run. The waiting loop is notified after the lock
// is released, so it does not wake only to block on the mutex.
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

Result<void> HeadlessBackend::request_exit(int code) {
    if (auto e = fault(Op::RequestExit)) return std::unexpected(*e);
    // Stopping is itself a task, so work queued earlier runs first. If request_exit(1) and
    // request_exit(2) are both queued before either runs, run() executes the second in its drain
    // and returns 2. No extra notify is needed, as the loop tests stop_ again after each task.
    if (!post([this, code] {
            exit_status_ = code;
            std::lock_guard lock(mutex_);
            stop_ = true;
            accepting_ = false;
        }))
        return fail("the event loop is not running");
    return {};
}

// Takes effect without passing through the queue, so run() leaves its main loop after the current
// task; tasks already queued still run in its drain. The notify wakes a loop that is waiting on an
// empty queue.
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

void HeadlessBackend::deliver_tray_event(const TrayEvent& event) { host_->on_tray_event(event); }
void HeadlessBackend::select_menu_item(std::string_view id) { host_->on_menu_event(id); }
bool HeadlessBackend::request_close(std::string_view label) { return host_->on_close_requested(label); }
void HeadlessBackend::request_new_window(std::string_view webview, std::string_view url) {
    host_->on_new_window_request(webview, url);
}

Reply HeadlessBackend::call(std::string key, Payload payload, std::string window_label, std::string webview_label,
                            std::string origin) {
    // Shared with the responder, so a reply that arrives after the timeout below still has a live
    // promise to write to.
    auto answer = std::make_shared<std::promise<Reply>>();
    auto result = answer->get_future();
    last_replies_ = 0;
    Invocation call;
    call.key = std::move(key);
    call.payload = std::move(payload);
    call.window_label = std::move(window_label);
    call.webview_label = std::move(webview_label);
    call.origin = std::move(origin);
    call.responder = Responder([this, answer](Reply r) {
        // Only the first reply reaches the promise, since a second set_value() would throw. Later
        // ones are just counted, which lets replies_to_last_call() show a duplicate.
        if (last_replies_.fetch_add(1) == 0) answer->set_value(std::move(r));
    });
    host_->on_call(std::move(call));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waiting alternates with pumping: the reply may come from another thread, or from a task that
    // has to run on this one. A blocking get() would hang in the second case.
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
        pump();
        if (std::chrono::steady_clock::now() > deadline) return Reply{false, "no reply within 10 s"};
    }
    return result.get();
}

std::size_t HeadlessBackend::replies_to_last_call() const { return last_replies_.load(); }

// ---- windows ------------------------------------------------------------------------

Result<void> HeadlessBackend::create_window(const WindowConfig& config, const Image&, const WebviewSetup& setup) {
    if (auto e = fault(Op::CreateWindow)) return std::unexpected(*e);
    if (windows_.count(config.label)) return fail("a window labelled " + config.label + " already exists");
    WindowState w;
    w.config = config;
    w.visible = config.visible;
    w.always_on_top = config.always_on_top;
    // A window created hidden does not get the focus, even if its definition asks for it.
    w.focused = config.visible && config.focus;
    w.maximized = config.maximized;
    w.size = {config.width, config.height};
    // Centring overrides any x and y in the definition. An 800 by 600 window lands at (1920 - 800)
    // / 2 = 560 and (1080 - 600) / 2 = 240.
    if (config.center)
        w.position = {(kMonitor.width - config.width) / 2, (kMonitor.height - config.height) / 2};
    else
        w.position = {config.x.value_or(0), config.y.value_or(0)};
    // The first web view shares its window's label; add_webview() appends further ones.
    w.webviews = {config.label};
    w.setup = setup;
    windows_.emplace(config.label, std::move(w));
    return {};
}

Result<void> HeadlessBackend::destroy_window(std::string_view label) {
    auto it = windows_.find(label);
    if (it == windows_.end()) return fail("window " + std::string(label) + " not found");
    windows_.erase(it);
    return {};
}

// Labels come in the map's sorted order, not in order of creation.
std::vector<std::string> HeadlessBackend::window_labels() const {
    std::vector<std::string> out;
    for (const auto& [label, _] : windows_) out.push_back(label);
    return out;
}

std::vector<std::string> HeadlessBackend::webview_labels(std::string_view window_label) const {
    auto it = windows_.find(window_label);
    return it == windows_.end() ? std::vector<std::string>{} : it->second.webviews;
}

// Searches each window's list, as web views have no index of their own. If two windows hold the
// same web view label, the window whose label sorts first is returned.
std::optional<std::string> HeadlessBackend::webview_window(std::string_view webview_label) const {
    for (const auto& [label, w] : windows_)
        if (std::find(w.webviews.begin(), w.webviews.end(), webview_label) != w.webviews.end()) return label;
    return std::nullopt;
}

// An unknown window label is ignored without an error.
void HeadlessBackend::add_webview(std::string_view window_label, std::string webview_label) {
    auto it = windows_.find(window_label);
    if (it != windows_.end()) it->second.webviews.push_back(std::move(webview_label));
}

// Null for an unknown label. The pointer shows later changes to the window and must not be used
// after destroy_window().
const HeadlessBackend::WindowState* HeadlessBackend::window(std::string_view label) const {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : &it->second;
}

// Expects a parameter named label in the calling method and leaves w as the window's record. The
// fault is tested before the lookup, so an injected failure is reported even for a window that
// does not exist.
#define WEBSHELL_WINDOW_OP(fault_op)                                 \
    if (auto e = fault(fault_op)) return std::unexpected(*e);        \
    auto found = find(label);                                        \
    if (!found) return std::unexpected(found.error());               \
    WindowState& w = **found;

Result<bool> HeadlessBackend::is_visible(std::string_view label) {
    WEBSHELL_WINDOW_OP(Op::IsVisible)
    return w.visible;
}

Result<void> HeadlessBackend::show(std::string_view label) {
    WEBSHELL_WINDOW_OP(Op::Show)
    w.visible = true;
    return {};
}

Result<void> HeadlessBackend::hide(std::string_view label) {
    WEBSHELL_WINDOW_OP(Op::Hide)
    w.visible = false;
    // A hidden window cannot hold the focus; a later show() does not give it back.
    w.focused = false;
    return {};
}

Result<void> HeadlessBackend::set_focus(std::string_view label) {
    WEBSHELL_WINDOW_OP(Op::SetFocus)
    if (!w.visible) return fail("window " + std::string(label) + " is hidden and cannot take the focus");
    // Focus is exclusive here: it is taken from every window before this one gets it.
    for (auto& [_, other] : windows_) other.focused = false;
    w.focused = true;
    return {};
}

Result<bool> HeadlessBackend::is_always_on_top(std::string_view label) {
    WEBSHELL_WINDOW_OP(Op::IsAlwaysOnTop)
    return w.always_on_top;
}

Result<void> HeadlessBackend::set_always_on_top(std::string_view label, bool on) {
    WEBSHELL_WINDOW_OP(Op::SetAlwaysOnTop)
    w.always_on_top = on;
    return {};
}
#undef WEBSHELL_WINDOW_OP

// The same lookup without a fault check, for operations that have no entry in Op.
#define WEBSHELL_PLAIN_OP                                \
    auto found = find(label);                            \
    if (!found) return std::unexpected(found.error());   \
    WindowState& w = **found;

Result<bool> HeadlessBackend::is_focused(std::string_view label) {
    WEBSHELL_PLAIN_OP
    return w.focused;
}
Result<void> HeadlessBackend::minimize(std::string_view label) {
    WEBSHELL_PLAIN_OP
    w.minimized = true;
    w.focused = false;
    return {};
}
// Only the flag changes; the recorded size stays, so inner_size() gives the same answer before and
// after.
Result<void> HeadlessBackend::maximize(std::string_view label) {
    WEBSHELL_PLAIN_OP
    if (!w.config.maximizable) return fail("window " + std::string(label) + " cannot be maximised");
    w.maximized = true;
    return {};
}
Result<void> HeadlessBackend::unmaximize(std::string_view label) {
    WEBSHELL_PLAIN_OP
    w.maximized = false;
    return {};
}
Result<bool> HeadlessBackend::is_minimized(std::string_view label) {
    WEBSHELL_PLAIN_OP
    return w.minimized;
}
Result<bool> HeadlessBackend::is_maximized(std::string_view label) {
    WEBSHELL_PLAIN_OP
    return w.maximized;
}
// The minimum is applied before the maximum, so the maximum wins if they conflict. With a minimum
// width of 400 and a maximum of 900, a request for 300 gives 400 and one for 1200 gives 900.
Result<void> HeadlessBackend::set_size(std::string_view label, Size logical) {
    WEBSHELL_PLAIN_OP
    // The definition's limits hold as a window manager would enforce them.
    logical.width = std::max(logical.width, w.config.min_width.value_or(0));
    logical.height = std::max(logical.height, w.config.min_height.value_or(0));
    if (w.config.max_width) logical.width = std::min(logical.width, *w.config.max_width);
    if (w.config.max_height) logical.height = std::min(logical.height, *w.config.max_height);
    w.size = logical;
    return {};
}
Result<void> HeadlessBackend::set_position(std::string_view label, Position logical) {
    WEBSHELL_PLAIN_OP
    w.position = logical;
    return {};
}
// Sizes are stored in logical units and reported scaled: 800 by 600 at a factor of 1.5 gives 1200
// by 900.
Result<Size> HeadlessBackend::inner_size(std::string_view label) {
    WEBSHELL_PLAIN_OP
    return Size{w.size.width * scale_, w.size.height * scale_};
}
Result<Size> HeadlessBackend::outer_size(std::string_view label) {
    WEBSHELL_PLAIN_OP
    double frame = w.config.decorations ? 30 : 0;  // a title bar
    // The title bar is logical too, so it is added before scaling: a decorated window 600 high at
    // a factor of 2 reports (600 + 30) * 2 = 1260.
    return Size{w.size.width * scale_, (w.size.height + frame) * scale_};
}
// Reports scaled units while set_position() takes logical ones, so the two agree only at a factor
// of 1.
Result<Position> HeadlessBackend::outer_position(std::string_view label) {
    WEBSHELL_PLAIN_OP
    return Position{w.position.x * scale_, w.position.y * scale_};
}
Result<double> HeadlessBackend::scale_factor(std::string_view label) {
    WEBSHELL_PLAIN_OP
    (void)w;
    // The factor is shared by all windows; the lookup is there so that an unknown label fails.
    return scale_;
}
Result<std::string> HeadlessBackend::title(std::string_view label) {
    WEBSHELL_PLAIN_OP
    return w.config.title;
}
#undef WEBSHELL_PLAIN_OP

// ---- menus and tray ---------------------------------------------------------------

Result<void> HeadlessBackend::create_menu_item(const MenuItemSpec& item) {
    // Separators have a fault of their own, so a test can fail them and leave ordinary items
    // working.
    if (auto e = fault(item.separator ? Op::CreateSeparator : Op::CreateMenuItem)) return std::unexpected(*e);
    items_.push_back(item);
    return {};
}

Result<void> HeadlessBackend::create_menu(std::string_view menu_id) {
    if (auto e = fault(Op::CreateMenu)) return std::unexpected(*e);
    // An id that already exists keeps its menu and items, and the call still succeeds.
    menus_.emplace(std::string(menu_id), MenuSpec{std::string(menu_id), {}});
    return {};
}

// The menu stores its own copy of the item and does not check that create_menu_item() saw it.
Result<void> HeadlessBackend::menu_append(std::string_view menu_id, const MenuItemSpec& item) {
    if (auto e = fault(Op::MenuAppend)) return std::unexpected(*e);
    auto it = menus_.find(menu_id);
    if (it == menus_.end()) return fail("menu " + std::string(menu_id) + " not found");
    it->second.items.push_back(item);
    return {};
}

Result<void> HeadlessBackend::create_tray(const TraySpec& desc) {
    if (auto e = fault(Op::CreateTray)) return std::unexpected(*e);
    // Checked before the removal below, so a rejected description leaves the icon already showing
    // in place.
    if (desc.icon.empty()) return fail("a tray icon needs an image");
    // An icon with the same id is replaced, not doubled. Creating one id twice leaves one entry in
    // trays() while trays_created() says 2.
    remove_tray(desc.id);
    trays_.push_back(desc);
    ++trays_created_;
    return {};
}

// Does nothing for an unknown id, which create_tray() relies on when an icon is new.
void HeadlessBackend::remove_tray(std::string_view id) {
    std::erase_if(trays_, [&](const TraySpec& t) { return t.id == id; });
}

std::unique_ptr<HeadlessBackend> make_headless_backend() { return std::make_unique<HeadlessBackend>(); }

}  // namespace webshell
