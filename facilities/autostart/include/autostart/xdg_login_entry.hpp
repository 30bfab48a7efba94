// Start at login on freedesktop systems: a desktop entry in the user's autostart folder, written atomically.
#pragma once

#include <string>

#include "autostart/login_entry.hpp"

namespace tovarin::autostart {

// The freedesktop autostart entry: $XDG_CONFIG_HOME/autostart/<identifier>.desktop
// ($HOME/.config when XDG_CONFIG_HOME is unset, empty or relative). The folder is
// looked up on every operation.
class XdgLoginEntry final : public LoginEntry {
public:
    explicit XdgLoginEntry(EntrySettings settings);

    // Writes the entry atomically (temporary file in the same folder, then rename).
    webshell::Result<void> enable() override;
    // Removes the entry; fails when there is none.
    webshell::Result<void> disable() override;
    // True when the entry exists and is neither Hidden=true nor X-GNOME-Autostart-enabled=false.
    webshell::Result<bool> is_enabled() override;

    webshell::Result<std::string> entry_path() const;

    // Whether the entry can name the program: desktop entries are UTF-8 text, so a path
    // or argument that is not cannot be written (a desktop would skip the whole file).
    static webshell::Result<void> writable(const EntrySettings& settings);
    // The file's whole content.
    static std::string file_content(const EntrySettings& settings);
    // The Exec value as written in the file: each argument quoted where needed (the
    // program always), then '%' doubled and the value escaped as a desktop-file string.
    static std::string exec_value(const EntrySettings& settings);

private:
    EntrySettings settings_;
};

}  // namespace tovarin::autostart
