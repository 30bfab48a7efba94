// Start at login on Windows: the Run value and its Explorer approval value in the user's registry.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "autostart/login_entry.hpp"
#include "autostart/registry.hpp"

namespace tovarin::autostart {

// The login entry in the per-user registry: a value under the Run key named by the
// application, and the Explorer approval value beside it.
class RegistryLoginEntry final : public LoginEntry {
public:
    RegistryLoginEntry(std::shared_ptr<Registry> registry, EntrySettings settings);

    webshell::Result<void> enable() override;
    webshell::Result<void> disable() override;
    webshell::Result<bool> is_enabled() override;

    // The Run value's data: the program path in double quotation marks, one space, the
    // arguments joined by single spaces.
    static std::string command_line(const EntrySettings& settings);
    // The approval value written by enable: 0x02 and eleven 0x00.
    static std::vector<std::uint8_t> approved_bytes();
    // Whether approval data lets the entry run: shorter than 8 bytes, or its last 8 all zero.
    static bool approval_allows(std::span<const std::uint8_t> data);

private:
    std::shared_ptr<Registry> registry_;
    EntrySettings settings_;
};

}  // namespace tovarin::autostart
