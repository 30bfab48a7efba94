// The Win32 backend's web views on the stand-in engine (found through
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER): their teardown with the backend.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "test_host.hpp"
#include "win32_backend.hpp"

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

}  // namespace
