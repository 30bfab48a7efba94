// Start at login on freedesktop systems: a desktop entry in the user's autostart folder, written atomically.
#include "autostart/xdg_login_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tovarin::autostart {
namespace {

std::string errno_text(int code) { return std::generic_category().message(code); }

webshell::Result<std::string> config_home() {
    // Relative base directories are ignored, as the XDG base directory rules say.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') return std::string(xdg);
    // An XDG_CONFIG_HOME that is unset, empty or relative falls through to here, so HOME=/home/u
    // gives /home/u/.config. A relative HOME is refused like a missing one.
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return webshell::fail("cannot find the configuration folder: HOME is not set");
    return std::string(home) + "/.config";
}

std::string parent_of(const std::string& path) {
    // The result is never empty: "/a/b" gives "/a", while "/a" and a name without a slash both
    // give "/", where the recursion in make_folders() stops.
    auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// Creates `path` and missing parents, each new one private to the user.
webshell::Result<void> make_folders(const std::string& path) {
    // The folder itself is tried first, which is enough when its parent exists. On ENOENT the
    // parent is made by recursion on the shorter path, then this folder is tried once more.
    if (::mkdir(path.c_str(), 0700) == 0) return {};
    int code = errno;
    if (code == ENOENT && path != "/") {
        if (auto r = make_folders(parent_of(path)); !r) return r;
        if (::mkdir(path.c_str(), 0700) == 0) return {};
        code = errno;
    }
    // EEXIST also covers a folder that another process made between the two attempts. It counts as
    // success only if stat finds a directory, following symbolic links; a plain file in the way is
    // reported as ENOTDIR.
    if (code == EEXIST) {
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
        code = ENOTDIR;
    }
    return webshell::fail("cannot create the folder " + path + ": " + errno_text(code));
}

bool write_all(int fd, std::string_view data) {
    // write may accept only part of the data, so the loop goes on with the rest. On false, errno
    // still holds the reason, which enable() reads straight away.
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// The file's text, or nothing when it does not exist.
webshell::Result<std::optional<std::string>> read_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        if (code == ENOENT) return std::optional<std::string>();
        return webshell::fail("cannot read " + path + ": " + errno_text(code));
    }
    std::string text;
    char buffer[4096];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            int code = errno;
            ::close(fd);
            return webshell::fail("cannot read " + path + ": " + errno_text(code));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(text));
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Whether the [Desktop Entry] group switches the entry off (the last occurrence of a
// key counts, as in GLib's key files; booleans may be written as 1 and 0 there too).
bool switched_off(std::string_view text) {
    bool in_entry = false;
    // Both stay empty until their key is seen, and an entry with neither key counts as on.
    // "Hidden=true" followed by "Hidden=false" also leaves it on.
    std::string_view hidden, enabled;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // The last line may lack a line feed; find then returns npos, and end + 1 would wrap to 0,
        // remove nothing and loop forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        auto eq = line.find('=');
        if (!in_entry || eq == std::string_view::npos) continue;
        std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "Hidden") hidden = value;
        else if (key == "X-GNOME-Autostart-enabled") enabled = value;
    }
    return hidden == "true" || hidden == "1" || enabled == "false" || enabled == "0";
}

// Characters that make the Desktop Entry rules require quoting an Exec argument.
bool needs_quotes(std::string_view arg) {
    if (arg.empty()) return true;
    for (char c : arg)
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return true;
    return false;
}

std::string quoted(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// A value as a desktop-file string: backslash and line breaks escaped, a leading
// blank kept with \s.
std::string string_value(std::string_view text) {
    // Escaping line breaks keeps a value on its own line, so text from the settings cannot start
    // another key or group.
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == ' ' && i == 0) out += "\\s";
        else out.push_back(c);
    }
    return out;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    // The lead byte sets the sequence length, the first code bits and the smallest code that
    // length may carry. E2 82 AC gives 0x20AC, above the 0x800 minimum, and passes; C0 AF gives
    // 0x2F, below 0x80, and is refused as overlong.
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t length;
        char32_t code, min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            length = 2, code = c & 0x1f, min = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3, code = c & 0x0f, min = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4, code = c & 0x07, min = 0x10000;
        } else {
            return false;
        }
        // Checked before the inner loop reads ahead, so a sequence cut off by the end of the text
        // is refused rather than read past.
        if (s.size() - i < length) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xc0) != 0x80) return false;
            code = (code << 6) | (t & 0x3f);
        }
        if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += length;
    }
    return true;
}

}  // namespace

XdgLoginEntry::XdgLoginEntry(EntrySettings settings) : settings_(std::move(settings)) {}

webshell::Result<void> XdgLoginEntry::writable(const EntrySettings& settings) {
    if (!valid_utf8(settings.program_path))
        return webshell::fail("the program path is not UTF-8 text, which an autostart entry cannot name");
    for (const auto& arg : settings.args)
        if (!valid_utf8(arg)) return webshell::fail("an argument is not UTF-8 text, which an autostart entry cannot hold");
    return {};
}

std::string XdgLoginEntry::exec_value(const EntrySettings& settings) {
    // Three layers go on in a fixed order: quoting per argument, doubling of '%' over the whole
    // command, then string_value(), which a reader undoes first. The argument a b$5% becomes "a
    // b\$5%", then "a b\$5%%", and is stored as "a b\\$5%%". The program path is quoted even when
    // it needs none.
    std::string command = quoted(settings.program_path);
    for (const auto& arg : settings.args) {
        command.push_back(' ');
        command += needs_quotes(arg) ? quoted(arg) : arg;
    }
    // Field codes are expanded on the raw line, so a literal '%' is written twice.
    std::string escaped;
    for (char c : command) {
        if (c == '%') escaped.push_back('%');
        escaped.push_back(c);
    }
    return string_value(escaped);
}

std::string XdgLoginEntry::file_content(const EntrySettings& settings) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" + string_value(settings.app_name) + "\n"
           "Exec=" + exec_value(settings) + "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

webshell::Result<std::string> XdgLoginEntry::entry_path() const {
    const std::string& id = settings_.app_identifier;
    // The identifier becomes part of a file name, so a slash would point into another folder and a
    // leading dot would make the entry a hidden file.
    if (id.empty() || id.front() == '.' || id.find('/') != std::string::npos)
        return webshell::fail("the application identifier \"" + id + "\" cannot name an autostart file");
    auto home = config_home();
    if (!home) return std::unexpected(home.error());
    return *home + "/autostart/" + id + ".desktop";
}

webshell::Result<void> XdgLoginEntry::enable() {
    if (auto ok = writable(settings_); !ok) return ok;
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    const std::string folder = parent_of(*path);
    if (auto r = make_folders(folder); !r) return r;

    // A hidden name that does not end in ".desktop", so no desktop reads it half-written.
    std::string temp = folder + "/." + settings_.app_identifier + ".desktop.XXXXXX";
    // mkostemp replaces the six X in place, so `temp` then holds the real name for rename and
    // unlink. Sharing the target's folder keeps the rename within one file system.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        int code = errno;
        return webshell::fail("cannot write the autostart entry " + *path + ": " + errno_text(code));
    }

    const std::string content = file_content(settings_);
    int code = 0;
    // mkostemp creates the file as 0600, so fchmod lets others read it. fsync comes before the
    // rename so that a crash does not leave the final name on unwritten contents. The first
    // failing step ends the chain and its errno is kept.
    if (!write_all(fd, content) || ::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) code = errno;
    if (::close(fd) != 0 && code == 0) code = errno;
    // rename replaces an existing entry in one step, so enabling twice works and also turns a
    // switched-off entry back on. If it fails, the old entry stays and only the temporary file is
    // removed.
    if (code == 0 && ::rename(temp.c_str(), path->c_str()) != 0) code = errno;
    if (code != 0) {
        ::unlink(temp.c_str());
        return webshell::fail("cannot write the autostart entry " + *path + ": " + errno_text(code));
    }
    // Make the rename itself durable; the entry is complete either way.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return {};
}

webshell::Result<void> XdgLoginEntry::disable() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    if (::unlink(path->c_str()) == 0) return {};
    int code = errno;
    // A missing entry is an error here, whereas is_enabled() reports it as false. An entry that is
    // present but switched off is still removed with success.
    if (code == ENOENT) return webshell::fail("start at login is not enabled: " + *path + " does not exist");
    return webshell::fail("cannot remove the autostart entry " + *path + ": " + errno_text(code));
}

webshell::Result<bool> XdgLoginEntry::is_enabled() {
    auto path = entry_path();
    if (!path) return std::unexpected(path.error());
    auto text = read_file(*path);
    if (!text) return std::unexpected(text.error());
    // An entry can be present yet marked off, so existence alone does not decide. has_value() must
    // come first, because a missing file leaves no text to dereference.
    return text->has_value() && !switched_off(**text);
}

}  // namespace tovarin::autostart
