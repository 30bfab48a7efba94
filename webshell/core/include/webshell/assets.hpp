// The embedded web files: compressed, looked up by path, with their content-security hashes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace webshell {

struct AssetEntry {
    std::string_view key;                 // "/" + path inside the web content source
    std::span<const std::uint8_t> stored;  // one Brotli stream
    std::string_view content_type;        // as served; the table generator chooses it
};

struct PageHashes {
    std::string_view key;
    std::span<const std::string_view> hashes;
};

// The embedded web files, compressed, keyed by path. Immutable; safe from any thread.
class AssetTable {
public:
    constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> global_hashes = {},
                         std::span<const PageHashes> page_hashes = {})
        : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

    // The entry whose key equals `key` byte for byte; null for any other key.
    const AssetEntry* find(std::string_view key) const;
    // The decompressed bytes of the entry whose key equals `key` byte for byte;
    // nothing for any other key or when the stream does not decompress.
    std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
    // Entries in table order with their stored bytes.
    std::span<const AssetEntry> iterate() const { return entries_; }
    // Content-security hashes for every page together with those of `key`.
    std::vector<std::string_view> policy_hashes(std::string_view key) const;

private:
    std::span<const AssetEntry> entries_;
    std::span<const std::string_view> global_hashes_;
    std::span<const PageHashes> page_hashes_;
};

// Decompresses one whole Brotli stream; nothing when it is not a valid, complete stream.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream);

}  // namespace webshell
