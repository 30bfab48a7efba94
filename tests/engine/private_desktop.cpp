// A private X server and fresh XDG folders for the engine tests, set up before GTK starts.
#include "private_desktop.hpp"

#include <csignal>
#include <fcntl.h>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>

extern char** environ;

namespace engine_test {

PrivateDesktop::PrivateDesktop() {
    char root[] = "/tmp/webshell-engine-XXXXXX";
    if (!mkdtemp(root)) {
        error_ = "cannot make a temporary folder";
        return;
    }
    root_ = root;
    // Fresh engine data on every run, or WebKit's cache serves stale pages.
    const std::pair<const char*, const char*> folders[] = {{"XDG_CONFIG_HOME", "config"},
                                                           {"XDG_DATA_HOME", "data"},
                                                           {"XDG_CACHE_HOME", "cache"},
                                                           {"XDG_RUNTIME_DIR", "runtime"}};
    for (const auto& [variable, name] : folders) {
        const std::string dir = root_ + "/" + name;
        mkdir(dir.c_str(), 0700);
        setenv(variable, dir.c_str(), 1);
    }
    setenv("HOME", root_.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    setenv("GDK_BACKEND", "x11", 1);

    // Xvfb names the display it took on the pipe: no guessing of free numbers.
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "cannot make a pipe";
        return;
    }
    const std::string fd = std::to_string(fds[1]);
    // -terminate: the server also ends when this program dies without its destructor.
    const char* argv[] = {"Xvfb",      "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                          "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string log = root_ + "/xvfb.log";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        error_ = "cannot start Xvfb (tools/deps.sh test installs it)";
        return;
    }
    server_ = pid;
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb ended before it named its display; see " + log;
        return;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
}

PrivateDesktop::~PrivateDesktop() {
    if (server_ > 0) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
    }
    if (!root_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

}  // namespace engine_test
