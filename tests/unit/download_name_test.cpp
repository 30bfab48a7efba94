// Where a download may be saved and under which name: no path parts, no hidden files,
// no control characters, a bounded length, never an existing file, never the home folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "webshell/download_name.hpp"

namespace {

using namespace std::string_view_literals;
namespace downloads = webshell::downloads;

struct NameCase {
    std::string_view suggested;
    std::string_view saved;
};

const NameCase kNames[] = {
    {"report.pdf", "report.pdf"},
    {"학급 활동 계획.hwp", "학급 활동 계획.hwp"},
    // Path parts, either separator, and climbing out of the folder.
    {"../../.bashrc", "bashrc"},
    {"a/b", "b"},
    {"a\\b.txt", "b.txt"},
    {"..\\..\\Windows\\evil.dll", "evil.dll"},
    {"/etc/passwd", "passwd"},
    {"dir/", "dir"},
    {"a/..", "download"},
    // Hidden files, and names that are nothing but dots or blanks.
    {".bashrc", "bashrc"},
    {"...profile", "profile"},
    {" . .ssh", "ssh"},
    {"trailing. . ", "trailing"},
    {"", "download"},
    {".", "download"},
    {"..", "download"},
    {"   ", "download"},
    {"/", "download"},
    // Control characters and invisible direction marks are dropped.
    {"a\nb\tc\r.txt", "abc.txt"},
    {"\x01\x1f\x7f", "download"},
    {"nul\0byte.txt"sv, "nulbyte.txt"},
    {"c1\xC2\x85\xC2\x9F.txt", "c1.txt"},
    {"invoice\xE2\x80\xAEtxt.exe", "invoicetxt.exe"},  // U+202E would show it as "invoiceexe.txt"
    {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF.txt", "zerowidth.txt"},
    // Invalid UTF-8 is replaced, never passed on.
    {"bad\xFFname.txt", "bad\xEF\xBF\xBDname.txt"},
    {"over\xC0\xAFlong", "over\xEF\xBF\xBD\xEF\xBF\xBDlong"},
    {"surrogate\xED\xA0\x80", "surrogate\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"cut\xE2\x82", "cut\xEF\xBF\xBD\xEF\xBF\xBD"},
};

TEST(DownloadName, SuggestedNamesBecomeSafeNames) {
    for (const auto& c : kNames) {
        SCOPED_TRACE(testing::Message() << "suggested: \"" << c.suggested << "\"");
        EXPECT_EQ(downloads::safe_name(c.suggested), c.saved);
    }
}

TEST(DownloadName, LongNamesAreCutKeepingAShortExtensionAndWholeCharacters) {
    struct LongCase {
        std::string suggested;
        std::string saved;
    };
    const std::string a300(300, 'a');
    const std::string hangul100 = [] {
        std::string s;
        for (int i = 0; i < 100; ++i) s += "가";  // 3 bytes each
        return s;
    }();
    const LongCase cases[] = {
        {a300 + ".txt", std::string(196, 'a') + ".txt"},
        {a300, std::string(200, 'a')},
        // An "extension" longer than an extension is cut like the rest.
        {"x." + a300, "x." + std::string(198, 'a')},
        // 200 bytes would split the 67th syllable: 66 whole ones stay.
        {hangul100, hangul100.substr(0, 66 * 3)},
        {hangul100 + ".hwp", hangul100.substr(0, 65 * 3) + ".hwp"},
        // A cut that ends in dots or blanks loses them.
        {std::string(190, 'b') + std::string(20, '.') + "tail", std::string(190, 'b') + ".tail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested.size());
        const std::string saved = downloads::safe_name(c.suggested);
        EXPECT_EQ(saved, c.saved);
        EXPECT_LE(saved.size(), downloads::kMaxNameBytes);
    }
    // Room is left for the highest number free_name tries, within 255 bytes.
    EXPECT_LE(downloads::numbered(downloads::safe_name(a300 + ".txt"), 999).size(), 255u);
}

TEST(DownloadName, NumberedNamesGoBeforeTheExtension) {
    EXPECT_EQ(downloads::numbered("a.txt", 0), "a.txt");
    EXPECT_EQ(downloads::numbered("a.txt", 1), "a (1).txt");
    EXPECT_EQ(downloads::numbered("bashrc", 2), "bashrc (2)");
    EXPECT_EQ(downloads::numbered("archive.tar.gz", 3), "archive.tar (3).gz");
    EXPECT_EQ(downloads::numbered("noext.", 1), "noext (1).");
}

class DownloadFolderFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("download-name-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "kept"; }
    bool exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

    std::filesystem::path dir_;
};

TEST_F(DownloadFolderFiles, AnExistingFileIsNeverChosenAgain) {
    const auto taken = [this](const std::string& name) { return exists(name); };
    struct Step {
        std::string_view name;
        std::string_view chosen;
    };
    // Each chosen name is then created, as a saved download would be.
    const Step steps[] = {
        {"bashrc", "bashrc"},       {"bashrc", "bashrc (1)"}, {"bashrc", "bashrc (2)"},
        {"a.txt", "a.txt"},         {"a.txt", "a (1).txt"},   {"bashrc (1)", "bashrc (1) (1)"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        auto chosen = downloads::free_name(step.name, taken);
        ASSERT_TRUE(chosen.has_value()) << chosen.error().message;
        EXPECT_EQ(*chosen, step.chosen);
        touch(*chosen);
    }
    // A gap left by a removed file is used again; later numbers stay as they are.
    std::filesystem::remove(dir_ / "bashrc (1)");
    EXPECT_EQ(downloads::free_name("bashrc", taken).value_or(""), "bashrc (1)");
}

TEST(DownloadName, FreeNameGivesUpAfterItsAttempts) {
    const auto all_taken = [](const std::string&) { return true; };
    auto chosen = downloads::free_name("a.txt", all_taken, 5);
    ASSERT_FALSE(chosen.has_value());
    EXPECT_EQ(chosen.error().message, "no free name for \"a.txt\" after 5 tries");
    std::set<std::string> asked;
    (void)downloads::free_name("a.txt",
                               [&](const std::string& n) {
                                   asked.insert(n);
                                   return true;
                               },
                               3);
    EXPECT_EQ(asked, (std::set<std::string>{"a.txt", "a (1).txt", "a (2).txt"}));
}

TEST(DownloadName, OnlyAConfiguredFolderBelowHomeOrElsewhereIsUsed) {
    struct FolderCase {
        std::optional<std::string_view> configured;
        std::string_view home;
        std::optional<std::string_view> folder;  // nothing: refused
    };
    const FolderCase cases[] = {
        {"/home/u/Downloads", "/home/u", "/home/u/Downloads"},
        {"/home/u/다운로드/", "/home/u/", "/home/u/다운로드"},
        {"/home/u/./x/../Downloads", "/home/u", "/home/u/Downloads"},
        {"/srv/shared/downloads", "/home/u", "/srv/shared/downloads"},
        {"/home/user2", "/home/u", "/home/user2"},
        // None configured, or the home folder itself (what a disabled entry says).
        {std::nullopt, "/home/u", std::nullopt},
        {"", "/home/u", std::nullopt},
        {"/home/u", "/home/u", std::nullopt},
        {"/home/u/", "/home/u", std::nullopt},
        {"/home/u/Downloads/..", "/home/u", std::nullopt},
        {"/home//u", "/home/u", std::nullopt},
        // Above home.
        {"/home", "/home/u", std::nullopt},
        {"/", "/home/u", std::nullopt},
        // Not a usable path.
        {"Downloads", "/home/u", std::nullopt},
        {"/home/u/Downloads", "", std::nullopt},
        {"/home/u/Downloads", "relative/home", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "configured: " << (c.configured ? *c.configured : "(none)")
                                        << ", home: " << c.home);
        auto folder = downloads::download_folder(c.configured, c.home);
        if (c.folder) {
            ASSERT_TRUE(folder.has_value()) << folder.error().message;
            EXPECT_EQ(*folder, *c.folder);
        } else {
            ASSERT_FALSE(folder.has_value()) << *folder;
            EXPECT_FALSE(folder.error().message.empty());
        }
    }
}

}  // namespace
