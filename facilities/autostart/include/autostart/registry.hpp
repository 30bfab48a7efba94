// The part of the per-user registry the login entry uses, behind an interface so its rules are tested on every platform.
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

    // The system's value type codes (REG_SZ and the others), as numbers so that the rules
    // built on them hold and are tested on every platform.
    enum Code : std::uint32_t { kSz = 1, kExpandSz = 2, kBinary = 3, kDWord = 4, kMultiSz = 7 };
    static constexpr Type type_of_code(std::uint32_t code) {
        switch (code) {
            case kSz: return Type::String;
            case kExpandSz: return Type::ExpandString;
            case kMultiSz: return Type::MultiString;
            case kBinary: return Type::Binary;
            case kDWord: return Type::DWord;
            default: return Type::Other;
        }
    }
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
