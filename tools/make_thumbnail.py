#!/usr/bin/python3
"""Render dist/.thumbnail: a 320x185 preview of the loading page.

The file is an extended WebP (VP8X) with an sRGB ICC profile, an alpha
channel for the rounded outer corners and a lossy VP8 picture.
Output is byte-for-byte reproducible.

Usage: tools/make_thumbnail.py [output-file]   (default: dist/.thumbnail)
"""

import os
import struct
import sys

from PIL import Image, ImageCms, ImageDraw, ImageFilter

WIDTH, HEIGHT = 320, 185
SS = 4  # supersampling factor

PAGE = (0xEE, 0xF0, 0xF4, 255)
PANEL = (255, 255, 255, 255)
SHADOW = (0x1F, 0x31, 0x63)
LOGO_BG = (0xF4, 0xF6, 0xFB, 255)
TILES = ((0x1F, 0x31, 0x63, 255), (0xE2, 0xA0, 0x3F, 255),
         (0xD9, 0x54, 0x4D, 255), (0x2B, 0xA6, 0x6B, 255))
ACCENT = (0x2F, 0x4D, 0x8A, 255)
ACCENT_SOFT = (0xDD, 0xE6, 0xF5, 255)
TEXT_GREY = (0xD3, 0xD7, 0xDF, 255)
HOST_TEXT = (0x9D, 0xB0, 0xD3, 255)
BUTTON_TEXT = (0xC9, 0xD3, 0xE6, 255)

# Fixed creation date for the ICC header (offset 24, six big-endian u16);
# littlecms stamps the current time otherwise.
ICC_DATE = struct.pack(">6H", 2024, 1, 1, 0, 0, 0)


def srgb_profile():
    data = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    data[24:36] = ICC_DATE
    return bytes(data)


def s(v):
    return round(v * SS)


def box(d, x0, y0, x1, y1, r, fill):
    d.rounded_rectangle((s(x0), s(y0), s(x1) - 1, s(y1) - 1), s(r), fill=fill)


def render():
    W, H = s(WIDTH), s(HEIGHT)
    im = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    box(d, 0, 0, WIDTH, HEIGHT, 14, PAGE)

    # Panel content, top to bottom: logo, ring, heading, two text lines,
    # host pill, button.  Heights and gaps in output pixels.
    pad, logo, ring = 12, 28, 16
    rows = [pad, logo, 7, ring, 8, 7, 8, 4, 5, 4, 8, 12, 8, 18, pad]
    panel_h = sum(rows)
    panel_w = 168
    px0 = (WIDTH - panel_w) / 2
    py0 = (HEIGHT - panel_h) / 2
    cx = WIDTH / 2

    # Soft shadow under the panel.
    shadow = Image.new("L", (W, H), 0)
    ImageDraw.Draw(shadow).rounded_rectangle(
        (s(px0), s(py0 + 2), s(px0 + panel_w) - 1, s(py0 + panel_h + 2) - 1), s(10), fill=60)
    shadow = shadow.filter(ImageFilter.GaussianBlur(s(6)))
    tint = Image.new("RGBA", (W, H), SHADOW + (0,))
    tint.putalpha(shadow)
    # Keep the shadow inside the page's rounded outline.
    page_alpha = im.getchannel("A")
    im.alpha_composite(tint)
    im.putalpha(page_alpha)
    d = ImageDraw.Draw(im)

    box(d, px0, py0, px0 + panel_w, py0 + panel_h, 10, PANEL)

    y = py0 + pad
    # Logo: 2x2 tiles on a pale rounded square.
    lx = cx - logo / 2
    box(d, lx, y, lx + logo, y + logo, 7, LOGO_BG)
    inset, gap = 3, 2
    t = (logo - 2 * inset - gap) / 2
    for i, colour in enumerate(TILES):
        tx = lx + inset + (i % 2) * (t + gap)
        ty = y + inset + (i // 2) * (t + gap)
        box(d, tx, ty, tx + t, ty + t, 3, colour)
    y += logo + 7

    # Spinner ring with its highlighted quarter at the top.
    bb = (s(cx - ring / 2), s(y), s(cx + ring / 2) - 1, s(y + ring) - 1)
    d.ellipse(bb, outline=ACCENT_SOFT, width=s(2.5))
    d.arc(bb, start=215, end=325, fill=ACCENT, width=s(2.5))
    y += ring + 8

    # Heading.
    box(d, cx - 38, y, cx + 38, y + 7, 3.5, ACCENT)
    y += 7 + 8

    # Two lines of body text.
    box(d, cx - 56, y, cx + 56, y + 4, 2, TEXT_GREY)
    y += 4 + 5
    box(d, cx - 42, y, cx + 42, y + 4, 2, TEXT_GREY)
    y += 4 + 8

    # Host name pill.
    box(d, cx - 34, y, cx + 34, y + 12, 4, ACCENT_SOFT)
    box(d, cx - 22, y + 4.5, cx + 22, y + 7.5, 1.5, HOST_TEXT)
    y += 12 + 8

    # Button.
    box(d, cx - 29, y, cx + 29, y + 18, 5, ACCENT)
    box(d, cx - 15, y + 7.5, cx + 15, y + 10.5, 1.5, BUTTON_TEXT)

    return im.reduce(SS)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "dist", ".thumbnail")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    im = render()
    im.save(out, format="WEBP", quality=90, method=6, icc_profile=srgb_profile())


if __name__ == "__main__":
    main()
