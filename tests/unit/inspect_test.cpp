// tovarin-inspect shows what the build compiled in; its output is what scripts and
// people rely on, so it is checked against the tables themselves.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tables.hpp"

namespace {

namespace fs = std::filesystem;

const std::string kAppUrl = TOVARIN_APP_URL;

// What one run left behind. The status stays -1 unless the program exited normally, so a failed
// start or a death by signal matches none of the expected codes 0, 1 and 2.
struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string quoted(const std::string& s) {
    std::string out = "'";
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: `it's` becomes `'it'\''s'`.
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Binary mode and iterators keep every byte, zeros and newlines included, which the image and
// asset comparisons depend on.
std::string read_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Runs the tool through the shell and captures both streams in temporary files. std::system waits
// for the end of the command, so the files are complete when read; they are then removed. Input
// comes from /dev/null, so the tool cannot wait for a terminal.
Outcome inspect(const std::vector<std::string>& args) {
    static std::atomic<int> counter{0};
    const fs::path base = fs::temp_directory_path() /
                          ("tovarin-inspect-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::string cmd = quoted(TOVARIN_INSPECT_PATH);
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " >" + quoted(base.string() + ".out") + " 2>" + quoted(base.string() + ".err") + " </dev/null";
    Outcome r;
    int status = std::system(cmd.c_str());
    if (status != -1 && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = read_text(base.string() + ".out");
    r.err = read_text(base.string() + ".err");
    fs::remove(base.string() + ".out");
    fs::remove(base.string() + ".err");
    return r;
}

// A final newline adds no empty element: `a\nb\n` gives two lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::string refusal(const std::string& key) { return "Command " + key + " not allowed by ACL\n"; }

// Checks the listing twice, against fixed numbers and against the tables linked into this test.
// The fixed numbers catch a change in the tables themselves, which a comparison of the two alone
// would accept.
TEST(Inspect, PermissionsListsEveryGrantedKeyWithItsEntryCount) {
    Outcome r = inspect({"permissions"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = lines(r.out);
    EXPECT_EQ(got.size(), 108u);
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    std::vector<std::string> doubled;
    for (const auto& line : got) {
        // The count follows the last space, so the split is made from the right.
        auto space = line.rfind(' ');
        ASSERT_NE(space, std::string::npos) << line;
        const std::string count = line.substr(space + 1);
        EXPECT_TRUE(count == "1" || count == "2") << line;
        if (count == "2") doubled.push_back(line.substr(0, space));
    }
    EXPECT_EQ(doubled, (std::vector<std::string>{"plugin:window|is_always_on_top", "plugin:window|is_visible"}));
    std::vector<std::string> expected;
    for (const auto& c : tovarin::tables::permissions().allowed)
        expected.push_back(std::string(c.key) + " " + std::to_string(c.entries.size()));
    EXPECT_EQ(got, expected);
}

TEST(Inspect, Decide) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Pairs of cases isolate what decides. `plugin:window|show` is admitted from another webview
    // but refused from another window, while `toggle_visibility` is admitted from another window
    // but refused at the app's address. A refusal is an answer, not a usage error: it goes to
    // standard output, with exit code 1.
    const Case cases[] = {
        {{"decide", "plugin:window|show", "--url", "tovarin://localhost"}, 0, "admitted\n"},
        {{"decide", "plugin:window|show", "--url", "tovarin://localhost/index.html", "--webview", "other"}, 0,
         "admitted\n"},
        {{"decide", "toggle_visibility", "--url", kAppUrl}, 1, refusal("toggle_visibility")},
        {{"decide", "plugin:autostart|enable", "--url", kAppUrl}, 1, refusal("plugin:autostart|enable")},
        {{"decide", "plugin:window|show", "--url", "tovarin://localhost", "--window", "other"}, 1,
         refusal("plugin:window|show")},
        {{"decide", "toggle_visibility", "--window", "other", "--url", "tovarin://localhost"}, 0, "admitted\n"},
        {{"decide", "plugin:window|set_title", "--url", "tovarin://localhost"}, 1, refusal("plugin:window|set_title")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        Outcome r = inspect(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(Inspect, AssetsListsKeysWithStoredAndDecompressedSizes) {
    Outcome r = inspect({"assets"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> expected;
    const auto& table = tovarin::tables::assets();
    for (const auto& e : table.iterate()) {
        // get() returns the decompressed content, while `stored` is the entry as kept in the
        // table, hence the two sizes per line, separated by tabs.
        auto plain = table.get(e.key);
        ASSERT_TRUE(plain.has_value()) << e.key;
        expected.push_back(std::string(e.key) + "\t" + std::to_string(e.stored.size()) + "\t" +
                           std::to_string(plain->size()));
    }
    EXPECT_EQ(lines(r.out), expected);
    // Keeps an empty or nearly empty table from passing, since two empty lists would compare
    // equal.
    ASSERT_GE(expected.size(), 3u);
}

TEST(Inspect, AssetWritesTheDecompressedFile) {
    Outcome page = inspect({"asset", "/index.html"});
    ASSERT_EQ(page.status, 0) << page.err;
    auto expected = tovarin::tables::assets().get("/index.html");
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(page.out, std::string(expected->begin(), expected->end()));
    EXPECT_TRUE(page.out.starts_with("<!DOCTYPE html>"));

    // Keys must match exactly: neither a missing leading slash nor a bare `/` leads to the index
    // page. Nothing may reach standard output then, so a script redirecting it gets no misleading
    // content.
    for (std::string key : {"/nope", "index.html", "/"}) {
        SCOPED_TRACE(key);
        Outcome missing = inspect({"asset", key});
        EXPECT_EQ(missing.status, 1);
        EXPECT_TRUE(missing.out.empty());
        EXPECT_NE(missing.err.find(key), std::string::npos) << missing.err;
    }
}

TEST(Inspect, ImagesAreTheRawPixels) {
    struct Case {
        const char* which;
        webshell::Image image;
        std::size_t bytes;
    };
    // Sizes are in bytes at four per pixel: 4096 is 1024 pixels and 1048576 is 262144.
    const Case cases[] = {{"window-icon", tovarin::tables::window_icon(), 4096},
                          {"tray", tovarin::tables::tray_image(), 1048576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.which);
        Outcome r = inspect({"image", c.which});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.out.size(), c.bytes);
        // The captured output is made of `char`, which may be signed: a byte of 255 would then
        // read as -1 and never equal the unsigned value, so it is cast before comparing.
        EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), c.image.rgba().begin(), c.image.rgba().end(),
                               [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
    }
}

TEST(Inspect, ConfigShowsRecordPackageAndCapabilities) {
    Outcome r = inspect({"config"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With exceptions turned off, bad output gives a discarded value instead of a throw, and the
    // next check can print the offending text.
    auto j = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(j.is_discarded()) << r.out;
    const auto& main = j["config"]["windows"][0];
    EXPECT_EQ(main["label"], "main");
    EXPECT_EQ(main["title"], "파듬 · 학급활동 키트");
    EXPECT_EQ(main["width"], 400);
    EXPECT_EQ(main["height"], 780);
    EXPECT_EQ(main["alwaysOnTop"], true);
    EXPECT_EQ(main["url"], kAppUrl);
    EXPECT_EQ(j["config"]["windows"].size(), 1u);
    EXPECT_EQ(j["package"]["version"], "0.1.0");
    EXPECT_EQ(j["capabilities"][0]["permissions"].size(), 16u);
}

TEST(Inspect, BadUsageExitsTwo) {
    // Covers no arguments, an unknown command, missing or surplus arguments, an option without its
    // value and an unknown option. The fourth and sixth cases show that `--url` is required even
    // when a window is given. An unknown image name counts as bad usage, unlike an unknown asset
    // key, which exits with 1.
    const std::vector<std::string> cases[] = {
        {},
        {"frob"},
        {"decide"},
        {"decide", "toggle_visibility"},
        {"decide", "toggle_visibility", "--url"},
        {"decide", "toggle_visibility", "--window", "main"},
        {"decide", "toggle_visibility", "--url", "tovarin://localhost", "--frob", "x"},
        {"config", "extra"},
        {"asset"},
        {"image"},
        {"image", "favicon"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(::testing::PrintToString(args));
        Outcome r = inspect(args);
        EXPECT_EQ(r.status, 2);
        // The usage text belongs on the error stream, so output piped elsewhere stays empty.
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << r.err;
    }
}

}  // namespace
