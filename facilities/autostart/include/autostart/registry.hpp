#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webshell/error.hpp"

namespace tovarin::autostart {

// A thin view of the per-user registry: just what the login entry needs. Names and
// text are UTF-8 here; an implementation converts them for the system. Errors carry
// the system's own text for the failure.
class RegistryKey {
public:
    enum class Type { String, ExpandString, MultiString, Binary, DWord, Other };
    struct Value {
        Type type = Type::Other;
        std::vector<std::uint8_t> data;  // raw bytes as stored (UTF-16 for text types)
    };

    virtual ~RegistryKey() = default;  // closes the key
    virtual webshell::Result<void> set_string(std::string_view name, std::string_view text) = 0;  // REG_SZ
    virtual webshell::Result<void> set_binary(std::string_view name, const std::vector<std::uint8_t>& bytes) = 0;
    virtual webshell::Result<void> delete_value(std::string_view name) = 0;
    // Nothing when the value does not exist.
    virtual webshell::Result<std::optional<Value>> query(std::string_view name) = 0;
};

class Registry {
public:
    enum class Access { SetValue, Read };
    virtual ~Registry() = default;
    // Opens an existing key under HKEY_CURRENT_USER; never creates one.
    virtual webshell::Result<std::unique_ptr<RegistryKey>> open_current_user(std::string_view path, Access access) = 0;
};

inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

}  // namespace tovarin::autostart
