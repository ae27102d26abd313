#!/usr/bin/env python3
"""Draws the demo farm's application icons: 32 x 32 pictures written as a Windows icon
(.ico, 32-bit colour with alpha and an AND mask) and a bitmap (.bmp, 24-bit), the two
forms the gateway sends. Run it in this folder to regenerate the committed files."""

import math
import struct

SIZE = 32


def canvas():
    return [[(0, 0, 0, 0) for _ in range(SIZE)] for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, rgb):
    for y in range(max(0, y0), min(SIZE, y1)):
        for x in range(max(0, x0), min(SIZE, x1)):
            img[y][x] = rgb + (255,)


def frame(img, x0, y0, x1, y1, rgb):
    rect(img, x0, y0, x1, y0 + 1, rgb)
    rect(img, x0, y1 - 1, x1, y1, rgb)
    rect(img, x0, y0, x0 + 1, y1, rgb)
    rect(img, x1 - 1, y0, x1, y1, rgb)


def disc(img, cx, cy, r, rgb):
    for y in range(SIZE):
        for x in range(SIZE):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = rgb + (255,)


def notepad():
    img = canvas()
    rect(img, 6, 3, 26, 29, (250, 250, 245))
    frame(img, 6, 3, 26, 29, (90, 90, 90))
    rect(img, 6, 3, 26, 7, (70, 130, 200))
    for y in range(10, 27, 4):
        rect(img, 9, y, 23, y + 1, (120, 120, 120))
    return img


def calculator():
    img = canvas()
    rect(img, 7, 2, 25, 30, (60, 64, 72))
    rect(img, 9, 4, 23, 10, (190, 220, 190))
    for row in range(4):
        for col in range(3):
            x, y = 9 + col * 5, 12 + row * 4
            rect(img, x, y, x + 4, y + 3, (230, 230, 230) if col < 2 else (240, 150, 60))
    return img


def spreadsheet():
    img = canvas()
    rect(img, 4, 4, 28, 28, (255, 255, 255))
    rect(img, 4, 4, 28, 9, (30, 130, 70))
    for x in range(4, 29, 6):
        rect(img, x, 4, x + 1, 28, (30, 130, 70))
    for y in range(9, 29, 5):
        rect(img, 4, y, 28, y + 1, (30, 130, 70))
    return img


def browser():
    img = canvas()
    disc(img, 16, 16, 13, (40, 110, 200))
    for y in range(SIZE):
        for x in range(SIZE):
            dx, dy = x + 0.5 - 16, y + 0.5 - 16
            inside = dx * dx + dy * dy <= 169
            meridian = abs(abs(dx) - 6 * math.sqrt(max(0.0, 1 - dy * dy / 169))) < 0.8
            if inside and (abs(dy) < 0.8 or abs(dx) < 0.8 or meridian or abs(abs(dy) - 7) < 0.6):
                img[y][x] = (200, 230, 255, 255)
    return img


def terminal():
    img = canvas()
    rect(img, 3, 5, 29, 27, (25, 25, 30))
    rect(img, 3, 5, 29, 8, (150, 150, 160))
    for i in range(4):
        rect(img, 6 + i, 11 + i, 8 + i, 12 + i, (80, 230, 80))
        rect(img, 6 + i, 17 - i, 8 + i, 18 - i, (80, 230, 80))
    rect(img, 13, 17, 20, 18, (80, 230, 80))
    return img


def chart():
    img = canvas()
    rect(img, 3, 3, 29, 29, (245, 245, 250))
    frame(img, 3, 3, 29, 29, (80, 80, 120))
    for i, (h, rgb) in enumerate([(8, (200, 60, 60)), (14, (230, 170, 40)),
                                  (19, (60, 150, 220)), (11, (90, 180, 90))]):
        rect(img, 6 + i * 6, 26 - h, 10 + i * 6, 26, rgb)
    return img


def write_ico(img, path):
    xor = bytearray()
    for y in range(SIZE - 1, -1, -1):
        for x in range(SIZE):
            r, g, b, a = img[y][x]
            xor += bytes((b, g, r, a))
    mask = bytearray()
    for y in range(SIZE - 1, -1, -1):
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if img[y][x][3] == 0 else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(directory + image)


def write_bmp(img, path):
    rows = bytearray()
    for y in range(SIZE - 1, -1, -1):
        for x in range(SIZE):
            r, g, b, a = img[y][x]
            if a == 0:
                r, g, b = 255, 0, 255  # the transparent colour of the bitmap form
            rows += bytes((b, g, r))
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(file_header + info + rows)


if __name__ == "__main__":
    for name, draw in [("notepad", notepad), ("calculator", calculator),
                       ("spreadsheet", spreadsheet), ("browser", browser),
                       ("terminal", terminal), ("chart", chart)]:
        picture = draw()
        write_ico(picture, name + ".ico")
        write_bmp(picture, name + ".bmp")
