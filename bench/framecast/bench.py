"""Times framecast and ImageMagick's convert on two GIFs; see run.sh."""
import os
import random
import statistics
import subprocess
import sys

from PIL import Image, ImageChops, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import timed  # noqa: E402

CONVERT = "/usr/bin/convert"
W, H, FRAMES = 1920, 1080, 30


def make_photo_gif(path, w=W, h=H, frames=FRAMES):
    """Smooth gradients under noise, quantised to 256 colours: compresses
    like a photo, so the LZW tables fill and clear often."""
    grad_x = Image.linear_gradient("L").resize((w, h))
    grad_y = grad_x.transpose(Image.Transpose.ROTATE_90).resize((w, h))
    images = []
    for i in range(frames):
        noise = Image.effect_noise((w, h), 24 + i)
        r = ImageChops.add(grad_x, noise, scale=2.0, offset=-64 + i)
        g = ImageChops.add(grad_y, noise.transpose(Image.Transpose.FLIP_LEFT_RIGHT), scale=2.0)
        b = ImageChops.blend(grad_x, grad_y.transpose(Image.Transpose.FLIP_TOP_BOTTOM), i / frames)
        rgb = Image.merge("RGB", (r, g, b))
        images.append(rgb.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE))
    images[0].save(path, save_all=True, append_images=images[1:], duration=40, loop=0, optimize=False)


# The screen recording's colours, by name; black is in the table so that
# Pillow finds the background colour there and adds none.
SCREEN_COLOURS = {
    "desktop": (38, 70, 112), "taskbar": (30, 30, 36), "icon": (90, 150, 220),
    "title": (220, 222, 228), "titleText": (40, 40, 48), "page": (255, 255, 255),
    "text": (20, 20, 20), "keyword": (0, 90, 170), "string": (160, 40, 30),
    "comment": (90, 130, 90), "terminal": (16, 16, 16), "termText": (200, 220, 200),
    "black": (0, 0, 0), "cursor": (250, 250, 250), "shadow": (24, 48, 80), "clock": (235, 235, 235),
}
WORDS = ("int", "return", "for", "while", "const", "auto", "frame", "pixel", "width", "height",
         "size_t", "decode", "buffer", "if", "else", "value", "error", "result", "static", "void")


def make_screen_gif(path, frames=FRAMES):
    """A screen recording: flat desktop and windows, lines of text, a
    terminal window that moves, a cursor, a clock and a small dithered
    photo; each frame differs
    from the one before in a few places, so LZW strings are long. Every
    frame covers the whole screen (disposal 2 against a background colour
    that does not occur, so Pillow crops nothing)."""
    names = list(SCREEN_COLOURS)
    ix = {n: i for i, n in enumerate(names)}
    palette = [c for n in names for c in SCREEN_COLOURS[n]]
    rng = random.Random(7)
    code_lines = []
    for _ in range(70):
        indent = rng.randrange(0, 4) * 4
        words = [rng.choice(WORDS) for _ in range(rng.randrange(4, 26))]
        code_lines.append((indent, " ".join(words), rng.choice(("text", "keyword", "string", "comment"))))
    term_lines = ["$ make -j4 target%d  [%3d%%] building object %d.o from %s.cpp, %s"
                  % (k, (k * 7) % 100, k, rng.choice(WORDS), " ".join(rng.choice(WORDS) for _ in range(8)))
                  for k in range(40)]
    page_lines = [" ".join(rng.choice(WORDS) for _ in range(rng.randrange(6, 16))) for _ in range(150)]

    images = []
    for i in range(frames):
        im = Image.new("P", (W, H), ix["desktop"])
        im.putpalette(palette)
        d = ImageDraw.Draw(im)
        # Taskbar with icons and a clock that ticks.
        d.rectangle((0, H - 40, W, H), fill=ix["taskbar"])
        for k in range(8):
            d.rectangle((10 + k * 48, H - 34, 38 + k * 48, H - 6), fill=ix["icon"])
        d.text((W - 90, H - 28), "10:%02d:%02d" % (42 + i // 60, i % 60), fill=ix["clock"])
        # The editor: its text grows by a few characters a frame.
        ex0, ey0, ex1, ey1 = 120, 60, 1240, 940
        d.rectangle((ex0 + 6, ey0 + 6, ex1 + 6, ey1 + 6), fill=ix["shadow"])
        d.rectangle((ex0, ey0, ex1, ey0 + 30), fill=ix["title"])
        d.text((ex0 + 12, ey0 + 10), "decoder.cpp - editor", fill=ix["titleText"])
        d.rectangle((ex0, ey0 + 30, ex1, ey1), fill=ix["page"])
        typed = 40 + i * 6
        for n, (indent, text, colour) in enumerate(code_lines):
            y = ey0 + 40 + n * 12
            if y > ey1 - 14:
                break
            if n == len(code_lines) // 2:
                text = (text + " " + " ".join(WORDS))[:typed // 3]
            d.text((ex0 + 10 + indent * 6, y), text, fill=ix[colour])
        # A page of prose on the right, scrolled a line a frame.
        bx0, by0, bx1, by1 = 1270, 40, 1900, 1020
        d.rectangle((bx0, by0, bx1, by0 + 30), fill=ix["title"])
        d.text((bx0 + 12, by0 + 10), "notes - browser", fill=ix["titleText"])
        d.rectangle((bx0, by0 + 30, bx1, by1), fill=ix["page"])
        for n, line in enumerate(page_lines[i:i + 78]):
            d.text((bx0 + 10, by0 + 40 + n * 12), line, fill=ix["keyword" if n % 9 == 0 else "text"])
        # A photo in a viewer, dithered onto the few colours.
        photo = Image.effect_noise((420, 300), 60 + i).point(lambda v: v * len(names) // 256)
        d.rectangle((150, 700, 590, 1040), fill=ix["title"])
        d.text((162, 710), "photo.png - viewer", fill=ix["titleText"])
        im.paste(photo, (160, 730))
        # The terminal, dragged across the screen.
        tx0, ty0 = 700 + i * 12, 300 + i * 5
        tx1, ty1 = tx0 + 900, ty0 + 520
        d.rectangle((tx0, ty0, tx1, ty0 + 30), fill=ix["title"])
        d.text((tx0 + 12, ty0 + 10), "terminal", fill=ix["titleText"])
        d.rectangle((tx0, ty0 + 30, tx1, ty1), fill=ix["terminal"])
        for n, line in enumerate(term_lines[: 20 + i // 3]):
            d.text((tx0 + 8, ty0 + 36 + n * 12), line, fill=ix["termText"])
        # The mouse pointer on the terminal's title bar.
        cx, cy = tx0 + 400, ty0 + 12
        d.polygon([(cx, cy), (cx, cy + 18), (cx + 5, cy + 14), (cx + 12, cy + 14)], fill=ix["cursor"],
                  outline=ix["black"])
        images.append(im)
    images[0].save(path, save_all=True, append_images=images[1:], duration=100, loop=0, optimize=False,
                   disposal=2)


def ensure(path, maker):
    if not os.path.exists(path):
        # In a child of its own, so that this process stays small: a child's
        # peak memory counts from the size of the process it was forked from.
        print("making %s ..." % path, flush=True)
        subprocess.run([sys.executable, __file__, "--make", maker, path], check=True)


def interleaved(commands, runs, work):
    """Runs the commands in turn, runs times over after one run each that is
    not counted, so that a slow spell of the machine hits each of them; per
    command its runs."""
    out = [[] for _ in commands]
    for cmd in commands:
        timed(cmd, work)
    for _ in range(runs):
        for k, cmd in enumerate(commands):
            out[k].append(timed(cmd, work))
    return out


def median_time(runs):
    return statistics.median(t for t, *_ in runs)


def bench(program, runs, work, name, label):
    gif = os.path.join(work, name)
    stem = name[:-4]
    print("%s: %s, %d bytes, %dx%d, %d frames" % (label, gif, os.path.getsize(gif), W, H, FRAMES))
    ours, theirs = interleaved([
        [program, name, "ours.jpg"],
        [CONVERT, name + "[0]", "-quality", "90", "theirs.jpg"],
    ], runs, work)
    # The last frame: convert then has to read through every frame, as
    # framecast does. Timed apart: it leaves half a gigabyte just freed, and
    # on some virtual machines memory that was given back costs more to
    # touch again, which would slow whichever program runs next.
    through, = interleaved([[CONVERT, name + "[%d]" % (FRAMES - 1), "-quality", "90", "last.jpg"]], runs, work)
    t_ours, t_theirs, t_through = median_time(ours), median_time(theirs), median_time(through)
    print("  framecast:              %.3f s (median of %d)" % (t_ours, runs))
    print("  convert '%s[0]':    %.3f s" % (stem, t_theirs))
    print("  ratio framecast/convert: %.2f" % (t_ours / t_theirs))
    print("  convert '%s[%d]':   %.3f s, ratio framecast/that: %.2f" % (stem, FRAMES - 1, t_through, t_ours / t_through))
    print("  peak memory: framecast %.1f MiB, convert %.1f MiB"
          % (max(m for _, m, *_ in ours) / 1024, max(m for _, m, *_ in theirs) / 1024))


def main():
    program, runs, work = os.path.abspath(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if not os.path.exists(program):
        sys.exit("no program at %s (build it first)" % program)
    os.makedirs(work, exist_ok=True)
    ensure(os.path.join(work, "in.gif"), "photo")
    ensure(os.path.join(work, "screen.gif"), "screen")
    bench(program, runs, work, "in.gif", "photo-like, nearly incompressible")
    bench(program, runs, work, "screen.gif", "screen recording, compressible")


if __name__ == "__main__":
    if sys.argv[1] == "--make":
        {"photo": make_photo_gif, "screen": make_screen_gif}[sys.argv[2]](sys.argv[3])
    else:
        main()
