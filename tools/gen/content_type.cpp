// The content type each embedded web file is served with, by the end of its name.
#include "content_type.hpp"

namespace tovarin::gen {

std::string_view content_type_of(std::string_view name) {
    struct Type {
        std::string_view ending, type;
    };
    static constexpr Type types[] = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},    {".json", "application/json"},
        {".svg", "image/svg+xml"},              {".png", "image/png"},
        {".webp", "image/webp"},                {".ico", "image/vnd.microsoft.icon"},
        {".txt", "text/plain; charset=utf-8"},  {".wasm", "application/wasm"},
        // The design tool's preview of the page, a WebP image.
        {".thumbnail", "image/webp"},
    };
    for (const auto& t : types)
        if (name.ends_with(t.ending)) return t.type;
    return "application/octet-stream";
}

}  // namespace tovarin::gen
