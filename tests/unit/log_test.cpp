// The rotating log: the size limit, two files, whole lines from several threads, a folder that cannot be made.
#include "webshell/log.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace webshell;

namespace {

// Gives each test a folder of its own and takes the installed log away afterwards, since
// log::install sets a sink for the whole process that would outlast the test.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("log-test-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // Uninstalling comes before the removal, so that no sink is left writing into a folder
        // that is gone.
        log::uninstall();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::vector<std::string> lines_of(const fs::path& file) {
        // Binary mode keeps carriage returns visible on every platform, so the lines are compared
        // as they were written.
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static std::vector<fs::path> files(const fs::path& folder) {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename());
        std::sort(found.begin(), found.end());
        return found;
    }
    fs::path dir_;
};

TEST_F(LogTest, RotationKeepsTwoFilesUnderTheLimitAndLosesNoLineOfTheCurrentOne) {
    constexpr std::uintmax_t kLimit = 100;
    auto file = log::RotatingFile::open(dir_ / "logs", "widget.log", kLimit);
    ASSERT_TRUE(file) << file.error().message;
    std::vector<std::string> written;
    std::size_t rotations = 0;
    std::uintmax_t before = 0;
    for (int i = 0; i < 40; ++i) {
        // 10 to 30 bytes with the newline, so that lines fill a file unevenly.
        std::string line = "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 21), 'x');
        ASSERT_TRUE((*file)->append(line));
        written.push_back(line);
        const auto size = fs::file_size((*file)->current());
        // A shrinking file is the sign of a rotation. It cannot be missed: a file is left only
        // when it holds more than 70 of its 100 bytes, while the new one starts with a single line
        // of at most 30.
        if (size < before) ++rotations;
        before = size;
        ASSERT_LE(size, kLimit);
    }
    // With three rotations the older file has itself been replaced, which is what the check for
    // exactly two files needs.
    ASSERT_GE(rotations, 3u);
    EXPECT_EQ(files(dir_ / "logs"), (std::vector<fs::path>{"widget.log", "widget.log.1"}));
    EXPECT_LE(fs::file_size((*file)->older()), kLimit);

    // The older file and the current one are the last lines written, in order, without a gap.
    auto older = lines_of((*file)->older());
    const auto current = lines_of((*file)->current());
    ASSERT_FALSE(current.empty());
    ASSERT_FALSE(older.empty());
    older.insert(older.end(), current.begin(), current.end());
    // Takes as many lines from the end of what was written as the two files hold, so a lost,
    // doubled or swapped line makes the comparison fail.
    const std::vector<std::string> tail(written.end() - static_cast<std::ptrdiff_t>(older.size()), written.end());
    EXPECT_EQ(older, tail);
    // The current file would have gone over the limit with the line before its first.
    EXPECT_GT(fs::file_size((*file)->older()) + current.front().size() + 1, kLimit);
}

TEST_F(LogTest, AFileOpenedAgainGoesOnWhereItWasAndRotatesAtTheSameLimit) {
    {
        auto file = log::RotatingFile::open(dir_, "widget.log", 50);
        ASSERT_TRUE(file);
        ASSERT_TRUE((*file)->append(std::string(29, 'a')));  // 30 bytes
    }
    // The 30 bytes already in the file have to count from the start: if the size began at 0, the
    // second line would fit and no older file would appear.
    auto file = log::RotatingFile::open(dir_, "widget.log", 50);
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->append(std::string(29, 'b')));  // 60 > 50: a new file
    EXPECT_EQ(lines_of((*file)->older()), std::vector<std::string>{std::string(29, 'a')});
    EXPECT_EQ(lines_of((*file)->current()), std::vector<std::string>{std::string(29, 'b')});
}

TEST_F(LogTest, ALineLongerThanTheLimitIsCutToIt) {
    auto file = log::RotatingFile::open(dir_, "widget.log", 50);
    ASSERT_TRUE(file);
    ASSERT_TRUE((*file)->append(std::string(200, 'z')));
    // Exactly 50 shows that the long line is shortened, neither dropped nor let past the limit.
    EXPECT_EQ(fs::file_size((*file)->current()), 50u);
}

TEST_F(LogTest, AFolderThatCannotBeCreatedIsAnErrorNamingIt) {
    // A file where a folder of the path should be: no permission bits involved, so the
    // case holds for every user.
    std::ofstream(dir_ / "blocker") << "x";
    const fs::path folder = dir_ / "blocker" / "logs";
    auto file = log::RotatingFile::open(folder, "widget.log");
    ASSERT_FALSE(file);
    EXPECT_NE(file.error().message.find(log::path_text(folder)), std::string::npos) << file.error().message;
    // Without a sink, writing is harmless.
    log::write(log::Level::Error, "nowhere to go");
}

TEST_F(LogTest, LinesFromTwoThreadsAreWhole) {
    auto file = log::RotatingFile::open(dir_, "widget.log");
    ASSERT_TRUE(file);
    log::install(std::shared_ptr<log::RotatingFile>(std::move(*file)), false);
    constexpr int kLines = 2000;
    auto writer = [](char c) {
        for (int i = 0; i < kLines; ++i) log::write(log::Level::Info, std::string(300, c) + std::to_string(i));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    // About 1.3 MiB: the file rotates once on the way, and the two hold every line.
    auto lines = lines_of(dir_ / "widget.log.1");
    ASSERT_FALSE(lines.empty());
    const auto current = lines_of(dir_ / "widget.log");
    lines.insert(lines.end(), current.begin(), current.end());
    // Holds only while there is a single rotation: a second one would drop the older lines and the
    // count would fall short of 4000. A change to kLines or to the default limit has to keep that.
    ASSERT_EQ(lines.size(), 2u * kLines);
    // The next number expected from each writer. The two threads may interleave freely, but the
    // lines of one must stay in order, and a torn or mixed line would not match its 300 letters
    // plus number.
    std::vector<int> next{0, 0};
    for (const auto& line : lines) {
        const auto text = line.find(" INFO ");
        ASSERT_NE(text, std::string::npos) << line;
        const std::string body = line.substr(text + 6);
        const char c = body.front();
        ASSERT_TRUE(c == 'a' || c == 'b') << line;
        int& n = next[c == 'a' ? 0 : 1];
        EXPECT_EQ(body, std::string(300, c) + std::to_string(n)) << line;
        ++n;
    }
}

TEST_F(LogTest, DebugLinesOnlyWhenAskedFor) {
    for (bool debug : {false, true}) {
        const std::string name = debug ? "on.log" : "off.log";
        auto file = log::RotatingFile::open(dir_, name);
        ASSERT_TRUE(file);
        log::install(std::shared_ptr<log::RotatingFile>(std::move(*file)), debug);
        log::debug("a detail");
        log::write(log::Level::Warning, "a warning");
        // Read while the log is still installed, so a line must have reached the file by the time
        // write returns.
        const auto lines = lines_of(dir_ / name);
        ASSERT_EQ(lines.size(), debug ? 2u : 1u) << name;
        EXPECT_NE(lines.back().find(" WARN a warning"), std::string::npos);
        if (debug) {
            EXPECT_NE(lines.front().find(" DEBUG a detail"), std::string::npos);
        }
    }
}

TEST(LogLine, UtcTimeLevelAndTextOnOneLine) {
    using namespace std::chrono;
    const auto when = sys_days{2024y / 2 / 29} + 23h + 59min + 58s + 7ms;
    // Each control character becomes one space, so the text with a line feed and a final carriage
    // return stays on one line and ends in a space, while the Korean character passes unchanged.
    // An empty text leaves the space after the level.
    const struct {
        log::Level level;
        std::string text;
        std::string line;
    } cases[] = {
        {log::Level::Info, "starts", "2024-02-29T23:59:58.007Z INFO starts"},
        {log::Level::Error, "two\nlines\r", "2024-02-29T23:59:58.007Z ERROR two lines "},
        {log::Level::Warning, "탭\there", "2024-02-29T23:59:58.007Z WARN 탭 here"},
        {log::Level::Debug, "", "2024-02-29T23:59:58.007Z DEBUG "},
    };
    for (const auto& c : cases) EXPECT_EQ(log::format_line(when, c.level, c.text), c.line);
    // Only the text is cut to kMaxTextBytes; the time and level come on top. The letter q is one
    // byte, so characters and bytes agree.
    const std::string long_text(log::kMaxTextBytes + 100, 'q');
    EXPECT_EQ(log::format_line(when, log::Level::Info, long_text).size(),
              std::string("2024-02-29T23:59:58.007Z INFO ").size() + log::kMaxTextBytes);
}

}  // namespace
