// Linux parts of start at login: the program's own path, and the freedesktop
// autostart entry against a temporary XDG_CONFIG_HOME: the exact file,
// Exec quoting that a desktop's own reader undoes, removal, the ways desktops switch an
// entry off, and writes that fail without leaving anything half-made.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include "autostart/autostart_facility.hpp"
#include "autostart/xdg_login_entry.hpp"

namespace {

namespace fs = std::filesystem;
using tovarin::autostart::EntrySettings;
using tovarin::autostart::XdgLoginEntry;

// Also the entry's file name, once ".desktop" is added.
const std::string kId = "com.dravenko.tovarin.widget";

EntrySettings settings(std::string path = "/opt/tovarin/tovarin-widget") {
    return {"파듬 위젯", kId, std::move(path), {"--autostart"}};
}

// A file that is missing or cannot be opened reads as empty text. The polling in wait_for_output
// relies on that while the program has not yet written its result.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// next step. Existing contents are replaced, but the folder must already exist and a failure goes
// unreported.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// Sets an environment variable for one test and restores it afterwards.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string, because a later setenv may invalidate the pointer that getenv
        // returns.
        if (const char* old = std::getenv(name)) old_ = old;
        // An absent value removes the variable, while an empty string sets it to empty; the path
        // rules are tested with both.
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    // Objects for the same variable may be nested in one scope. They are destroyed in reverse
    // order, so each puts back what it found and the first restores the original state.
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    // Only the pointer is kept, so the name must outlive the object; the callers pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Gives each test its own temporary root and points XDG_CONFIG_HOME at a folder inside it that
// does not exist yet, so enable has to create the whole path.
class XdgEntry : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, which is why it gets a writable string;
        // afterwards t holds the real folder name.
        std::string t = (fs::temp_directory_path() / "autostart-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(t.data()), nullptr);
        root_ = t;
        config_ = root_ / "config";
        env_.emplace("XDG_CONFIG_HOME", config_.string());
    }
    void TearDown() override {
        env_.reset();
        std::error_code ec;
        // Errors go to ec, so a cleanup that fails does not throw out of TearDown.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    fs::path folder() const { return config_ / "autostart"; }
    fs::path file() const { return folder() / (kId + ".desktop"); }
    // If the folder is missing, the iterator built with ec is already at its end and the list is
    // empty, so callers need not check first.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path root_, config_;
    // Optional so that SetUp can create it late and TearDown can restore the variable early. Built
    // in place, because a copy would restore the variable a second time.
    std::optional<EnvVar> env_;
};

TEST_F(XdgEntry, EnableWritesTheExactEntry) {
    XdgLoginEntry entry(settings());
    // Makes sure that the folders whose permissions are checked below come from enable.
    ASSERT_FALSE(fs::exists(config_));
    auto r = entry.enable();
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(read(file()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=파듬 위젯\n"
              "Exec=\"/opt/tovarin/tovarin-widget\" --autostart\n"
              "Terminal=false\n"
              "X-GNOME-Autostart-enabled=true\n");
    EXPECT_EQ(folder_names(), std::vector<std::string>{kId + ".desktop"});  // no temporary file left
    // New folders are private to the user.
    EXPECT_EQ(fs::status(folder()).permissions() & fs::perms::all, fs::perms::owner_all);
    // The parent folder is checked too, because enable had to create both levels.
    EXPECT_EQ(fs::status(config_).permissions() & fs::perms::all, fs::perms::owner_all);

    auto on = entry.is_enabled();
    ASSERT_TRUE(on);
    EXPECT_TRUE(*on);
    EXPECT_EQ(entry.entry_path().value(), file().string());
}

TEST_F(XdgEntry, ExecQuotesAndEscapesThePath) {
    const std::string path = "/home/u/My Apps/\"q\"/back\\slash/$HOME/`cmd`/100%/tovarin";
    // Two layers of escaping meet here. Exec quoting puts a backslash before a quote, backslash,
    // dollar sign or backtick, then the key-file layer doubles every backslash. So a quote ends up
    // behind two backslashes, one backslash becomes four, and % becomes %%.
    EXPECT_EQ(XdgLoginEntry::exec_value(settings(path)),
              R"("/home/u/My Apps/\\"q\\"/back\\\\slash/\\$HOME/\\`cmd\\`/100%%/tovarin" --autostart)");

    EntrySettings args = settings("/bin/app");
    // Arguments are quoted only where needed, unlike the path. The one with a blank, the empty one
    // and the one with a backslash get quotes, while 50% only has its percent sign doubled.
    // Without quotes the empty argument would vanish from the line.
    args.args = {"--autostart", "two words", "", "50%", "a\\b"};
    EXPECT_EQ(XdgLoginEntry::exec_value(args), R"("/bin/app" --autostart "two words" "" 50%% "a\\\\b")");
}

// The Exec line as a desktop reads it: GLib's key-file string rules, then '%%' to '%',
// then shell-style unquoting.
std::vector<std::string> exec_argv(const fs::path& file) {
    GKeyFile* keys = g_key_file_new();
    std::vector<std::string> out;
    // A file that GLib cannot load gives an empty list, so the caller's comparison fails with a
    // readable message.
    if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
        // Undoes the key-file layer, turning each doubled backslash into one. The result is null
        // if the key is missing; the loop then does not run and g_free accepts null.
        gchar* exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr);
        std::string line;
        for (const char* c = exec; c && *c; ++c) {
            line.push_back(*c);
            // Skips the second sign of a pair, so 100%% is read as 100%.
            if (*c == '%' && c[1] == '%') ++c;
        }
        g_free(exec);
        gchar** argv = nullptr;
        if (g_shell_parse_argv(line.c_str(), nullptr, &argv, nullptr))
            for (gchar** a = argv; *a; ++a) out.emplace_back(*a);
        // argv is still null if parsing failed, which g_strfreev accepts.
        g_strfreev(argv);
    }
    g_key_file_free(keys);
    return out;
}

TEST_F(XdgEntry, ExecLineRoundTripsThroughADesktopReader) {
    for (std::string path : {"/opt/tovarin/tovarin-widget", "/home/u/My Apps/tovarin widget",
                             "/tmp/\"q\"/it's/back\\slash/$HOME/`x`/100%/a\tb/~/x;y&z|w*?#()<>/파듬"}) {
        XdgLoginEntry entry(settings(path));
        ASSERT_TRUE(entry.enable());
        // Exactly two items must come back, so nothing in the path was split, expanded or lost.
        // Each enable replaces the same file, so every pass reads its own line.
        EXPECT_EQ(exec_argv(file()), (std::vector<std::string>{path, "--autostart"})) << path;
    }
}

TEST_F(XdgEntry, PathsAndArgumentsThatAreNotUtf8AreRefusedWithoutAFile) {
    // A desktop entry is UTF-8 text; GLib skips a file whose Exec is not.
    const std::string bad[] = {"/opt/\xff/app", "/opt/\xc3(/app", "/opt/\xed\xa0\x80/app", "/opt/\xc0\xaf/app",
                               "/opt/\xf4\x90\x80\x80/app", "/opt/\xe2\x82/app"};
    // Each path breaks UTF-8 differently: a byte that never occurs (ff), a lead byte without its
    // continuation (c3 before a bracket), a surrogate (ed a0 80), an overlong form (c0 af), a
    // value above U+10FFFF (f4 90 80 80) and a sequence cut short (e2 82).
    for (const auto& path : bad) {
        SCOPED_TRACE(path);
        XdgLoginEntry entry(settings(path));
        auto r = entry.enable();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "the program path is not UTF-8 text, which an autostart entry cannot name");
        // Whether the folder itself exists is left open; it just must not hold anything.
        EXPECT_FALSE(fs::exists(folder()) && !folder_names().empty());
    }
    EntrySettings bad_arg = settings();
    // A continuation byte on its own; arguments have to be valid text as well as the path.
    bad_arg.args.push_back("\x80");
    EXPECT_FALSE(XdgLoginEntry(bad_arg).enable());
    // Well-formed multi-byte text up to the last code point is written.
    for (std::string path : {"/opt/파듬/위젯", "/opt/\xf4\x8f\xbf\xbf/app", "/opt/\xc2\x80/app"}) {
        // The paths include U+10FFFF (f4 8f bf bf) and U+0080 (c2 80), the first code point that
        // takes two bytes.
        XdgLoginEntry entry(settings(path));
        ASSERT_TRUE(entry.enable()) << path;
        EXPECT_EQ(exec_argv(file()), (std::vector<std::string>{path, "--autostart"})) << path;
    }
}

// Waits until `p` holds a line "--autostart" (the launched program's last line).
std::string wait_for_output(const fs::path& p) {
    // At most 1000 polls with 10 ms between them, so it gives up after roughly ten seconds.
    for (int i = 0; i < 1000; ++i) {
        std::string text = read(p);
        if (text.ends_with("--autostart\n")) return text;
        ::usleep(10'000);
    }
    // On a timeout the caller gets whatever is there, and its comparison then shows how far the
    // program came.
    return read(p);
}

TEST_F(XdgEntry, GlibLaunchesTheEntryWithExactlyTheProgramAndItsArgument) {
    // A program under an awkward name that reports its own argument list. ('%' is left
    // out here: GLib checks the program's existence on the line before expanding "%%".)
    const fs::path program = root_ / "My Apps" / "it's \"odd\" $HOME `x` a\\b" / "tovarin widget";
    fs::create_directories(program.parent_path());
    // The script prints its own path and each argument on separate lines. It writes to a .part
    // file and renames it when done, so the waiting test never sees half the output.
    write(program, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$TOVARIN_TEST_OUT.part\"\n"
                   "mv \"$TOVARIN_TEST_OUT.part\" \"$TOVARIN_TEST_OUT\"\n");
    // Adds the execute permission that a freshly written file lacks; without it the program could
    // not be started.
    fs::permissions(program, fs::perms::owner_all);
    const fs::path out = root_ / "argv.txt";
    // The started program inherits this variable and learns from it where to write, so it has to
    // be set before the launch.
    EnvVar out_var("TOVARIN_TEST_OUT", out.string());

    XdgLoginEntry entry(settings(program.string()));
    ASSERT_TRUE(entry.enable());
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(file().c_str());
    ASSERT_NE(info, nullptr);
    GError* error = nullptr;
    bool launched = g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error);
    EXPECT_TRUE(launched) << (error ? error->message : "");
    g_clear_error(&error);
    g_object_unref(info);
    // Waiting after a failed launch would only use up the whole timeout.
    if (launched) {
        // A split or additional argument would show up as an extra line.
        EXPECT_EQ(wait_for_output(out), program.string() + "\n--autostart\n");
    }
}

TEST_F(XdgEntry, DisableRemovesTheEntryAndFailsWhenThereIsNone) {
    XdgLoginEntry entry(settings());
    ASSERT_TRUE(entry.enable());
    ASSERT_TRUE(entry.disable());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_FALSE(entry.is_enabled().value());

    // Removing an entry that is not there is an error that names the file, while asking about it
    // is a normal "false".
    auto again = entry.disable();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "start at login is not enabled: " + file().string() + " does not exist");
    EXPECT_FALSE(entry.is_enabled().value());
}

TEST_F(XdgEntry, IsEnabledFalseWithoutTheFolderOrFile) {
    XdgLoginEntry entry(settings());
    auto on = entry.is_enabled();
    ASSERT_TRUE(on) << on.error().message;
    EXPECT_FALSE(*on);
    EXPECT_FALSE(fs::exists(config_));  // a query creates nothing
}

TEST_F(XdgEntry, DesktopSwitchesTurnTheEntryOff) {
    XdgLoginEntry entry(settings());
    // Needed because write() does not create folders.
    fs::create_directories(folder());
    const std::string head = "[Desktop Entry]\nType=Application\nExec=x\n";
    struct Case {
        std::string text;
        bool enabled;
    };
    // An entry counts as on unless its own group switches it off. The rows pin the reading rules:
    // blanks around the equals sign and a trailing carriage return are ignored, 1 means true,
    // comment lines do not count, and the [Desktop Entry] group is found wherever it stands.
    const Case cases[] = {
        {head, true},
        {head + "Hidden=true\n", false},
        {head + "Hidden = true\n", false},
        {head + "Hidden=1\n", false},
        {head + "Hidden=false\n", true},
        {head + "X-GNOME-Autostart-enabled=false\n", false},
        {head + "X-GNOME-Autostart-enabled  =  false  \n", false},
        {head + "X-GNOME-Autostart-enabled=true\n", true},
        {head + "X-GNOME-Autostart-enabled=false\nX-GNOME-Autostart-enabled=true\n", true},  // last wins
        {head + "Hidden=true\r\n", false},
        {head + "# Hidden=true\n", true},
        {head + "[Desktop Action quit]\nHidden=true\n", true},  // another group
        {"[Other]\nHidden=true\n" + head, true},
        {"", true},  // the file exists: a desktop decides what to make of it
    };
    // One entry object answers for every text, so is_enabled has to read the file at each call and
    // must not remember an earlier answer.
    for (const auto& c : cases) {
        write(file(), c.text);
        auto on = entry.is_enabled();
        ASSERT_TRUE(on) << c.text;
        EXPECT_EQ(*on, c.enabled) << c.text;
    }
    // enable replaces a switched-off entry with a working one.
    write(file(), head + "Hidden=true\n");
    ASSERT_TRUE(entry.enable());
    EXPECT_TRUE(entry.is_enabled().value());
}

TEST_F(XdgEntry, AutostartFolderThatIsAFileFailsWithoutTraces) {
    fs::create_directories(config_);
    // A file now stands where the folder belongs, so enable fails before there is any place for an
    // entry.
    write(folder(), "not a folder");
    XdgLoginEntry entry(settings());
    auto r = entry.enable();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cannot create the folder " + folder().string() + ": Not a directory");
    EXPECT_EQ(read(folder()), "not a folder");
    std::vector<std::string> names;
    // Lists the parent folder as well, in case something was left beside the blocked name.
    for (const auto& e : fs::directory_iterator(config_)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"autostart"});
}

TEST_F(XdgEntry, FailedRenameRemovesTheTemporaryFileAndKeepsWhatWasThere) {
    // A folder where the entry should be: the rename fails after the whole file was
    // written and synced.
    fs::create_directories(file());
    // Gives the blocking folder some content, which shows afterwards that nothing in it was
    // touched.
    write(file() / "keep", "kept");
    XdgLoginEntry entry(settings());
    auto r = entry.enable();
    ASSERT_FALSE(r);
    // Only the beginning is compared; the reason after the colon is left open.
    EXPECT_TRUE(r.error().message.starts_with("cannot write the autostart entry " + file().string() + ": "))
        << r.error().message;
    EXPECT_EQ(folder_names(), std::vector<std::string>{kId + ".desktop"});
    EXPECT_EQ(read(file() / "keep"), "kept");
}

TEST_F(XdgEntry, ReadOnlyFolderFailsWithoutTraces) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    XdgLoginEntry entry(settings());
    fs::create_directories(folder());
    // A switched-off entry that must survive the failed enable byte for byte.
    write(file(), "[Desktop Entry]\nHidden=true\n");
    // Without the write right no file can be created in the folder, but it can still be listed for
    // the checks below.
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec);
    auto r = entry.enable();
    // Restored before the first check: a failed ASSERT leaves the test at once, and TearDown adds
    // rights to the root only, so the files in this folder could not be removed.
    fs::permissions(folder(), fs::perms::owner_all);
    ASSERT_FALSE(r);
    EXPECT_EQ(folder_names(), std::vector<std::string>{kId + ".desktop"});
    EXPECT_EQ(read(file()), "[Desktop Entry]\nHidden=true\n");
}

TEST(XdgEntryPath, FollowsTheBaseDirectoryRules) {
    // Built before any variable is changed, so the path has to be worked out at each call and not
    // in the constructor.
    XdgLoginEntry entry(settings());
    {
        EnvVar xdg("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(entry.entry_path().value(), "/x/config/autostart/" + kId + ".desktop");
    }
    {
        EnvVar home("HOME", "/home/someone");
        EnvVar unset("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(entry.entry_path().value(), "/home/someone/.config/autostart/" + kId + ".desktop");
        // An empty value counts as unset and falls back to .config under HOME.
        EnvVar empty("XDG_CONFIG_HOME", "");
        EXPECT_EQ(entry.entry_path().value(), "/home/someone/.config/autostart/" + kId + ".desktop");
        // A relative path is ignored in the same way, so the result does not depend on the working
        // directory.
        EnvVar relative("XDG_CONFIG_HOME", "relative/config");
        EXPECT_EQ(entry.entry_path().value(), "/home/someone/.config/autostart/" + kId + ".desktop");
    }
    {
        EnvVar unset("XDG_CONFIG_HOME", std::nullopt);
        EnvVar home("HOME", std::nullopt);
        auto r = entry.entry_path();
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "cannot find the configuration folder: HOME is not set");
    }
    EntrySettings bad = settings();
    // The identifier becomes part of the file name, and a slash in it would lead out of the
    // autostart folder, so no path is given.
    bad.app_identifier = "../evil";
    EXPECT_FALSE(XdgLoginEntry(bad).entry_path());
}

TEST(AutostartProgramPath, IsThisTestProgram) {
    auto path = tovarin::autostart::current_program_path();
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_TRUE(path->starts_with("/")) << *path;
    // Tied to the name of the test executable; renaming it means changing this line.
    EXPECT_TRUE(path->ends_with("/unit_tests")) << *path;
}

TEST(AutostartPlatformEntry, IsTheFreedesktopEntryOnLinux) {
    EntrySettings s{"n", "com.example.x", "/bin/x", {"--autostart"}};
    auto entry = tovarin::autostart::make_platform_entry(s);
    ASSERT_NE(entry, nullptr);
    // The factory returns a pointer to a base type, so only a cast at run time can tell which
    // entry it made.
    EXPECT_NE(dynamic_cast<tovarin::autostart::XdgLoginEntry*>(entry.get()), nullptr);
}

}  // namespace
