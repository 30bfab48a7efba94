#include <array>

#include "webshell/app.hpp"
#include "webshell/call_answer.hpp"
#include "webshell/call_args.hpp"
#include "webshell/version.hpp"

namespace webshell {
namespace {

using nlohmann::json;

json size_json(const Size& s) { return json{{"width", s.width}, {"height", s.height}}; }
json position_json(const Position& p) { return json{{"x", p.x}, {"y", p.y}}; }

// Operations on the calling window.
class WindowFacility final : public Facility {
public:
    std::string_view name() const override { return "window"; }

    bool invoke(App& app, std::string_view op, Invocation& call) override {
        const Responder& r = call.responder;
        if (op == "get_all_windows") {
            r.resolve(app.window_labels());
            return true;
        }
        static constexpr std::array known = {
            "show", "hide", "set_focus", "is_focused", "is_visible", "is_always_on_top", "set_always_on_top",
            "close", "minimize", "maximize", "unmaximize", "is_minimized", "is_maximized", "set_size",
            "set_position", "title", "inner_size", "outer_size", "outer_position", "scale_factor"};
        if (std::find(known.begin(), known.end(), op) == known.end()) return false;

        auto window = app.get_window(call.window_label);
        if (!window) {
            r.reject("window " + call.window_label + " not found");
            return true;
        }
        const Window& w = *window;
        if (op == "show") answer(r, w.show());
        else if (op == "hide") answer(r, w.hide());
        else if (op == "set_focus") answer(r, w.set_focus());
        else if (op == "is_focused") answer(r, w.is_focused());
        else if (op == "is_visible") answer(r, w.is_visible());
        else if (op == "is_always_on_top") answer(r, w.is_always_on_top());
        else if (op == "close") answer(r, w.close());
        else if (op == "minimize") answer(r, w.minimize());
        else if (op == "maximize") answer(r, w.maximize());
        else if (op == "unmaximize") answer(r, w.unmaximize());
        else if (op == "is_minimized") answer(r, w.is_minimized());
        else if (op == "is_maximized") answer(r, w.is_maximized());
        else if (op == "title") answer(r, w.title());
        else if (op == "inner_size") answer(r, w.inner_size(), size_json);
        else if (op == "outer_size") answer(r, w.outer_size(), size_json);
        else if (op == "outer_position") answer(r, w.outer_position(), position_json);
        else if (op == "scale_factor") answer(r, w.scale_factor());
        else if (op == "set_always_on_top") {
            auto on = required_bool(call, op, "value");
            if (!on) r.reject(on.error().message);
            else answer(r, w.set_always_on_top(*on));
        } else if (op == "set_size" || op == "set_position") {
            bool size = op == "set_size";
            auto a = required_f64(call, op, size ? "width" : "x");
            auto b = required_f64(call, op, size ? "height" : "y");
            if (!a) r.reject(a.error().message);
            else if (!b) r.reject(b.error().message);
            else if (size) answer(r, w.set_size({*a, *b}));
            else answer(r, w.set_position({*a, *b}));
        }
        return true;
    }
};

// The application's identity as the package information gives it.
class AppFacility final : public Facility {
public:
    std::string_view name() const override { return "app"; }

    bool invoke(App& app, std::string_view op, Invocation& call) override {
        const auto& ctx = app.context();
        if (op == "name") call.responder.resolve(ctx.package.name);
        else if (op == "version") call.responder.resolve(ctx.package.version.to_string());
        else if (op == "identifier") call.responder.resolve(ctx.config.identifier);
        else if (op == "shell_version") call.responder.resolve(std::string(kShellVersion));
        else return false;
        return true;
    }
};

// A built-in group whose operations this shell does not implement.
class UnimplementedFacility final : public Facility {
public:
    explicit UnimplementedFacility(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    bool invoke(App&, std::string_view, Invocation&) override { return false; }

private:
    std::string_view name_;
};

}  // namespace

std::vector<std::unique_ptr<Facility>> builtin_facilities() {
    std::vector<std::unique_ptr<Facility>> out;
    out.push_back(std::make_unique<AppFacility>());
    out.push_back(std::make_unique<WindowFacility>());
    for (std::string_view name : {"event", "image", "menu", "path", "resources", "tray", "webview"})
        out.push_back(std::make_unique<UnimplementedFacility>(name));
    return out;
}

}  // namespace webshell
