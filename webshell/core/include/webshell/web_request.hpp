// Requests an engine hands to the shell for its own schemes, and the answers that finish them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace webshell {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A complete answer to one request of the shell's schemes.
struct WebResponse {
    int status = 200;
    std::string content_type;
    std::vector<std::uint8_t> body;
    HttpHeaders headers;  // besides Content-Type
};

// The standard reason phrase of the statuses the shell answers with; "" for others.
std::string_view reason_phrase(int status);

// What one read of a request body gave: the bytes put into the buffer, and whether the
// body has ended.
struct BodyChunk {
    std::size_t size = 0;
    bool last = false;
};
// Fills the buffer with the body's next bytes; nothing when the engine's stream fails,
// which ends the body where it is.
using BodyReader = std::function<std::optional<BodyChunk>(std::span<std::uint8_t> buffer)>;

// The whole body, read in chunks; nothing as soon as it is longer than `limit`, which is
// then read no further.
std::optional<std::vector<std::uint8_t>> read_body(const BodyReader& read, std::size_t limit);

}  // namespace webshell
