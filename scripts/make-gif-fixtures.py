#!/usr/bin/python3
"""Makes the small GIF files under tests/gif/fixtures with three independent
encoders (Pillow, ImageMagick, gifsicle), and beside each NAME.gif the file
NAME.frame0 that Pillow reads back from it: one text line
"left top width height" for the first image, then its colour indices, one
byte per pixel, row after row from the top (display order).

Run it from anywhere with Debian's python3-pil, imagemagick and gifsicle:
    /usr/bin/python3 scripts/make-gif-fixtures.py
The output is committed; the unit tests only read it.
"""
import os
import random
import subprocess
import tempfile

from PIL import Image

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "gif", "fixtures")
CONVERT = "/usr/bin/convert"  # Debian's ImageMagick, not a stand-in on PATH
GIFSICLE = "/usr/bin/gifsicle"


def photo_like(w, h, seed, colours=256):
    """A smooth gradient with noise, quantised to a palette of the given size."""
    rnd = random.Random(seed)
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            n = rnd.randint(-24, 24)
            px[x, y] = (max(0, min(255, x * 255 // max(1, w - 1) + n)),
                        max(0, min(255, y * 255 // max(1, h - 1) - n)),
                        max(0, min(255, (x + y) * 97 % 256 + n // 2)))
    return im.quantize(colors=colours, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)


def stripes(w, h, colours):
    """Vertical bands of distinct colours and a diagonal, in palette form."""
    im = Image.new("P", (w, h))
    pal = []
    for i in range(colours):
        pal += [(i * 53 + 17) % 256, (i * 101 + 3) % 256, (i * 29 + 200) % 256]
    im.putpalette(pal)
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = (x // 3 + (1 if x == y else 0)) % colours
    return im


def global_to_local(src, dst):
    """Rewrites a one-image GIF so that its global colour table becomes the
    image's local table and the file has no global one."""
    b = open(src, "rb").read()
    packed = b[10]
    assert packed & 0x80
    size = 3 << ((packed & 7) + 1)
    table = b[13:13 + size]
    head = b[:10] + bytes([packed & 0x70, 0, b[12]])
    rest = b[13 + size:]
    i = 0
    while rest[i] == 0x21:  # skip the extensions: label, then sub-blocks
        i += 2
        while rest[i]:
            i += rest[i] + 1
        i += 1
    assert rest[i] == 0x2C
    desc = rest[i:i + 10]
    assert desc[9] & 0x80 == 0
    desc = desc[:9] + bytes([0x80 | (packed & 7)])
    open(dst, "wb").write(head + rest[:i] + desc + table + rest[i + 10:])


def run(*cmd):
    subprocess.run(cmd, check=True)


def write_frame0(name):
    path = os.path.join(OUT, name + ".gif")
    with Image.open(path) as im:
        im.seek(0)
        _, extent, _, _ = im.tile[0]
        im.load()
        assert im.mode == "P", (name, im.mode)
        left, top, right, bottom = extent
        frame = im.crop(extent)
        with open(os.path.join(OUT, name + ".frame0"), "wb") as f:
            f.write(b"%d %d %d %d\n" % (left, top, right - left, bottom - top))
            f.write(frame.tobytes())


def main():
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        def t(n):
            return os.path.join(tmp, n)

        def o(n):
            return os.path.join(OUT, n)

        # Pillow: 256 colours of noise, so the code width reaches 12 bits and
        # the table fills; odd size.
        photo_like(61, 47, 1).save(o("pillow_photo.gif"), interlace=False)

        # gifsicle: the same kind of picture, interlaced.
        photo_like(45, 37, 2).save(t("plain.gif"), interlace=False)
        run(GIFSICLE, "--interlace", t("plain.gif"), "-o", o("gifsicle_interlaced.gif"))

        # ImageMagick: a transparent index inside a 16-colour table.
        stripes(29, 13, 16).convert("RGB").save(t("stripes.png"))
        run(CONVERT, t("stripes.png"), "-colors", "16", "-transparent", "rgb(17,3,200)",
            o("magick_transparent.gif"))

        # Pillow, then moved: a first frame with a local table and no global one.
        photo_like(31, 21, 3, colours=32).save(t("global.gif"), interlace=False)
        global_to_local(t("global.gif"), o("pillow_local_table.gif"))

        # gifsicle: a first frame smaller than the screen at an offset, and
        # three frames in all, each with its own local colour table.
        frames = []
        for i, (w, h) in enumerate([(19, 11), (23, 17), (40, 30)]):
            frames.append(t("f%d.gif" % i))
            photo_like(w, h, 10 + i, colours=(8, 200, 250)[i]).save(frames[-1], interlace=False)
        run(GIFSICLE, "--logical-screen", "40x30", "--no-loopcount",
            "--delay", "7",
            "--position", "5,9", frames[0],
            "--position", "11,2", frames[1],
            "--position", "0,0", frames[2],
            "-o", o("gifsicle_offset_frames.gif"))

        # gifsicle: two small interlaced frames, each at an offset on a larger
        # screen; 11 rows, so the first frame has rows in all four passes.
        frames = []
        for i, (w, h) in enumerate([(13, 11), (9, 7)]):
            frames.append(t("i%d.gif" % i))
            photo_like(w, h, 20 + i, colours=(16, 64)[i]).save(frames[-1], interlace=False)
        run(GIFSICLE, "--logical-screen", "24x18", "--no-loopcount", "--interlace",
            "--position", "3,5", frames[0],
            "--position", "8,2", frames[1],
            "-o", o("gifsicle_interlaced_offset.gif"))

        # ImageMagick: several frames with one global table, a loop count.
        stripes(17, 9, 4).save(t("a.png"))
        stripes(17, 9, 7).transpose(Image.Transpose.FLIP_LEFT_RIGHT).save(t("b.png"))
        run(CONVERT, "-delay", "20", "-loop", "3", t("a.png"), t("b.png"), "+map",
            o("magick_frames.gif"))

    for name in sorted(os.listdir(OUT)):
        if name.endswith(".gif"):
            write_frame0(name[:-4])


if __name__ == "__main__":
    main()
