"""Times lumacast, a bare libde265 decode of its tiles, and heif-convert on
the same 12-megapixel grid HEICs, and lumacast.exe under wine; see run.sh."""
import importlib.util
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from timing import instructions, timed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
HEIF_CONVERT = "/usr/bin/heif-convert"
WIDTH, HEIGHT = 4032, 3024
TILE, COLUMNS, ROWS = 512, 8, 6
# The photos: name, weight of the fine grain, x265 CRF. "phone" codes at a
# phone's bitrate (about 1.5 MB for 12 MP); "dense" at about five times it.
PHOTOS = [("phone", 0.03, 29), ("dense", 0.15, 22)]
# Goals: ours / floor at most this per photo, ours / heif-convert below 1,
# lumacast.exe under wine at most WINE_GOAL times the native program (each
# less the start of a run that only prints the usage line), and on the phone
# photo, ours at most INSTRUCTION_GOAL times the floor's instructions.
FLOOR_GOALS = {"phone": 1.25, "dense": 1.10}
WINE_GOAL = 1.5
INSTRUCTION_GOAL = {"phone": 1.15}


def fixtures():
    """The HEIF writer of scripts/make-heic-fixtures.py, as a module."""
    path = os.path.join(HERE, "..", "..", "scripts", "make-heic-fixtures.py")
    spec = importlib.util.spec_from_file_location("heic_fixtures", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def photo(grain_weight):
    """A 4096 x 3072 YCbCr picture that codes like a photo: broad gradients,
    blurred noise for texture at a few scales, fine grain on top (the more
    grain, the higher the bitrate). The last 64 columns and 48 rows lie
    outside the 4032 x 3024 image."""
    from PIL import Image, ImageChops, ImageFilter, ImageOps

    w, h = TILE * COLUMNS, TILE * ROWS
    grad_x = Image.linear_gradient("L").resize((w, h))
    grad_y = grad_x.transpose(Image.Transpose.ROTATE_90).resize((w, h))

    def texture(sigma, radius, seed_size):
        # Noise blurred at a small size, then scaled up: cloudy patches.
        small = Image.effect_noise((w // seed_size, h // seed_size), sigma)
        return small.filter(ImageFilter.GaussianBlur(radius)).resize((w, h), Image.Resampling.BICUBIC)

    coarse, mid = texture(90, 3, 32), texture(70, 1.5, 4)
    # Sharp edges and fine structure, as objects give a photo.
    edges = Image.effect_mandelbrot((w, h), (-2.2, -1.2, 1.0, 1.2), 60)
    grain = Image.effect_noise((w, h), 40)
    r = ImageChops.add(ImageChops.blend(grad_x, coarse, 0.5), mid, scale=2.0, offset=-40)
    g = ImageChops.blend(ImageChops.blend(grad_y, mid, 0.4), coarse.transpose(Image.Transpose.FLIP_LEFT_RIGHT), 0.3)
    b = ImageChops.blend(grad_x.transpose(Image.Transpose.FLIP_LEFT_RIGHT),
                         coarse.transpose(Image.Transpose.FLIP_TOP_BOTTOM), 0.6)
    planes = [ImageOps.autocontrast(ImageChops.blend(ImageChops.blend(c, edges, 0.3), grain, grain_weight), cutoff=1)
              for c in (r, g, b)]
    rgb = Image.merge("RGB", planes)
    return rgb.convert("YCbCr")


def encode_tile(ycbcr, column, row, crf, work):
    """One lossy intra picture of 512 x 512 (8-bit 4:2:0), Annex B."""
    from PIL import Image

    box = (column * TILE, row * TILE, (column + 1) * TILE, (row + 1) * TILE)
    y, cb, cr = ycbcr.crop(box).split()
    half = (TILE // 2, TILE // 2)
    raw = os.path.join(work, "tile-%d-%d.yuv" % (column, row))
    out = raw[:-4] + ".hevc"
    with open(raw, "wb") as f:
        f.write(y.tobytes() + cb.resize(half, Image.Resampling.BOX).tobytes()
                + cr.resize(half, Image.Resampling.BOX).tobytes())
    subprocess.run(["x265", "--input", raw, "--input-res", "%dx%d" % (TILE, TILE), "--input-csp", "i420",
                    "--input-depth", "8", "--output-depth", "8", "--profile", "mainstillpicture",
                    "--fps", "1", "--frames", "1", "--keyint", "1", "--preset", "medium", "--crf", str(crf),
                    "--no-info", "--log-level", "error", "--no-progress", "-o", out], check=True)
    with open(out, "rb") as f:
        return f.read()


def make(name, heic, tiles_bin):
    """Writes the grid HEIC of one of PHOTOS and, for the floor driver, its
    tiles' hvcC and item data in dimg order."""
    fx = fixtures()
    _, grain_weight, crf = next(p for p in PHOTOS if p[0] == name)
    ycbcr = photo(grain_weight)
    with tempfile.TemporaryDirectory() as work:
        tiles = [fx.hevc_item(encode_tile(ycbcr, c, r, crf, work)) for r in range(ROWS) for c in range(COLUMNS)]
    exif = struct.pack(">I", 6) + fx.exif_block()
    data = fx.grid(tiles, ROWS, COLUMNS, WIDTH, HEIGHT, list(range(2, 2 + len(tiles))), exif)
    # Two in-place fixes, same length so that every offset stays right:
    # the writer gives the tiles an ispe of 256 x 256, which other readers
    # use, and leaves them visible, so other readers would convert each tile
    # as an image of its own; cameras mark them hidden (infe flags bit 0).
    patches = [(fx.ispe(256, 256), fx.ispe(TILE, TILE))]
    for item_id in range(2, 2 + len(tiles)):
        entry = struct.pack(">HH", item_id, 0) + b"hvc1\0"
        patches.append((fx.full_box(b"infe", 2, 0, entry), fx.full_box(b"infe", 2, 1, entry)))
    for wrong, right in patches:
        assert data.count(wrong) == 1
        data = data.replace(wrong, right)
    with open(tiles_bin, "wb") as f:
        for config, stream in tiles:
            f.write(struct.pack(">I", len(config)) + config + struct.pack(">I", len(stream)) + stream)
    with open(heic, "wb") as f:
        f.write(data)


def compare(work, name):
    """Mean absolute difference per channel of our JPEG and heif-convert's."""
    from PIL import Image, ImageChops, ImageStat

    ours, theirs = (Image.open(os.path.join(work, name + n)).convert("RGB") for n in ("-ours.jpg", "-theirs.jpg"))
    if ours.size != theirs.size:
        return "sizes differ: %r vs %r" % (ours.size, theirs.size)
    diff = ImageStat.Stat(ImageChops.difference(ours, theirs)).mean
    return "%dx%d, mean abs difference R %.2f G %.2f B %.2f" % (ours.size + tuple(diff))


def measure(program, tools, runs, work, name):
    """Times one photo; makes it first if it is not there yet."""
    heic, tiles_bin = name + ".heic", name + "-tiles.bin"
    if not (os.path.exists(os.path.join(work, heic)) and os.path.exists(os.path.join(work, tiles_bin))):
        # In a child of its own, so that this process stays small.
        print("making %s ..." % os.path.join(work, heic), flush=True)
        subprocess.run([sys.executable, __file__, "--make", name, heic, tiles_bin], cwd=work, check=True)
    goal = FLOOR_GOALS[name]
    print("== %s: %d bytes, %dx%d, grid of %dx%d tiles of %dx%d"
          % (heic, os.path.getsize(os.path.join(work, heic)), WIDTH, HEIGHT, COLUMNS, ROWS, TILE, TILE))

    # Interleaved, so that a slow spell of the machine hits all three alike.
    ours, bare, theirs = [], [], []
    for _ in range(runs):
        ours.append(timed([program, heic, name + "-ours.jpg"], work))
        bare.append(timed([os.path.join(tools, "de265_floor"), tiles_bin], work))
        theirs.append(timed([HEIF_CONVERT, "--quiet", "-q", "95", heic, name + "-theirs.jpg"], work))
    t_ours, t_floor, t_theirs = (min(t for t, _, _ in r) for r in (ours, bare, theirs))
    cpu = [min(c for _, _, c in r) for r in (ours, bare, theirs)]
    # CPU time shows threads: heif-convert decodes grid tiles on several.
    print("lumacast:               %.3f s, CPU %.3f s (best of %d)" % (t_ours, cpu[0], runs))
    print("libde265 tiles alone:   %.3f s, CPU %.3f s" % (t_floor, cpu[1]))
    print("heif-convert -q 95:     %.3f s, CPU %.3f s" % (t_theirs, cpu[2]))
    ratio_floor, ratio_theirs = t_ours / t_floor, t_ours / t_theirs
    print("ratio lumacast/floor:        %.3f (goal <= %.2f: %s)"
          % (ratio_floor, goal, "met" if ratio_floor <= goal else "MISSED"))
    print("ratio lumacast/heif-convert: %.3f (goal < 1: %s)" % (ratio_theirs, "met" if ratio_theirs < 1 else "MISSED"))
    if name in INSTRUCTION_GOAL:
        n_ours = instructions([program, heic, name + "-ours.jpg"], work)
        n_floor = instructions([os.path.join(tools, "de265_floor"), tiles_bin], work)
        goal_n = INSTRUCTION_GOAL[name]
        print("instructions (callgrind): lumacast %d, floor %d, ratio %.3f (goal <= %.2f: %s)"
              % (n_ours, n_floor, n_ours / n_floor, goal_n, "met" if n_ours / n_floor <= goal_n else "MISSED"))
    print("peak memory: lumacast %.1f MiB, floor %.1f MiB, heif-convert %.1f MiB"
          % tuple(max(m for _, m, _ in r) / 1024 for r in (ours, bare, theirs)))
    # In a child of its own: decoding both JPEGs here would make this process
    # large, and with it the peak memory counted for the children after it.
    print("outputs: " + subprocess.run([sys.executable, __file__, "--compare", work, name], check=True,
                                       capture_output=True, text=True).stdout.strip())
    stages = subprocess.run([os.path.join(tools, "lumacast_stages"), heic, tiles_bin, str(runs)], cwd=work,
                            check=True, capture_output=True, text=True).stdout.split()
    decode, place, encode = (float(stages[i]) for i in (1, 3, 5))
    print("lumacast's stages, in one process: libde265 decoding %.3f s, reading boxes and placing tiles %.3f s, "
          "encoding %.3f s" % (decode, place, encode))
    return t_ours


def windows(exe, native, runs, work):
    """lumacast.exe under wine against the native lumacast on the phone
    photo, interleaved; both write the same bytes."""
    print("== lumacast.exe under wine, phone.heic")
    wine, ours, wine_idle, ours_idle = [], [], [], []
    for _ in range(runs):
        wine.append(timed(["wine", exe, "phone.heic", "phone-wine.jpg"], work))
        ours.append(timed([native, "phone.heic", "phone-ours.jpg"], work))
        # Without arguments the program prints its usage line and ends with 1.
        wine_idle.append(timed(["wine", exe], work, 1))
        ours_idle.append(timed([native], work, 1))
    t_wine, t_ours, i_wine, i_ours = (min(t for t, _, _ in r) for r in (wine, ours, wine_idle, ours_idle))
    with open(os.path.join(work, "phone-wine.jpg"), "rb") as a, open(os.path.join(work, "phone-ours.jpg"), "rb") as b:
        same = a.read() == b.read()
    ratio = (t_wine - i_wine) / (t_ours - i_ours)
    print("lumacast.exe (wine):    %.3f s, of which %.3f s the start (best of %d)" % (t_wine, i_wine, runs))
    print("lumacast (native):      %.3f s, of which %.3f s the start" % (t_ours, i_ours))
    print("ratio wine/native, each less its start: %.3f (goal <= %.2f: %s); outputs %s"
          % (ratio, WINE_GOAL, "met" if ratio <= WINE_GOAL else "MISSED", "identical" if same else "DIFFER"))


def main():
    program, tools, runs, work = os.path.abspath(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    exe = sys.argv[5] if len(sys.argv) > 5 else ""
    for name, _, _ in PHOTOS:
        measure(program, tools, runs, work, name)
    if exe:
        windows(exe, program, runs, work)
    else:
        print("== no lumacast.exe or no wine: the Windows figure is left out")


if __name__ == "__main__":
    if sys.argv[1] == "--make":
        make(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "--compare":
        print(compare(sys.argv[2], sys.argv[3]))
    else:
        main()
