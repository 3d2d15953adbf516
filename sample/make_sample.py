#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws sample/screenshot.bmp: an 800 x 600, 256-colour picture that looks
like a screen shot of a desktop with a text editor window and a question
box over it (gradient title bars, menu bar, tool bar, scroll bar, buttons,
icons, a task bar, and lines of anti-aliased text in the project's own
5 x 7 font).

The drawing uses integer arithmetic only, so every run writes the same
bytes. Python standard library only. Edges that 3 x 3 blocks would mix into
too many new colours are few, so that GLOMPH32 at its default shift 4 keeps
the reduced picture within 256 colours.

    python3 sample/make_sample.py [OUTPUT.BMP]
"""

import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the work tree

from bitmap8 import Picture
from font5x7 import ADVANCE, GLYPH_HEIGHT, text_cells

WIDTH, HEIGHT = 800, 600


# ---------------------------------------------------------------- palette

def mix(a, b, k, n):
    """Colour k/n of the way from a to b, rounded to the nearest integer."""
    return tuple((x * (n - k) + y * k + n // 2) // n for x, y in zip(a, b))


class Palette:
    """Hands out palette entries in order."""

    def __init__(self, picture):
        self.picture = picture
        self.next_index = 0

    def add(self, colour):
        index = self.next_index
        self.picture.palette[index] = colour
        self.next_index += 1
        return index

    def ramp(self, start, end, steps):
        """steps new entries, k/steps of the way from start to end for
        k = 1 .. steps (the last is end itself)."""
        return [self.add(mix(start, end, k, steps)) for k in range(1, steps + 1)]


pic = Picture(WIDTH, HEIGHT)
pal = Palette(pic)

BLACK = pal.add((0, 0, 0))
DARK = pal.add((64, 64, 64))
SHADOW = pal.add((128, 128, 128))
FACE = pal.add((192, 192, 192))
LIGHT = pal.add((223, 223, 223))
WHITE = pal.add((255, 255, 255))
GUTTER = pal.add((240, 240, 240))
LINK = pal.add((0, 0, 204))
ALERT = pal.add((192, 0, 0))
INACTIVE_INK = pal.add((216, 216, 216))
RED = pal.add((255, 0, 0))
GREEN = pal.add((0, 160, 0))
BLUE = pal.add((0, 0, 255))
YELLOW = pal.add((255, 255, 0))
DESKTOP = pal.add((0, 128, 128))

# Icon colours, mostly greys and shades already in use, as icons drawn for a
# 256-colour screen are.
CASE = pal.add((208, 208, 208))
CASE_MID = pal.add((160, 160, 160))
CASE_DARK = pal.add((96, 96, 96))
SCREEN = [DESKTOP, pal.add((0, 96, 96))]
LED = GREEN
FOLDER_LIGHT = pal.add((255, 232, 128))
FOLDER = pal.add((240, 200, 64))
FOLDER_DARK = pal.add((176, 128, 16))
BIN_LIGHT = pal.add((200, 200, 200))
BIN = pal.add((152, 152, 152))
BIN_DARK = pal.add((104, 104, 104))
SPIRAL = pal.add((144, 144, 144))

# Anti-aliasing shades: level k of n is k/n of the way from paper to ink.
GREYS = pal.ramp((255, 255, 255), (0, 0, 0), 51)          # white .. black
LINK_SHADES = pal.ramp((255, 255, 255), (0, 0, 204), 15)
ALERT_SHADES = pal.ramp((255, 255, 255), (192, 0, 0), 15)
SELECT_SHADES = pal.ramp((0, 0, 128), (255, 255, 255), 15)
QUESTION_SHADES = pal.ramp((192, 192, 192), (0, 64, 200), 16)
# Title bar gradients; the active one takes every entry still free.
INACTIVE_TITLE = [SHADOW] + pal.ramp((128, 128, 128), (192, 192, 192), 39)
SELECT = pal.add((0, 0, 128))  # also the start of the active title bar
ACTIVE_TITLE = [SELECT] + pal.ramp((0, 0, 128), (16, 132, 208), 256 - pal.next_index)
DISK, DISK_LIGHT = SELECT, LINK
CLIPBOARD, CLIPBOARD_DARK = FOLDER_DARK, BLACK
PAGE_LINE = LINK_SHADES[7]
LENS, HANDLE = LIGHT, ALERT
FOLDER_EDGE = FOLDER_DARK
assert pal.next_index == 256, pal.next_index


def grey_for(value):
    """The GREYS entry (or white/black) nearest to the grey `value`."""
    level = (255 - value) * len(GREYS) // 255
    return WHITE if level == 0 else GREYS[level - 1]


# ---------------------------------------------------------------- drawing

def hline(x0, x1, y, index):
    pic.fill(x0, y, x1, y + 1, index)


def vline(x, y0, y1, index):
    pic.fill(x, y0, x + 1, y1, index)


def outline(x0, y0, x1, y1, top_left, bottom_right):
    """A one-pixel frame just inside columns x0..x1-1 and rows y0..y1-1."""
    hline(x0, x1, y0, top_left)
    vline(x0, y0, y1, top_left)
    hline(x0, x1, y1 - 1, bottom_right)
    vline(x1 - 1, y0, y1, bottom_right)


def raised(x0, y0, x1, y1, face=FACE):
    pic.fill(x0, y0, x1, y1, face)
    outline(x0, y0, x1, y1, LIGHT, BLACK)
    outline(x0 + 1, y0 + 1, x1 - 1, y1 - 1, WHITE, SHADOW)


def sunken(x0, y0, x1, y1, inside):
    pic.fill(x0, y0, x1, y1, inside)
    outline(x0, y0, x1, y1, SHADOW, WHITE)
    outline(x0 + 1, y0 + 1, x1 - 1, y1 - 1, BLACK, LIGHT)


def thin_sunken(x0, y0, x1, y1):
    outline(x0, y0, x1, y1, SHADOW, WHITE)


def dotted(x0, y0, x1, y1, index):
    """A focus frame: every other pixel along the edges."""
    for x in range(x0, x1, 2):
        pic.put(x, y0, index)
        pic.put(x, y1 - 1, index)
    for y in range(y0, y1, 2):
        pic.put(x0, y, index)
        pic.put(x1 - 1, y, index)


def checkerboard(x0, y0, x1, y1, a, b):
    for y in range(y0, y1):
        for x in range(x0, x1):
            pic.put(x, y, a if (x + y) % 2 == 0 else b)


def text_width(text, scale=1):
    return len(text) * ADVANCE * scale


def text(x, y, line, ink, bold=False, scale=1):
    """Crisp text, each font cell drawn as scale x scale pixels."""
    cells = text_cells(line)
    for r, row in enumerate(cells):
        for c, inked in enumerate(row):
            if not inked:
                continue
            for dy in range(scale):
                for dx in range(scale + (1 if bold else 0)):
                    pic.put(x + c * scale + dx, y + r * scale + dy, ink)


def box_weights(count_out, count_in, numerator, denominator):
    """For each output pixel, the (input cell, weight) pairs of a box filter
    that stretches every input cell to numerator/denominator output pixels.
    A weight is the overlap in 1/numerator of a cell; the weights of a pixel
    wholly inside the input add up to denominator."""
    weights = []
    for p in range(count_out):
        # output pixel [p, p+1) covers input [p*den/num, (p+1)*den/num)
        lo, hi = p * denominator, (p + 1) * denominator
        pairs = []
        for i in range(lo // numerator, min(count_in, (hi + numerator - 1) // numerator)):
            overlap = min(hi, (i + 1) * numerator) - max(lo, i * numerator)
            if overlap > 0:
                pairs.append((i, overlap))
        weights.append(pairs)
    return weights


def smooth_text(x, y, line, shade, numerator=7, denominator=5):
    """Anti-aliased text scaled by numerator/denominator: each pixel takes the
    share of it that inked font cells cover, and shade(coverage, whole) gives
    its palette index (None leaves the pixel as it is)."""
    cells = text_cells(line)
    columns = len(cells[0])
    out_w = (columns * numerator + denominator - 1) // denominator
    out_h = (GLYPH_HEIGHT * numerator + denominator - 1) // denominator
    wx = box_weights(out_w, columns, numerator, denominator)
    wy = box_weights(out_h, GLYPH_HEIGHT, numerator, denominator)
    whole = denominator * denominator
    for py, ys in enumerate(wy):
        for px, xs in enumerate(wx):
            covered = 0
            for r, a in ys:
                row = cells[r]
                for c, b in xs:
                    if row[c]:
                        covered += a * b
            if covered:
                index = shade(covered, whole)
                if index is not None:
                    pic.put(x + px, y + py, index)
    return out_w


def ramp_shade(ramp):
    """Coverage onto a ramp whose last entry is the full ink."""
    def shade(covered, whole):
        level = (covered * len(ramp) + whole // 2) // whole
        return ramp[level - 1] if level > 0 else None
    return shade


def grey_shade(paper, ink):
    def shade(covered, whole):
        value = (paper * (whole - covered) + ink * covered + whole // 2) // whole
        return grey_for(value)
    return shade


def horizontal_gradient(x0, y0, x1, y1, ramp):
    row = bytes(ramp[(x - x0) * len(ramp) // (x1 - x0)] for x in range(x0, x1))
    for y in range(y0, y1):
        pic.pixels[y * WIDTH + x0:y * WIDTH + x1] = row


def disc(cx2, cy2, radius2, shade, x0, y0, x1, y1):
    """An anti-aliased disc, centre and radius given in half pixels,
    coverage from 8 x 8 samples per pixel (positions in 1/16 pixel)."""
    for y in range(y0, y1):
        for x in range(x0, x1):
            covered = 0
            for sy in range(8):
                for sx in range(8):
                    dx = (x * 16 + sx * 2 + 1) - cx2 * 8
                    dy = (y * 16 + sy * 2 + 1) - cy2 * 8
                    if dx * dx + dy * dy <= (radius2 * 8) ** 2:
                        covered += 1
            if covered:
                index = shade(covered, 64)
                if index is not None:
                    pic.put(x, y, index)


def thick_line(xa, ya, xb, yb, index):
    """A two-pixel line between two points (integer steps)."""
    steps = max(abs(xb - xa), abs(yb - ya), 1)
    for s in range(steps + 1):
        x = xa + ((xb - xa) * s + steps // 2) // steps
        y = ya + ((yb - ya) * s + steps // 2) // steps
        pic.fill(x, y, x + 2, y + 2, index)


# ---------------------------------------------------------------- icons

def page_icon(x, y):
    """A 16 x 16 sheet of paper with a folded corner."""
    pic.fill(x + 3, y + 1, x + 13, y + 15, WHITE)
    outline(x + 2, y + 0, x + 14, y + 16, BLACK, BLACK)
    pic.fill(x + 10, y + 1, x + 13, y + 4, FACE)
    hline(x + 10, x + 14, y + 4, BLACK)
    vline(x + 10, y + 0, y + 4, BLACK)


def notes_icon(x, y):
    """A 16 x 16 writing pad with a spiral binding."""
    pic.fill(x + 2, y + 2, x + 14, y + 16, WHITE)
    outline(x + 1, y + 1, x + 15, y + 16, BLACK, BLACK)
    for ly in range(y + 6, y + 15, 2):
        hline(x + 4, x + 13, ly, PAGE_LINE)
    for sx in range(x + 3, x + 14, 3):
        pic.fill(sx, y, sx + 2, y + 3, SPIRAL)


def folder_icon(x, y, size):
    """A folder; size 16 or 32."""
    u = size // 16
    pic.fill(x + 1 * u, y + 3 * u, x + 7 * u, y + 5 * u, FOLDER_DARK)
    pic.fill(x + 1 * u, y + 4 * u, x + 15 * u, y + 14 * u, FOLDER)
    pic.fill(x + 3 * u, y + 3 * u + u, x + 13 * u, y + 7 * u, WHITE)
    for ly in range(y + 5 * u, y + 7 * u, 2):
        hline(x + 4 * u, x + 12 * u, ly, SHADOW)
    pic.fill(x + 2 * u, y + 7 * u, x + 16 * u, y + 14 * u, FOLDER_LIGHT)
    hline(x + 2 * u, x + 16 * u, y + 7 * u, WHITE)
    outline(x + 1 * u, y + 3 * u, x + 16 * u, y + 14 * u, FOLDER_EDGE, FOLDER_EDGE)
    hline(x + 1 * u, x + 15 * u, y + 14 * u, FOLDER_DARK)


def disk_icon(x, y):
    pic.fill(x + 1, y + 1, x + 15, y + 15, DISK)
    pic.fill(x + 4, y + 1, x + 12, y + 6, FACE)
    pic.fill(x + 9, y + 2, x + 11, y + 5, DISK)
    pic.fill(x + 3, y + 8, x + 13, y + 15, WHITE)
    hline(x + 4, x + 12, y + 10, PAGE_LINE)
    hline(x + 4, x + 12, y + 12, PAGE_LINE)
    outline(x + 1, y + 1, x + 15, y + 15, DISK_LIGHT, BLACK)


def scissors_icon(x, y):
    thick_line(x + 4, y + 1, x + 10, y + 10, SHADOW)
    thick_line(x + 11, y + 1, x + 5, y + 10, DARK)
    for cx in (x + 4, x + 11):
        outline(cx - 3, y + 10, cx + 3, y + 16, HANDLE, HANDLE)


def copy_icon(x, y):
    page_icon(x - 2, y - 1)
    page_icon(x + 3, y + 1)


def paste_icon(x, y):
    pic.fill(x + 1, y + 2, x + 13, y + 16, CLIPBOARD)
    outline(x + 1, y + 2, x + 13, y + 16, CLIPBOARD_DARK, CLIPBOARD_DARK)
    pic.fill(x + 4, y + 0, x + 10, y + 4, SHADOW)
    pic.fill(x + 7, y + 6, x + 16, y + 16, WHITE)
    outline(x + 7, y + 6, x + 16, y + 16, BLACK, BLACK)


def find_icon(x, y):
    disc(x * 2 + 12, y * 2 + 12, 11, lambda c, w: BLACK if c < w else LENS,
         x, y, x + 13, y + 13)
    thick_line(x + 9, y + 9, x + 14, y + 14, HANDLE)


def computer_icon(x, y):
    pic.fill(x + 2, y + 1, x + 30, y + 23, CASE)
    outline(x + 2, y + 1, x + 30, y + 23, WHITE, CASE_DARK)
    for band in range(4):
        pic.fill(x + 5, y + 4 + band * 4, x + 27, y + 8 + band * 4, SCREEN[band // 2])
    outline(x + 5, y + 4, x + 27, y + 20, CASE_DARK, WHITE)
    pic.fill(x + 12, y + 23, x + 20, y + 26, CASE_MID)
    pic.fill(x + 4, y + 26, x + 28, y + 32, CASE)
    outline(x + 4, y + 26, x + 28, y + 32, WHITE, CASE_DARK)
    pic.fill(x + 22, y + 28, x + 25, y + 30, LED)


def bin_icon(x, y):
    pic.fill(x + 5, y + 2, x + 27, y + 7, BIN_DARK)
    pic.fill(x + 12, y + 0, x + 20, y + 2, BIN_DARK)
    for r in range(24):
        inset = r // 6
        left, right = x + 7 + inset, x + 25 - inset
        hline(left, right, y + 7 + r, BIN)
        for rib in range(left + 3, right - 1, 4):
            pic.put(rib, y + 7 + r, BIN_DARK)
        pic.put(left, y + 7 + r, BIN_LIGHT)
        pic.put(right - 1, y + 7 + r, BLACK)
    hline(x + 11, x + 21, y + 31, BLACK)


def question_icon(x, y):
    disc(x * 2 + 32, y * 2 + 32, 29, ramp_shade(QUESTION_SHADES), x, y, x + 32, y + 32)
    text(x + 11, y + 9, "?", WHITE, bold=True, scale=2)


# ---------------------------------------------------------------- screen

def desktop():
    top = 572
    pic.fill(0, 0, WIDTH, top, DESKTOP)
    for n, (label, draw) in enumerate((("My Computer", computer_icon),
                                      ("Documents", lambda x, y: folder_icon(x, y, 32)),
                                      ("Recycle Bin", bin_icon))):
        x, y = 22, 14 + n * 74
        draw(x, y)
        width = text_width(label) - 1
        lx = x + 16 - width // 2
        if n == 1:  # the selected icon
            pic.fill(lx - 2, y + 36, lx + width + 2, y + 47, SELECT)
            dotted(lx - 2, y + 36, lx + width + 2, y + 47, WHITE)
        text(lx, y + 38, label, WHITE)


def caption_buttons(right, top, with_min_max):
    x = right - 18
    raised(x, top, x + 16, top + 14)
    thick_line(x + 4, top + 3, x + 10, top + 9, BLACK)
    thick_line(x + 10, top + 3, x + 4, top + 9, BLACK)
    if not with_min_max:
        return
    x -= 18
    raised(x, top, x + 16, top + 14)
    outline(x + 3, top + 2, x + 12, top + 11, BLACK, BLACK)
    hline(x + 3, x + 12, top + 3, BLACK)
    x -= 16
    raised(x, top, x + 16, top + 14)
    pic.fill(x + 4, top + 9, x + 10, top + 11, BLACK)


def window_frame(x0, y0, x1, y1, title, ramp, ink, icon, with_min_max):
    raised(x0, y0, x1, y1)
    horizontal_gradient(x0 + 4, y0 + 4, x1 - 4, y0 + 22, ramp)
    tx = x0 + 6
    if icon is not None:
        icon(x0 + 6, y0 + 5)
        tx = x0 + 26
    text(tx, y0 + 9, title, ink, bold=True)
    caption_buttons(x1 - 6, y0 + 6, with_min_max)


BODY = [
    ("plain", "GLOMPH32 shrinks a picture to two thirds of its width and"),
    ("plain", "height; GLOMPH25 shrinks it to half. Every output pixel is"),
    ("plain", "a weighted average of the colours behind a block of input"),
    ("plain", "pixels (weights 4, 2, 2 and 1 over 9 for the 3:2 tool)."),
    ("plain", ""),
    ("select", "Usage:  GLOMPH32 PIC.BMP [OUT.BMP] [shift 1-8]"),
    ("plain", "        GLOMPH25 PIC.BMP OUT.BMP [shift]"),
    ("plain", ""),
    ("plain", "Colour clipping clears the lowest bits of each gun, so that"),
    ("plain", "the new palette fits in 256 entries. When it does not fit,"),
    ("alert", "the run stops, deletes its output and suggests a shift."),
    ("plain", "Exit status: 0 = done, 1 = invalid, 2-8 = try this shift."),
    ("plain", ""),
    ("link", "See GLOMPH32.TXT for every message the tools print."),
    ("plain", ""),
    ("plain", "ABCDEFGHIJKLMNOPQRSTUVWXYZ  abcdefghijklmnopqrstuvwxyz"),
    ("plain", "0123456789  !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~"),
    ("plain", "The quick brown fox jumps over the lazy dog. 3 x 3 -> 2 x 2"),
    ("plain", "Pack my box with five dozen liquor jugs!  (C) 1994, v1.0"),
]


def editor_window():
    x0, y0, x1, y1 = 95, 23, 736, 500
    window_frame(x0, y0, x1, y1, "Notes - GLOMPH.TXT", INACTIVE_TITLE, INACTIVE_INK,
                 notes_icon, True)
    # menu bar
    mx = x0 + 10
    for item in ("File", "Edit", "Search", "View", "Help"):
        text(mx, y0 + 29, item, BLACK)
        hline(mx, mx + 5, y0 + 37, BLACK)  # the access key
        mx += text_width(item) + 14
    hline(x0 + 4, x1 - 4, y0 + 41, SHADOW)
    hline(x0 + 4, x1 - 4, y0 + 42, WHITE)
    # tool bar
    bx = x0 + 8
    for n, icon in enumerate((page_icon, folder_icon, disk_icon, None, scissors_icon,
                              copy_icon, paste_icon, None, find_icon)):
        if icon is None:
            vline(bx + 2, y0 + 46, y0 + 68, SHADOW)
            vline(bx + 3, y0 + 46, y0 + 68, WHITE)
            bx += 8
            continue
        if n == 2:  # the button under the mouse
            outline(bx, y0 + 45, bx + 23, y0 + 68, WHITE, SHADOW)
        if icon is folder_icon:
            folder_icon(bx + 3, y0 + 48, 16)
        else:
            icon(bx + 3, y0 + 48)
        bx += 24
    hline(x0 + 4, x1 - 4, y0 + 70, SHADOW)
    hline(x0 + 4, x1 - 4, y0 + 71, WHITE)
    # text area: gutter, text, scroll bar
    ax0, ay0, ax1, ay1 = x0 + 4, y0 + 73, x1 - 4, y1 - 26
    sunken(ax0, ay0, ax1, ay1, WHITE)
    pic.fill(ax0 + 2, ay0 + 2, ax0 + 34, ay1 - 2, GUTTER)
    vline(ax0 + 34, ay0 + 2, ay1 - 2, LIGHT)
    sx0 = ax1 - 18
    pic.fill(sx0, ay0 + 2, ax1 - 2, ay1 - 2, FACE)
    checkerboard(sx0, ay0 + 18, ax1 - 2, ay1 - 18, WHITE, FACE)
    raised(sx0, ay0 + 2, ax1 - 2, ay0 + 18)
    raised(sx0, ay1 - 18, ax1 - 2, ay1 - 2)
    for r in range(4):  # the arrows
        hline(sx0 + 8 - r, sx0 + 9 + r, ay0 + 8 + r, BLACK)
        hline(sx0 + 8 - r, sx0 + 9 + r, ay1 - 9 - r, BLACK)
    raised(sx0, ay0 + 40, ax1 - 2, ay0 + 120)
    # heading
    ty = ay0 + 8
    smooth_text(ax0 + 44, ty, "GLOMPH - reduce 256 colour bitmaps", ramp_shade(LINK_SHADES), 12, 5)
    ty += 26
    shades = {"plain": ramp_shade(GREYS), "alert": ramp_shade(ALERT_SHADES),
              "link": ramp_shade(LINK_SHADES), "select": ramp_shade(SELECT_SHADES)}
    for n, (kind, line) in enumerate(BODY, start=1):
        number = str(n)
        text(ax0 + 30 - text_width(number), ty + 2, number, SHADOW)
        if kind == "select":
            pic.fill(ax0 + 40, ty - 2, ax0 + 48 + text_width(line) * 7 // 5, ty + 12, SELECT)
        width = smooth_text(ax0 + 44, ty, line, shades[kind])
        if kind == "link":
            hline(ax0 + 44, ax0 + 44 + width, ty + 11, LINK)
        if n == 12:
            vline(ax0 + 44 + width + 2, ty - 1, ty + 11, BLACK)  # the caret
        ty += 16
    # status bar
    thin_sunken(x0 + 4, y1 - 23, x0 + 360, y1 - 5)
    text(x0 + 9, y1 - 18, "Ln 12, Col 58", BLACK)
    thin_sunken(x0 + 362, y1 - 23, x0 + 420, y1 - 5)
    text(x0 + 380, y1 - 18, "INS", BLACK)
    thin_sunken(x0 + 422, y1 - 23, x1 - 20, y1 - 5)
    text(x0 + 428, y1 - 18, "1,234 bytes", BLACK)
    for k in range(3):  # the size grip
        for d in range(2):
            thick_line(x1 - 8 - k * 4 - d, y1 - 6, x1 - 6, y1 - 8 - k * 4 - d, SHADOW if d else WHITE)


def question_box():
    x0, y0, x1, y1 = 404, 293, 745, 488
    window_frame(x0, y0, x1, y1, "Save Changes", ACTIVE_TITLE, WHITE, None, False)
    question_icon(x0 + 18, y0 + 42)
    shade = grey_shade(192, 0)
    smooth_text(x0 + 64, y0 + 46, "GLOMPH.TXT has changed.", shade)
    smooth_text(x0 + 64, y0 + 64, "Save the changes?", shade)
    # check box
    sunken(x0 + 64, y0 + 100, x0 + 77, y0 + 113, WHITE)
    for k in range(3):
        thick_line(x0 + 67, y0 + 105 + k // 2, x0 + 69, y0 + 107 + k // 2, BLACK)
    thick_line(x0 + 69, y0 + 107, x0 + 74, y0 + 102, BLACK)
    smooth_text(x0 + 84, y0 + 102, "Keep a backup copy", shade)
    # buttons
    bx = x0 + 60
    for n, label in enumerate(("Yes", "No", "Cancel")):
        top = y0 + 150
        if n == 0:
            outline(bx - 1, top - 1, bx + 76, top + 24, BLACK, BLACK)
        raised(bx, top, bx + 75, top + 23)
        lx = bx + 38 - text_width(label) // 2
        text(lx, top + 8, label, BLACK)
        if n == 0:
            dotted(bx + 4, top + 4, bx + 71, top + 19, BLACK)
        hline(lx, lx + 5, top + 16, BLACK)  # the access key
        bx += 86


def task_bar():
    top = 572
    pic.fill(0, top, WIDTH, HEIGHT, FACE)
    hline(0, WIDTH, top, LIGHT)
    hline(0, WIDTH, top + 1, WHITE)
    raised(2, top + 4, 58, top + 26)
    for n, colour in enumerate((RED, GREEN, BLUE, YELLOW)):
        fx, fy = 6 + (n % 2) * 7, top + 8 + (n // 2) * 7
        pic.fill(fx, fy, fx + 5, fy + 5, colour)
    text(22, top + 12, "Start", BLACK, bold=True)
    # the two programs; the question box's button is pressed
    raised(62, top + 4, 222, top + 26)
    notes_icon(66, top + 7)
    text(86, top + 12, "Notes - GLOMPH.TXT", BLACK)
    sunken(226, top + 4, 386, top + 26, FACE)
    checkerboard(228, top + 6, 384, top + 24, WHITE, FACE)
    text(234, top + 13, "Save Changes", BLACK, bold=True)
    # clock
    thin_sunken(WIDTH - 66, top + 4, WIDTH - 2, top + 26)
    text(WIDTH - 58, top + 12, "10:42 AM", BLACK)


def draw():
    desktop()
    editor_window()
    question_box()
    task_bar()
    return pic


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "screenshot.bmp")
    draw().write(output)
    print(f"{output}: {WIDTH} x {HEIGHT}, {pic.colours_used()} of 256 palette entries used")
