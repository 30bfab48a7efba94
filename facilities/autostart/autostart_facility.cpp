// Start at login as a facility pages may call: enable, disable and is_enabled, run off the UI thread.
#include "autostart/autostart_facility.hpp"

#include "webshell/call_answer.hpp"

namespace tovarin::autostart {
namespace {

class AutostartFacility final : public webshell::Facility {
public:
    explicit AutostartFacility(AutostartOptions options) : options_(std::move(options)) {}

    std::string_view name() const override { return "autostart"; }

    webshell::Result<void> initialize(webshell::App& app) override {
        if (!options_.program_path) return webshell::fail("no way to determine the program's path");
        auto path = options_.program_path();
        if (!path) return std::unexpected(path.error());
        EntrySettings settings{app.context().package.name, app.context().config.identifier, std::move(*path),
                               options_.args};
        if (!options_.make_entry) return webshell::fail("no login entry for this platform");
        std::unique_ptr<LoginEntry> entry = options_.make_entry(settings);
        if (!entry) return webshell::fail("no login entry for this platform");
        entry_ = std::move(entry);
        return {};
    }

    bool invoke(webshell::App&, std::string_view op, webshell::Invocation& call) override {
        const webshell::Responder& r = call.responder;
        if (op != "enable" && op != "disable" && op != "is_enabled") return false;
        if (!entry_) {
            r.reject("start at login is not initialised");
            return true;
        }
        // Off the UI thread: the store may be slow (a registry hive, a network home).
        if (op == "is_enabled")
            webshell::answer_in_background(r, [entry = entry_] { return entry->is_enabled(); });
        else if (op == "enable")
            webshell::answer_in_background(r, [entry = entry_] { return entry->enable(); });
        else
            webshell::answer_in_background(r, [entry = entry_] { return entry->disable(); });
        return true;
    }

private:
    AutostartOptions options_;
    std::shared_ptr<LoginEntry> entry_;  // shared with the tasks still running
};

}  // namespace

std::unique_ptr<webshell::Facility> make_autostart_facility(AutostartOptions options) {
    return std::make_unique<AutostartFacility>(std::move(options));
}

}  // namespace tovarin::autostart
