#!/usr/bin/python3
"""Draws the interface's images and writes the resource file of the second bundle.

Every image is drawn here from simple shapes in the palette colours; state
variants (-default, -focus, -inactive, -selected) are the same shapes recoloured.
The drawings use only what Qt SVG renders: paths, basic shapes, solid fills and
strokes (no text, gradients, filters or style sheets). background.png and
app.ico are rasterised from drawings of their own with rsvg-convert and
ImageMagick.

Usage: make_assets.py --out DIR --fonts DIR --rsvg-convert PATH --convert PATH
Writes DIR/assets/lumaro/*, DIR/resources.qrc and DIR/assets.list.
"""

import argparse
import os
import subprocess
import sys

# Palette colours of the interface.
WHITE = "#ffffff"
PRIMARY = "#21d3fc"
DARK = "#292d3d"
DARK1 = "#333747"
DARK2 = "#424657"
BLACK = "#0c101d"
BLACK1 = "#1f2333"
GREY = "#737682"
GREY_DARK = "#5e616e"
GREY_LIGHT1 = "#a0a1a7"
GREY_LIGHT2 = "#cacacc"
RED = "#ec5b33"
ORANGE = "#ffa300"
GREEN = "#4ebabc"
GREEN_DARK = "#1d9195"
BLUE = "#425cc7"
BLUE1 = "#5eb3e4"
YELLOW = "#ffd100"
SAND = "#d2c1ad"

# The colour of each state ending.
ENDINGS = {"default": WHITE, "focus": PRIMARY, "inactive": GREY, "selected": DARK}

# The ink of each pen (the pen colours of States.qml): swatches and pens show
# the colour a stroke takes, not the palette's accents.
PEN_COLOURS = {"black": "#000000", "red": "#ff001f", "blue": "#4990e2", "green": "#7ed321", "yellow": "#f8e81c"}

# Brand folders that show the Lumaro drawings until drawings of their own exist.
ALIAS_BRANDS = ("vanilla", "kelm", "tarvo")

FONT_FILES = ("Muli-Light.ttf", "Muli-Regular.ttf", "Muli-SemiBold.ttf", "Muli-Bold.ttf", "Muli-ExtraBold.ttf")


# --- shapes -----------------------------------------------------------------

def stroke(d, c, w=2):
    return (f'<path d="{d}" fill="none" stroke="{c}" stroke-width="{w}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>')


def fill(d, c):
    return f'<path d="{d}" fill="{c}"/>'


def circle(cx, cy, r, c):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{c}"/>'


def ring(cx, cy, r, c, w=2):
    return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{c}" stroke-width="{w}"/>'


def rect(x, y, w, h, c, r=0):
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="{c}"/>'


def frame(x, y, w, h, c, r=0, sw=2):
    return (f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="{r}" fill="none" '
            f'stroke="{c}" stroke-width="{sw}"/>')


def svg(width, height, body, view=None):
    vw, vh = view if view else (width, height)
    return (f'<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {vw} {vh}">{body}</svg>\n')


def icon(body, size=24):
    return svg(size, size, body, (24, 24))


# --- glyphs on a 24-unit grid, each given its colour ---------------------------

def speaker(c):
    return fill("M3 9h4l5-4v14l-5-4H3z", c)


GLYPHS = {
    "cursor": lambda c: fill("M5 3l14 8-6 1.5L10 19z", c),
    "eraser": lambda c: fill("M14 3l7 7-9 9H7l-4-4z", c) + stroke("M8 9l7 7", DARK if c != DARK else WHITE, 1.5),
    "capture": lambda c: stroke("M3 8V5a2 2 0 0 1 2-2h3M16 3h3a2 2 0 0 1 2 2v3M21 16v3a2 2 0 0 1-2 2h-3"
                                "M8 21H5a2 2 0 0 1-2-2v-3", c) + circle(12, 12, 3.5, c),
    "whiteboard": lambda c: frame(3, 4, 18, 12, c, 1) + stroke("M12 16v5M8 21h8", c),
    "playlist": lambda c: stroke("M3 6h12M3 11h12M3 16h7", c) + fill("M15 14l6 3.5-6 3.5z", c),
    "shared-items": lambda c: frame(7, 3, 14, 14, c, 2) + stroke("M17 21H5a2 2 0 0 1-2-2V7", c),
    "mic": lambda c: rect(9, 2, 6, 12, c, 3) + stroke("M5 11a7 7 0 0 0 14 0M12 18v4", c),
    "camera": lambda c: rect(2, 6, 14, 12, c, 2) + fill("M17 10l5-3v10l-5-3z", c),
    "close": lambda c: stroke("M5 5l14 14M19 5L5 19", c),
    "web-back": lambda c: stroke("M20 12H4M10 6l-6 6 6 6", c),
    "web-forward": lambda c: stroke("M4 12h16M14 6l6 6-6 6", c),
    "clear": lambda c: stroke("M4 6h16M9 6V4h6v2M6 6l1 15h10l1-15", c),
    "fullscreen": lambda c: stroke("M3 9V3h6M15 3h6v6M21 15v6h-6M9 21H3v-6", c),
    "home": lambda c: fill("M12 3l9 8h-3v10h-5v-6h-2v6H6V11H3z", c),
    "collapse": lambda c: stroke("M13 6l-6 6 6 6M19 6l-6 6 6 6", c),
    "web-refresh": lambda c: stroke("M20 12a8 8 0 1 1-3-6.2", c) + fill("M21 3v6h-6z", c),
    "web-cancel": lambda c: ring(12, 12, 9, c) + stroke("M9 9l6 6M15 9l-6 6", c),
    "settings": lambda c: ring(12, 12, 6, c, 3) + stroke("M12 2v3M12 19v3M2 12h3M19 12h3"
                                                         "M4.9 4.9L7 7M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1", c, 2.5),
    "new": lambda c: frame(3, 3, 18, 18, c, 3) + stroke("M12 8v8M8 12h8", c),
    "power": lambda c: stroke("M7 6.5a8 8 0 1 0 10 0M12 3v9", c),
    "exit": lambda c: stroke("M14 4H5v16h9M10 12h11M17 8l4 4-4 4", c),
    "chevron-right": lambda c: stroke("M9 5l7 7-7 7", c),
    "arrow-left": lambda c: stroke("M20 12H4M10 6l-6 6 6 6", c, 2.5),
    "volume-off": lambda c: speaker(c) + stroke("M16 9l6 6M22 9l-6 6", c),
    "volume-low": lambda c: speaker(c) + stroke("M15.5 9a4 4 0 0 1 0 6", c),
    "volume-high": lambda c: speaker(c) + stroke("M15.5 9a4 4 0 0 1 0 6M18 6a8 8 0 0 1 0 12", c),
    "sound": lambda c: speaker(c) + stroke("M16 8.5a5 5 0 0 1 0 7M19 5.5a9 9 0 0 1 0 13", c),
    "sound-inactive": lambda c: speaker(c) + stroke("M3 3l18 18", c),
    "pen": lambda c: fill("M16 3l5 5-11 11H5v-5z", c) + stroke("M4 21h16", c),
    "general": lambda c: stroke("M4 6h16M4 12h16M4 18h16", c) + circle(9, 6, 2.5, c) + circle(15, 12, 2.5, c)
    + circle(7, 18, 2.5, c),
    "av": lambda c: rect(2, 7, 12, 10, c, 2) + fill("M15 10l6-3v10l-6-3z", c),
    "display": lambda c: frame(2, 4, 20, 13, c, 2) + stroke("M8 21h8M12 17v4", c),
    "connect": lambda c: stroke("M2 9a14 14 0 0 1 20 0M5 12.5a9.5 9.5 0 0 1 14 0M8.5 16a4.5 4.5 0 0 1 7 0", c)
    + circle(12, 19.5, 1.5, c),
    "security": lambda c: fill("M12 2l8 3v6c0 5-3.5 9-8 11-4.5-2-8-6-8-11V5z", c),
    "info": lambda c: ring(12, 12, 9.5, c) + rect(11, 10, 2, 7, c) + circle(12, 7, 1.3, c),
    "alert": lambda c: fill("M12 2l10.5 19h-21z", c) + rect(11, 8.5, 2, 6.5, DARK) + circle(12, 18, 1.2, DARK),
    "error": lambda c: circle(12, 12, 10, c) + rect(11, 6, 2, 8, WHITE) + circle(12, 17, 1.3, WHITE),
    "check": lambda c: stroke("M4 12.5l5 5L20 6.5", c, 2.5),
    "delete": lambda c: stroke("M4 6h16M9 6V4h6v2M6 6l1 15h10l1-15M10 10v7M14 10v7", c),
    "offline": lambda c: stroke("M6 18h11a4 4 0 0 0 .5-8A6 6 0 0 0 6.2 9 4.5 4.5 0 0 0 6 18zM3 3l18 18", c),
    "casting": lambda c: stroke("M3 8V6a2 2 0 0 1 2-2h14a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2h-6"
                                "M3 12a8 8 0 0 1 8 8M3 16a4 4 0 0 1 4 4", c) + circle(3.5, 19.5, 1.2, c),
    "pause": lambda c: rect(6, 4, 4, 16, c, 1) + rect(14, 4, 4, 16, c, 1),
    "play": lambda c: fill("M7 4l13 8-13 8z", c),
    "grid": lambda c: rect(3, 3, 8, 8, c, 1) + rect(13, 3, 8, 8, c, 1) + rect(3, 13, 8, 8, c, 1)
    + rect(13, 13, 8, 8, c, 1),
    "drive": lambda c: frame(2, 7, 20, 10, c, 2) + circle(17, 12, 1.5, c) + stroke("M5 12h7", c),
    "folder": lambda c: fill("M2 5a1 1 0 0 1 1-1h6l2 3h10a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1H3a1 1 0 0 1-1-1z", c),
    "file": lambda c: stroke("M6 2h8l5 5v15H6zM14 2v5h5", c),
    "audio": lambda c: stroke("M9 18V5l11-2v13", c) + circle(6.5, 18, 3, c) + circle(17.5, 16, 3, c),
    "video": lambda c: frame(2, 5, 20, 14, c, 2) + fill("M10 9l5 3-5 3z", c),
    "zipped": lambda c: stroke("M6 2h12v20H6z", c) + stroke("M12 3v2M12 7v2M12 11v2", c) + rect(10.5, 14, 3, 4, c),
    "image": lambda c: frame(2, 4, 20, 16, c, 2) + circle(8, 9, 2, c) + fill("M3 19l6-6 4 4 3-3 5 5z", c),
    "activated": lambda c: circle(12, 12, 11, c) + stroke("M6.5 12.5l3.5 3.5 7.5-8", WHITE, 2.5),
    "floating-id": lambda c: frame(2, 6, 20, 12, c, 3) + rect(5, 10, 9, 4, c, 1),
    "floating-id-drag": lambda c: circle(9, 6, 1.5, c) + circle(15, 6, 1.5, c) + circle(9, 12, 1.5, c)
    + circle(15, 12, 1.5, c) + circle(9, 18, 1.5, c) + circle(15, 18, 1.5, c),
    "teacher": lambda c: fill("M12 3l11 5-11 5L1 8z", c) + stroke("M5 10.5V16c2 2 5 3 7 3s5-1 7-3v-5.5M21 9v6", c),
    "participants": lambda c: circle(9, 8, 3.5, c) + fill("M2 20a7 7 0 0 1 14 0z", c) + circle(17, 8, 3, c)
    + fill("M15 13.5a6 6 0 0 1 7.5 6.5H17.5a8.5 8.5 0 0 0-2.5-6.5z", c),
    "youtube": lambda c: rect(2, 5, 20, 14, c, 4) + fill("M10 9l5 3-5 3z", WHITE),
    "vimeo": lambda c: rect(2, 2, 20, 20, c, 4) + stroke("M6 9l2-1 3 9 6-10", WHITE, 2),
    "spinner": lambda c: stroke("M12 3a9 9 0 1 1-9 9", c, 3),
    "delete-items": lambda c: stroke("M4 6h16M9 6V4h6v2M6 6l1 15h10l1-15", c) + stroke("M9 13l2 2 4-4", c),
}



def family_icon(glyph, colour):
    return icon(GLYPHS[glyph](colour))


def padlock(c, shackle_open):
    shackle = "M8 11V7a4 4 0 0 1 8 0" + ("v-1" if shackle_open else "v4")
    body = stroke(shackle, c, 2.5) + rect(5, 11, 14, 11, c, 2) + circle(12, 16.5, 1.6, DARK)
    return svg(64, 64, body, (24, 24))


def avatar(c):
    body = circle(25, 25, 25, c) + circle(25, 19, 8, WHITE) + fill("M10 41a15 12 0 0 1 30 0 22 22 0 0 1-30 0z", WHITE)
    return svg(50, 50, body)


def thumbnail(glyph, background, colour):
    body = rect(0, 0, 120, 120, background, 6) + f'<g transform="translate(36 36) scale(2)">{GLYPHS[glyph](colour)}</g>'
    return svg(120, 120, body)


def empty_state(glyph, width, colour=GREY_LIGHT1):
    # A soft disc with the glyph large in its centre.
    scale = width / 40.0
    offset = (width - 24 * scale) / 2
    body = (circle(width / 2, width / 2, width / 2, DARK1)
            + f'<g transform="translate({offset:.1f} {offset:.1f}) scale({scale:.3f})">{GLYPHS[glyph](colour)}</g>')
    return svg(width, width, body)


def grid_graphic(width, height, filled):
    # Four slots; `filled` of them carry a presenter's screen.
    gap = width / 40
    w = (width - 3 * gap) / 2
    h = (height - 3 * gap) / 2
    body = ""
    for i in range(4):
        x = gap + (i % 2) * (w + gap)
        y = gap + (i // 2) * (h + gap)
        body += rect(f"{x:.1f}", f"{y:.1f}", f"{w:.1f}", f"{h:.1f}", PRIMARY if i < filled else DARK2, 4)
    return svg(width, height, body)


def logo_shapes(height, width=None):
    # The brand mark: three rising bars beside a ring. Given a width, the bars
    # widen so the mark fills it, and a box centred on the screen shows it centred.
    unit = height / 10
    body = ring(height / 2, height / 2, height / 2 - unit, PRIMARY, unit * 1.6)
    left = height + unit
    bar_width = unit * 1.6 if width is None else (width - left - 2 * unit - unit * 0.2) / 3
    step = unit * 2.2 if width is None else bar_width + unit
    for i in range(3):
        bar = unit * (3 + 2 * i)
        x = left + step * i
        body += rect(f"{x:.1f}", f"{height - unit - bar:.1f}", f"{bar_width:.1f}", f"{bar:.1f}", WHITE, unit * 0.4)
    return body


def logo(width, height):
    return svg(width, height, logo_shapes(height, width))


# --- the file list ---------------------------------------------------------------

def drawings():
    """Every SVG file name of the image table with its content."""
    files = {}
    three = ("cursor", "eraser", "capture", "whiteboard", "playlist", "shared-items", "mic", "camera", "close",
             "web-back", "web-forward", "clear")
    for family in three:
        for ending in ("default", "focus", "inactive"):
            files[f"ic-{family}-{ending}.svg"] = family_icon(family, ENDINGS[ending])
    two = ("fullscreen", "home", "collapse", "web-refresh", "web-cancel", "settings", "new", "power", "exit",
           "chevron-right", "arrow-left")
    for family in two:
        for ending in ("default", "focus"):
            files[f"ic-{family}-{ending}.svg"] = family_icon(family, ENDINGS[ending])
    for family in ("volume-off", "volume-low", "volume-high"):
        for ending in ("default", "focus", "selected"):
            files[f"ic-{family}-{ending}.svg"] = family_icon(family, ENDINGS[ending])
    files["ic-sound-inactive.svg"] = family_icon("sound-inactive", ENDINGS["inactive"])

    files["ic-pen-inactive.svg"] = family_icon("pen", ENDINGS["inactive"])
    for name, colour in PEN_COLOURS.items():
        # The pen takes its ink colour; focus rings it in the primary colour.
        outline = stroke("M16 3l5 5-11 11H5v-5z", WHITE, 1)
        files[f"ic-pen-{name}-default.svg"] = icon(GLYPHS["pen"](colour) + outline)
        files[f"ic-pen-{name}-focus.svg"] = icon(ring(12, 12, 11, PRIMARY, 1.5)
                                                 + f'<g transform="translate(3 3) scale(0.75)">'
                                                 f'{GLYPHS["pen"](colour)}{outline}</g>')
        files[f"pen-{name}-colour-default.svg"] = icon(circle(12, 12, 8, colour) + ring(12, 12, 8, WHITE, 1))
        files[f"pen-{name}-colour-focus.svg"] = icon(circle(12, 12, 8, colour) + ring(12, 12, 10.5, PRIMARY, 2))

    for tab in ("general", "av", "display", "sound", "connect", "security"):
        for ending in ("default", "focus"):
            files[f"ic-{tab}-{ending}.svg"] = family_icon(tab, ENDINGS[ending])

    files["ic-info-white.svg"] = family_icon("info", WHITE)
    files["ic-info-primary.svg"] = family_icon("info", PRIMARY)
    files["ic-alert-orange.svg"] = family_icon("alert", ORANGE)
    files["ic-error-red.svg"] = family_icon("error", RED)
    files["ic-check-primary.svg"] = family_icon("check", PRIMARY)
    files["ic-check-focus.svg"] = family_icon("check", WHITE)
    files["ic-delete-focus.svg"] = family_icon("delete", PRIMARY)
    files["ic-error-large-red.svg"] = icon(GLYPHS["error"](RED), 64)
    files["ic-offline-grey-light-1.svg"] = family_icon("offline", GREY_LIGHT1)
    files["ic-casting.svg"] = family_icon("casting", WHITE)
    files["ic-pause.svg"] = family_icon("pause", WHITE)
    files["ic-play.svg"] = family_icon("play", WHITE)
    files["ic-grid.svg"] = family_icon("grid", WHITE)

    files["locked-default.svg"] = padlock(WHITE, False)
    files["locked-pressed.svg"] = padlock(PRIMARY, False)
    files["unlocked-default.svg"] = padlock(WHITE, True)
    files["unlocked-pressed.svg"] = padlock(PRIMARY, True)

    files["slider-bg.svg"] = svg(66, 190, rect(0, 0, 66, 190, DARK, 6))
    files["slider-bg-alt.svg"] = svg(66, 190, rect(0, 0, 66, 190, BLACK1, 6))
    files["options-bg.svg"] = svg(200, 120, rect(0, 0, 200, 120, DARK1, 6))
    files["ic-radio-default.svg"] = icon(ring(12, 12, 9, GREY_LIGHT1))
    files["ic-radio-focus.svg"] = icon(ring(12, 12, 9, PRIMARY) + circle(12, 12, 5, PRIMARY))

    files["no-connections-grid-graphic.svg"] = grid_graphic(400, 240, 0)
    files["connect-grid-graphic.svg"] = grid_graphic(400, 240, 2)
    files["connect-grid-graphic-small.svg"] = grid_graphic(200, 120, 2)
    files["grid-invitebox-marker.svg"] = svg(24, 12, fill("M0 12L12 0l12 12z", DARK))

    files["no-connections-graphic.svg"] = empty_state("participants", 320)
    files["no-videos-graphic.svg"] = empty_state("video", 220)
    files["no-shared-items.svg"] = empty_state("shared-items", 220)
    files["no-shared-videos.svg"] = empty_state("video", 220)
    files["no-shared-links.svg"] = empty_state("connect", 220)
    files["no-shared-files.svg"] = empty_state("file", 220)
    files["no-connections-unlimited.svg"] = empty_state("teacher", 320)

    files["ic-delete-items.svg"] = family_icon("delete-items", WHITE)
    files["ic-youtube.svg"] = family_icon("youtube", RED)
    files["ic-vimeo.svg"] = family_icon("vimeo", BLUE1)
    files["video-thumbnail.svg"] = thumbnail("video", DARK2, WHITE)
    files["video-youtube-thumbnail.svg"] = thumbnail("youtube", DARK2, RED)
    files["video-vimeo-thumbnail.svg"] = thumbnail("vimeo", DARK2, BLUE1)
    files["web-thumbnail.svg"] = thumbnail("connect", DARK2, WHITE)
    files["video-playing-thumbnail.svg"] = thumbnail("play", GREEN_DARK, WHITE)
    files["play-overlay-default.svg"] = svg(64, 64, circle(32, 32, 32, BLACK1)
                                            + f'<g transform="translate(14 14) scale(1.5)">{GLYPHS["play"](WHITE)}</g>')

    for glyph in ("drive", "folder", "file", "audio", "video", "zipped", "image"):
        files[f"ic-{glyph}.svg"] = family_icon(glyph, WHITE)
    files["audio-thumbnail.svg"] = thumbnail("audio", DARK2, ORANGE)
    files["file-thumbnail.svg"] = thumbnail("file", DARK2, GREY_LIGHT2)
    files["image-thumbnail.svg"] = thumbnail("image", DARK2, GREEN)
    files["zip-thumbnail.svg"] = thumbnail("zipped", DARK2, SAND)

    files["ic-activated.svg"] = icon(GLYPHS["activated"](PRIMARY), 64)
    files["ic-floating-id.svg"] = family_icon("floating-id", WHITE)
    files["floating-id-drag.svg"] = svg(7, 24, GLYPHS["floating-id-drag"](GREY_LIGHT1), (24, 24))
    files["ic-teacher-active.svg"] = family_icon("teacher", PRIMARY)
    files["ic-teacher-inactive.svg"] = family_icon("teacher", GREY)
    files["avatar-teacher-med.svg"] = svg(50, 50, circle(25, 25, 25, DARK2)
                                          + f'<g transform="translate(9 9) scale(1.333)">{GLYPHS["teacher"](WHITE)}</g>')
    files["ic-participants.svg"] = family_icon("participants", WHITE)
    for i, colour in enumerate((PRIMARY, ORANGE, GREEN, BLUE, RED, YELLOW), start=1):
        files[f"avatar-med-{i}.svg"] = avatar(colour)

    files["ic-spinner-primary.svg"] = icon(GLYPHS["spinner"](PRIMARY), 30)
    files["home-logo.svg"] = logo(270, 80)
    files["home-logo-large.svg"] = logo(583, 172)
    return files


def background_svg():
    # Solid bands from `dark` at the top to `black1` at the bottom; at 8 bits per
    # channel a smooth gradient between these two would band the same way.
    top = [int(DARK[i:i + 2], 16) for i in (1, 3, 5)]
    bottom = [int(BLACK1[i:i + 2], 16) for i in (1, 3, 5)]
    bands = 54
    body = ""
    for b in range(bands):
        t = b / (bands - 1)
        colour = "#" + "".join(f"{round(a + (z - a) * t):02x}" for a, z in zip(top, bottom))
        body += rect(0, b * 20, 1920, 20, colour)
    return svg(1920, 1080, body)


def app_icon_svg():
    return svg(256, 256, rect(0, 0, 256, 256, DARK, 48) + f'<g transform="translate(40 78)">{logo_shapes(100)}</g>')


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"make_assets: {' '.join(command)} failed: {result.stderr.strip()}")


def write_if_changed(path, text):
    data = text.encode("utf-8")
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except FileNotFoundError:
        pass
    with open(path, "wb") as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", required=True)
    parser.add_argument("--fonts", required=True)
    parser.add_argument("--rsvg-convert", required=True)
    parser.add_argument("--convert", required=True)
    args = parser.parse_args()

    folder = os.path.join(args.out, "assets", "lumaro")
    sources = os.path.join(args.out, "drawings")
    os.makedirs(folder, exist_ok=True)
    os.makedirs(sources, exist_ok=True)

    files = drawings()
    for name, text in files.items():
        write_if_changed(os.path.join(folder, name), text)

    write_if_changed(os.path.join(sources, "background.svg"), background_svg())
    run([args.rsvg_convert, "-w", "1920", "-h", "1080", "-o", os.path.join(folder, "background.png"),
         os.path.join(sources, "background.svg")])
    write_if_changed(os.path.join(sources, "app.svg"), app_icon_svg())
    app_png = os.path.join(sources, "app-256.png")
    run([args.rsvg_convert, "-w", "256", "-h", "256", "-o", app_png, os.path.join(sources, "app.svg")])
    run([args.convert, app_png, "-define", "icon:auto-resize=256,128,64,48,32,16", os.path.join(folder, "app.ico")])

    names = sorted(list(files) + ["background.png", "app.ico"])
    lines = ["<RCC>", '    <qresource prefix="/assets/lumaro">']
    lines += [f"        <file alias=\"{n}\">assets/lumaro/{n}</file>" for n in names]
    lines.append("    </qresource>")
    for brand in ALIAS_BRANDS:
        lines.append(f'    <qresource prefix="/assets/{brand}">')
        lines += [f"        <file alias=\"{n}\">assets/lumaro/{n}</file>" for n in names]
        lines.append("    </qresource>")
    lines.append('    <qresource prefix="/fonts">')
    for font in FONT_FILES:
        path = os.path.abspath(os.path.join(args.fonts, font))
        if not os.path.isfile(path):
            sys.exit(f"make_assets: missing font {path} (run qml/resources/fonts/make-fonts)")
        lines.append(f"        <file alias=\"{font}\">{path}</file>")
    lines.append("    </qresource>")
    lines.append("</RCC>")
    write_if_changed(os.path.join(args.out, "resources.qrc"), "\n".join(lines) + "\n")
    write_if_changed(os.path.join(args.out, "assets.list"), "\n".join(names) + "\n")


if __name__ == "__main__":
    main()
