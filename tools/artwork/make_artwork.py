#!/usr/bin/env python3
# Draws the panel's skin pictures into resources/skin/images; the output is committed, so only a change of
# artwork needs this script. Run it from anywhere with a Python 3 that has Pillow (on Debian: apt-get install
# python3-pil, then use /usr/bin/python3):
#
#     /usr/bin/python3 tools/artwork/make_artwork.py [output-directory]
#
# Every picture is drawn in logical pixels on a canvas eight times larger and scaled down, which gives clean
# anti-aliased edges; the @2x files are drawn from the same shapes at twice the size, not upscaled.

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

SUPERSAMPLE = 8

# The skin's palette. The pictures are drawn in ACCENT; the link icons and the focus ring take LINK, the
# darker accent that style_k.css gives its link texts and focus rings so that they read at 4.5:1 on white.
ACCENT = (45, 127, 249)  # #2D7FF9
LINK = (23, 102, 219)  # #1766DB
ACCENT_DARK = (26, 95, 204)  # #1A5FCC
ACCENT_LIGHT = (74, 146, 251)  # #4A92FB
ACCENT_PRESSED = (31, 104, 220)  # #1F68DC
WHITE = (255, 255, 255)
PANEL_BACKGROUND = WHITE
ILLUSTRATION_BACKDROP = (238, 244, 254)
SHEET_OUTLINE = (211, 221, 236)
SHEET_FOLD = (227, 235, 247)
SHEET_LINE = (220, 228, 240)
DECORATION = (197, 214, 242)


def rgba(colour, alpha=255):
    return tuple(colour[:3]) + (alpha,)


class Canvas:
    """An RGBA picture addressed in logical pixels; each shape is composited over what is already drawn."""

    def __init__(self, width, height, scale=1):
        self.width = width
        self.height = height
        self.scale = scale
        self.k = scale * SUPERSAMPLE
        self.image = Image.new("RGBA", (round(width * self.k), round(height * self.k)), (0, 0, 0, 0))

    def _layer(self):
        return Image.new("RGBA", self.image.size, (0, 0, 0, 0))

    def _box(self, x0, y0, x1, y1):
        k = self.k
        return [x0 * k, y0 * k, x1 * k, y1 * k]

    def _points(self, points):
        return [(x * self.k, y * self.k) for x, y in points]

    def composite(self, layer):
        self.image.alpha_composite(layer)

    def circle(self, cx, cy, r, colour):
        layer = self._layer()
        ImageDraw.Draw(layer).ellipse(self._box(cx - r, cy - r, cx + r, cy + r), fill=colour)
        self.composite(layer)

    def ellipse(self, cx, cy, rx, ry, colour):
        layer = self._layer()
        ImageDraw.Draw(layer).ellipse(self._box(cx - rx, cy - ry, cx + rx, cy + ry), fill=colour)
        self.composite(layer)

    def ring(self, cx, cy, r, width, colour):
        # r is the centre line of the stroke, as for the arcs.
        layer = self._layer()
        outer = r + width / 2
        ImageDraw.Draw(layer).ellipse(self._box(cx - outer, cy - outer, cx + outer, cy + outer),
                                      outline=colour, width=round(width * self.k))
        self.composite(layer)

    def arc(self, cx, cy, r, start, end, width, colour, round_caps=True):
        """A stroked arc; angles in degrees, clockwise from three o'clock as on screen."""
        layer = self._layer()
        draw = ImageDraw.Draw(layer)
        outer = r + width / 2
        draw.arc(self._box(cx - outer, cy - outer, cx + outer, cy + outer), start, end, fill=colour,
                 width=round(width * self.k))
        if round_caps:
            for angle in (start, end):
                px = cx + r * math.cos(math.radians(angle))
                py = cy + r * math.sin(math.radians(angle))
                half = width / 2
                draw.ellipse(self._box(px - half, py - half, px + half, py + half), fill=colour)
        self.composite(layer)

    def polyline(self, points, width, colour):
        """Stroked segments with round caps and joins."""
        layer = self._layer()
        draw = ImageDraw.Draw(layer)
        draw.line(self._points(points), fill=colour, width=round(width * self.k), joint="curve")
        half = width / 2
        for x, y in points:
            draw.ellipse(self._box(x - half, y - half, x + half, y + half), fill=colour)
        self.composite(layer)

    def erase_polygon(self, points):
        """Clears what lies under the polygon back to transparent."""
        ImageDraw.Draw(self.image).polygon(self._points(points), fill=(0, 0, 0, 0))

    def polygon(self, points, colour):
        layer = self._layer()
        ImageDraw.Draw(layer).polygon(self._points(points), fill=colour)
        self.composite(layer)

    def rounded_rect(self, x0, y0, x1, y1, radius, colour):
        layer = self._layer()
        ImageDraw.Draw(layer).rounded_rectangle(self._box(x0, y0, x1, y1), radius=radius * self.k, fill=colour)
        self.composite(layer)

    def shadow(self, draw_shape, blur, colour, alpha):
        """Composites a blurred silhouette of what draw_shape(canvas) draws, tinted colour at alpha."""
        silhouette = Canvas(self.width, self.height, self.scale)
        draw_shape(silhouette)
        mask = silhouette.image.getchannel("A").filter(ImageFilter.GaussianBlur(blur * self.k))
        mask = mask.point(lambda value: value * alpha // 255)
        layer = Image.new("RGBA", self.image.size, rgba(colour, 0))
        layer.putalpha(mask)
        self.composite(layer)

    def result(self):
        # Scaling with premultiplied alpha keeps transparent pixels from bleeding dark fringes into the edges.
        size = (round(self.width * self.scale), round(self.height * self.scale))
        return self.image.convert("RGBa").resize(size, Image.LANCZOS).convert("RGBA")


def arrow_head(canvas, cx, cy, r, angle, length, half_width, colour):
    """A triangle at the given angle of a circle, pointing clockwise along it."""
    a = math.radians(angle)
    px, py = cx + r * math.cos(a), cy + r * math.sin(a)
    tx, ty = -math.sin(a), math.cos(a)  # clockwise tangent on screen
    nx, ny = math.cos(a), math.sin(a)
    tip = (px + tx * length * 0.65, py + ty * length * 0.65)
    back = (px - tx * length * 0.35, py - ty * length * 0.35)
    canvas.polygon([tip, (back[0] + nx * half_width, back[1] + ny * half_width),
                    (back[0] - nx * half_width, back[1] - ny * half_width)], colour)


def draw_change(scale):
    # Two arrows chasing each other round a circle: "show another set".
    c = Canvas(12, 12, scale)
    colour = rgba(LINK)
    cx, cy, r, stroke = 6, 6, 4.0, 1.4
    c.arc(cx, cy, r, 212, 312, stroke, colour)
    c.arc(cx, cy, r, 32, 132, stroke, colour)
    arrow_head(c, cx, cy, r, 322, 4.0, 2.3, colour)
    arrow_head(c, cx, cy, r, 142, 4.0, 2.3, colour)
    return c.result()


def draw_more(scale):
    c = Canvas(12, 12, scale)
    c.polyline([(4.6, 2.9), (7.7, 6.0), (4.6, 9.1)], 1.45, rgba(LINK))
    return c.result()


def page_outline(x_spine, x_edge, top_spine, top_edge, bottom_spine, bottom_edge, steps=24):
    """One page of an open book: its top and bottom edges sag a little towards the spine."""
    points = []
    for i in range(steps + 1):
        t = i / steps
        x = x_spine + (x_edge - x_spine) * t
        y = top_spine + (top_edge - top_spine) * math.sin(t * math.pi / 2)
        points.append((x, y))
    for i in range(steps, -1, -1):
        t = i / steps
        x = x_spine + (x_edge - x_spine) * t
        y = bottom_spine + (bottom_edge - bottom_spine) * math.sin(t * math.pi / 2)
        points.append((x, y))
    return points


def draw_header(scale):
    # An open book, the panel's sign for its help articles.
    c = Canvas(14, 14, scale)
    c.polygon(page_outline(6.45, 0.8, 4.1, 2.6, 12.6, 11.1), rgba(ACCENT))
    c.polygon(page_outline(7.55, 13.2, 4.1, 2.6, 12.6, 11.1), rgba(ACCENT_LIGHT))
    for y in (5.6, 7.7):
        c.polyline([(2.6, y - 0.9), (5.0, y - 0.35)], 0.85, rgba(WHITE, 215))
        c.polyline([(9.0, y - 0.35), (11.4, y - 0.9)], 0.85, rgba(WHITE, 215))
    return c.result()


def draw_knowledge_empty(scale):
    # A help sheet under a magnifier: shown while articles load and when none came back.
    c = Canvas(118, 118, scale)
    c.circle(59, 57, 48, rgba(ILLUSTRATION_BACKDROP))
    c.ellipse(59, 100.5, 30, 3.6, rgba(ACCENT, 30))

    x0, y0, x1, y1, fold = 33.5, 22.5, 79.5, 88.5, 11

    def sheet_silhouette(canvas):
        canvas.rounded_rect(x0, y0, x1, y1, 5, rgba(ACCENT))

    c.shadow(sheet_silhouette, 2.5, ACCENT_DARK, 40)
    sheet = Canvas(118, 118, scale)
    sheet.rounded_rect(x0, y0, x1, y1, 5, rgba(SHEET_OUTLINE))
    sheet.rounded_rect(x0 + 1.3, y0 + 1.3, x1 - 1.3, y1 - 1.3, 3.8, rgba(WHITE))
    # Cut the folded corner out of the sheet, then lay the fold over the cut.
    sheet.erase_polygon([(x1 - fold, y0 - 1), (x1 + 1, y0 - 1), (x1 + 1, y0 + fold)])
    c.composite(sheet.image)
    fold_corner = [(x1 - fold, y0 + 0.65), (x1 - 0.65, y0 + fold), (x1 - fold, y0 + fold)]
    c.polygon(fold_corner, rgba(SHEET_FOLD))
    c.polyline(fold_corner + [fold_corner[0]], 1.3, rgba(SHEET_OUTLINE))

    c.polyline([(41, 33.5), (57, 33.5)], 4, rgba(ACCENT))
    for y, end in ((44, 71), (52, 66), (60, 71), (68, 56), (76, 63)):
        c.polyline([(41, y), (end, y)], 3, rgba(SHEET_LINE))

    lens_x, lens_y, lens_r = 77, 71, 13
    c.polyline([(lens_x + 9.8, lens_y + 9.8), (lens_x + 18.5, lens_y + 18.5)], 6.5, rgba(ACCENT_DARK))
    c.circle(lens_x, lens_y, lens_r, rgba(WHITE, 170))
    c.circle(lens_x, lens_y, lens_r, rgba(ACCENT, 34))
    c.ring(lens_x, lens_y, lens_r, 4, rgba(ACCENT))
    c.arc(lens_x, lens_y, lens_r - 5, 198, 258, 2.2, rgba(WHITE, 235))

    c.circle(24, 42, 2.6, rgba(DECORATION))
    c.ring(94, 33, 3.4, 1.6, rgba(DECORATION))
    c.circle(99, 57, 1.8, rgba(DECORATION))
    sparkle_x, sparkle_y = 21, 70
    c.polyline([(sparkle_x, sparkle_y - 4), (sparkle_x, sparkle_y + 4)], 1.6, rgba(DECORATION))
    c.polyline([(sparkle_x - 4, sparkle_y), (sparkle_x + 4, sparkle_y)], 1.6, rgba(DECORATION))
    return c.result()


def draw_customer_service(scale, fill_top, fill_bottom, lift, focus_ring=False):
    # A round badge with a headset; lift is the height of its shadow, smaller when pressed. With focus_ring, a
    # ring in the link colour stands round it with a white gap: the keyboard focus.
    # The button reaches 10 px past the panel's right edge, which clips that strip, so the badge is centred
    # in the 64 px that stay visible.
    c = Canvas(74, 74, scale)
    cx, cy, r = 32, 35, 27

    def badge_silhouette(canvas):
        canvas.circle(cx, cy + lift, r, rgba(WHITE))

    c.shadow(badge_silhouette, 1.5 + lift, ACCENT_DARK, 90)

    badge = Canvas(74, 74, scale)
    badge.circle(cx, cy, r, rgba(WHITE))
    mask = badge.image.getchannel("A")
    height = badge.image.size[1]
    top = round((cy - r) * c.k)
    bottom = round((cy + r) * c.k)
    column = Image.new("RGBA", (1, height))
    for y in range(height):
        t = min(1.0, max(0.0, (y - top) / max(1, bottom - top)))
        column.putpixel((0, y), tuple(round(a + (b - a) * t) for a, b in zip(fill_top, fill_bottom)) + (255,))
    gradient = column.resize(badge.image.size)
    gradient.putalpha(mask)
    c.composite(gradient)

    white = rgba(WHITE)
    c.arc(cx, cy + 1.5, 12.5, 180, 360, 3.0, white, round_caps=False)
    c.rounded_rect(cx - 15.6, cy - 0.5, cx - 9.4, cy + 11, 3, white)
    c.rounded_rect(cx + 9.4, cy - 0.5, cx + 15.6, cy + 11, 3, white)
    c.arc(cx + 3, cy + 6.5, 9.5, 8, 88, 2.2, white)
    c.rounded_rect(cx - 2.8, cy + 13.9, cx + 4.2, cy + 18, 2.05, white)
    if focus_ring:
        c.ring(cx, cy, r + 3.5, 2.0, rgba(LINK))
    return c.result()


def draw_loading_frames(scale=1, frames=12, dots=8):
    """A 16x16 ring of dots whose bright one walks round, at scale; returns palette frames and the palette."""
    # Index 0 is the transparent background; index i > 0 is the accent blended over the panel's white at
    # alpha i/255, so the anti-aliased edges are right on the panel and the frames share one palette.
    palette = [PANEL_BACKGROUND]
    for i in range(1, 256):
        a = i / 255
        palette.append(tuple(round(w + (c - w) * a) for w, c in zip(PANEL_BACKGROUND, ACCENT)))
    flat_palette = [value for colour in palette for value in colour]

    result = []
    for frame in range(frames):
        c = Canvas(16, 16, scale)
        head = frame * dots / frames
        for dot in range(dots):
            behind = (head - dot) % dots
            opacity = max(0.18, 1.0 - behind / (dots - 1) * 0.9)
            angle = math.radians(dot * 360 / dots - 90)
            radius = 0.95 + 0.75 * opacity
            c.circle(8 + 5.3 * math.cos(angle), 8 + 5.3 * math.sin(angle), radius, rgba(WHITE, round(255 * opacity)))
        alpha = c.result().getchannel("A")
        indexed = Image.new("P", alpha.size)
        indexed.putdata([0 if value < 3 else value for value in alpha.getdata()])
        indexed.putpalette(flat_palette)
        result.append(indexed)
    return result


def save(image, directory, name):
    path = os.path.join(directory, name)
    image.save(path, optimize=True)
    print("wrote %s (%dx%d)" % (path, image.size[0], image.size[1]))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "resources", "skin", "images")
    directory = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else default)
    os.makedirs(directory, exist_ok=True)

    for suffix, scale in (("", 1), ("@2x", 2)):
        save(draw_change(scale), directory, "change%s.png" % suffix)
        save(draw_more(scale), directory, "more%s.png" % suffix)
        save(draw_header(scale), directory, "header%s.png" % suffix)
        save(draw_knowledge_empty(scale), directory, "knowledge_empty%s.png" % suffix)
        save(draw_customer_service(scale, ACCENT_LIGHT, ACCENT, 2.0), directory, "customer_service%s.png" % suffix)
        save(draw_customer_service(scale, (110, 168, 252), ACCENT_LIGHT, 2.6), directory,
             "customer_service_hover%s.png" % suffix)
        save(draw_customer_service(scale, ACCENT, ACCENT_PRESSED, 0.8), directory,
             "customer_service_pressed%s.png" % suffix)
        save(draw_customer_service(scale, ACCENT_LIGHT, ACCENT, 2.0, focus_ring=True), directory,
             "customer_service_focus%s.png" % suffix)

    # The 2x animation is drawn, not enlarged, for high-DPI screens; the panel picks it there.
    for suffix, scale in (("", 1), ("@2x", 2)):
        frames = draw_loading_frames(scale)
        path = os.path.join(directory, "loading%s.gif" % suffix)
        frames[0].save(path, save_all=True, append_images=frames[1:], duration=80, loop=0, transparency=0,
                       disposal=2, optimize=False)
        print("wrote %s (%d frames)" % (path, len(frames)))


if __name__ == "__main__":
    main()
