// A BackendHost for tests that drive the Win32 backend directly: it records what the
// backend reports and runs a test's own code when the loop is ready.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "webshell/backend.hpp"

namespace win32_test {

struct TestHost final : webshell::BackendHost {
    std::function<void()> ready;
    struct TrayReport {
        webshell::TrayHandle tray;
        webshell::TrayEvent event;
    };
    std::vector<TrayReport> tray_events;

    void on_ready() override {
        if (ready) ready();
    }
    void on_close_requested(webshell::WindowHandle) override {}
    void on_window_destroyed(webshell::WindowHandle) override {}
    void on_webview_added(webshell::WindowHandle, std::string) override {}
    void on_tray_event(webshell::TrayHandle tray, webshell::TrayEvent event) override {
        tray_events.push_back({tray, std::move(event)});
    }
    void on_menu_event(std::string_view) override {}
    void on_call(webshell::WindowHandle, webshell::Invocation) override {}
    void on_new_window_request(webshell::WindowHandle, std::string_view) override {}
    void on_engine_failed(const webshell::Error& why) override { engine_failures.push_back(why.message); }
    void on_load_started(webshell::WindowHandle, std::string_view url) override { loads_started.emplace_back(url); }
    void on_load_finished(webshell::WindowHandle, const webshell::LoadOutcome& outcome) override {
        loads_finished.push_back(outcome);
    }
    void on_network_available() override {}
    // Never asked: the engine puts downloads to the user in its own words.
    std::optional<webshell::DownloadQuestion> download_question(const webshell::DownloadOffer&) override {
        return std::nullopt;
    }
    std::vector<std::string> engine_failures;
    std::vector<std::string> loads_started;
    std::vector<webshell::LoadOutcome> loads_finished;
};

}  // namespace win32_test
