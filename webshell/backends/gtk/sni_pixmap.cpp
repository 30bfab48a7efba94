// A tray image as the StatusNotifierItem protocol carries it: ARGB32 pixels in network byte order.
#include "sni_pixmap.hpp"

#include <limits>
#include <string>

namespace webshell::gtk {

Result<SniPixmap> sni_pixmap_from(const Image& image) {
    const std::uint32_t w = image.width(), h = image.height();
    if (image.empty() || w == 0 || h == 0) return fail("the image is empty");
    constexpr auto kMaxSide = std::uint32_t(std::numeric_limits<std::int16_t>::max());
    if (w > kMaxSide || h > kMaxSide) return fail("the image is too large for a tray icon");
    const auto rgba = image.rgba();
    if (rgba.size() != std::size_t(w) * h * 4)
        return fail("the image's pixels do not fill " + std::to_string(w) + " x " + std::to_string(h));
    SniPixmap out{std::int32_t(w), std::int32_t(h), std::vector<std::uint8_t>(rgba.size())};
    // The protocol's pixels are straight (not premultiplied) alpha, like ours: only the
    // byte order changes.
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        out.argb[i] = rgba[i + 3];
        out.argb[i + 1] = rgba[i];
        out.argb[i + 2] = rgba[i + 1];
        out.argb[i + 3] = rgba[i + 2];
    }
    return out;
}

}  // namespace webshell::gtk
