"""Command-line cases of framecast: exact stdout and stderr bytes, statuses,
and what is left on disk."""
import hashlib
import os
import shutil
import struct
import subprocess
import sys

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "gif", "fixtures")
USAGE = b"Usage: framecast <source.gif> <destination.jpg>\n"

# The system's text for a path that does not exist; Windows has one for a
# missing file and one for a missing directory (wine's wording, then the
# system's own).
NOT_FOUND = b"No such file or directory"
WINDOWS_FILE_NOT_FOUND = (b"File not found.", b"The system cannot find the file specified.")
WINDOWS_NOT_FOUND = WINDOWS_FILE_NOT_FOUND + (b"Path not found.", b"The system cannot find the path specified.")


def gif(screen, frames, global_table=None):
    """A GIF89a file. frames: (left, top, w, h, pixels, local table or None,
    transparent index or None). Tables are lists of (r, g, b); each pixel is
    coded after its own clear code, so every code is min size + 1 bits wide."""
    def table_bits(t):
        bits = 0
        while (2 << bits) < len(t):
            bits += 1
        return bits

    def table_bytes(t):
        t = list(t) + [(0, 0, 0)] * ((2 << table_bits(t)) - len(t))
        return b"".join(bytes(c) for c in t)

    out = bytearray(b"GIF89a" + struct.pack("<HH", *screen))
    if global_table:
        out += bytes([0x80 | table_bits(global_table), 0, 0]) + table_bytes(global_table)
    else:
        out += bytes([0, 0, 0])
    for left, top, w, h, pix, local, transparent in frames:
        if transparent is not None:
            out += bytes([0x21, 0xF9, 4, 1, 0, 0, transparent, 0])
        packed = 0x80 | table_bits(local) if local else 0
        out += b"\x2c" + struct.pack("<HHHHB", left, top, w, h, packed)
        if local:
            out += table_bytes(local)
        size = max(2, table_bits(local or global_table) + 1)
        clear, width = 1 << size, size + 1
        acc = nbits = 0
        data = bytearray()
        for code in [c for p in pix for c in (clear, p)] + [clear + 1]:
            acc |= code << nbits
            nbits += width
            while nbits >= 8:
                data.append(acc & 0xFF)
                acc >>= 8
                nbits -= 8
        if nbits:
            data.append(acc)
        out.append(size)
        for i in range(0, len(data), 255):
            out += bytes([len(data[i:i + 255])]) + data[i:i + 255]
        out.append(0)
    out.append(0x3B)
    return bytes(out)


RED, BLUE, GREEN, WHITE = (255, 0, 0), (0, 0, 255), (0, 255, 0), (255, 255, 255)


def two_halves():
    """32 x 32 at (3, 5) on a 40 x 40 screen: red left, blue right, the bottom
    8 rows at the transparent index."""
    pix = [(3 if y >= 24 else (0 if x < 16 else 1)) for y in range(32) for x in range(32)]
    return gif((40, 40), [(3, 5, 32, 32, pix, None, 3)], [RED, BLUE, GREEN, WHITE])


def write(r, name, data):
    with open(r.path(name), "wb") as f:
        f.write(data)


def read(r, name):
    with open(r.path(name), "rb") as f:
        return f.read()


def sof0_size(data):
    """(width, height) from the SOF0 segment of a JPEG."""
    assert data[:2] == b"\xff\xd8" and data[-2:] == b"\xff\xd9", data[:4]
    i = 2
    while i + 4 <= len(data):
        assert data[i] == 0xFF, i
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker == 0xC0:
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + length
    raise AssertionError("no SOF0")


def expect_path_error(r, args, prefix, path, op=b"open"):
    """The failure line "<prefix><op> <path>: <system message>", status 1.
    An empty path fails as a missing file."""
    status, out, err = r.run(args)
    head = prefix + op + b" " + path.encode() + b": "
    assert (status, err) == (1, b""), (args, status, out, err)
    if r.windows:
        texts = WINDOWS_FILE_NOT_FOUND if path == "" else WINDOWS_NOT_FOUND
        assert out.startswith(head) and out[len(head):-1] in texts and out.endswith(b"\n"), (args, out)
    else:
        assert out == head + NOT_FOUND + b"\n", (args, out)
    return out


def usage(r):
    for args in ([], ["a.gif"], ["a.gif", "b.jpg", "c"], ["a", "b", "c", "d"]):
        r.expect(args, 1, stdout=USAGE)
    assert os.listdir(r.workdir) == [], os.listdir(r.workdir)


def missing_source(r):
    write(r, "keep.jpg", b"old content")
    expect_path_error(r, ["missing.gif", "keep.jpg"], b"Error opening source file: ", "missing.gif")
    expect_path_error(r, ["missing.gif", "new.jpg"], b"Error opening source file: ", "missing.gif")
    assert read(r, "keep.jpg") == b"old content"
    assert not os.path.exists(r.path("new.jpg"))
    # An empty path fails like a missing file, with nothing between "open" and the colon.
    expect_path_error(r, ["", "new.jpg"], b"Error opening source file: ", "")
    assert not os.path.exists(r.path("new.jpg"))


def decode_failures(r):
    png = b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR" + bytes(17)
    good = gif((4, 4), [(0, 0, 2, 2, [0, 1, 1, 0], None, None)], [RED, BLUE])
    bad_later = gif((4, 4), [(0, 0, 2, 2, [0, 1, 1, 0], None, None),
                             (3, 3, 2, 2, [0, 1, 1, 0], None, None)], [RED, BLUE])
    cases = [
        (b"", b"gif: reading header: unexpected EOF"),
        (b"GIF89a\x01\x00", b"gif: reading header: unexpected EOF"),
        (png, b'gif: can\'t recognize format "\\x89PNG\\r\\n"'),
        (b"gif89a" + good[6:], b'gif: can\'t recognize format "gif89a"'),
        (good[:13 + 6] + b"\x3b", b"gif: missing image data"),
        (good[:-1], b"gif: reading frames: unexpected EOF"),
        (bad_later, b"gif: frame bounds larger than image bounds"),
        (gif((4, 4), [(0, 0, 2, 2, [0, 1, 2, 0], None, None)], [RED, BLUE]), b"gif: invalid pixel value"),
    ]
    for data, message in cases:
        write(r, "in.gif", data)
        write(r, "keep.jpg", b"old")
        r.expect(["in.gif", "out.jpg"], 1, stdout=b"Error decoding GIF: " + message + b"\n")
        r.expect(["in.gif", "keep.jpg"], 1, stdout=b"Error decoding GIF: " + message + b"\n")
        assert not os.path.exists(r.path("out.jpg")), message
        assert read(r, "keep.jpg") == b"old", message


def destination_failures(r):
    write(r, "in.gif", two_halves())
    expect_path_error(r, ["in.gif", os.path.join("nodir", "out.jpg")], b"Error creating destination file: ",
                      os.path.join("nodir", "out.jpg"))
    expect_path_error(r, ["in.gif", ""], b"Error creating destination file: ", "")
    assert not os.path.exists(r.path("nodir"))


def success(r):
    # A percent sign and blanks in both paths are written unchanged; an
    # existing destination of another name is emptied and gets JPEG data.
    shutil.copy(os.path.join(FIXTURES, "gifsicle_offset_frames.gif"), r.path("a 100%d s.gif"))
    write(r, "out %s.png", b"x" * 100000)
    r.expect(["a 100%d s.gif", "out %s.png"], 0,
             stdout=b"Successfully converted a 100%d s.gif to out %s.png\n")
    assert sof0_size(read(r, "out %s.png")) == (19, 11)
    # Interlaced, 256 colours.
    shutil.copy(os.path.join(FIXTURES, "gifsicle_interlaced.gif"), r.path("i.gif"))
    r.expect(["i.gif", "i.jpg"], 0, stdout=b"Successfully converted i.gif to i.jpg\n")
    assert sof0_size(read(r, "i.jpg")) == (45, 37)


# The sha256 of the JPEG written for each GIF fixture. Every target writes
# these same bytes: the decoder and the encoder have no part that depends on
# the machine or the system, the forward DCT's lanes included.
FIXTURE_JPEGS = [
    ("gifsicle_interlaced", "be3b516dde76427895e67e83ccce1f584d007292b7c39a8f61323c9fdd12e30a"),
    ("gifsicle_interlaced_offset", "28cea3869af495ba72d72a01c06a57ff5a9ba8872fbdb525c630d4d4341b766c"),
    ("gifsicle_offset_frames", "9080e317d165316b1d296d21b2655b7e6f2e7a4a79ddf28ba81220048340a5e1"),
    ("magick_frames", "3ce23779e3c5d5bf04e07d0a774bc06effeb8a2a79314bfbca453e359ce29ee3"),
    ("magick_transparent", "6584b7cc31d5013a189731cdb16f00fabeaf96b8ffac38679392957247100143"),
    ("pillow_local_table", "35b696dccec8a7459aa18e2b1e71054a8fac8b0ec86d3353cba98abcc4df0789"),
    ("pillow_photo", "777d84e2db89f077ae9072722838737cdf1d23aafbde617a61650849bd5ae6dd"),
]


def fixtures_give_the_same_bytes_everywhere(r):
    wrong = []
    for name, want in FIXTURE_JPEGS:
        shutil.copy(os.path.join(FIXTURES, name + ".gif"), r.path(name + ".gif"))
        r.expect([name + ".gif", name + ".jpg"], 0,
                 stdout=b"Successfully converted %s.gif to %s.jpg\n" % (name.encode(), name.encode()))
        got = hashlib.sha256(read(r, name + ".jpg")).hexdigest()
        if got != want:
            wrong.append("%s.jpg: sha256 %s, want %s" % (name, got, want))
    assert not wrong, "\n".join(wrong)


def frame_pixels_reach_the_jpeg(r):
    write(r, "halves.gif", two_halves())
    r.expect(["halves.gif", "halves.jpg"], 0, stdout=b"Successfully converted halves.gif to halves.jpg\n")
    data = read(r, "halves.jpg")
    assert sof0_size(data) == (32, 32)
    djpeg = shutil.which("djpeg")
    if not djpeg:
        return
    ppm = subprocess.run([djpeg, "-ppm"], input=data, stdout=subprocess.PIPE, check=True).stdout
    assert ppm.startswith(b"P6\n32 32\n255\n"), ppm[:20]
    rgb = ppm[len(b"P6\n32 32\n255\n"):]

    def near(x, y, want):
        got = tuple(rgb[(y * 32 + x) * 3:(y * 32 + x) * 3 + 3])
        assert all(abs(a - b) <= 40 for a, b in zip(got, want)), ((x, y), got, want)

    near(4, 4, RED)
    near(27, 4, BLUE)
    near(8, 28, (0, 0, 0))  # the transparent index comes out black


def destination_equal_to_source(r):
    shutil.copy(os.path.join(FIXTURES, "magick_frames.gif"), r.path("same.gif"))
    r.expect(["same.gif", "same.gif"], 0, stdout=b"Successfully converted same.gif to same.gif\n")
    assert sof0_size(read(r, "same.gif")) == (17, 9)


def zero_size_frame(r):
    write(r, "zero.gif", gif((4, 4), [(1, 1, 0, 3, [], None, None)], [RED, BLUE]))
    r.expect(["zero.gif", "zero.jpg"], 0, stdout=b"Successfully converted zero.gif to zero.jpg\n")
    data = read(r, "zero.jpg")
    assert sof0_size(data) == (0, 3), sof0_size(data)


def full_disk(r):
    if r.windows or not os.path.exists("/dev/full"):
        return
    write(r, "in.gif", two_halves())
    r.expect(["in.gif", "/dev/full"], 1,
             stdout=b"Error encoding JPEG: write /dev/full: No space left on device\n")


def huge_frames_under_a_memory_limit(r):
    """Natively only: with the address space limited to 1 GiB, a tiny file that
    declares 65535 x 65535 pixels fails on its data, and one whose data really
    grows past the limit fails with the decoder's memory message."""
    if r.emulator or not hasattr(os, "fork"):
        return
    import resource

    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

    def run(args):
        p = subprocess.run([r.program] + args, cwd=r.workdir, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, preexec_fn=limited, timeout=120)
        return p.returncode, p.stdout, p.stderr

    if run([]) != (1, USAGE, b""):
        return  # a build that cannot start under the limit (address sanitizer)

    tiny = gif((65535, 65535), [(0, 0, 65535, 65535, [0, 1, 1, 0], None, None)], [RED, BLUE])
    write(r, "tiny.gif", tiny)
    got = run(["tiny.gif", "out.jpg"])
    assert got == (1, b"Error decoding GIF: gif: not enough image data\n", b""), got

    write(r, "big.gif", long_runs(65535, 65535, 700 << 20))
    got = run(["big.gif", "out.jpg"])
    assert got == (1, b"Error decoding GIF: gif: out of memory\n", b""), got
    assert not os.path.exists(r.path("out.jpg"))


def long_runs(w, h, pixels):
    """A w x h GIF whose data holds about `pixels` indices 0 (then stops):
    each code is the longest string so far, so the data stay small."""
    clear, eoi = 4, 5
    codes, total = [], 0
    while total < pixels:
        codes.append(clear)
        codes.append(0)
        total += 1
        for code in range(6, 4096):
            # code c stands for c - 4 zeros; each is the entry being made.
            codes.append(code)
            total += code - 4
    codes.append(eoi)
    out = bytearray()
    acc = nbits = 0
    width, nxt, first = 3, 6, True
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
        if c == clear:
            width, nxt, first = 3, 6, True
            continue
        if not first and nxt < 4096:
            nxt += 1
            if nxt == (1 << width) and width < 12:
                width += 1
        first = False
    if nbits:
        out.append(acc & 0xFF)
    data = bytearray(b"GIF89a" + struct.pack("<HH", w, h) + bytes([0x81, 0, 0]) + bytes(12))
    data += b"\x2c" + struct.pack("<HHHHB", 0, 0, w, h, 0) + b"\x02"
    for i in range(0, len(out), 255):
        data += bytes([len(out[i:i + 255])]) + out[i:i + 255]
    data += b"\x00\x3b"
    return bytes(data)


if __name__ == "__main__":
    harness.main([usage, missing_source, decode_failures, destination_failures, success,
                  fixtures_give_the_same_bytes_everywhere, frame_pixels_reach_the_jpeg, destination_equal_to_source, zero_size_frame, full_disk,
                  huge_frames_under_a_memory_limit])
