// The start-at-login facility in a headless application built from the widget's tables:
// its state taken at initialisation, its three operations answered from worker threads
// through the bridge, and the hosted page refused.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "autostart/autostart_facility.hpp"
#include "memory_registry.hpp"
#include "autostart/registry_login_entry.hpp"
#include "headless_backend.hpp"
#include "widget_context.hpp"
#include "tables.hpp"
#include "webshell/app.hpp"

namespace {

using nlohmann::json;
using tovarin::autostart::AutostartOptions;
using tovarin::autostart::EntrySettings;
using tovarin::autostart::LoginEntry;
using tovarin::autostart::MemoryRegistry;
using tovarin::autostart::RegistryLoginEntry;

constexpr const char* kLocal = "tovarin://localhost";
// The path contains a space on purpose, so the registry check further down shows that the stored
// command line puts it in quotes.
const std::string kProgram = "C:\\Program Files\\Tovarin\\tovarin-widget.exe";

// The widget's own record, tables and origin.
webshell::Context widget_context() { return tovarin::produce_context().value(); }

// What the facility handed the entry, and the threads the operations ran on.
struct Seen {
    // Guards both fields below, since operations run on worker threads while the test reads from
    // its own.
    std::mutex mutex;
    // Stays empty until the facility asks for an entry, which is how the failed build test knows
    // that none was made.
    std::optional<EntrySettings> settings;
    std::vector<std::thread::id> threads;
};

// A registry entry that notes the thread each operation runs on.
class WatchedEntry final : public LoginEntry {
public:
    WatchedEntry(std::unique_ptr<LoginEntry> inner, std::shared_ptr<Seen> seen)
        : inner_(std::move(inner)), seen_(std::move(seen)) {}
    // The comma operator runs note() first and then returns the inner entry's result, so a call
    // that fails is recorded as well.
    webshell::Result<void> enable() override { return note(), inner_->enable(); }
    webshell::Result<void> disable() override { return note(), inner_->disable(); }
    webshell::Result<bool> is_enabled() override { return note(), inner_->is_enabled(); }

private:
    void note() {
        std::lock_guard lock(seen_->mutex);
        seen_->threads.push_back(std::this_thread::get_id());
    }
    std::unique_ptr<LoginEntry> inner_;
    std::shared_ptr<Seen> seen_;
};

class AutostartFacility : public ::testing::Test {
protected:
    // Every call got exactly one reply by the test's end.
    void TearDown() override {
        // app_ is null when the fixture's build() was not used or failed; backend_ may then be
        // null or point to a destroyed backend, so it is left alone.
        if (app_)
            for (const auto& c : backend_->unsettled_calls()) ADD_FAILURE() << "a call without exactly one reply: " << c;
    }

    AutostartOptions options() {
        AutostartOptions o;
        o.args = {"--autostart"};
        o.program_path = [] { return webshell::Result<std::string>(kProgram); };
        // Captures copies of the two shared pointers, not the fixture, so the entry writes to the
        // same registry and record that the test inspects.
        o.make_entry = [registry = registry_, seen = seen_](const EntrySettings& s) -> std::unique_ptr<LoginEntry> {
            {
                std::lock_guard lock(seen->mutex);
                seen->settings = s;
            }
            return std::make_unique<WatchedEntry>(std::make_unique<RegistryLoginEntry>(registry, s), seen);
        };
        return o;
    }

    void build(AutostartOptions o) {
        auto backend = webshell::make_headless_backend();
        // The plain pointer is taken before ownership moves to the builder, and is used only while
        // app_ exists.
        backend_ = backend.get();
        webshell::Builder builder(std::move(backend));
        builder.facility(tovarin::autostart::make_autostart_facility(std::move(o)));
        auto app = std::move(builder).build(widget_context());
        ASSERT_TRUE(app.has_value()) << app.error().message;
        app_ = std::move(*app);
    }

    // Runs `body` on the UI thread of the running loop, then ends the loop.
    void drive(const std::function<void()>& body) {
        // The task is posted before the loop starts and run by it. Capturing by reference works
        // because run_until_exit returns before this function does, so `body` is still alive.
        ASSERT_TRUE(backend_->post([&] {
            ui_thread_ = std::this_thread::get_id();
            body();
            (void)app_->request_exit(0);
        }));
        app_->run_until_exit();
    }

    // Adds the facility's prefix, so "enable" is sent as "plugin:autostart|enable" from the window
    // "main". The origin is local unless a test passes another.
    webshell::Reply call(const std::string& op, const std::string& origin = kLocal) {
        auto reply = backend_->call("plugin:autostart|" + op, json::object(), "main", origin);
        return reply;
    }

    std::shared_ptr<MemoryRegistry> registry_ = std::make_shared<MemoryRegistry>();
    std::shared_ptr<Seen> seen_ = std::make_shared<Seen>();
    webshell::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<webshell::App> app_;
    std::thread::id ui_thread_;
};

TEST_F(AutostartFacility, InitialisationTakesNameIdentifierPathAndArguments) {
    build(options());
    // An ASSERT inside build() leaves only that helper, so this check is what stops the test from
    // reading empty settings after a failed build.
    ASSERT_TRUE(seen_->settings);
    EXPECT_EQ(seen_->settings->app_name, "파듬 위젯");
    EXPECT_EQ(seen_->settings->app_identifier, "com.dravenko.tovarin.widget");
    EXPECT_EQ(seen_->settings->program_path, kProgram);
    EXPECT_EQ(seen_->settings->args, std::vector<std::string>{"--autostart"});
}

TEST_F(AutostartFacility, OperationsAnswerThroughTheBridgeFromWorkerThreads) {
    build(options());
    drive([&] {
        auto off = call("is_enabled");
        EXPECT_TRUE(off.ok) << off.value;
        EXPECT_EQ(off.value, false);

        auto enabled = call("enable");
        EXPECT_TRUE(enabled.ok) << enabled.value;
        // A successful enable or disable carries no value, which reaches the page as JSON null.
        EXPECT_EQ(enabled.value, nullptr);
        EXPECT_EQ(call("is_enabled").value, true);
        // Reads the registry directly, not through the facility: the program path in quotes, a
        // space, then the arguments.
        EXPECT_EQ(registry_->get_text(tovarin::autostart::kRunKey, "파듬 위젯"), "\"" + kProgram + "\" --autostart");

        auto disabled = call("disable");
        EXPECT_TRUE(disabled.ok) << disabled.value;
        EXPECT_EQ(disabled.value, nullptr);
        EXPECT_EQ(call("is_enabled").value, false);

        // The store's failure text reaches the page.
        auto again = call("disable");
        EXPECT_FALSE(again.ok);
        EXPECT_EQ(again.value, std::string(MemoryRegistry::kNotFound));
    });
    std::lock_guard lock(seen_->mutex);
    // Six calls were made above: three is_enabled, one enable and two disable. The failed disable
    // counts, because the thread is noted before the operation runs.
    ASSERT_EQ(seen_->threads.size(), 6u);
    for (auto id : seen_->threads) EXPECT_NE(id, ui_thread_);
}

TEST_F(AutostartFacility, HostedPageIsRefused) {
    build(options());
    // The origin is the address of the first configured window, so the refusal is tested with the
    // page the widget really shows.
    const std::string hosted = app_->context().config.windows.at(0).url.text();
    drive([&] {
        for (const char* op : {"enable", "disable", "is_enabled"}) {
            auto reply = call(op, hosted);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.value, std::string("Command plugin:autostart|") + op + " not allowed by ACL");
        }
    });
    // The refusal comes before the entry: no operation reached it, and the registry has no value
    // afterwards.
    EXPECT_TRUE(seen_->threads.empty());
    EXPECT_FALSE(registry_->get(tovarin::autostart::kRunKey, "파듬 위젯"));
}

TEST_F(AutostartFacility, UnknownOperationIsNotSupported) {
    build(options());
    drive([&] {
        // Uses the local origin, which the other operations are accepted from, so the refusal is
        // due to the unknown name.
        auto reply = backend_->call("plugin:autostart|toggle", json::object(), "main", kLocal);
        EXPECT_FALSE(reply.ok);
    });
}

TEST_F(AutostartFacility, ProgramPathFailureFailsTheBuild) {
    AutostartOptions o = options();
    o.program_path = [] { return webshell::Result<std::string>(webshell::fail("no /proc here")); };
    // Builds by hand because the fixture's build() asserts success. app_ stays null, so the reply
    // check at the end is skipped.
    webshell::Builder builder(webshell::make_headless_backend());
    builder.facility(tovarin::autostart::make_autostart_facility(std::move(o)));
    auto app = std::move(builder).build(widget_context());
    ASSERT_FALSE(app.has_value());
    // The build error puts the facility's name in front of the text that program_path returned.
    EXPECT_EQ(app.error().message, "facility autostart failed to initialise: no /proc here");
    EXPECT_FALSE(seen_->settings);  // no entry was made
}

}  // namespace
