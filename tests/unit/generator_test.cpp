// The table generator refuses bad data with a message that names the file and the value,
// so a broken config/ fails the build instead of producing a wrong program.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue.hpp"
#include "emit.hpp"
#include "generate.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kSource = TOVARIN_SOURCE_DIR;
const std::string kAppUrl = TOVARIN_APP_URL;

// Gathers the permission declarations from the real source tree in the two layouts they use: flat
// `*.permissions.json` files for the core, and one directory with a `permissions.json` for each
// other facility. A facility directory without that file is skipped.
std::vector<fs::path> catalogue_files() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(kSource / "webshell/core/facilities"))
        if (e.path().string().ends_with(".permissions.json")) out.push_back(e.path());
    for (const auto& e : fs::directory_iterator(kSource / "facilities"))
        if (fs::exists(e.path() / "permissions.json")) out.push_back(e.path() / "permissions.json");
    // directory_iterator gives no fixed order, so sorting keeps the list the same from run to run
    // and machine to machine.
    std::sort(out.begin(), out.end());
    return out;
}

// Joins the label, the process id and a process-wide counter, so neither parallel test processes
// nor several calls in one process share a directory. The caller removes the directory when done.
fs::path unique_temp_dir(const std::string& what) {
    static std::atomic<int> counter{0};
    fs::path dir = fs::temp_directory_path() /
                   ("tovarin-" + what + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a directory left by an earlier aborted run may carry the same
    // name; its contents must not leak into this test.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A private copy of config/ that a test may spoil.
class ConfigCopy : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = unique_temp_dir("config");
        // The recursive option brings along subdirectories such as `capabilities/`, which some
        // cases edit. A plain fs::copy of a directory takes only the files directly in it.
        fs::copy(kSource / "config", dir_ / "config", fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / "config" / name; }
    // Rewrites one config file through its parsed JSON, so a case states just the value it spoils
    // and the rest stays valid. The file is read completely before the output stream truncates it,
    // and that stream is a temporary, closed before edit() returns, so a later load sees the whole
    // text.
    void edit(const std::string& name, const std::function<void(json&)>& change) {
        json j = json::parse(read_text(file(name)));
        change(j);
        std::ofstream(file(name), std::ios::binary | std::ios::trunc) << j.dump(2);
    }
    // Points only `config_dir` at the private copy; the root and the permission declarations still
    // come from the source tree. A refusal can therefore be traced to the edited file or to the
    // address passed here.
    tovarin::gen::Paths paths(const std::string& app_url = kAppUrl) const {
        tovarin::gen::Paths p;
        p.root = kSource;
        p.config_dir = dir_ / "config";
        p.catalogue_files = catalogue_files();
        p.app_url = app_url;
        return p;
    }

    fs::path dir_;
};

// The control for the refusal cases below: with nothing spoilt, both steps must succeed on the
// same `in`. Otherwise a refusal could come from the copying itself.
TEST_F(ConfigCopy, UntouchedCopyLoads) {
    tovarin::gen::Inputs in;
    auto config = tovarin::gen::load_config(paths(), in);
    ASSERT_TRUE(config.has_value()) << config.error().message;
    auto permissions = tovarin::gen::load_permissions(paths(), in);
    ASSERT_TRUE(permissions.has_value()) << permissions.error().message;
    // These totals are pinned to the declarations in the source tree, so adding a group, an
    // operation or a granted permission means updating them here.
    EXPECT_EQ(in.catalogue.groups.size(), 12u);
    EXPECT_EQ(in.catalogue.permission_count(), 339u);
    EXPECT_EQ(in.permissions.allowed.size(), 108u);
    ASSERT_EQ(in.config.windows.size(), 1u);
    EXPECT_EQ(in.window_url_texts, std::vector<std::string>{kAppUrl});
}

// Each file of the web content source is typed by the end of its name, and the table
// carries the type with the entry.
TEST_F(ConfigCopy, AssetsCarryTheContentTypeOfTheirNames) {
    // `.thumbnail` is the awkward name: std::filesystem sees a leading dot as part of the stem and
    // reports no extension, yet a type is expected. `data/blob` has no dot at all and gets the
    // generic binary type. The nested names check that subdirectories are walked.
    const std::pair<std::string, std::string> files[] = {
        {"index.html", "text/html; charset=utf-8"},
        {".thumbnail", "image/webp"},
        {"js/app.mjs", "text/javascript; charset=utf-8"},
        {"data/blob", "application/octet-stream"},
    };
    for (const auto& [name, type] : files) {
        fs::create_directories((dir_ / "dist" / name).parent_path());
        // Every body starts with `<p>`, even that of the image and the script, so a type guessed
        // from the content instead of the name would fail.
        std::ofstream(dir_ / "dist" / name, std::ios::binary) << "<p>" << name;
    }
    tovarin::gen::Inputs in;
    ASSERT_TRUE(tovarin::gen::load_config(paths(), in));
    auto assets = tovarin::gen::load_assets(paths(), in);
    ASSERT_TRUE(assets.has_value()) << assets.error().message;
    ASSERT_EQ(in.assets.size(), std::size(files));
    const std::string table = tovarin::gen::emit_assets(in);
    for (const auto& [name, type] : files) {
        // Keys are paths below `dist` with a leading slash, so `js/app.mjs` is looked up as
        // `/js/app.mjs`. Searching by key avoids relying on the order of the entries.
        auto it = std::find_if(in.assets.begin(), in.assets.end(), [&](const auto& a) { return a.key == "/" + name; });
        ASSERT_NE(it, in.assets.end()) << name;
        EXPECT_EQ(it->content_type, type) << name;
        // The entry's row: key, stored stream, type.
        const auto row = table.find("    {" + tovarin::gen::cpp_view("/" + name) + ", {");
        ASSERT_NE(row, std::string::npos) << name;
        const std::string line = table.substr(row, table.find('\n', row) - row);
        // Only the end of the row is compared, because the part in the middle describes the stored
        // stream, which this test does not predict.
        EXPECT_TRUE(line.ends_with("}, " + tovarin::gen::cpp_view(type) + "},")) << line;
    }
}

// One way to spoil the input and the refusal it must cause. A case either edits a file through
// `change` or replaces the address through `app_url`; the unused half stays empty.
struct BadData {
    // Becomes part of the test's name, so it must be unique and hold only letters, digits and
    // underscores, as GoogleTest requires.
    const char* name;
    const char* file;                       // under config/; "" when the bad value is the app URL
    std::function<void(json&)> change;      // applied to `file`
    std::optional<std::string> app_url;     // replaces the configured address
    bool permissions_step;                  // refused while resolving the capability
    std::vector<std::string> mentions;      // besides the file's path
};

// Returns a reference into the document, so assignments through it change the config being edited.
// Passing the result to push_back copies the window, which is how DuplicateWindowLabel gets two
// windows labelled "main".
json& main_window(json& app) { return app["windows"][0]; }

// Expected values are written as JSON text, quotes included, so the message must show the type as
// well: a width given as a string appears as `"400"`, while the number given for `alwaysOnTop`
// appears as `: 1`. PackageVersionDiffers uses the well-formed 0.2.0, so it cannot be refused for
// its shape like the two-part 0.1.
const BadData kBadData[] = {
    {"AppUrlNotAUrl", "", {}, "not a url", false, {"\"not a url\""}},
    {"AppUrlNoHost", "", {}, "https://", false, {"\"https://\""}},
    {"AppUrlNoScheme", "", {}, "ftp-less text", false, {"\"ftp-less text\""}},
    {"AppUrlFtp", "", {}, "ftp://files.example.com/", false, {"\"ftp://files.example.com/\"", "http or https"}},
    {"AppUrlLocalScheme", "", {}, "tovarin://localhost/", false, {"\"tovarin://localhost/\""}},
    {"AppVersionTwoParts", "app.json", [](json& j) { j["version"] = "0.1"; }, {}, false, {"\"0.1\"", "semantic"}},
    {"PackageVersionTwoParts", "package.json", [](json& j) { j["version"] = "0.1"; }, {}, false,
     {"\"0.1\"", "semantic"}},
    {"PackageVersionDiffers", "package.json", [](json& j) { j["version"] = "0.2.0"; }, {}, false, {"\"0.2.0\""}},
    {"PackageNameDiffers", "package.json", [](json& j) { j["name"] = "other"; }, {}, false, {"\"other\""}},
    {"IdentifierNotReverseDomain", "app.json", [](json& j) { j["identifier"] = "widget"; }, {}, false,
     {"\"widget\""}},
    {"UnknownTopLevelKey", "app.json", [](json& j) { j["colour"] = "blue"; }, {}, false, {"\"colour\""}},
    {"UnknownPermission", "capabilities/default.json",
     [](json& j) { j["permissions"].push_back("core:window:allow-fly"); }, {}, true, {"\"core:window:allow-fly\""}},
    {"UnknownGroup", "capabilities/default.json", [](json& j) { j["permissions"].push_back("nope:default"); }, {},
     true, {"\"nope:default\""}},
    {"PermissionWithoutGroup", "capabilities/default.json",
     [](json& j) { j["permissions"].push_back("allow-close"); }, {}, true, {"\"allow-close\""}},
    {"DuplicateWindowLabel", "app.json", [](json& j) { j["windows"].push_back(main_window(j)); }, {}, false,
     {"duplicate", "\"main\""}},
    {"UnknownWindowKey", "app.json", [](json& j) { main_window(j)["fly"] = true; }, {}, false, {"\"fly\""}},
    {"WidthAsString", "app.json", [](json& j) { main_window(j)["width"] = "400"; }, {}, false,
     {"\"width\"", "\"400\""}},
    {"AlwaysOnTopAsNumber", "app.json", [](json& j) { main_window(j)["alwaysOnTop"] = 1; }, {}, false,
     {"\"alwaysOnTop\"", ": 1"}},
    {"TrayTooltipAsList", "app.json", [](json& j) { j["trayIcon"]["tooltip"] = json::array({"a"}); }, {}, false,
     {"\"tooltip\"", "[\"a\"]"}},
    {"MissingPackagingIcon", "app.json", [](json& j) { j["packaging"]["icons"].push_back("icons/nope.png"); }, {},
     false, {"\"icons/nope.png\""}},
};

// Building on the fixture gives each case its own fresh copy of the config, so one case's edit
// never reaches another.
class RefusesBadData : public ConfigCopy, public ::testing::WithParamInterface<BadData> {};

TEST_P(RefusesBadData, NamingFileAndValue) {
    const BadData& c = GetParam();
    // An empty `file` marks an address case; its `change` holds no function, and calling it would
    // throw.
    if (*c.file) edit(c.file, c.change);
    auto p = paths(c.app_url.value_or(kAppUrl));
    tovarin::gen::Inputs in;
    auto config = tovarin::gen::load_config(p, in);
    webshell::Result<void> result = config;
    if (c.permissions_step) {
        // For a capability case the first step has to pass, which proves that the refusal comes
        // from resolving permissions and not from an earlier check.
        ASSERT_TRUE(config.has_value()) << config.error().message;
        result = tovarin::gen::load_permissions(p, in);
    }
    ASSERT_FALSE(result.has_value());
    const std::string& message = result.error().message;
    // The full path inside the private copy is expected, not just the file name. A bad address is
    // blamed on `app.json`, although no file was edited in that case.
    EXPECT_NE(message.find(file(*c.file ? c.file : "app.json").string()), std::string::npos) << message;
    for (const auto& m : c.mentions) EXPECT_NE(message.find(m), std::string::npos) << "want " << m << " in: " << message;
}

// Names each test after its case instead of its index, so a failure reads
// `Generator/RefusesBadData.NamingFileAndValue/WidthAsString`.
INSTANTIATE_TEST_SUITE_P(Generator, RefusesBadData, ::testing::ValuesIn(kBadData),
                         [](const auto& info) { return std::string(info.param.name); });

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Runs the built generator as a separate process, since the tests above call the library directly
// and cannot see the exit status, the error stream or the output directory.
TEST(GeneratorProgram, BadAppUrlFailsWithoutWritingTables) {
    const fs::path work = unique_temp_dir("gen");
    const fs::path out = work / "out";
    const fs::path err = work / "stderr.txt";
    const std::string bad = "not-a-url.example";
    std::string cmd = quoted(TOVARIN_GEN_PATH) + " --root " + quoted(kSource.string()) + " --config " +
                      quoted((kSource / "config").string()) + " --app-url " + quoted(bad) + " --out " +
                      quoted(out.string());
    // The declarations follow the options as plain arguments, one quoted path each.
    for (const auto& f : catalogue_files()) cmd += " " + quoted(f.string());
    // The error text goes beside `out`, not into it, so it cannot upset the check that no table
    // was written.
    cmd += " >/dev/null 2>" + quoted(err.string());

    int status = std::system(cmd.c_str());
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0);
    std::string text = read_text(err);
    EXPECT_NE(text.find("error:"), std::string::npos) << text;
    EXPECT_NE(text.find("\"" + bad + "\""), std::string::npos) << text;
    // An output directory created before the refusal is acceptable, a file in it is not. Existence
    // is tested first because fs::is_empty throws for a missing path.
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out));
    fs::remove_all(work);
}

// ---- Permission declarations -----------------------------------------------------

TEST(Catalogue, GroupDeclarationsAreChecked) {
    struct Case {
        const char* name;
        json declaration;
        std::vector<std::string> mentions;
    };
    // nlohmann turns a braced list into an object when every element is a pair starting with a
    // string, otherwise into an array. So `{"read"}` is a one-element array, and the extra braces
    // around `identifier` make `permissions` an array of objects. The second case collides because
    // the operation `read` already yields `allow-read`.
    const Case cases[] = {
        {"operation twice", {{"group", "demo"}, {"facility", "demo"}, {"operations", {"read", "write", "read"}}},
         {"\"read\"", "twice"}},
        {"extra permission shadows a derived one",
         {{"group", "demo"},
          {"facility", "demo"},
          {"operations", {"read"}},
          {"permissions", {{{"identifier", "allow-read"}}}}},
         {"\"allow-read\"", "twice"}},
        {"extra permission names an unknown operation",
         {{"group", "demo"},
          {"facility", "demo"},
          {"operations", {"read"}},
          {"permissions", {{{"identifier", "allow-all"}, {"allow", {"read", "fly"}}}}}},
         {"\"allow-all\"", "\"fly\""}},
        {"operations without a facility", {{"group", "demo"}, {"operations", {"read"}}}, {"facility"}},
        {"no group name", {{"facility", "demo"}}, {"group"}},
        {"operations not a list", {{"group", "demo"}, {"facility", "demo"}, {"operations", "read"}},
         {"\"operations\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The declaration is passed already parsed; the file name only has to come back in the
        // message, and no such file is created.
        auto g = tovarin::gen::load_group(c.declaration, "demo.permissions.json");
        ASSERT_FALSE(g.has_value());
        EXPECT_NE(g.error().message.find("demo.permissions.json"), std::string::npos) << g.error().message;
        for (const auto& m : c.mentions)
            EXPECT_NE(g.error().message.find(m), std::string::npos) << "want " << m << " in: " << g.error().message;
    }

    // One operation yields two permissions, allow before deny. Underscores become hyphens in the
    // identifier but stay in the operation: `read_all` gives `allow-read-all`, which still allows
    // `read_all`.
    auto good = tovarin::gen::load_group(
        {{"group", "demo"}, {"facility", "demo"}, {"operations", {"read_all"}}, {"default", {"allow-read-all"}}},
        "demo.permissions.json");
    ASSERT_TRUE(good.has_value()) << good.error().message;
    ASSERT_EQ(good->permissions.size(), 2u);
    EXPECT_EQ(good->permissions[0].identifier, "allow-read-all");
    EXPECT_EQ(good->permissions[0].allow, std::vector<std::string>{"read_all"});
    EXPECT_EQ(good->permissions[1].identifier, "deny-read-all");
    EXPECT_EQ(good->permissions[1].deny, std::vector<std::string>{"read_all"});
}

TEST(Catalogue, GroupsAreUniqueAndDefaultSetsResolve) {
    auto group = [](const char* name, const char* file, json defaults = json::array()) {
        auto g = tovarin::gen::load_group(
            {{"group", name}, {"facility", "demo"}, {"operations", {"read"}}, {"default", defaults}}, file);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
        // group.
        EXPECT_TRUE(g.has_value());
        return *g;
    };
    // The two groups named `demo` are kept apart by another one, so comparing neighbours in the
    // given order would miss them. The message must name both files involved.
    auto twice = tovarin::gen::make_catalogue({group("demo", "a.json"), group("other", "b.json"),
                                               group("demo", "c.json")});
    ASSERT_FALSE(twice.has_value());
    for (const char* m : {"\"demo\"", "a.json", "c.json"})
        EXPECT_NE(twice.error().message.find(m), std::string::npos) << twice.error().message;

    // The group loads by itself, and the reference to `other:default` fails only here, where all
    // groups are known together.
    auto dangling = tovarin::gen::make_catalogue({group("demo", "a.json", {"allow-read", "other:default"})});
    ASSERT_FALSE(dangling.has_value());
    for (const char* m : {"a.json", "\"other:default\""})
        EXPECT_NE(dangling.error().message.find(m), std::string::npos) << dangling.error().message;

    // `zeta` is passed first but ends up second, so the catalogue orders groups by name. A default
    // set may name its own group's permission plainly, or another group's set with a prefix.
    auto fine = tovarin::gen::make_catalogue({group("zeta", "z.json", {"allow-read"}),
                                              group("demo", "a.json", {"zeta:default", "deny-read"})});
    ASSERT_TRUE(fine.has_value()) << fine.error().message;
    ASSERT_EQ(fine->groups.size(), 2u);
    EXPECT_EQ(fine->groups[0].name, "demo");
    EXPECT_EQ(fine->group("zeta"), &fine->groups[1]);
    // `zet` sorts just before `zeta`, so a sorted search that forgets to compare the name it lands
    // on would return the wrong group.
    EXPECT_EQ(fine->group("zet"), nullptr);
}

}  // namespace
