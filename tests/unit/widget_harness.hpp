// The widget assembled by its own start routine on the headless backend, with the real
// tables, a recording launcher and an in-memory login entry: what the widget tests share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "autostart/login_entry.hpp"
#include "headless_backend.hpp"
#include "opener/opener_facility.hpp"
#include "start.hpp"
#include "tables.hpp"
#include "webshell/app.hpp"

namespace widget_test {

inline constexpr const char* kLocalOrigin = "tovarin://localhost";
inline constexpr const char* kProgram = "/opt/tovarin/tovarin-widget";

using Op = webshell::HeadlessBackend::Op;

// What the launcher was asked to open, and a gate that can hold launches back, so that
// a test sees what happens while one is under way. A held launch gives up after a while:
// a launch on the wrong thread then fails the test instead of hanging it.
class Launches {
public:
    static constexpr auto kPatience = std::chrono::seconds(5);

    void hold() {
        std::lock_guard lock(mutex_);
        held_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_ = false;
        changed_.notify_all();
    }

    // The launcher's side: waits at the gate, then records `what` and the thread.
    void record(std::string what) {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait_for(lock, kPatience, [this] { return !held_; });
        --waiting_;
        opened_.push_back(std::move(what));
        threads_.push_back(std::this_thread::get_id());
        changed_.notify_all();
    }

    // Waits until a launch waits at the gate; false when none came.
    bool wait_held() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [this] { return waiting_ > 0; });
    }
    // Waits until `count` launches are recorded and returns what they opened.
    std::vector<std::string> wait_opened(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, kPatience, [&] { return opened_.size() >= count; });
        return opened_;
    }
    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(mutex_);
        return threads_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::size_t waiting_ = 0;
    std::vector<std::string> opened_;
    std::vector<std::thread::id> threads_;
};

class RecordingLauncher final : public tovarin::opener::Launcher {
public:
    explicit RecordingLauncher(std::shared_ptr<Launches> launches) : launches_(std::move(launches)) {}
    webshell::Result<void> open_url(std::string_view url) override { return record("url " + std::string(url)); }
    webshell::Result<void> open_path(std::string_view path) override { return record("path " + std::string(path)); }
    webshell::Result<void> reveal(std::string_view path) override { return record("reveal " + std::string(path)); }

private:
    webshell::Result<void> record(std::string what) {
        launches_->record(std::move(what));
        return {};
    }
    std::shared_ptr<Launches> launches_;
};

// A login entry held in memory, with the settings it was made from.
struct MemoryEntry final : tovarin::autostart::LoginEntry {
    struct Shared {
        std::mutex mutex;
        bool enabled = false;
        std::vector<tovarin::autostart::EntrySettings> made;
    };
    explicit MemoryEntry(std::shared_ptr<Shared> s) : shared(std::move(s)) {}
    webshell::Result<void> enable() override { return set(true); }
    webshell::Result<void> disable() override { return set(false); }
    webshell::Result<bool> is_enabled() override {
        std::lock_guard lock(shared->mutex);
        return shared->enabled;
    }
    webshell::Result<void> set(bool on) {
        std::lock_guard lock(shared->mutex);
        shared->enabled = on;
        return {};
    }
    std::shared_ptr<Shared> shared;
};

// Assembles the widget; start() then reports the loop ready without looping, so that a
// test drives events on its own thread.
class Widget {
public:
    Widget() {
        auto backend = webshell::make_headless_backend();
        backend_ = backend.get();
        hooks_.make_backend = [b = std::make_shared<std::unique_ptr<webshell::HeadlessBackend>>(std::move(backend))]()
            -> webshell::Result<std::unique_ptr<webshell::Backend>> {
            if (!*b) return webshell::fail("the test backend was taken already");
            return std::unique_ptr<webshell::Backend>(std::move(*b));
        };
        hooks_.args = {kProgram};
        hooks_.make_opener = [launches = launches_] {
            return tovarin::opener::make_opener_facility(std::make_unique<RecordingLauncher>(launches));
        };
        hooks_.make_autostart = [entry = entry_] {
            auto options = tovarin::autostart_options();
            options.program_path = [] { return webshell::Result<std::string>(kProgram); };
            options.make_entry = [entry](const tovarin::autostart::EntrySettings& s) {
                std::lock_guard lock(entry->mutex);
                entry->made.push_back(s);
                return std::make_unique<MemoryEntry>(entry);
            };
            return tovarin::autostart::make_autostart_facility(std::move(options));
        };
        hooks_.report_fatal = [this](const webshell::Error& failure) {
            err_ << tovarin::fatal_log_line(failure) << '\n';
            fatals_.push_back(failure);
        };
        hooks_.end_process = [this](int status) { ends_.push_back({status, std::this_thread::get_id()}); };
    }

    // Runs the start routine up to the build; the app must come out of it.
    void assemble() {
        auto app = tovarin::assemble(hooks_);
        ASSERT_TRUE(app) << app.error().message;
        app_ = std::move(*app);
    }

    // assemble(), then the loop's ready signal: main is created, the setup hook runs.
    void start(std::vector<std::string> args = {kProgram}) {
        hooks_.args = std::move(args);
        ASSERT_NO_FATAL_FAILURE(assemble());
        backend_->start(app_->backend_host());
    }

    webshell::HeadlessBackend& backend() { return *backend_; }
    webshell::App& app() { return *app_; }
    const webshell::HeadlessBackend::WindowState& main_state() {
        const auto* w = backend_->window("main");
        EXPECT_NE(w, nullptr);
        static const webshell::HeadlessBackend::WindowState none;
        return w ? *w : none;
    }
    webshell::Window main_window() { return webshell::Window(*app_, "main"); }

    // A call from the widget's own local content in main.
    webshell::Reply local_call(std::string key, webshell::Payload payload = nlohmann::json::object()) {
        return backend_->call(std::move(key), std::move(payload), "main", kLocalOrigin);
    }

    struct End {
        int status;
        std::thread::id thread;
    };

    Widget(const Widget&) = delete;
    Widget& operator=(const Widget&) = delete;

    webshell::HeadlessBackend* backend_ = nullptr;  // owned by the app once assembled
    tovarin::StartHooks hooks_;
    std::unique_ptr<webshell::App> app_;
    std::ostringstream err_;  // what standard error would get
    std::vector<webshell::Error> fatals_;  // what the fatal report was given
    std::vector<End> ends_;
    std::shared_ptr<Launches> launches_ = std::make_shared<Launches>();
    std::shared_ptr<MemoryEntry::Shared> entry_ = std::make_shared<MemoryEntry::Shared>();
};

// Every call a test made got exactly one reply by its end.
inline void expect_calls_settled(const webshell::HeadlessBackend& backend) {
    for (const auto& c : backend.unsettled_calls()) ADD_FAILURE() << "a call without exactly one reply: " << c;
}

class WidgetTest : public ::testing::Test, public Widget {
protected:
    void TearDown() override {
        if (app_) expect_calls_settled(*backend_);
    }
};

}  // namespace widget_test
