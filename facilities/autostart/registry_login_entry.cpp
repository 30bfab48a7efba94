// Start at login on Windows: the Run value and its Explorer approval value in the user's registry.
#include "autostart/registry_login_entry.hpp"

#include <algorithm>

namespace tovarin::autostart {

RegistryLoginEntry::RegistryLoginEntry(std::shared_ptr<Registry> registry, EntrySettings settings)
    : registry_(std::move(registry)), settings_(std::move(settings)) {}

// For the path C:\My App\w.exe and the arguments --a and --b this gives "C:\My App\w.exe" --a --b.
// The quotes keep a path with spaces in one piece. Without arguments the space after the closing
// quote stays.
std::string RegistryLoginEntry::command_line(const EntrySettings& settings) {
    std::string data = "\"" + settings.program_path + "\" ";
    for (std::size_t i = 0; i < settings.args.size(); ++i) {
        if (i) data += ' ';
        data += settings.args[i];
    }
    return data;
}

std::vector<std::uint8_t> RegistryLoginEntry::approved_bytes() {
    std::vector<std::uint8_t> bytes(12, 0);
    bytes[0] = 0x02;
    return bytes;
}

// In the twelve bytes from approved_bytes the last eight are indexes 4 to 11, all zero, so the
// entry may run; the leading 0x02 lies outside the range looked at. A single nonzero byte among
// those eight refuses it.
bool RegistryLoginEntry::approval_allows(std::span<const std::uint8_t> data) {
    if (data.size() < 8) return true;
    auto last = data.last(8);
    return std::all_of(last.begin(), last.end(), [](std::uint8_t b) { return b == 0; });
}

// The Run value goes first, and a failure there returns before the approval is touched. Writing
// the approval afterwards replaces an earlier refusal, which would otherwise keep is_enabled false
// despite the new Run value.
webshell::Result<void> RegistryLoginEntry::enable() {
    {
        auto run = registry_->open_current_user(kRunKey, Registry::Access::SetValue);
        if (!run) return std::unexpected(run.error());
        if (auto r = (*run)->set_string(settings_.app_name, command_line(settings_)); !r) return r;
    }
    // A system without the approval key runs every Run entry: nothing more to write.
    auto approved = registry_->open_current_user(kApprovedKey, Registry::Access::SetValue);
    if (!approved) return {};
    return (*approved)->set_binary(settings_.app_name, approved_bytes());
}

// Removes the Run value alone and leaves the approval value as it is. That is enough for
// is_enabled, which answers false without a Run value before it looks at the approval.
webshell::Result<void> RegistryLoginEntry::disable() {
    auto run = registry_->open_current_user(kRunKey, Registry::Access::SetValue);
    if (!run) return std::unexpected(run.error());
    return (*run)->delete_value(settings_.app_name);
}

webshell::Result<bool> RegistryLoginEntry::is_enabled() {
    bool present = false;
    {
        auto run = registry_->open_current_user(kRunKey, Registry::Access::Read);
        if (!run) return std::unexpected(run.error());
        auto value = (*run)->query(settings_.app_name);
        if (!value) return std::unexpected(value.error());
        using Type = RegistryKey::Type;
        // Only text types count as a command to run; a binary or number value under the same name
        // is treated as no entry.
        present = *value && ((*value)->type == Type::String || (*value)->type == Type::ExpandString ||
                             (*value)->type == Type::MultiString);
    }
    if (!present) return false;

    // Unreadable approval counts as allowed.
    auto approved = registry_->open_current_user(kApprovedKey, Registry::Access::Read);
    if (!approved) return true;
    auto value = (*approved)->query(settings_.app_name);
    if (!value || !*value) return true;
    return approval_allows((*value)->data);
}

}  // namespace tovarin::autostart
