// The Win32 backend's notification-area icons: shown, kept until taken, replaced, removed, clicked.
#include <algorithm>
#include <utility>

#include "webshell/log.hpp"
#include "webshell/win32_text.hpp"
#include "win32_backend.hpp"
#include "win32_icon.hpp"
#include "win32_messages.hpp"

namespace webshell::win32 {
namespace {

// What a mouse message on an icon means.
struct MouseMeaning {
    UINT message;
    TrayEvent::Kind kind;
    TrayEvent::Button button;
    TrayEvent::State state;
};
constexpr MouseMeaning kMouse[] = {
    {WM_LBUTTONDOWN, TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Pressed},
    {WM_LBUTTONUP, TrayEvent::Kind::Click, TrayEvent::Button::Left, TrayEvent::State::Released},
    {WM_RBUTTONDOWN, TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::State::Pressed},
    {WM_RBUTTONUP, TrayEvent::Kind::Click, TrayEvent::Button::Right, TrayEvent::State::Released},
    {WM_MBUTTONDOWN, TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Pressed},
    {WM_MBUTTONUP, TrayEvent::Kind::Click, TrayEvent::Button::Middle, TrayEvent::State::Released},
    {WM_LBUTTONDBLCLK, TrayEvent::Kind::DoubleClick, TrayEvent::Button::Left, TrayEvent::State::Released},
    {WM_RBUTTONDBLCLK, TrayEvent::Kind::DoubleClick, TrayEvent::Button::Right, TrayEvent::State::Released},
    {WM_MBUTTONDBLCLK, TrayEvent::Kind::DoubleClick, TrayEvent::Button::Middle, TrayEvent::State::Released},
    {WM_MOUSEMOVE, TrayEvent::Kind::Move, TrayEvent::Button::Left, TrayEvent::State::Released},
};

}  // namespace

bool Win32Backend::notify_icon(NativeTray& tray, DWORD action) {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = message_window_;
    nid.uID = tray.uid;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = kTrayMessage;
    nid.hIcon = tray.icon.get();
    std::wstring tip = widen(tray.desc.tooltip.value_or(""));
    tip.resize(std::min<std::size_t>(tip.size(), std::size(nid.szTip) - 1));
    std::copy(tip.begin(), tip.end(), nid.szTip);
    return notify_(action, &nid) != 0;
}

Win32Backend::NativeTray* Win32Backend::find_tray(TrayHandle tray) {
    for (auto& t : trays_)
        if (TrayHandle{t.uid} == tray) return &t;
    return nullptr;
}

// At login the notification area may not exist yet, and a busy one may time out: a
// refused icon is kept, offered again a few times, and then whenever a notification
// area announces itself. The widget goes on either way.
void Win32Backend::offer_tray(NativeTray& tray) {
    tray.shown = notify_icon(tray, NIM_ADD);
    if (tray.shown) return;
    log::say(log::Level::Warning, "the notification area did not take icon " + tray.desc.id + "; it is offered again");
    if (tray_retries_left_ > 0) return;  // the timer runs already
    tray_retries_left_ = kTrayAddRetries;
    SetTimer(message_window_, kTrayRetryTimer, kTrayRetryDelayMs, nullptr);
}

void Win32Backend::on_tray_retry() {
    bool pending = false;
    for (auto& tray : trays_) {
        if (!tray.shown) tray.shown = notify_icon(tray, NIM_ADD);
        pending = pending || !tray.shown;
    }
    if (pending && --tray_retries_left_ > 0) return;
    KillTimer(message_window_, kTrayRetryTimer);
    tray_retries_left_ = 0;
    for (const auto& tray : trays_)
        if (!tray.shown)
            log::say(log::Level::Warning, "the notification area did not take icon " + tray.desc.id +
                                              "; it is offered again when a notification area starts");
}

void Win32Backend::on_taskbar_created() {
    // A new notification area starts empty.
    for (auto& tray : trays_) offer_tray(tray);
}

Result<TrayHandle> Win32Backend::create_tray(const TraySpec& desc) {
    NativeTray tray;
    tray.icon = make_icon(desc.icon);
    if (!tray.icon) return fail("cannot make the image of tray icon " + desc.id);
    tray.desc = desc;
    tray.uid = next_tray_uid_++;
    trays_.push_back(std::move(tray));
    offer_tray(trays_.back());
    return TrayHandle{trays_.back().uid};
}

Result<void> Win32Backend::replace_tray(TrayHandle handle, const TraySpec& desc) {
    NativeTray* tray = find_tray(handle);
    if (!tray) return fail("tray icon " + desc.id + " no longer exists");
    IconHandle icon = make_icon(desc.icon);
    if (!icon) return fail("cannot make the image of tray icon " + desc.id);
    // Same id in the notification area, modified in place: it never shows both icons.
    // The old image goes once the area holds the new one.
    IconHandle old = std::exchange(tray->icon, std::move(icon));
    tray->desc = desc;
    // An icon the area does not hold (any more) is offered anew, with the new look.
    if (!tray->shown || !notify_icon(*tray, NIM_MODIFY)) offer_tray(*tray);
    return {};
}

void Win32Backend::remove_tray(TrayHandle handle) {
    auto it = std::find_if(trays_.begin(), trays_.end(),
                           [&](const NativeTray& t) { return TrayHandle{t.uid} == handle; });
    if (it == trays_.end()) return;
    // Also when not known to be shown: an addition that timed out may have got through.
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = message_window_;
    nid.uID = it->uid;
    notify_(NIM_DELETE, &nid);
    trays_.erase(it);
}

void Win32Backend::remove_all_trays() {
    while (!trays_.empty()) remove_tray(TrayHandle{trays_.front().uid});
}

void Win32Backend::popup_tray_menu(TrayHandle handle) {
    NativeTray* tray = find_tray(handle);
    if (!tray || !tray->desc.menu) return;
    popup_menu(tray->desc.menu->id);
}

void Win32Backend::on_tray_message(UINT uid, UINT mouse_message) {
    if (log::debug_enabled() && mouse_message != WM_MOUSEMOVE)
        log::debug("tray icon " + std::to_string(uid) + ": mouse message " + std::to_string(mouse_message));
    if (!host_ || !find_tray(TrayHandle{uid})) return;
    const auto* meaning = std::find_if(std::begin(kMouse), std::end(kMouse),
                                       [&](const MouseMeaning& m) { return m.message == mouse_message; });
    if (meaning == std::end(kMouse)) return;
    TrayEvent event;
    event.kind = meaning->kind;
    event.button = meaning->button;
    event.state = meaning->state;
    POINT pt{};
    GetCursorPos(&pt);
    event.position = {double(pt.x), double(pt.y)};
    // The core opens the menu on a release if the icon has one (popup_tray_menu).
    host_->on_tray_event(TrayHandle{uid}, event);
}

}  // namespace webshell::win32
