// The Win32 backend's web views on the stand-in engine (found through
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER): their teardown with the backend, and the end of
// the loop that another program asks for.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_host.hpp"
#include "win32_backend.hpp"
#include "win32_messages.hpp"

namespace {

using webshell::WindowConfig;
using webshell::WindowHandle;
using webshell::win32::Win32Backend;
using win32_test::TestHost;

webshell::WebviewSetup setup() {
    webshell::WebviewSetup s;
    s.local_origin = {"shelltest", "localhost"};
    s.app_identifier = "webshell.backend.test";
    s.invoke_name = "__SHELL_TEST_INVOKE__";
    return s;
}

TEST(Win32Webview, ABackendDestroyedWithAWindowOpenClosesItsWebViewsFirst) {
    ASSERT_GT(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0), 0u)
        << "the test needs the stand-in engine";
    auto created = Win32Backend::create();
    ASSERT_TRUE(created) << created.error().message;
    std::unique_ptr<Win32Backend> backend = std::move(*created);
    TestHost host;
    WindowConfig config;
    config.label = "main";
    config.url = webshell::classify_window_url("index.html");
    const auto web_setup = setup();
    // The loop ends with the window still open, as an embedder's own loop may, once its
    // web view had time to join it (creation is asynchronous).
    std::thread ender;
    host.ready = [&] {
        auto window = backend->create_window(config, webshell::Image{}, web_setup);
        ASSERT_TRUE(window) << window.error().message;
        ender = std::thread([&] {
            Sleep(1500);
            (void)backend->request_exit(0);
        });
    };
    EXPECT_EQ(backend->run(host), 0);
    ender.join();
    EXPECT_EQ(host.engine_failures, std::vector<std::string>{});
    backend.reset();  // windows, then their web views, then the engine
}

// The installer ends a running instance this way before it replaces the files: it finds
// the message window by its class and the application identifier and sends WM_CLOSE.
TEST(Win32Webview, AWindowCloseToTheMessageWindowNamedByTheIdentifierEndsTheLoopWithStatusZero) {
    ASSERT_GT(GetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr, 0), 0u)
        << "the test needs the stand-in engine";
    auto created = Win32Backend::create();
    ASSERT_TRUE(created) << created.error().message;
    std::unique_ptr<Win32Backend> backend = std::move(*created);
    EXPECT_EQ(FindWindowW(webshell::win32::kMessageClass, L"webshell.backend.test"), nullptr)
        << "no window carries the identifier before the first window exists";
    TestHost host;
    WindowConfig config;
    config.label = "main";
    config.url = webshell::classify_window_url("index.html");
    const auto web_setup = setup();
    const DWORD loop_thread = GetCurrentThreadId();
    HANDLE loop_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(loop_ended, nullptr);
    std::atomic<bool> found = false;
    std::thread closer;
    host.ready = [&] {
        auto window = backend->create_window(config, webshell::Image{}, web_setup);
        ASSERT_TRUE(window) << window.error().message;
        closer = std::thread([&] {
            HWND target = nullptr;
            for (int i = 0; i < 200 && !target; ++i) {
                target = FindWindowW(webshell::win32::kMessageClass, L"webshell.backend.test");
                if (!target) Sleep(50);
            }
            found = target != nullptr;
            if (target) SendMessageTimeoutW(target, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, nullptr);
            // A loop that has not ended by then is ended here with a status the test rejects.
            if (WaitForSingleObject(loop_ended, 10000) == WAIT_TIMEOUT) PostThreadMessageW(loop_thread, WM_QUIT, 9, 0);
        });
    };
    EXPECT_EQ(backend->run(host), 0);
    SetEvent(loop_ended);
    if (closer.joinable()) closer.join();
    CloseHandle(loop_ended);
    EXPECT_TRUE(found) << "the message window carries the application identifier";
    EXPECT_EQ(host.engine_failures, std::vector<std::string>{});
    backend.reset();
}

}  // namespace
