// The Linux system launcher for real: GIO finds the default handler that a private
// XDG configuration names, and the handler receives the address as one argument,
// whatever shell characters it holds. Own program: GLib reads the XDG folders once per
// process, so they are set before anything touches GLib.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "opener/opener_facility.hpp"

namespace {

namespace fs = std::filesystem;

std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The handler writes its arguments, one per line, to $TOVARIN_TEST_OUT when done.
class GioLauncher : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("opener-gio-" + std::to_string(std::random_device{}()));
        const fs::path data = root_ / "data", config = root_ / "config", apps = data / "applications";
        fs::create_directories(apps);
        fs::create_directories(config);
        const fs::path handler = root_ / "handler";
        write(handler,
              "#!/bin/sh\n"
              "printf '%s\\n' \"$@\" > \"$TOVARIN_TEST_OUT.part\"\n"
              "mv \"$TOVARIN_TEST_OUT.part\" \"$TOVARIN_TEST_OUT\"\n");
        fs::permissions(handler, fs::perms::owner_all);
        write(apps / "tovarin-test-handler.desktop",
              "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" + handler.string() +
                  " %u\nMimeType=x-scheme-handler/x-tovarin-test;inode/directory;\n");
        write(config / "mimeapps.list",
              "[Default Applications]\n"
              "x-scheme-handler/x-tovarin-test=tovarin-test-handler.desktop\n"
              "inode/directory=tovarin-test-handler.desktop\n");
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (root_ / "none").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_CONFIG_DIRS", (root_ / "none").c_str(), 1);
        ::setenv("XDG_CURRENT_DESKTOP", "", 1);
        // No file manager to ask: reveal falls back to opening the folder.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-bus").string()).c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    void SetUp() override {
        out_ = root_ / ("out-" + std::to_string(++count_));
        ::setenv("TOVARIN_TEST_OUT", out_.c_str(), 1);
    }

    // What the handler received, once it has written it.
    std::string handler_args() {
        for (int i = 0; i < 1000 && !fs::exists(out_); ++i) ::usleep(10'000);
        return read(out_);
    }

    static inline fs::path root_;
    static inline int count_ = 0;
    fs::path out_;
};

TEST_F(GioLauncher, HandsTheAddressToTheDefaultHandlerAsOneArgument) {
    const std::string url = "x-tovarin-test:a;b$(touch x)`id`|c&d 'q' \"dq\"";
    auto launcher = tovarin::opener::make_system_launcher();
    auto r = launcher->open_url(url);
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(handler_args(), url + "\n");
    EXPECT_FALSE(fs::exists(root_ / "x"));
}

TEST_F(GioLauncher, FailsWithATextWhenNoHandlerExists) {
    auto r = tovarin::opener::make_system_launcher()->open_url("x-tovarin-nothing:hello");
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("cannot open x-tovarin-nothing:hello: ")) << r.error().message;
}

TEST_F(GioLauncher, RevealWithoutAFileManagerOpensTheContainingFolder) {
    const fs::path folder = root_ / "a folder";
    fs::create_directories(folder);
    write(folder / "item.txt", "x");
    auto r = tovarin::opener::make_system_launcher()->reveal((folder / "item.txt").string());
    ASSERT_TRUE(r) << r.error().message;
    // GIO gives a handler that takes addresses a local folder as its path.
    EXPECT_EQ(handler_args(), folder.string() + "\n");
}

}  // namespace
