// Strict reading, and writing, of the definition format's records as JSON.
#include "webshell/config_json.hpp"

namespace webshell {
namespace {

using nlohmann::json;

std::string type_error(std::string_view key, const char* want) {
    std::string out = "\"";
    out += key;
    out += "\" must be ";
    out += want;
    return out;
}

// The read overloads are chosen by the C++ type of the target field. Each checks the JSON type
// before it writes, so a failed read leaves `out` as it was.
Result<void> read(const json& v, std::string_view key, std::string& out) {
    if (!v.is_string()) return fail(type_error(key, "a string"));
    out = v.get<std::string>();
    return {};
}
Result<void> read(const json& v, std::string_view key, bool& out) {
    if (!v.is_boolean()) return fail(type_error(key, "true or false"));
    out = v.get<bool>();
    return {};
}
// Whole numbers are accepted too, so 800 and 800.0 both fill a double field.
Result<void> read(const json& v, std::string_view key, double& out) {
    if (!v.is_number()) return fail(type_error(key, "a number"));
    out = v.get<double>();
    return {};
}
// Null clears the field; any other value goes to the overload for T, through a temporary so that a
// failure leaves the old content. The plain overloads must stay above this template: its call to
// read finds them by ordinary lookup at this point, as none of the argument types belongs to this
// namespace.
template <class T>
Result<void> read(const json& v, std::string_view key, std::optional<T>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    T value{};
    if (auto r = read(v, key, value); !r) return r;
    out = std::move(value);
    return {};
}
// Structured optional values are kept as JSON text.
Result<void> read_json(const json& v, std::optional<std::string>& out) {
    // The text keeps its JSON form, so the string abc is stored with its quotes and write_json can
    // parse it back. Null means no value, not the text "null".
    if (v.is_null())
        out.reset();
    else
        out = v.dump();
    return {};
}

json write(const std::string& s) { return s; }
// A string literal passed to write would land here, because a pointer converts to bool before it
// converts to std::string. Pass a std::string for text.
json write(bool b) { return b; }
json write(double d) { return d; }
// An empty optional is written as null, which the optional read turns back into an empty one.
template <class T>
json write(const std::optional<T>& o) {
    return o ? write(*o) : json(nullptr);
}
// json::parse throws on malformed text, so a field of this kind must hold valid JSON, as read_json
// leaves it.
json write_json(const std::optional<std::string>& o) { return o ? json::parse(*o) : json(nullptr); }

}  // namespace

// Keys that are absent keep the defaults of WindowConfig. The first unknown key or wrong type ends
// the reading with an error, and no half-filled definition is returned.
Result<WindowConfig> window_config_from_json(const json& j) {
    if (!j.is_object()) return fail("a window definition must be an object");
    WindowConfig w;
    // Set before the loop, so a definition without "url" opens index.html.
    w.url = classify_window_url("index.html");
    for (const auto& [key, value] : j.items()) {
        Result<void> r;
        // r starts out as success, so without this flag a key that no branch takes would be
        // silently accepted.
        bool known = false;
        // The url is handled apart from the field list because its text has to be classified. The
        // branches generated below begin with else and attach to this if, so no statement may come
        // between them.
        if (key == "url") {
            known = true;
            if (!value.is_string()) r = fail(type_error(key, "a string"));
            else w.url = classify_window_url(value.get<std::string>());
        }
#define WEBSHELL_READ_Text(k, m) r = read(value, k, w.m);
#define WEBSHELL_READ_Flag(k, m) r = read(value, k, w.m);
#define WEBSHELL_READ_Number(k, m) r = read(value, k, w.m);
#define WEBSHELL_READ_OptNumber(k, m) r = read(value, k, w.m);
#define WEBSHELL_READ_OptText(k, m) r = read(value, k, w.m);
#define WEBSHELL_READ_OptFlag(k, m) r = read(value, k, w.m);
#define WEBSHELL_READ_OptJson(k, m) r = read_json(value, w.m);
// The kind is pasted onto WEBSHELL_READ_ to pick the statement. An entry of kind OptText becomes
// an else-if on its key that sets known and calls read on its member; OptJson is the one kind that
// goes to read_json instead.
#define WEBSHELL_READ(k, m, kind)    \
    else if (key == k) {             \
        known = true;                \
        WEBSHELL_READ_##kind(k, m)   \
    }
        WEBSHELL_WINDOW_FIELDS(WEBSHELL_READ)
#undef WEBSHELL_READ
        if (!known) return fail("unknown window key \"" + key + "\"");
        if (!r) return std::unexpected(r.error());
    }
    return w;
}

// Uses the same field list as the reader, so a field added to WEBSHELL_WINDOW_FIELDS is read and
// written under one key. A new kind needs both a READ and a WRITE macro.
json to_json(const WindowConfig& w) {
    json j = json::object();
    j["url"] = w.url.text();
#define WEBSHELL_WRITE_Text(m) write(w.m)
#define WEBSHELL_WRITE_Flag(m) write(w.m)
#define WEBSHELL_WRITE_Number(m) write(w.m)
#define WEBSHELL_WRITE_OptNumber(m) write(w.m)
#define WEBSHELL_WRITE_OptText(m) write(w.m)
#define WEBSHELL_WRITE_OptFlag(m) write(w.m)
#define WEBSHELL_WRITE_OptJson(m) write_json(w.m)
#define WEBSHELL_WRITE(k, m, kind) j[k] = WEBSHELL_WRITE_##kind(m);
    WEBSHELL_WINDOW_FIELDS(WEBSHELL_WRITE)
#undef WEBSHELL_WRITE
    return j;
}

Result<TrayIconConfig> tray_config_from_json(const json& j) {
    if (!j.is_object()) return fail("the tray entry must be an object");
    TrayIconConfig t;
    // Tracks whether the key was present, since an empty path given on purpose would look the same
    // as a missing one in t.icon_path.
    bool has_path = false;
    for (const auto& [key, value] : j.items()) {
        Result<void> r;
        if (key == "iconPath") {
            r = read(value, key, t.icon_path);
            has_path = true;
        } else if (key == "id") {
            r = read(value, key, t.id);
        } else if (key == "title") {
            r = read(value, key, t.title);
        } else if (key == "tooltip") {
            r = read(value, key, t.tooltip);
        } else if (key == "iconAsTemplate") {
            r = read(value, key, t.icon_as_template);
        } else if (key == "menuOnLeftClick") {
            r = read(value, key, t.menu_on_left_click);
        } else if (key == "showMenuOnLeftClick") {
            r = read(value, key, t.show_menu_on_left_click);
        } else {
            return fail("unknown tray key \"" + key + "\"");
        }
        if (!r) return std::unexpected(r.error());
    }
    if (!has_path) return fail("the tray entry needs \"iconPath\"");
    return t;
}

json to_json(const TrayIconConfig& t) {
    return json{{"iconPath", t.icon_path},
                {"id", write(t.id)},
                {"title", write(t.title)},
                {"tooltip", write(t.tooltip)},
                {"iconAsTemplate", t.icon_as_template},
                {"menuOnLeftClick", t.menu_on_left_click},
                {"showMenuOnLeftClick", t.show_menu_on_left_click}};
}

json to_json(const AppConfig& c) {
    json windows = json::array();
    for (const auto& w : c.windows) windows.push_back(to_json(w));
    json facilities = json::object();
    // Settings are held as JSON text and parsed here so that they nest as values instead of
    // appearing as quoted strings. Text that is not valid JSON makes this throw.
    for (const auto& [name, settings] : c.facilities) facilities[name] = json::parse(settings);
    // nlohmann turns a brace list into an object when each element is a pair starting with a
    // string, so the inner json{{"csp", x}} becomes {"csp": x} and not an array.
    return json{{"productName", c.product_name},
                {"version", c.version},
                {"identifier", c.identifier},
                {"windows", windows},
                {"trayIcon", c.tray_icon ? to_json(*c.tray_icon) : json(nullptr)},
                {"pageGlobalApi", c.page_global_api},
                {"security", json{{"csp", write(c.security.csp)}}},
                {"webContentSource", c.web_content_source},
                {"facilities", facilities},
                {"packaging", json{{"icons", c.packaging_icons}}}};
}

json to_json(const PackageInfo& p) {
    return json{{"name", p.name},
                {"version", p.version.to_string()},
                {"authors", p.authors},
                {"description", p.description},
                {"packageName", p.package_name}};
}

}  // namespace webshell
