// Semantic version numbers: parsing and printing.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace webshell {

// A semantic version: MAJOR.MINOR.PATCH[-PRE][+BUILD].
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // empty when absent
    std::string build;  // empty when absent

    std::string to_string() const;
    bool operator==(const SemVer&) const = default;
};

// Fails with a description when `text` is not a semantic version.
std::expected<SemVer, std::string> parse_semver(std::string_view text);

}  // namespace webshell
