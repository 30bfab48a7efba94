// Reading and checking the generator's inputs: configuration, permissions, web content and icons.
#include <brotli/encode.h>
#include <png.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

#include "content_type.hpp"
#include "generate.hpp"
#include "webshell/config_json.hpp"
#include "webshell/html_text.hpp"

namespace tovarin::gen {
namespace fs = std::filesystem;
using nlohmann::json;
using webshell::fail;
using webshell::html_escape;
using webshell::replace_all;

namespace {

// load_config looks for this marker anywhere inside a window's address, not only as the whole
// value, so a marker followed by "/home" becomes the hosted address followed by "/home".
constexpr std::string_view kUrlToken = "@TOVARIN_APP_URL@";

// Binary mode keeps every byte as stored, which compressed and image data need. Only a file that
// cannot be opened is an error; an empty file gives an empty vector.
Result<std::vector<std::uint8_t>> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    if (!f) return fail(p.string() + ": cannot be read");
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The parser reports bad input by throwing. The exception is turned into a Result here, so callers
// handle an unreadable file and malformed JSON the same way.
Result<json> read_json(const fs::path& p) {
    auto bytes = read_file(p);
    if (!bytes) return std::unexpected(bytes.error());
    try {
        return json::parse(bytes->begin(), bytes->end());
    } catch (const json::exception& e) {
        return fail(p.string() + ": not valid JSON: " + e.what());
    }
}

// A missing key and a value of another type give the same error. The presence test has to come
// first, because indexing a const JSON object by an absent key is not allowed. An empty string
// passes.
Result<std::string> text(const json& j, const char* key, const std::string& file) {
    if (!j.contains(key) || !j[key].is_string()) return fail(file + ": \"" + key + "\" must be a string");
    return j[key].get<std::string>();
}

// Splits at each dot and checks the parts one by one. "com.example.app" has three good parts and
// passes; "app" has only one and fails; "com..app" fails on its empty middle part.
bool reverse_domain(std::string_view id) {
    int parts = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = id.find('.', start);
        std::string_view part = id.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        // This covers an empty identifier and a leading, doubled or trailing dot. After a trailing
        // dot, start equals the length of the text, which substr still accepts and answers with an
        // empty part.
        if (part.empty()) return false;
        for (char c : part)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
                return false;
        ++parts;
        if (dot == std::string_view::npos) return parts >= 2;
        start = dot + 1;
    }
}

// The definition readers name a bad member but not its value; this finds the first
// member that fails on its own (next to `base`, the least a reader accepts) and shows it.
template <class Reader>
std::string offending_member(const json& object, const json& base, Reader read) {
    // A value that is not an object has no members to try, so the reader's own message has to
    // stand alone.
    if (!object.is_object()) return "";
    for (const auto& [key, value] : object.items()) {
        // Each probe starts from a new copy of the base, so a bad member cannot make the ones
        // tried after it fail.
        json probe = base;
        probe[key] = value;
        if (!read(probe)) return " (" + json(key).dump() + ": " + value.dump() + ")";
    }
    // Reached when every member passes on its own, for example when a required one is absent. The
    // caller then appends nothing to its message.
    return "";
}

// The hosted application's address: must parse, with scheme http or https.
Result<webshell::Url> app_address(const std::string& text, const std::string& file) {
    auto url = webshell::parse_url(text);
    if (!url) return fail(file + ": TOVARIN_APP_URL \"" + text + "\" is not a web address: " + url.error());
    if (url->scheme != "http" && url->scheme != "https")
        return fail(file + ": TOVARIN_APP_URL \"" + text + "\" is not an http or https address");
    return *url;
}

}  // namespace

Result<void> load_config(const Paths& paths, Inputs& in) {
    const fs::path app_path = paths.config_dir / "app.json";
    const std::string app_file = app_path.string();
    auto app = read_json(app_path);
    if (!app) return std::unexpected(app.error());
    if (!app->is_object()) return fail(app_file + ": must be a JSON object");
    // Checked even if no window uses the marker, because load_assets writes the same address into
    // the HTML pages. Only the verdict matters here; the parsed address is dropped.
    if (auto url = app_address(paths.app_url, app_file); !url) return std::unexpected(url.error());

    // The list is closed, so a misspelt key stops the build instead of being ignored. A new
    // top-level setting must be added here as well as read below.
    static const std::set<std::string> known = {"productName", "version",         "identifier", "windows",
                                                "trayIcon",    "pageGlobalApi",   "security",   "webContentSource",
                                                "facilities",  "packaging"};
    for (const auto& [key, _] : app->items())
        if (!known.count(key)) return fail(app_file + ": unknown key \"" + key + "\"");

    auto& c = in.config;
    auto name = text(*app, "productName", app_file);
    auto version = text(*app, "version", app_file);
    auto identifier = text(*app, "identifier", app_file);
    if (!name) return std::unexpected(name.error());
    if (!version) return std::unexpected(version.error());
    if (!identifier) return std::unexpected(identifier.error());
    // The parsed version is not kept. The configuration stores the text, and that text is compared
    // with package.json further down.
    if (auto v = webshell::parse_semver(*version); !v)
        return fail(app_file + ": version \"" + *version + "\" is not a semantic version: " + v.error());
    if (!reverse_domain(*identifier))
        return fail(app_file + ": identifier \"" + *identifier + "\" is not in reverse-domain form");
    c.product_name = *name;
    c.version = *version;
    c.identifier = *identifier;

    if (!app->contains("windows") || !(*app)["windows"].is_array())
        return fail(app_file + ": \"windows\" must be a list of window definitions");
    std::set<std::string> labels;
    // Each definition is copied because its address is rewritten before the reader sees it; the
    // parsed file itself stays as it was.
    for (json w : (*app)["windows"]) {
        if (w.is_object() && w.contains("url") && w["url"].is_string()) {
            std::string url = w["url"].get<std::string>();
            if (url.find(kUrlToken) != std::string::npos) {
                replace_all(url, kUrlToken, paths.app_url);
                // The check runs on the substituted text, so whatever surrounds the marker is
                // covered too. It must come before the start page is put in, since an embedded
                // page's name is not a web address.
                if (auto ok = app_address(url, app_file); !ok) return std::unexpected(ok.error());
                // Only windows whose address held the marker are redirected; a window with a fixed
                // address keeps it.
                if (!paths.start_page.empty()) url = paths.start_page;
            }
            w["url"] = url;
        }
        auto window = webshell::window_config_from_json(w);
        if (!window)
            return fail(app_file + ": window: " + window.error().message +
                        offending_member(w, json::object(), webshell::window_config_from_json));
        if (!labels.insert(window->label).second)
            return fail(app_file + ": duplicate window label \"" + window->label + "\"");
        // Must run before the window is moved from below. One text is added for each window, so
        // entry i here belongs to window i. An embedded page is recorded by its parsed path, other
        // addresses by their text after substitution.
        in.window_url_texts.push_back(window->url.kind == webshell::WindowUrl::Kind::App ? window->url.path
                                                                                          : w["url"].get<std::string>());
        c.windows.push_back(std::move(*window));
    }

    // An explicit null counts the same as leaving the key out: tray_icon stays unset, and
    // load_images then skips the tray image.
    if (app->contains("trayIcon") && !(*app)["trayIcon"].is_null()) {
        auto tray = webshell::tray_config_from_json((*app)["trayIcon"]);
        // The probe base holds an empty iconPath, so that another member tried on its own is not
        // blamed merely because the path is absent.
        if (!tray)
            return fail(app_file + ": " + tray.error().message +
                        offending_member((*app)["trayIcon"], json{{"iconPath", ""}}, webshell::tray_config_from_json));
        c.tray_icon = std::move(*tray);
    }
    if (app->contains("pageGlobalApi")) {
        if (!(*app)["pageGlobalApi"].is_boolean()) return fail(app_file + ": \"pageGlobalApi\" must be true or false");
        c.page_global_api = (*app)["pageGlobalApi"].get<bool>();
    }
    if (app->contains("security")) {
        const json& s = (*app)["security"];
        if (!s.is_object()) return fail(app_file + ": \"security\" must be an object");
        for (const auto& [key, value] : s.items()) {
            if (key != "csp") return fail(app_file + ": unknown security key \"" + key + "\"");
            if (!value.is_null() && !value.is_string()) return fail(app_file + ": \"csp\" must be a string or null");
            // A null policy is accepted and leaves the field at its initial value.
            if (value.is_string()) c.security.csp = value.get<std::string>();
        }
    }
    auto source = text(*app, "webContentSource", app_file);
    if (!source) return std::unexpected(source.error());
    c.web_content_source = *source;
    if (app->contains("facilities")) {
        if (!(*app)["facilities"].is_object()) return fail(app_file + ": \"facilities\" must be an object");
        // Facility settings are not interpreted here. Each value is kept as JSON text under its
        // facility's key, whatever its type.
        for (const auto& [key, value] : (*app)["facilities"].items()) c.facilities[key] = value.dump();
    }
    if (app->contains("packaging")) {
        const json& p = (*app)["packaging"];
        if (!p.is_object() || !p.contains("icons") || !p["icons"].is_array())
            return fail(app_file + ": \"packaging\" must hold an \"icons\" list");
        for (const auto& icon : p["icons"]) {
            if (!icon.is_string()) return fail(app_file + ": packaging icons must be paths");
            // Icon paths start at the project root, unlike the web content source, which starts at
            // the configuration folder. Checking here names a missing icon before load_images
            // opens one.
            if (!fs::exists(paths.root / icon.get<std::string>()))
                return fail(app_file + ": packaging icon \"" + icon.get<std::string>() + "\" does not exist");
            c.packaging_icons.push_back(icon.get<std::string>());
        }
    }

    const fs::path pkg_path = paths.config_dir / "package.json";
    const std::string pkg_file = pkg_path.string();
    auto pkg = read_json(pkg_path);
    if (!pkg) return std::unexpected(pkg.error());
    // All five members are checked first because the assignments below convert without a test and
    // would throw on another type. A file whose top level is not an object fails here too, since
    // it contains no keys.
    for (const char* key : {"name", "version", "authors", "description", "packageName"})
        if (auto v = text(*pkg, key, pkg_file); !v) return std::unexpected(v.error());
    in.package.name = (*pkg)["name"];
    in.package_version_text = (*pkg)["version"];
    in.package.authors = (*pkg)["authors"];
    in.package.description = (*pkg)["description"];
    in.package.package_name = (*pkg)["packageName"];
    auto pv = webshell::parse_semver(in.package_version_text);
    if (!pv)
        return fail(pkg_file + ": version \"" + in.package_version_text + "\" is not a semantic version: " +
                    pv.error());
    in.package.version = *pv;
    if (in.package.name != c.product_name)
        return fail(pkg_file + ": name \"" + in.package.name + "\" differs from the product name \"" +
                    c.product_name + "\"");
    // The two versions must match as text, not just in meaning, so a differing build suffix is
    // refused. The name above must likewise equal the product name exactly.
    if (in.package_version_text != c.version)
        return fail(pkg_file + ": version \"" + in.package_version_text + "\" differs from the record's \"" +
                    c.version + "\"");
    return {};
}

// Every declaration file is loaded and merged into one catalogue before the first capability is
// resolved, so a capability can refer to any group whatever the order of the files.
Result<void> load_permissions(const Paths& paths, Inputs& in) {
    std::vector<CatGroup> groups;
    for (const auto& f : paths.catalogue_files) {
        auto j = read_json(f);
        if (!j) return std::unexpected(j.error());
        auto g = load_group(*j, f.string());
        if (!g) return std::unexpected(g.error());
        groups.push_back(std::move(*g));
    }
    auto cat = make_catalogue(std::move(groups));
    if (!cat) return std::unexpected(cat.error());
    in.catalogue = std::move(*cat);

    const fs::path cap_dir = paths.config_dir / "capabilities";
    std::vector<fs::path> files;
    std::error_code ec;
    // If the folder cannot be opened, the iterator starts at its end and the loop does nothing;
    // the test after it reports the error. Subfolders are not searched.
    for (const auto& e : fs::directory_iterator(cap_dir, ec))
        if (e.path().extension() == ".json") files.push_back(e.path());
    if (ec) return fail(cap_dir.string() + ": cannot be read: " + ec.message());
    // Directory order is unspecified. Sorting makes the order of resolution, and so the output,
    // the same from run to run, which also lets unchanged tables be left alone.
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
        auto j = read_json(f);
        if (!j) return std::unexpected(j.error());
        // in.permissions is passed to every call and gathers the results of all the files, while
        // the raw JSON is kept beside it for the capability table.
        if (auto r = resolve_capability(in.catalogue, *j, f.string(), in.permissions); !r)
            return std::unexpected(r.error());
        in.capabilities.push_back(*j);
    }
    return {};
}

Result<void> load_assets(const Paths& paths, Inputs& in) {
    // Resolves ".." steps, so a source of "../dist" names the folder next to the configuration
    // folder. A path that does not exist is no error yet; the test below reports it with the
    // configured text. Needs load_config to have run.
    const fs::path dist = fs::weakly_canonical(paths.config_dir / in.config.web_content_source);
    if (!fs::is_directory(dist))
        return fail((paths.config_dir / "app.json").string() + ": web content source \"" +
                    in.config.web_content_source + "\" is not a folder");
    auto url = webshell::parse_url(paths.app_url);
    if (!url) return fail("TOVARIN_APP_URL \"" + paths.app_url + "\" is not a web address");
    std::string host = url->host_and_port();
    // Pages receive the parsed address written out again, not the text of the option, so its form
    // follows the parser.
    std::string address = url->serialize();

    // Each file carries its own base folder because keys from both trees share one namespace: a
    // page in the extra folder gets the same kind of key as one in the main folder.
    std::vector<std::pair<fs::path, fs::path>> files;  // file, folder its key is relative to
    for (const auto& e : fs::recursive_directory_iterator(dist))
        if (e.is_regular_file()) files.emplace_back(e.path(), dist);
    if (!paths.extra_dist.empty()) {
        if (!fs::is_directory(paths.extra_dist))
            return fail("extra web content \"" + paths.extra_dist.string() + "\" is not a folder");
        for (const auto& e : fs::recursive_directory_iterator(paths.extra_dist))
            if (e.is_regular_file()) files.emplace_back(e.path(), paths.extra_dist);
    }
    for (const auto& [f, base] : files) {
        auto bytes = read_file(f);
        if (!bytes) return std::unexpected(bytes.error());
        if (f.extension() == ".html") {
            std::string page(bytes->begin(), bytes->end());
            // Filled in before compression, as the stored bytes cannot be edited afterwards. The
            // values are escaped because they land in markup, where a "&" or a quote would
            // otherwise have a meaning. Other file types are stored unchanged.
            replace_all(page, "{{APP_URL}}", html_escape(address));
            replace_all(page, "{{APP_HOST}}", html_escape(host));
            bytes->assign(page.begin(), page.end());
        }
        // Compression can make small or already packed data longer, so the buffer is sized by the
        // encoder's upper bound. out_size goes in as the capacity and comes back as the length
        // written, to which the buffer is then cut.
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes->size()) + 16);
        std::size_t out_size = out.size();
        if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes->size(),
                                   bytes->data(), &out_size, out.data()))
            return fail(f.string() + ": Brotli compression failed");
        out.resize(out_size);
        std::string key = "/";
        // generic_string uses forward slashes on every platform, so img/a.png below the base
        // becomes "/img/a.png".
        key += f.lexically_relative(base).generic_string();
        // Has to be worked out before the key is moved into the entry on the next line.
        std::string type(content_type_of(key));
        in.assets.push_back({std::move(key), std::move(out), std::move(type)});
    }
    std::sort(in.assets.begin(), in.assets.end(), [](const AssetOut& a, const AssetOut& b) { return a.key < b.key; });
    // Equal keys are neighbours after the sort, so comparing each with the one before finds them
    // all. This happens when both folders hold the same relative path, such as index.html.
    for (std::size_t i = 1; i < in.assets.size(); ++i)
        if (in.assets[i].key == in.assets[i - 1].key)
            return fail("web content \"" + in.assets[i].key + "\" is given twice");
    if (!paths.start_page.empty()) {
        if (paths.extra_dist.empty()) return fail("a start page is only for test builds with extra web content");
        // The start page is given without a leading slash: "test.html" is looked up as
        // "/test.html".
        std::string key = "/" + paths.start_page;
        if (std::none_of(in.assets.begin(), in.assets.end(), [&](const AssetOut& a) { return a.key == key; }))
            return fail("start page \"" + paths.start_page + "\" is not in the web content");
    }
    return {};
}

Result<RgbaImage> decode_png(const std::vector<std::uint8_t>& bytes, const std::string& what) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return fail(what + ": not a PNG image: " + image.message);
    // The format must be set before the size is computed, since PNG_IMAGE_SIZE depends on it. RGBA
    // takes four bytes a pixel, so a 32 by 32 image needs 4096. The library converts palette and
    // grey images to this form.
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means rows packed without gaps, top row first. No background is needed
    // because alpha is kept, and no colour map because the format has none.
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        std::string msg = image.message;
        png_image_free(&image);
        return fail(what + ": PNG decoding failed: " + msg);
    }
    return out;
}

Result<std::vector<std::uint8_t>> ico_png(const std::vector<std::uint8_t>& ico, std::uint32_t size,
                                          const std::string& what) {
    // Icon files are little-endian: bytes 0x20 0x01 read as 0x0120. Neither helper checks its
    // range, so every use must follow a size test.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(ico[at] | (ico[at + 1] << 8)); };
    auto u32 = [&](std::size_t at) { return static_cast<std::uint32_t>(u16(at) | (u16(at + 2) << 16)); };
    // The length is tested first, so the reads of the 6-byte header stay inside the data.
    if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1) return fail(what + ": not an icon file");
    unsigned count = u16(4);
    // Each directory entry takes 16 bytes, so a count of 2 needs at least 38. After this test
    // every entry can be read without further checks.
    if (ico.size() < 6 + 16 * std::size_t(count)) return fail(what + ": icon directory is truncated");
    for (unsigned i = 0; i < count; ++i) {
        std::size_t e = 6 + 16 * std::size_t(i);
        // A width or height is stored in one byte, which cannot hold 256, so the format writes
        // that size as 0.
        std::uint32_t w = ico[e] ? ico[e] : 256, h = ico[e + 1] ? ico[e + 1] : 256;
        // The first entry of the wanted size decides. If it is not stored as PNG the search ends
        // with an error, even if a later entry has the same size.
        if (w != size || h != size) continue;
        std::uint32_t len = u32(e + 8), off = u32(e + 12);
        // The offset is widened before the addition, so with a 64-bit size_t the sum cannot wrap
        // around.
        if (std::size_t(off) + len > ico.size()) return fail(what + ": icon image lies outside the file");
        static constexpr std::uint8_t sig[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
        // The length test keeps the comparison of the eight signature bytes within the image.
        if (len < 8 || !std::equal(std::begin(sig), std::end(sig), ico.begin() + off))
            return fail(what + ": the " + std::to_string(size) + "-pixel image is not stored as PNG");
        return std::vector<std::uint8_t>(ico.begin() + off, ico.begin() + off + len);
    }
    return fail(what + ": has no " + std::to_string(size) + "-pixel image");
}

Result<void> load_images(const Paths& paths, Inputs& in) {
    // The first path ending in ".ico" is used; case matters. load_config must have filled the
    // list.
    auto ico_it = std::find_if(in.config.packaging_icons.begin(), in.config.packaging_icons.end(),
                               [](const std::string& p) { return p.ends_with(".ico"); });
    if (ico_it == in.config.packaging_icons.end())
        return fail((paths.config_dir / "app.json").string() + ": the packaging icon list has no .ico icon group");
    auto ico = read_file(paths.root / *ico_it);
    if (!ico) return std::unexpected(ico.error());
    auto png32 = ico_png(*ico, 32, *ico_it);
    if (!png32) return std::unexpected(png32.error());
    auto icon = decode_png(*png32, *ico_it);
    if (!icon) return std::unexpected(icon.error());
    in.window_icon = std::move(*icon);

    // Without a tray icon the tray image stays 0 by 0 with no pixels, which is not an error.
    if (!in.config.tray_icon) return {};
    const std::string& tray_path = in.config.tray_icon->icon_path;
    auto tray_bytes = read_file(paths.root / tray_path);
    if (!tray_bytes) return std::unexpected(tray_bytes.error());
    auto tray = decode_png(*tray_bytes, tray_path);
    if (!tray) return std::unexpected(tray.error());
    in.tray_image = std::move(*tray);
    return {};
}

}  // namespace tovarin::gen
