// A tray image as the StatusNotifierItem protocol carries it: ARGB32 pixels in network byte order.
#pragma once

#include <cstdint>
#include <vector>

#include "webshell/error.hpp"
#include "webshell/image.hpp"

namespace webshell::gtk {

// One entry of an IconPixmap list (D-Bus type (iiay)).
struct SniPixmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> argb;  // width * height pixels, each A, R, G, B (big-endian ARGB32)
};

// The straight RGBA image as one pixmap; fails for an empty image or one whose pixels
// do not fill its size.
Result<SniPixmap> sni_pixmap_from(const Image& image);

}  // namespace webshell::gtk
