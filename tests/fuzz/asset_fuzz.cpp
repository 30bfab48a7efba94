// Asset lookup with arbitrary keys: an entry comes back only for a key equal byte for
// byte to one of the table's keys, and then as the whole decompressed file; every other
// key gives nothing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.hpp"
#include "tables.hpp"
#include "webshell/assets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const webshell::AssetTable& assets = tovarin::tables::assets();
    const std::string_view key(reinterpret_cast<const char*>(data), size);

    const webshell::AssetEntry* entry = nullptr;
    for (const auto& e : assets.iterate())
        if (e.key == key) entry = &e;
    auto found = assets.get(key);
    FUZZ_CHECK(found.has_value() == (entry != nullptr), "lookup answers otherwise than exact key equality");
    FUZZ_CHECK(assets.find(key) == entry, "the entry found is not the one whose key equals");
    if (entry) {
        auto whole = webshell::brotli_decompress(entry->stored);
        FUZZ_CHECK(whole && *found == *whole, "lookup gives other bytes than the entry's stream");
    }
    // No page-specific hashes exist, so every key gets just the global ones.
    FUZZ_CHECK(assets.policy_hashes(key).empty(), "a key got policy hashes");
    FUZZ_CHECK(!entry || !entry->content_type.empty(), "an entry has no content type");
    return 0;
}
