// The shell on the real GTK backend with a test context: its own pages under a test origin, a test
// permission set and a command handler that records what the host saw.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gtk_backend.hpp"
#include "webshell/app.hpp"

namespace engine_test {

inline constexpr const char* kInvokeName = "__SHELL_TEST_INVOKE__";
inline const webshell::LocalOrigin kLocalOrigin{"shelltest", "localhost"};

// One call as the command handler received it.
struct SeenCall {
    std::string key;
    std::string origin;
    std::string window;
    std::string webview;
    webshell::Payload payload;
};

// Commands the handler knows (anything else is "not found"):
//   echo, remote_echo  answer their arguments
//   bytes              answers the raw payload's bytes as an array of numbers
//   size               answers the size of a raw payload in bytes (null for JSON arguments)
//   memory             answers this process's peak and current resident memory in KiB,
//                      {peak, current}; with {reset: true} it then starts a new peak
//   drop               lets the call go unanswered
//   later              answers its arguments from another thread
//   hold               keeps the call unanswered and ends the loop
//   done               keeps its arguments as the page's report and ends the loop
// Only remote_echo is granted to remote content (http://127.0.0.1:*, window main).
class EngineApp {
public:
    // `pages` maps asset paths ("/calls.html") to their text; the main window opens `start`.
    EngineApp(std::map<std::string, std::string> pages, std::string start);
    ~EngineApp();

    // Runs the loop until a command ends it (or a minute passes); the exit status.
    int run();

    webshell::gtk::GtkBackend& backend() { return *backend_; }
    const std::vector<SeenCall>& seen() const { return seen_; }
    const nlohmann::json& report() const { return report_; }
    // The endpoint's counts when the page's last call (done or hold) arrived.
    const webshell::CallCounts& counts_at_last_call() const { return counts_at_last_call_; }
    std::optional<webshell::Invocation>& held() { return held_; }

private:
    bool handle(webshell::App& app, webshell::Invocation& call);

    std::vector<std::string> keys_;
    std::vector<std::vector<std::uint8_t>> stored_;
    std::vector<webshell::AssetEntry> entries_;
    std::unique_ptr<webshell::AssetTable> assets_;
    webshell::gtk::GtkBackend* backend_ = nullptr;
    std::unique_ptr<webshell::App> app_;

    std::vector<SeenCall> seen_;
    nlohmann::json report_;
    webshell::CallCounts counts_at_last_call_;
    std::optional<webshell::Invocation> held_;
    std::vector<std::thread> workers_;
};

}  // namespace engine_test
