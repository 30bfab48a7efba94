#!/usr/bin/python3
"""Render the application icon set into icons/.

Every size is drawn from the same geometry at a multiple of its final size
and box-filtered down, so edges are anti-aliased the same way everywhere.
Output is byte-for-byte reproducible.

Usage: tools/make_icons.py [output-dir]   (default: icons/ next to tools/)
"""

import io
import math
import os
import struct
import sys

from PIL import Image, ImageDraw

BACKGROUND = (0xF4, 0xF6, 0xFB, 255)
WHITE = (255, 255, 255, 255)
TILE_COLOURS = (
    (0x1F, 0x31, 0x63, 255),  # top left: plus
    (0xE2, 0xA0, 0x3F, 255),  # top right: play triangle
    (0xD9, 0x54, 0x4D, 255),  # bottom left: check mark
    (0x2B, 0xA6, 0x6B, 255),  # bottom right: star
)

# Proportions of the full icon edge.
CORNER = 0.22
MARGIN = 0.085
GAP = 0.06
TILE_CORNER = 0.22  # of the tile edge

PNG_SIZES = (
    ("32x32.png", 32),
    ("128x128.png", 128),
    ("128x128@2x.png", 256),
    ("icon.png", 512),
)
# Directory order matters to some loaders that just take the first entry.
ICO_SIZES = (32, 16, 24, 48, 64, 256)

MAX_CANVAS = 4096


def supersample_factor(size):
    return max(1, min(16, MAX_CANVAS // size))


def layout(size):
    """Tile rectangles in output pixels.

    Small icons get whole-pixel margins, gaps and tiles so the grid stays
    crisp instead of smearing across pixel boundaries.
    """
    margin = size * MARGIN
    gap = size * GAP
    if size <= 64:
        gap = max(1, round(gap))
        tile = round((size - 2 * margin - gap) / 2)
        rest = size - 2 * tile - gap
        margin = rest / 2
        if rest % 2:
            # Odd leftover: widen the gap rather than straddle a pixel edge.
            gap += 1
            margin = (rest - 1) / 2
    else:
        tile = (size - 2 * margin - gap) / 2
    origins = (margin, margin + tile + gap)
    return [(x, y, tile) for y in origins for x in origins]


def nearest_with_parity(v, parity):
    """Integer closest to v whose parity matches (0 even, 1 odd)."""
    lo = math.floor(v)
    if lo % 2 != parity:
        lo -= 1
    return lo if v - lo < lo + 2 - v else lo + 2


def draw_plus(d, cx, cy, t, f):
    arm = t * 0.33
    thick = t * 0.22
    r = thick * 0.25
    tile_px = round(t / f)
    if tile_px <= 8:
        r = 0
        # At 16 px the bars are ~1.5 px wide; put them on whole pixels or
        # the plus dissolves into a grey blob.
        parity = tile_px % 2
        thick = max(2 - parity, nearest_with_parity(thick / f + 0.5, parity)) * f
        arm = nearest_with_parity(2 * arm / f, parity) * f / 2
    d.rounded_rectangle((cx - arm, cy - thick / 2, cx + arm, cy + thick / 2), r, fill=WHITE)
    d.rounded_rectangle((cx - thick / 2, cy - arm, cx + thick / 2, cy + arm), r, fill=WHITE)


def round_polygon(d, pts, radius, fill):
    """Filled polygon whose corners are rounded by `radius` (inset then stroked)."""
    # Shrink toward the centroid so stroking back out lands near the original outline.
    cx = sum(p[0] for p in pts) / len(pts)
    cy = sum(p[1] for p in pts) / len(pts)
    inner = []
    for x, y in pts:
        dx, dy = x - cx, y - cy
        dist = math.hypot(dx, dy)
        k = max(0.0, (dist - radius * 1.6) / dist)
        inner.append((cx + dx * k, cy + dy * k))
    d.polygon(inner, fill=fill)
    width = max(1, round(radius * 2))
    d.line(inner + [inner[0]], fill=fill, width=width, joint="curve")
    for x, y in inner:
        d.ellipse((x - radius, y - radius, x + radius, y + radius), fill=fill)


def draw_triangle(d, cx, cy, t, f):
    h = t * 0.60  # vertical extent
    w = h * 0.88  # horizontal extent
    # Centre on the centroid so the shape looks balanced in the tile.
    left = cx - w / 3
    right = cx + 2 * w / 3
    pts = [(left, cy - h / 2), (right, cy), (left, cy + h / 2)]
    round_polygon(d, pts, t * 0.045, WHITE)


def draw_check(d, cx, cy, t, f):
    # Never thinner than 1.6 output pixels, so the tick survives at 16 px.
    stroke = max(t * 0.17, 1.6 * f)
    pts = [
        (cx - t * 0.26, cy + t * 0.01),
        (cx - t * 0.08, cy + t * 0.19),
        (cx + t * 0.27, cy - t * 0.17),
    ]
    d.line(pts, fill=WHITE, width=max(1, round(stroke)), joint="curve")
    r = stroke / 2
    for x, y in (pts[0], pts[-1]):
        d.ellipse((x - r, y - r, x + r, y + r), fill=WHITE)


def draw_star(d, cx, cy, t, f):
    outer = t * 0.37
    # Tiny stars need fatter arms or they fill in to a pentagon-ish blob anyway.
    inner = outer * (0.50 if t / f > 8 else 0.56)
    # Optical centre of a star sits a little above its bounding box centre.
    cy += outer * 0.08
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = outer if i % 2 == 0 else inner
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d.polygon(pts, fill=WHITE)


GLYPHS = (draw_plus, draw_triangle, draw_check, draw_star)


def render(size):
    f = supersample_factor(size)
    big = size * f
    im = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle((0, 0, big - 1, big - 1), round(big * CORNER), fill=BACKGROUND)
    for (x, y, t), colour, glyph in zip(layout(size), TILE_COLOURS, GLYPHS):
        x0, y0, ts = x * f, y * f, t * f
        d.rounded_rectangle(
            (round(x0), round(y0), round(x0 + ts) - 1, round(y0 + ts) - 1),
            round(ts * TILE_CORNER),
            fill=colour,
        )
        glyph(d, x0 + ts / 2, y0 + ts / 2, ts, f)
    # Box filter over whole pixel blocks is exact area coverage; PIL averages
    # RGBA in premultiplied form, so the transparent corners get no dark fringe.
    small = im.reduce(f) if f > 1 else im
    return small


def png_bytes(im):
    buf = io.BytesIO()
    im.save(buf, format="PNG", optimize=True)
    return buf.getvalue()


def ico_bytes(images):
    """ICO container with one PNG-compressed image per directory entry."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = []
    blobs = []
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries.append(struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return header + b"".join(entries) + b"".join(blobs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, os.pardir, "icons")
    os.makedirs(out, exist_ok=True)

    cache = {}

    def png_for(size):
        if size not in cache:
            cache[size] = png_bytes(render(size))
        return cache[size]

    for name, size in PNG_SIZES:
        with open(os.path.join(out, name), "wb") as fh:
            fh.write(png_for(size))
    with open(os.path.join(out, "icon.ico"), "wb") as fh:
        fh.write(ico_bytes([(s, png_for(s)) for s in ICO_SIZES]))


if __name__ == "__main__":
    main()
