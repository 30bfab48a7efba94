// Requests an engine hands to the shell for its own schemes, and the answers that finish them.
#include "webshell/web_request.hpp"

namespace webshell {

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 413: return "Content Too Large";
        default: return "";
    }
}

std::optional<std::vector<std::uint8_t>> read_body(const BodyReader& read, std::size_t limit) {
    std::vector<std::uint8_t> out;
    if (!read) return out;
    std::uint8_t chunk[16384];
    for (;;) {
        auto got = read(chunk);
        if (!got) break;
        if (out.size() + got->size > limit) return std::nullopt;
        out.insert(out.end(), chunk, chunk + got->size);
        if (got->last || got->size == 0) break;
    }
    return out;
}

}  // namespace webshell
