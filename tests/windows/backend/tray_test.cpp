// The Win32 backend's notification-area icons against a stand-in for the notification
// area that refuses icons on demand: a refused icon is kept, offered again a few times,
// and offered once more whenever a notification area announces itself; mouse messages
// are reported with the icon's handle.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "test_host.hpp"
#include "win32_backend.hpp"
#include "win32_messages.hpp"

namespace {

using webshell::TrayEvent;
using webshell::TrayHandle;
using webshell::win32::Win32Backend;
using win32_test::TestHost;

// Records every call and refuses additions while `refuse` says so.
struct Area {
    struct Call {
        DWORD message;
        UINT uid;
        bool accepted;
        std::wstring tip;
    };
    std::vector<Call> calls;
    std::function<bool(const Area&)> refuse = [](const Area&) { return false; };
    HWND window = nullptr;  // the backend's, from the first call

    webshell::win32::NotifyIcon entry() {
        return [this](DWORD message, NOTIFYICONDATAW* nid) -> BOOL {
            window = nid->hWnd;
            const bool accepted = message != NIM_ADD || !refuse(*this);
            calls.push_back({message, nid->uID, accepted, nid->szTip});
            return accepted;
        };
    }
    int adds(bool accepted) const {
        int n = 0;
        for (const auto& c : calls) n += c.message == NIM_ADD && c.accepted == accepted;
        return n;
    }
};

webshell::TraySpec tray_desc(std::string id, std::string tooltip) {
    webshell::TraySpec desc;
    desc.id = std::move(id);
    desc.icon = webshell::Image::owned(16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xFF));
    desc.tooltip = std::move(tooltip);
    return desc;
}

// Runs the loop, calling `step` on the loop thread every 50 ms (from a timer: posted
// messages would starve the backend's own timers) until it returns true or `limit_ms`
// has passed; returns whether it returned true. A backend runs its loop once.
std::function<void()>* g_tick = nullptr;
void CALLBACK on_tick(HWND, UINT, UINT_PTR, DWORD) { (*g_tick)(); }

bool run_until(Win32Backend& backend, std::function<bool()> step, DWORD limit_ms) {
    const ULONGLONG deadline = GetTickCount64() + limit_ms;
    bool done = false;
    UINT_PTR timer = 0;
    std::function<void()> tick = [&] {
        if (timer == 0) return;  // ended already
        done = step();
        if (!done && GetTickCount64() <= deadline) return;
        KillTimer(nullptr, timer);
        timer = 0;
        (void)backend.request_exit(0);
    };
    TestHost host;
    host.ready = [&] {
        g_tick = &tick;
        timer = SetTimer(nullptr, 0, 50, on_tick);
    };
    backend.run(host);
    g_tick = nullptr;
    return done;
}

constexpr DWORD kRetriesTime = (webshell::win32::kTrayAddRetries + 2) * webshell::win32::kTrayRetryDelayMs;

TEST(Win32Tray, ARefusedIconIsKeptAndARetryAddsItWithItsLatestLook) {
    Area area;
    area.refuse = [](const Area& a) { return a.adds(false) < 2; };
    auto backend = Win32Backend::create(area.entry());
    ASSERT_TRUE(backend) << backend.error().message;
    auto tray = (*backend)->create_tray(tray_desc("main", "first"));
    ASSERT_TRUE(tray) << tray.error().message;
    ASSERT_TRUE((*backend)->replace_tray(*tray, tray_desc("main", "second")));

    EXPECT_TRUE(run_until(**backend, [&] { return area.adds(true) == 1; }, kRetriesTime));
    EXPECT_EQ(area.adds(false), 2);
    ASSERT_EQ(area.adds(true), 1);
    const auto& added = area.calls.back();
    EXPECT_EQ(added.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(TrayHandle{added.uid}, *tray);
    EXPECT_EQ(added.tip, L"second");
}

TEST(Win32Tray, AfterAFewRetriesAnIconWaitsForANotificationAreaToStart) {
    Area area;
    bool started = false;  // a notification area announced itself
    area.refuse = [&](const Area&) { return !started; };
    auto backend = Win32Backend::create(area.entry());
    ASSERT_TRUE(backend) << backend.error().message;
    auto kept = (*backend)->create_tray(tray_desc("kept", ""));
    auto removed = (*backend)->create_tray(tray_desc("removed", ""));
    ASSERT_TRUE(kept && removed);
    (*backend)->remove_tray(*removed);

    // Every retry offers the kept icon alone; then they stop. Once a notification area
    // announces itself (the shell broadcasts this when its area starts), the icon is
    // offered again and taken.
    const int offers = 2 + webshell::win32::kTrayAddRetries;
    int refused_before_start = -1;
    ULONGLONG quiet_until = 0;
    EXPECT_TRUE(run_until(
        **backend,
        [&] {
            if (!started) {
                if (area.adds(false) < offers) return false;
                if (quiet_until == 0) quiet_until = GetTickCount64() + 2 * webshell::win32::kTrayRetryDelayMs;
                if (GetTickCount64() < quiet_until) return false;
                refused_before_start = area.adds(false);
                started = true;
                EXPECT_TRUE(PostMessageW(area.window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0));
                return false;
            }
            return area.adds(true) == 1;
        },
        kRetriesTime + 8 * webshell::win32::kTrayRetryDelayMs));
    EXPECT_EQ(refused_before_start, offers);
    EXPECT_EQ(area.adds(false), offers);
    ASSERT_EQ(area.adds(true), 1);
    EXPECT_EQ(TrayHandle{area.calls.back().uid}, *kept);
}

TEST(Win32Tray, MouseMessagesAreReportedWithTheIconsHandleAndNothingElseHappens) {
    Area area;
    auto backend = Win32Backend::create(area.entry());
    ASSERT_TRUE(backend) << backend.error().message;
    webshell::TraySpec desc = tray_desc("main", "");
    desc.menu = webshell::MenuSpec{"menu-1", {}};
    ASSERT_TRUE((*backend)->create_menu("menu-1"));
    auto tray = (*backend)->create_tray(desc);
    ASSERT_TRUE(tray);
    ASSERT_EQ(area.adds(true), 1);

    using K = TrayEvent::Kind;
    using B = TrayEvent::Button;
    using S = TrayEvent::State;
    struct Case {
        UINT message;
        K kind;
        B button;
        S state;
    };
    const Case cases[] = {
        {WM_LBUTTONDOWN, K::Click, B::Left, S::Pressed},      {WM_LBUTTONUP, K::Click, B::Left, S::Released},
        {WM_RBUTTONDOWN, K::Click, B::Right, S::Pressed},     {WM_RBUTTONUP, K::Click, B::Right, S::Released},
        {WM_MBUTTONDOWN, K::Click, B::Middle, S::Pressed},    {WM_MBUTTONUP, K::Click, B::Middle, S::Released},
        {WM_LBUTTONDBLCLK, K::DoubleClick, B::Left, S::Released}, {WM_RBUTTONDBLCLK, K::DoubleClick, B::Right, S::Released},
        {WM_MBUTTONDBLCLK, K::DoubleClick, B::Middle, S::Released}, {WM_MOUSEMOVE, K::Move, B::Left, S::Released},
    };
    TestHost host;
    host.ready = [&] {
        for (const auto& c : cases)
            SendMessageW(area.window, webshell::win32::kTrayMessage, static_cast<WPARAM>(area.calls.back().uid),
                         c.message);
        // Another icon's id and a message that means nothing are ignored.
        SendMessageW(area.window, webshell::win32::kTrayMessage, 999, WM_LBUTTONUP);
        SendMessageW(area.window, webshell::win32::kTrayMessage, static_cast<WPARAM>(area.calls.back().uid),
                     WM_KEYDOWN);
        (void)(*backend)->request_exit(0);
    };
    // A popup menu would block here in its own loop: the core opens it, not the backend.
    EXPECT_EQ((*backend)->run(host), 0);
    ASSERT_EQ(host.tray_events.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].message);
        EXPECT_EQ(host.tray_events[i].tray, *tray);
        const auto& e = host.tray_events[i].event;
        EXPECT_EQ(e.kind, cases[i].kind);
        EXPECT_EQ(e.button, cases[i].button);
        EXPECT_EQ(e.state, cases[i].state);
        EXPECT_EQ(e.id, "") << "the core fills in the id";
    }
}

}  // namespace
