#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "autostart/registry.hpp"

namespace tovarin::autostart {

// A registry held in memory, for tests of the login entry: keys that exist or not,
// typed values, and failures on demand. Like a fresh system, it starts with the Run key
// and without the approval key. Key paths and value names compare without regard to
// ASCII case, as the system's do. Safe to use from several threads.
class MemoryRegistry final : public Registry {
public:
    enum class Op { Set, Delete, Query };

    // The system's texts for the failures it reproduces.
    static constexpr std::string_view kNotFound = "The system cannot find the file specified.";
    static constexpr std::string_view kAccessDenied = "Access is denied.";

    MemoryRegistry();

    void create_key(std::string_view path);
    void remove_key(std::string_view path);  // with its values
    bool has_key(std::string_view path) const;

    // Stores a value as is (creating the key); text types hold UTF-16LE with a NUL.
    void put(std::string_view path, std::string_view name, RegistryKey::Value value);
    std::optional<RegistryKey::Value> get(std::string_view path, std::string_view name) const;
    // A text value decoded to UTF-8 (up to its first NUL); nothing for other types.
    std::optional<std::string> get_text(std::string_view path, std::string_view name) const;
    // How many values were written under `path` (set_string and set_binary).
    std::size_t writes(std::string_view path) const;

    // Every later open of `path` with `access` fails with `text`.
    void fail_open(std::string_view path, Access access, std::string text);
    // Every later `op` on a key opened at `path` fails with `text`.
    void fail(Op op, std::string_view path, std::string text);
    void clear_faults();

    static std::vector<std::uint8_t> utf16_text(std::string_view utf8);  // with the NUL
    static std::string utf8_text(const std::vector<std::uint8_t>& utf16);

    webshell::Result<std::unique_ptr<RegistryKey>> open_current_user(std::string_view path, Access access) override;

private:
    class Key;
    using Values = std::map<std::string, RegistryKey::Value, std::less<>>;

    static std::string fold(std::string_view text);
    std::optional<std::string> fault(Op op, const std::string& path) const;

    mutable std::mutex mutex_;
    std::map<std::string, Values, std::less<>> keys_;  // by folded path; values by folded name
    std::map<std::string, std::size_t, std::less<>> writes_;
    std::map<std::tuple<std::string, Access>, std::string, std::less<>> open_faults_;
    std::map<std::tuple<Op, std::string>, std::string, std::less<>> op_faults_;
};

}  // namespace tovarin::autostart
