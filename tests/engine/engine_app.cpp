// The shell on the real GTK backend with a test context: its own pages under a test origin, a test
// permission set and a command handler that records what the host saw.
#include "engine_app.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "content_type.hpp"

namespace engine_test {
namespace {

using webshell::acl::CommandGrants;
using webshell::acl::GrantEntry;

constexpr std::string_view kMain[] = {"main"};
const GrantEntry kRemoteGrant[] = {{false, "http://127.0.0.1:*", kMain, {}, std::nullopt}};
// Local pages can call the other commands without an entry here; the list matters to remote
// origins.
const CommandGrants kAllowed[] = {{"remote_echo", kRemoteGrant}};
const webshell::acl::PermissionSet kPermissions{kAllowed, {}, {}, {}, false, {}};

// The buffer is sized for the worst case. The size variable goes in as the capacity and comes back
// as the length written, to which the buffer is then cut.
std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 64);
    std::size_t size = out.size();
    const bool ok = BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                          reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
    EXPECT_TRUE(ok);
    out.resize(size);
    return out;
}

// VmHWM and VmRSS of this process, in KiB (from /proc/self/status).
nlohmann::json resident_memory() {
    std::ifstream status("/proc/self/status");
    // A field that is not found stays null.
    nlohmann::json out = {{"peak", nullptr}, {"current", nullptr}};
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string name;
        long long kib = 0;
        // A line such as "VmRSS: 5120 kB" yields the name with its colon and 5120; the unit is
        // left unread.
        fields >> name >> kib;
        if (name == "VmHWM:") out["peak"] = kib;
        if (name == "VmRSS:") out["current"] = kib;
    }
    return out;
}

}  // namespace

// Builds the asset table, the context and the app in that order. Any failure is recorded as a test
// failure and leaves app_ empty, which run() turns into -1.
EngineApp::EngineApp(std::map<std::string, std::string> pages, std::string start) {
    // Both vectors are filled completely before entries_ is built from their elements, so they do
    // not reallocate afterwards.
    for (const auto& [path, text] : pages) {
        keys_.push_back(path);
        stored_.push_back(compress(text));
    }
    // Typed as the table generator types the widget's own files.
    for (std::size_t i = 0; i < keys_.size(); ++i)
        entries_.push_back({keys_[i], stored_[i], tovarin::gen::content_type_of(keys_[i])});
    assets_ = std::make_unique<webshell::AssetTable>(entries_);

    webshell::Context context;
    context.config.product_name = "engine test";
    context.config.version = "0.1.0";
    context.config.identifier = "org.example.webshell-engine-test";
    webshell::WindowConfig window;
    window.label = "main";
    window.title = "engine test";
    window.width = 480;
    window.height = 360;
    window.url = webshell::classify_window_url(start);
    context.config.windows.push_back(window);
    // The context takes bare pointers: the permissions are static, and assets_ is declared before
    // app_, so it is destroyed after it.
    context.assets = assets_.get();
    context.permissions = &kPermissions;
    context.local_origin = kLocalOrigin;
    context.invoke_name = kInvokeName;

    auto backend = webshell::make_default_backend();
    if (!backend) {
        ADD_FAILURE() << backend.error().message;
        return;
    }
    // The typed pointer is taken before the backend moves into the builder; it does not own the
    // backend.
    backend_ = dynamic_cast<webshell::gtk::GtkBackend*>(backend->get());
    if (!backend_) {
        ADD_FAILURE() << "the default backend of this build is not the GTK one";
        return;
    }
    webshell::Builder builder(std::move(*backend));
    // The handler captures this object's address, so the object must stay in place while the app
    // can call it.
    builder.invoke_handler([this](webshell::App& app, webshell::Invocation& call) { return handle(app, call); });
    auto app = std::move(builder).build(std::move(context));
    if (!app) {
        ADD_FAILURE() << app.error().message;
        return;
    }
    app_ = std::move(*app);
}

EngineApp::~EngineApp() {
    // Destroying a thread that is still joinable would terminate the program. Joining here also
    // lets late answers finish while app_ still exists.
    for (auto& worker : workers_) worker.join();
}

int EngineApp::run() {
    if (!app_) return -1;
    // A page that never reports would otherwise hang the test.
    const guint watchdog = g_timeout_add_seconds(
        60,
        [](gpointer app) {
            ADD_FAILURE() << "the page did not finish within a minute";
            (void)static_cast<webshell::App*>(app)->request_exit(124);
            return G_SOURCE_REMOVE;
        },
        app_.get());
    const int status = app_->run_until_exit();
    // Status 124 means the watchdog fired and removed itself, and removing it twice would make
    // GLib complain. In other cases it must go, since it holds a pointer to the app.
    if (status != 124) g_source_remove(watchdog);
    return status;
}

bool EngineApp::handle(webshell::App& app, webshell::Invocation& call) {
    // Recorded before the key is examined, so unknown commands appear too, and before "hold" moves
    // the call away.
    seen_.push_back({call.key, call.origin.serialize(), call.window_label, call.webview_label, call.payload});
    const nlohmann::json args = call.args() ? *call.args() : nlohmann::json();
    if (call.key == "echo" || call.key == "remote_echo") {
        call.responder.resolve(args);
    } else if (call.key == "bytes") {
        // Null when the payload is not raw bytes, and the page then gets null as its answer.
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
        call.responder.resolve(bytes ? nlohmann::json(*bytes) : nlohmann::json());
    } else if (call.key == "size") {
        const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&call.payload);
        call.responder.resolve(bytes ? nlohmann::json(bytes->size()) : nlohmann::json());
    } else if (call.key == "memory") {
        // The figures are read before the reset below, so they describe the period that is ending.
        call.responder.resolve(resident_memory());
        // Linux: writing 5 sets the peak (VmHWM) to the present resident size.
        if (args.value("reset", false)) std::ofstream("/proc/self/clear_refs") << "5";
    } else if (call.key == "drop") {
        // Unanswered: the call goes out of scope when the handler returns.
    } else if (call.key == "later") {
        // The thread owns copies of the responder and the arguments, because the call itself may
        // be gone before it runs.
        workers_.emplace_back([responder = call.responder, args] { responder.resolve(args); });
    } else if (call.key == "hold") {
        // Copied while the call is still open, so it counts as in flight.
        counts_at_last_call_ = backend_->call_counts();
        // Moving the call into the member keeps it from being dropped unanswered when the handler
        // returns.
        held_ = std::move(call);
        (void)app.request_exit(0);
    } else if (call.key == "done") {
        // This copy has to precede the answer, or the report would no longer count as open.
        counts_at_last_call_ = backend_->call_counts();
        report_ = args;
        call.responder.resolve(nullptr);
        (void)app.request_exit(0);
    } else {
        // The page sees this as "Command ... not found".
        return false;
    }
    return true;
}

}  // namespace engine_test
