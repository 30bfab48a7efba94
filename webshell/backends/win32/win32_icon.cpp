// Icons from the shell's RGBA images: a 32-bit colour bitmap with alpha and its mask.
#include "win32_icon.hpp"

#include <vector>

namespace webshell::win32 {

IconHandle make_icon(const Image& image) {
    const LONG w = static_cast<LONG>(image.width()), h = static_cast<LONG>(image.height());
    if (w <= 0 || h <= 0 || image.rgba().size() != static_cast<std::size_t>(w) * h * 4) return {};

    BITMAPV5HEADER bi{};
    bi.bV5Size = sizeof bi;
    bi.bV5Width = w;
    bi.bV5Height = -h;  // top-down rows, as the image stores them
    bi.bV5Planes = 1;
    bi.bV5BitCount = 32;
    bi.bV5Compression = BI_BITFIELDS;
    bi.bV5RedMask = 0x00FF0000;
    bi.bV5GreenMask = 0x0000FF00;
    bi.bV5BlueMask = 0x000000FF;
    bi.bV5AlphaMask = 0xFF000000;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    BitmapHandle color(
        CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS, &bits, nullptr, 0));
    ReleaseDC(nullptr, screen);
    if (!color || !bits) return {};
    auto* out = static_cast<unsigned char*>(bits);
    const auto px = image.rgba();
    for (std::size_t i = 0; i < px.size(); i += 4) {
        out[i] = px[i + 2];  // B
        out[i + 1] = px[i + 1];
        out[i + 2] = px[i];  // R
        out[i + 3] = px[i + 3];
    }
    // All zero: the colour bitmap's alpha alone decides what shows. (Without bits the
    // system leaves the mask's contents undefined.) Rows are padded to 16 bits.
    const std::vector<unsigned char> zeros(static_cast<std::size_t>((w + 15) / 16) * 2 * h, 0);
    BitmapHandle mask(CreateBitmap(w, h, 1, 1, zeros.data()));
    if (!mask) return {};
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask.get();
    info.hbmColor = color.get();
    // The icon holds copies of both bitmaps.
    return IconHandle(CreateIconIndirect(&info));
}

}  // namespace webshell::win32
