// Icons made from RGBA images, read back through the system: the colour keeps the
// pixels and their alpha, and the mask is all zero (alpha alone decides).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "win32_icon.hpp"

namespace {

using webshell::Image;
using webshell::win32::make_icon;

// Every pixel different, with transparent, translucent and opaque alpha.
Image pattern(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const std::size_t p = i / 4;
        // Values wrap at 256. Each channel has its own factor and offset, so swapped channels
        // show: pixel 1 is 7, 14, 31 with alpha 128.
        rgba[i] = static_cast<std::uint8_t>(p * 7);
        rgba[i + 1] = static_cast<std::uint8_t>(p * 13 + 1);
        rgba[i + 2] = static_cast<std::uint8_t>(p * 29 + 2);
        // Transparent pixels keep a colour (pixel 3 is 21, 40, 89 with alpha 0), so multiplying
        // colour by alpha would be noticed.
        rgba[i + 3] = static_cast<std::uint8_t>(p % 3 == 0 ? 0 : p % 3 == 1 ? 128 : 255);
    }
    return Image::owned(w, h, std::move(rgba));
}

TEST(Win32Icon, ColourKeepsThePixelsAndTheMaskIsAllZero) {
    struct Case {
        std::uint32_t w, h;
    };
    // 17 wide: mask rows are padded to 16 bits, colour rows are not.
    const Case cases[] = {{32, 32}, {16, 16}, {17, 5}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        const Image image = pattern(c.w, c.h);
        auto icon = make_icon(image);
        ASSERT_TRUE(icon);

        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.get(), &info));
        // GetIconInfo creates both bitmaps for the caller to delete, so the handles take them
        // before any later assertion can leave the test.
        webshell::win32::BitmapHandle mask(info.hbmMask), color(info.hbmColor);
        EXPECT_TRUE(info.fIcon);
        ASSERT_TRUE(mask);
        ASSERT_TRUE(color) << "a colour icon, not a monochrome one";

        BITMAP bm{};
        ASSERT_EQ(GetObjectW(mask.get(), sizeof bm, &bm), static_cast<int>(sizeof bm));
        EXPECT_EQ(bm.bmWidth, static_cast<LONG>(c.w));
        // A monochrome icon stacks its AND and XOR masks in one bitmap of double height, which
        // would give 64 here for a 32-pixel icon.
        EXPECT_EQ(bm.bmHeight, static_cast<LONG>(c.h)) << "the mask holds the AND bits only";
        EXPECT_EQ(bm.bmBitsPixel, 1);
        // For 17 x 5, a row of 17 bits needs 3 bytes, padded to 4, so 20 bytes are read.
        const LONG mask_bytes = bm.bmWidthBytes * bm.bmHeight;
        // The non-zero fill makes a byte that was never written count as a failure.
        std::vector<std::uint8_t> bits(static_cast<std::size_t>(mask_bytes), 0xA5);
        ASSERT_EQ(GetBitmapBits(mask.get(), mask_bytes, bits.data()), mask_bytes);
        std::size_t set = 0;
        for (auto b : bits) set += b != 0;
        EXPECT_EQ(set, 0u) << "mask bytes not zero";

        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = static_cast<LONG>(c.w);
        // A negative height asks for the top row first, the order of the source image.
        bi.bmiHeader.biHeight = -static_cast<LONG>(c.h);
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        std::vector<std::uint8_t> bgra(static_cast<std::size_t>(c.w) * c.h * 4);
        HDC dc = GetDC(nullptr);
        const int rows = GetDIBits(dc, color.get(), 0, c.h, bgra.data(), &bi, DIB_RGB_COLORS);
        // Released before the assertion below, which would otherwise leave the test with the
        // device context still held.
        ReleaseDC(nullptr, dc);
        ASSERT_EQ(rows, static_cast<int>(c.h));
        const auto rgba = image.rgba();
        std::size_t differ = 0;
        // Windows returns blue first, so bytes 0 and 2 of each pixel are compared crosswise.
        for (std::size_t i = 0; i < rgba.size(); i += 4)
            differ += bgra[i] != rgba[i + 2] || bgra[i + 1] != rgba[i + 1] || bgra[i + 2] != rgba[i] ||
                      bgra[i + 3] != rgba[i + 3];
        EXPECT_EQ(differ, 0u) << "pixels differ";
    }
}

TEST(Win32Icon, ImagesWithoutPixelsMakeNoIcon) {
    EXPECT_FALSE(make_icon(Image()));
    // Four pixels need 16 bytes, but only 12 are given.
    EXPECT_FALSE(make_icon(Image::owned(2, 2, std::vector<std::uint8_t>(3 * 4))));
}

}  // namespace
