// The embedded web files: compressed, looked up by path, with their content-security hashes.
#include "webshell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace webshell {

// Finds embedded files by path and decompresses them with Brotli. The lookup is a binary search,
// so the entries must be sorted by key. get gives nothing both for an unknown key and for a stream
// that does not decompress. The decompressor takes exactly one whole stream and enlarges its
// output whenever the decoder asks for room.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stream) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    // A first guess at the size; the floor of 256 gives doubling a non-zero start. A stream of 100
    // bytes starts with 400, then gets 800 and 1600 as needed.
    std::vector<std::uint8_t> out(std::max<std::size_t>(stream.size() * 4, 256));
    std::size_t avail_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    std::size_t produced = 0;
    while (true) {
        std::size_t avail_out = out.size() - produced;
        // Worked out anew each round, because resize may move the buffer. The input position
        // carries over in avail_in and next_in.
        std::uint8_t* next_out = out.data() + produced;
        auto r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
        produced = out.size() - avail_out;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            // Bytes after the end of the stream mean the entry is not one whole stream.
            if (avail_in != 0) return std::nullopt;
            out.resize(produced);
            return out;
        }
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
            out.resize(out.size() * 2);
            continue;
        }
        return std::nullopt;  // error, or input ended before the stream did
    }
}

const AssetEntry* AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    if (it == entries_.end() || it->key != key) return nullptr;
    return &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
    const AssetEntry* entry = find(key);
    if (!entry) return std::nullopt;
    return brotli_decompress(entry->stored);
}

std::vector<std::string_view> AssetTable::policy_hashes(std::string_view key) const {
    // The global hashes apply to a page without hashes of its own as well.
    std::vector<std::string_view> out(global_hashes_.begin(), global_hashes_.end());
    for (const auto& page : page_hashes_)
        if (page.key == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
    return out;
}

}  // namespace webshell
