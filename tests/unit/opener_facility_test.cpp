// The opener facility through the call bridge of a headless application built from the
// widget's own tables: what local content may open, what it may not, what the hosted
// page gets, and the new-window path (open_external).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_backend.hpp"
#include "opener/opener_facility.hpp"
#include "widget_context.hpp"
#include "tables.hpp"
#include "webshell/bridge.hpp"
#include "webshell/app.hpp"

namespace {

using nlohmann::json;

constexpr const char* kLocal = "tovarin://localhost";

// Records what it was asked to open; fails with `failure` when that is set.
struct Recorder {
    // open_external launches in the background, so an entry can arrive from another thread than
    // the test's.
    std::mutex mutex;
    std::vector<std::string> urls, paths, revealed;
    std::string failure;

    // Joins the three lists for checks that nothing at all was launched. The order is by kind of
    // launch, not by time.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out = urls;
        out.insert(out.end(), paths.begin(), paths.end());
        out.insert(out.end(), revealed.begin(), revealed.end());
        return out;
    }
};

// Takes the place of the system's launcher. The facility takes ownership of the launcher, so the
// results live in a Recorder that the test shares with it and can still read or set after the
// launcher has been handed over.
class RecordingLauncher final : public tovarin::opener::Launcher {
public:
    explicit RecordingLauncher(std::shared_ptr<Recorder> r) : r_(std::move(r)) {}
    webshell::Result<void> open_url(std::string_view url) override { return record(r_->urls, url); }
    webshell::Result<void> open_path(std::string_view path) override { return record(r_->paths, path); }
    webshell::Result<void> reveal(std::string_view path) override { return record(r_->revealed, path); }

private:
    webshell::Result<void> record(std::vector<std::string>& list, std::string_view what) {
        std::lock_guard lock(r_->mutex);
        // The entry is added before the failure is reported, so a launch that fails is in the list
        // too.
        list.emplace_back(what);
        if (!r_->failure.empty()) return webshell::fail(r_->failure);
        return {};
    }
    std::shared_ptr<Recorder> r_;
};

// The widget's own record, tables and origin.
webshell::Context widget_context() { return tovarin::produce_context().value(); }

// The new-window path, waiting for the background launch's outcome.
webshell::Result<void> open_external_and_wait(webshell::App& app, std::string_view url) {
    // The promise is shared with the callback because this function may give up after five seconds
    // while the launch goes on; a late set_value then still finds it alive. The pointer also keeps
    // the lambda copyable, which a promise held by value would not.
    auto done = std::make_shared<std::promise<webshell::Result<void>>>();
    auto outcome = done->get_future();
    auto started = tovarin::opener::open_external(app, url, [done](webshell::Result<void> r) { done->set_value(std::move(r)); });
    // An address refused by the scope comes back here at once; nothing is launched, so there is no
    // outcome to wait for.
    if (!started) return started;
    // Some tests call this on the UI thread, which is blocked during the wait. The callback
    // therefore has to come from another thread; one posted to the UI loop would run into the
    // timeout.
    if (outcome.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
        return webshell::fail("the launch did not report its outcome");
    return outcome.get();
}

// Builds a headless application with the widget's own context and a recording launcher. A test
// makes its calls inside drive and reads the recorder after the loop has ended.
class OpenerFacility : public ::testing::Test {
protected:
    // Every call got exactly one reply by the test's end.
    void TearDown() override {
        // app_ is empty when the build in SetUp failed, and then there is nothing to ask. The
        // check runs before the members are destroyed, while backend_ can still be used.
        if (app_)
            for (const auto& c : backend_->unsettled_calls()) ADD_FAILURE() << "a call without exactly one reply: " << c;
    }

    void SetUp() override {
        auto backend = webshell::make_headless_backend();
        // The pointer is taken before the backend moves into the builder; after that it is the
        // test's way to make calls as a page.
        backend_ = backend.get();
        webshell::Builder builder(std::move(backend));
        builder.facility(tovarin::opener::make_opener_facility(std::make_unique<RecordingLauncher>(recorder_)));
        auto app = std::move(builder).build(widget_context());
        ASSERT_TRUE(app.has_value()) << app.error().message;
        app_ = std::move(*app);
        hosted_ = app_->context().config.windows.at(0).url.text();
    }

    // Runs `body` on the UI thread of the running loop, then ends the loop.
    void drive(const std::function<void()>& body) {
        // The task is queued before the loop starts and runs once run_until_exit is entered. An
        // ASSERT inside body leaves only body, so the exit is still requested and the loop ends.
        // If post fails, drive returns without starting a loop that nothing would stop.
        ASSERT_TRUE(backend_->post([&] {
            body();
            (void)app_->request_exit(0);
        }));
        app_->run_until_exit();
    }

    webshell::Reply call(const std::string& key, json args, const std::string& origin = kLocal) {
        return backend_->call(key, std::move(args), "main", origin);
    }

    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
    webshell::HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<webshell::App> app_;
    std::string hosted_;
};

TEST_F(OpenerFacility, OpensAllowedAddressesInTheirCanonicalForm) {
    // Scheme and host become lower case, spaces around the address go, and an empty path becomes a
    // slash. The second entry shows two of these at once: it loses its capitals and gains its
    // final slash.
    const std::pair<std::string, std::string> cases[] = {
        {"https://example.com/a?b=c#d", "https://example.com/a?b=c#d"},
        {"HTTP://Example.COM", "http://example.com/"},
        {"  https://example.com/x  ", "https://example.com/x"},
        {"mailto:teacher@example.com", "mailto:teacher@example.com"},
        {"TEL:+82-2-000-0000", "tel:+82-2-000-0000"},
    };
    drive([&] {
        for (const auto& [given, canonical] : cases) {
            auto reply = call("plugin:opener|open_url", {{"url", given}});
            EXPECT_TRUE(reply.ok) << given << ": " << reply.value;
            EXPECT_EQ(reply.value, nullptr) << given;
        }
    });
    std::vector<std::string> expected;
    for (const auto& c : cases) expected.push_back(c.second);
    EXPECT_EQ(recorder_->urls, expected);
}

TEST_F(OpenerFacility, RefusesOtherSchemesWithoutLaunching) {
    // Besides plain foreign schemes, the list has capitals, a leading space and a tab inside the
    // scheme, since URL parsers commonly ignore these and would still see javascript. The empty
    // text and the one without a scheme are refused in the same way.
    const std::string refused[] = {
        "JAVASCRIPT:alert(1)", " javascript:alert(1)", "java\tscript:alert(1)", "file:///etc/passwd",
        "data:text/html,hi", "vbscript:x", "ftp://example.com/", "tovarin://localhost/index.html", "not a url", "",
    };
    drive([&] {
        for (const auto& url : refused) {
            auto reply = call("plugin:opener|open_url", {{"url", url}});
            EXPECT_FALSE(reply.ok) << url;
            EXPECT_EQ(reply.value, "not allowed to open url " + url);
        }
    });
    EXPECT_TRUE(recorder_->all().empty());
}

TEST_F(OpenerFacility, HostedPageIsRefusedByThePermissionSet) {
    drive([&] {
        for (const char* key : {"plugin:opener|open_url", "plugin:opener|reveal_item_in_dir", "plugin:opener|open_path"}) {
            // One set of arguments holds both url and path, so it serves all three commands. The
            // ACL text shows that the call was stopped by the permission set and not by the
            // facility's own address check, which words its refusal differently.
            auto reply = call(key, {{"url", "https://example.com/"}, {"path", "/"}}, hosted_);
            EXPECT_FALSE(reply.ok) << key;
            EXPECT_EQ(reply.value, std::string("Command ") + key + " not allowed by ACL");
        }
        // Local content in another window is refused as well.
        webshell::WindowConfig other_window;
        other_window.label = "other";
        ASSERT_TRUE(app_->create_window(other_window));
        // The grant depends on the window label as well as on the origin: the same local origin
        // that main uses gets the ACL refusal here.
        auto other = backend_->call("plugin:opener|open_url", json{{"url", "https://example.com/"}}, "other", kLocal);
        EXPECT_EQ(other.value, "Command plugin:opener|open_url not allowed by ACL");
    });
    EXPECT_TRUE(recorder_->all().empty());
}

TEST_F(OpenerFacility, OpenPathIsNotGranted) {
    drive([&] {
        auto reply = call("plugin:opener|open_path", {{"path", "/etc/hostname"}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "Command plugin:opener|open_path not allowed by ACL");
    });
    EXPECT_TRUE(recorder_->all().empty());
}

TEST_F(OpenerFacility, ArgumentsAreCheckedWithClearTexts) {
    drive([&] {
        auto missing = call("plugin:opener|open_url", json::object());
        EXPECT_EQ(missing.value, "command open_url missing required key url");
        auto number = call("plugin:opener|open_url", {{"url", 5}});
        EXPECT_EQ(number.value, "invalid args `url` for command `open_url`: invalid type: integer `5`, expected a string");
        auto bytes = backend_->call("plugin:opener|open_url", std::vector<std::uint8_t>{1, 2}, "main", kLocal);
        EXPECT_EQ(bytes.value,
                  "invalid args `url` for command `open_url`: expected a JSON object of arguments, found a raw byte "
                  "payload");

        // Web content may not choose the program.
        auto with = call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", "/bin/sh"}});
        EXPECT_FALSE(with.ok);
        EXPECT_EQ(with.value,
                  "invalid args `with` for command `open_url`: choosing the program that opens it is not allowed; "
                  "leave it out");
        // An empty "with" is refused like a filled one, but null counts as left out. The path /n
        // of the null case lets the check at the end tell its launch from the others, which all
        // have to be absent.
        auto with_empty = call("plugin:opener|open_url", {{"url", "https://example.com/"}, {"with", ""}});
        EXPECT_FALSE(with_empty.ok);
        auto with_null = call("plugin:opener|open_url", {{"url", "https://example.com/n"}, {"with", nullptr}});
        EXPECT_TRUE(with_null.ok) << with_null.value;

        auto unknown = call("plugin:opener|open_everything", json::object());
        EXPECT_FALSE(unknown.ok);
    });
    EXPECT_EQ(recorder_->urls, std::vector<std::string>{"https://example.com/n"});
}

TEST_F(OpenerFacility, LauncherFailureReachesTheCaller) {
    recorder_->failure = "no handler for this address";
    drive([&] {
        auto reply = call("plugin:opener|open_url", {{"url", "https://example.com/"}});
        EXPECT_FALSE(reply.ok);
        EXPECT_EQ(reply.value, "no handler for this address");
    });
}

TEST_F(OpenerFacility, RevealsExistingAbsolutePaths) {
    const auto dir = std::filesystem::temp_directory_path() / ("opener-reveal-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "a file.txt").string();
    std::ofstream(file) << "x";
    const std::string folder = dir.string();

    drive([&] {
        auto one = call("plugin:opener|reveal_item_in_dir", {{"path", file}});
        EXPECT_TRUE(one.ok) << one.value;
        EXPECT_EQ(one.value, nullptr);
        // The inner braces turn into a JSON array, because their elements are plain strings and
        // not key and value pairs.
        auto two = call("plugin:opener|reveal_item_in_dir", {{"paths", {file, folder}}});
        EXPECT_TRUE(two.ok) << two.value;

        auto relative = call("plugin:opener|reveal_item_in_dir", {{"path", "a file.txt"}});
        EXPECT_EQ(relative.value, "cannot reveal a file.txt: the path is not absolute");
        auto missing = call("plugin:opener|reveal_item_in_dir", {{"path", folder + "/nothing"}});
        EXPECT_EQ(missing.value, "cannot reveal " + folder + "/nothing: no such file or folder");
        // One bad path in a list reveals nothing.
        auto mixed = call("plugin:opener|reveal_item_in_dir", {{"paths", {file, "relative"}}});
        EXPECT_FALSE(mixed.ok);
        auto empty = call("plugin:opener|reveal_item_in_dir", {{"paths", json::array()}});
        EXPECT_EQ(empty.value, "invalid args `paths` for command `reveal_item_in_dir`: expected at least one path");
        auto none = call("plugin:opener|reveal_item_in_dir", json::object());
        EXPECT_EQ(none.value, "command reveal_item_in_dir missing required key path");
        auto not_list = call("plugin:opener|reveal_item_in_dir", {{"paths", 3}});
        EXPECT_EQ(not_list.value,
                  "invalid args `paths` for command `reveal_item_in_dir`: invalid type: integer `3`, expected a list of "
                  "paths");
        auto not_text = call("plugin:opener|reveal_item_in_dir", {{"paths", {file, false}}});
        EXPECT_EQ(not_text.value,
                  "invalid args `paths` for command `reveal_item_in_dir`: invalid type: boolean `false`, expected a "
                  "string");
    });
    // One entry from the single path and two from the list. The good first paths of the mixed and
    // the not_text calls are missing, as those calls were refused whole.
    EXPECT_EQ(recorder_->revealed, (std::vector<std::string>{file, file, folder}));
    EXPECT_TRUE(recorder_->urls.empty());
    std::filesystem::remove_all(dir);
}

TEST_F(OpenerFacility, OpenExternalChecksTheGlobalScope) {
    drive([&] {
        EXPECT_TRUE(open_external_and_wait(*app_, "HTTPS://example.com/new").has_value());
        auto refused = tovarin::opener::open_external(*app_, "javascript:alert(1)");
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().message, "not allowed to open url javascript:alert(1)");
        EXPECT_FALSE(tovarin::opener::open_external(*app_, "file:///etc/passwd").has_value());
    });
    EXPECT_EQ(recorder_->urls, std::vector<std::string>{"https://example.com/new"});

    recorder_->failure = "the browser is gone";
    // Called after the loop has ended and from the test's own thread, so the launch and its
    // callback must work without a running UI loop.
    auto failed = open_external_and_wait(*app_, "https://example.com/");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, "the browser is gone");
}

// A hand-made set: grants that carry per-command scopes, and a global scope with a
// denial. The built set has neither, so only this shows how they combine.
namespace custom {
using webshell::acl::CommandGrants;
using webshell::acl::CommandScope;
using webshell::acl::GlobalScope;
using webshell::acl::GrantEntry;
using webshell::acl::Scope;

constexpr std::string_view kMain[] = {"main"};
// The last member, 7, names the command scope in kScopes that goes with the grant; 8 does the same
// for open_url, and nullopt means the grant has no scope of its own.
const GrantEntry kPathGrant[] = {{true, {}, kMain, {}, 7}};
const GrantEntry kPlainGrant[] = {{true, {}, kMain, {}, std::nullopt}};
const GrantEntry kUrlGrant[] = {{true, {}, kMain, {}, 8}};
const CommandGrants kAllowed[] = {
    {"plugin:opener|open_path", kPathGrant},
    {"plugin:opener|open_url", kUrlGrant},
    {"plugin:opener|reveal_item_in_dir", kPlainGrant},
};
constexpr std::string_view kPathAllow[] = {R"({"path":"/srv/shared/*"})"};
// Only the grant allows ftp and only the global scope allows https, so each opened address shows
// which of the two let it through.
constexpr std::string_view kUrlAllow[] = {R"({"url":"ftp://*"})"};
const CommandScope kScopes[] = {{7, Scope{kPathAllow, {}}}, {8, Scope{kUrlAllow, {}}}};
constexpr std::string_view kGlobalAllow[] = {R"({"url":"https://*"})"};
// The second denial is aimed at an ftp address that the command scope allows, to show that a
// global denial outweighs an allowance from the grant.
constexpr std::string_view kGlobalDeny[] = {R"({"url":"https://blocked.example/*"})", R"({"url":"ftp://blocked.example/*"})"};
const GlobalScope kGlobal[] = {{"opener", Scope{kGlobalAllow, kGlobalDeny}}};

webshell::acl::PermissionSet set() {
    webshell::acl::PermissionSet s;
    s.allowed = kAllowed;
    s.command_scopes = kScopes;
    s.global_scopes = kGlobal;
    return s;
}
}  // namespace custom

TEST(OpenerScopes, CommandScopesAndTheGlobalScopeCombine) {
    // Static because the context keeps a pointer to the set, which must stay valid as long as the
    // application uses it.
    static const webshell::acl::PermissionSet permissions = custom::set();
    auto recorder = std::make_shared<Recorder>();
    auto backend = webshell::make_headless_backend();
    auto* headless = backend.get();
    webshell::Builder builder(std::move(backend));
    builder.facility(tovarin::opener::make_opener_facility(std::make_unique<RecordingLauncher>(recorder)));
    webshell::Context context = widget_context();
    context.permissions = &permissions;
    auto built = std::move(builder).build(std::move(context));
    ASSERT_TRUE(built.has_value()) << built.error().message;
    auto& app = **built;
    auto call = [&](const std::string& key, json args) { return headless->call(key, std::move(args), "main", kLocal); };

    ASSERT_TRUE(headless->post([&] {
        // Paths: the command scope of the open_path grant, matched after "." and "..".
        EXPECT_TRUE(call("plugin:opener|open_path", {{"path", "/srv/shared/a.pdf"}}).ok);
        // Matches after the dot is resolved, and the resolved form is what gets opened: the
        // recorder holds /srv/shared/b.pdf.
        EXPECT_TRUE(call("plugin:opener|open_path", {{"path", "/srv/shared/./b.pdf"}}).ok);
        for (std::string refused : {"/srv/shared/../../etc/passwd", "/etc/passwd", "srv/shared/a.pdf", ""}) {
            auto r = call("plugin:opener|open_path", {{"path", refused}});
            EXPECT_EQ(r.value, "not allowed to open path " + refused);
        }
        // Addresses: allowed by the grant's scope or the global one, denied by either's denial.
        EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "ftp://files.example/x"}}).ok);
        EXPECT_TRUE(call("plugin:opener|open_url", {{"url", "https://ok.example/"}}).ok);
        EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://blocked.example/x"}}).ok);
        EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "ftp://blocked.example/x"}}).ok);
        // http fits neither allowance, ftp from the grant nor https from the global scope, and
        // without a match the address is refused although no denial names it.
        EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "http://ok.example/"}}).ok);
        // The new-window path has no grant, so only the global scope counts.
        EXPECT_FALSE(tovarin::opener::open_external(app, "ftp://files.example/y").has_value());
        EXPECT_TRUE(open_external_and_wait(app, "https://ok.example/new").has_value());
        (void)app.request_exit(0);
    }));
    app.run_until_exit();
    EXPECT_EQ(recorder->paths, (std::vector<std::string>{"/srv/shared/a.pdf", "/srv/shared/b.pdf"}));
    EXPECT_EQ(recorder->urls,
              (std::vector<std::string>{"ftp://files.example/x", "https://ok.example/", "https://ok.example/new"}));
}

TEST(OpenerWithoutFacility, OpenExternalFailsClearly) {
    auto app = webshell::Builder(webshell::make_headless_backend()).build(widget_context());
    ASSERT_TRUE(app.has_value()) << app.error().message;
    auto r = tovarin::opener::open_external(**app, "https://example.com/");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "the opener facility is not registered");
}

TEST(OpenerLinkScript, IsEmbeddedWithItsRules) {
    auto facility = tovarin::opener::make_opener_facility(nullptr);
    EXPECT_EQ(facility->name(), "opener");
    const std::string script = facility->local_page_script();
    ASSERT_FALSE(script.empty());
    // The script is not run here. The test looks for the pieces its rules need: the four link
    // schemes, the command, and the conditions on modifier keys, the mouse button and clicks
    // already handled.
    for (const char* part : {"'http:'", "'https:'", "'mailto:'", "'tel:'", "plugin:opener|open_url",
                             "__TOVARIN_INVOKE__", "defaultPrevented", "altKey", "metaKey", "ctrlKey", "shiftKey",
                             "_blank", "preventDefault", "button !== 0"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    // Listens on window in the bubbling phase, after the page's own handlers.
    EXPECT_NE(script.find("window.addEventListener('click', function (event) {"), std::string::npos);
    // A third argument of true would register the listener for the capturing phase, ahead of the
    // page's own handlers, and defaultPrevented would not yet be set by them. The search covers
    // the whole script, so this text may not appear in it for other reasons either.
    EXPECT_EQ(script.find(", true)"), std::string::npos);
}

TEST(OpenerLinkScript, ReachesLocalContentThroughTheShell) {
    auto backend = webshell::make_headless_backend();
    auto* headless = backend.get();
    webshell::Builder builder(std::move(backend));
    builder.facility(tovarin::opener::make_opener_facility(nullptr));
    auto app = std::move(builder).build(widget_context());
    ASSERT_TRUE(app.has_value()) << app.error().message;
    ASSERT_TRUE(headless->post([&] { (void)(*app)->request_exit(0); }));
    (*app)->run_until_exit();
    const auto* main = headless->window("main");
    ASSERT_NE(main, nullptr);
    const auto& scripts = main->setup.local_scripts;
    // The expected text is the facility's script put through local_only with the widget's origin,
    // so the injected one must match in full. A count of 1 rules out both a missing script and one
    // injected twice.
    const std::string wrapped =
        webshell::bridge::local_only((*app)->facility("opener")->local_page_script(), tovarin::local_origin());
    EXPECT_EQ(std::count(scripts.begin(), scripts.end(), wrapped), 1);
}

}  // namespace
