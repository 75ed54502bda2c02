#!/usr/bin/env python3
"""Makes the small HEIC files under tests/heif/fixtures.

Each picture is a synthetic pattern (see pattern() below; the tests compute
the same one) coded losslessly with the x265 command-line encoder, then
wrapped by the minimal HEIF (ISO/IEC 23008-12) writer below:

  single.heic            one 100x60 hvc1 item, irot, Exif item in mdat
  no-exif.heic           the same item, no Exif item
  empty-nal.heic         the same item and Exif item, with a NAL unit of no
                         bytes ahead of the others in each array of hvcC
                         and in the item data
  exif-empty.heic        Exif item of exactly 4 bytes
  exif-two-extents.heic  Exif item split into two extents
  exif-largest.heic      Exif block of 65,533 bytes, the most APP1 holds
  exif-too-large.heic    Exif block of 65,534 bytes
  grid.heic              2x3 grid of 256x256 tiles, ispe 700x500, grid
                         descriptor and Exif item in idat
  wide.heic              1x256 grid of one 256x256 tile referenced 256
                         times, ispe 65536x256, no Exif
  wide-exif.heic         the same with an Exif item
  single-10bit.heic      the single item coded with 10 bits per sample
                         (the 8-bit pattern scaled by 4)
  deep-10bit.heic        one 50x30 item of deep() at 10 bits per sample,
  deep-12bit.heic        and at 12: samples that use their low bits, with
                         some that round past 255 when cut to 8 bits
  mono.heic              the single item coded as monochrome (4:0:0)
  grid-mono.heic         2x2 grid of monochrome 100x60 tiles, ispe 190x110
  grid-mixed.heic        1x2 grid whose tiles differ in size
  huge-grid.heic         8x8 grid of one flat 4096x4096 tile, a mosaic of
                         32768x32768 samples
  repeated-tile.heic     255x256 grid of one 32x32 tile: 65,280 places,
                         a mosaic of 8192x8160 samples
  repeated-huge.heic     255x256 grid of the flat 4096x4096 tile
  cut-single.heic        one 64x64 hvc1 item of noise, coded lossy with
                         the sample-adaptive offset and deblocking on (as
                         phones code photos), its slice cut to the first
                         quarter of its bytes, as a transfer cut short and
                         re-boxed leaves it
  cut-grid.heic          2x2 grid of such 64x64 tiles, only tile 1 cut

Usage: scripts/make-heic-fixtures.py [output-dir [name...]]
(with names, only those files are written)
"""

import os
import struct
import subprocess
import sys
import tempfile


def pattern(tile, width, height):
    """Planes Y, Cb, Cr (4:2:0) of a pattern that differs per tile."""
    y = bytes((16 + 30 * tile + (x + r) // 8) & 255 for r in range(height) for x in range(width))
    cw, ch = (width + 1) // 2, (height + 1) // 2
    cb = bytes(64 + 24 * (tile % 3) + x // 8 for r in range(ch) for x in range(cw))
    cr = bytes(64 + 40 * (tile // 3) + r // 8 for r in range(ch) for x in range(cw))
    return y, cb, cr


def deep(depth, width, height):
    """Planes Y, Cb, Cr (4:2:0) of depth-bit samples (the tests compute the
    same ones): ramps that wrap, so every value of the low depth - 8 bits
    occurs in each plane, and so do values next to the top."""
    m = 1 << depth
    a, b = {10: (23, 37), 12: (93, 151)}[depth]
    cw, ch = (width + 1) // 2, (height + 1) // 2
    y = [(7 + x * a + r * b) % m for r in range(height) for x in range(width)]
    cb = [(m // 3 + x * b + r * a) % m for r in range(ch) for x in range(cw)]
    cr = [(m - 1 - x * a - r * 3 * b) % m for r in range(ch) for x in range(cw)]
    return [struct.pack("<%dH" % len(p), *p) for p in (y, cb, cr)]


def flat(width, height):
    return bytes([128]) * (width * height), bytes([128]) * (width * height // 4), bytes([128]) * (width * height // 4)


def noise(seed, width, height):
    """Planes Y, Cb, Cr (4:2:0) of pseudo-random samples: a picture whose
    coded bytes spread evenly over its blocks."""
    state = seed * 2654435761 + 1

    def plane(n):
        nonlocal state
        out = bytearray(n)
        for i in range(n):
            state = (state * 1103515245 + 12345) & 0x7FFFFFFF
            out[i] = 40 + (state >> 16) % 176
        return bytes(out)
    return plane(width * height), plane(width * height // 4), plane(width * height // 4)


LOSSY = ["--no-lossless", "--qp", "22", "--sao", "--deblock", "0:0", "--ctu", "16", "--wpp"]


def encode(tile, width, height, extra=(), mono=False, planes=None, input_depth=8):
    """Annex B HEVC bitstream of the pattern, one intra picture. Planes of
    more than 8 bits hold little-endian 16-bit samples."""
    y, cb, cr = planes or pattern(tile, width, height)
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "in.yuv")
        out = os.path.join(tmp, "out.hevc")
        with open(raw, "wb") as f:
            f.write(y if mono else y + cb + cr)
        subprocess.run(["x265", "--input", raw, "--input-res", "%dx%d" % (width, height),
                        "--input-csp", "i400" if mono else "i420", "--input-depth", str(input_depth),
                        "--fps", "1", "--frames", "1",
                        "--lossless", "--keyint", "1", "--ctu", "32", "--no-info", "--log-level", "error", "--no-progress",
                        *extra, "-o", out], check=True)
        with open(out, "rb") as f:
            return f.read()


def nal_units(stream):
    """Splits an Annex B stream at its start codes."""
    units, i, start = [], 0, None
    while i + 3 <= len(stream):
        if stream[i:i + 3] == b"\0\0\1":
            if start is not None:
                units.append(stream[start:i].rstrip(b"\0"))
            i += 3
            start = i
        else:
            i += 1
    if start is not None:
        units.append(stream[start:])
    return units


def hevc_item(stream, chroma=1, depth=8, empty=False):
    """(hvcC payload, item data) of an Annex B stream; with empty, a NAL unit
    of no bytes goes first in each array of parameter sets and in the data."""
    params, data = {32: [], 33: [], 34: []}, b""
    if empty:
        params, data = {32: [b""], 33: [b""], 34: [b""]}, struct.pack(">I", 0)
    for unit in nal_units(stream):
        kind = (unit[0] >> 1) & 0x3F
        if kind in params:
            params[kind].append(unit)
        else:
            data += struct.pack(">I", len(unit)) + unit
    head = bytes([1, 0x01, 0x60, 0, 0, 0, 0x90, 0, 0, 0, 0, 0, 90, 0xF0, 0x00, 0xFC,
                  0xFC | chroma, 0xF8 | (depth - 8), 0xF8 | (depth - 8), 0, 0, 0x0F, len(params)])
    for kind, units in params.items():
        head += bytes([0x80 | kind]) + struct.pack(">H", len(units))
        for unit in units:
            head += struct.pack(">H", len(unit)) + unit
    return head, data


def cut_short(item_data, keep=4):
    """The item data with its slice (its last NAL unit) cut to the first
    1/keep of its bytes, the length prefix rewritten to match."""
    units, i = [], 0
    while i < len(item_data):
        (n,) = struct.unpack(">I", item_data[i:i + 4])
        units.append(item_data[i + 4:i + 4 + n])
        i += 4 + n
    units[-1] = units[-1][:len(units[-1]) // keep]
    return b"".join(struct.pack(">I", len(u)) + u for u in units)


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


def full_box(kind, version, flags, payload):
    return box(kind, struct.pack(">I", (version << 24) | flags) + payload)


def exif_block():
    """An Exif block ("Exif\\0\\0" and a little-endian TIFF) with orientation 6."""
    tiff = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", 1)
    tiff += struct.pack("<HHII", 0x0112, 3, 1, 6) + struct.pack("<I", 0)
    return b"Exif\0\0" + tiff


class item:
    def __init__(self, item_id, kind, data, props=(), in_idat=False, extents=1):
        self.item_id, self.kind, self.data = item_id, kind, data
        self.props, self.in_idat, self.extents = list(props), in_idat, extents


def heif_file(items, primary, properties, references=()):
    """ftyp, meta, mdat. properties: property boxes, indexed from 1 by items."""
    ftyp = box(b"ftyp", b"heic" + struct.pack(">I", 0) + b"mif1heic")

    def meta(mdat_start):
        hdlr = full_box(b"hdlr", 0, 0, struct.pack(">I", 0) + b"pict" + bytes(12) + b"\0")
        pitm = full_box(b"pitm", 0, 0, struct.pack(">H", primary))
        infes = b"".join(full_box(b"infe", 2, 0, struct.pack(">HH", it.item_id, 0) + it.kind + b"\0")
                         for it in items)
        iinf = full_box(b"iinf", 0, 0, struct.pack(">H", len(items)) + infes)
        refs = b"".join(box(kind, struct.pack(">HH", src, len(dst)) + b"".join(struct.pack(">H", d) for d in dst))
                        for kind, src, dst in references)
        iref = full_box(b"iref", 0, 0, refs) if references else b""
        ipco = box(b"ipco", b"".join(properties))
        assoc = [it for it in items if it.props]
        entries = b"".join(struct.pack(">HB", it.item_id, len(it.props)) + bytes(0x80 | p for p in it.props)
                           for it in assoc)
        ipma = full_box(b"ipma", 0, 0, struct.pack(">I", len(assoc)) + entries)
        iprp = box(b"iprp", ipco + ipma)
        idat, mdat, locs = b"", b"", b""
        for it in items:
            if it.in_idat:
                offset = len(idat)
                idat += it.data
            else:
                offset = mdat_start + len(mdat)
                mdat += it.data
            cuts = [len(it.data) * k // it.extents for k in range(it.extents + 1)]
            locs += struct.pack(">HHHH", it.item_id, 1 if it.in_idat else 0, 0, it.extents)
            for a, b in zip(cuts, cuts[1:]):
                locs += struct.pack(">II", offset + a, b - a)
        iloc = full_box(b"iloc", 1, 0, bytes([0x44, 0x00]) + struct.pack(">H", len(items)) + locs)
        body = hdlr + pitm + iloc + iinf + iref + iprp + (box(b"idat", idat) if idat else b"")
        return full_box(b"meta", 0, 0, body), mdat

    first, _ = meta(0)
    m, mdat = meta(len(ftyp) + len(first) + 8)
    assert len(m) == len(first)
    return ftyp + m + box(b"mdat", mdat)


def ispe(width, height):
    return full_box(b"ispe", 0, 0, struct.pack(">II", width, height))


def hvcc(config):
    return box(b"hvcC", config)


def single(stream, exif=None, exif_extents=1, chroma=1, depth=8, size=(100, 60), cut=False, empty=False):
    config, data = hevc_item(stream, chroma, depth, empty)
    if cut:
        data = cut_short(data)
    props = [hvcc(config), ispe(*size), box(b"irot", bytes([1]))]
    items = [item(1, b"hvc1", data, [1, 2, 3])]
    refs = []
    if exif is not None:
        items.append(item(2, b"Exif", exif, extents=exif_extents))
        refs.append((b"cdsc", 2, [1]))
    return heif_file(items, 1, props, refs)


def grid(tiles, rows, columns, width, height, tile_ids, exif=None):
    """tiles: (hvcC, data) per distinct tile; tile_ids: the dimg order."""
    flags = 1 if width > 0xFFFF or height > 0xFFFF else 0
    sizes = struct.pack(">II", width, height) if flags else struct.pack(">HH", width, height)
    descriptor = bytes([0, flags, rows - 1, columns - 1]) + sizes
    props = [ispe(width, height), ispe(256, 256)]  # the tiles' ispe is not read
    items = [item(1, b"grid", descriptor, [1], in_idat=True)]
    for n, (config, data) in enumerate(tiles):
        props.append(hvcc(config))
        items.append(item(2 + n, b"hvc1", data, [len(props), 2]))
    refs = [(b"dimg", 1, tile_ids)]
    if exif is not None:
        exif_id = 2 + len(tiles)
        items.append(item(exif_id, b"Exif", exif, in_idat=True))
        refs.append((b"cdsc", exif_id, [1]))
    return heif_file(items, 1, props, refs)


def padded_exif(size):
    """An Exif item whose block is exif_block() and zeros, size bytes in all."""
    return struct.pack(">I", 0) + exif_block() + bytes(size - len(exif_block()))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "heif", "fixtures")
    os.makedirs(out, exist_ok=True)
    exif = struct.pack(">I", 6) + exif_block()

    picture = encode(0, 100, 60)
    tiles = [hevc_item(encode(t, 256, 256)) for t in range(6)]
    huge = hevc_item(encode(0, 4096, 4096, planes=flat(4096, 4096)))
    noisy = [hevc_item(encode(0, 64, 64, LOSSY, planes=noise(t, 64, 64))) for t in range(4)]
    deep_items = {d: encode(0, 50, 30, ["--output-depth", str(d), "--profile", "main%d" % d, "--ctu", "16"],
                            planes=deep(d, 50, 30), input_depth=d) for d in (10, 12)}
    noisy_cut = [(c, cut_short(d) if t == 1 else d) for t, (c, d) in enumerate(noisy)]
    files = {
        "single.heic": single(picture, exif),
        "no-exif.heic": single(picture),
        "empty-nal.heic": single(picture, exif, empty=True),
        "exif-empty.heic": single(picture, struct.pack(">I", 0)),
        "exif-two-extents.heic": single(picture, exif, exif_extents=2),
        "exif-largest.heic": single(picture, padded_exif(65533)),
        "exif-too-large.heic": single(picture, padded_exif(65534)),
        "grid.heic": grid(tiles, 2, 3, 700, 500, [2, 3, 4, 5, 6, 7], exif),
        "wide.heic": grid(tiles[:1], 1, 256, 65536, 256, [2] * 256),
        "wide-exif.heic": grid(tiles[:1], 1, 256, 65536, 256, [2] * 256, exif),
        "single-10bit.heic": single(encode(0, 100, 60, ["--output-depth", "10", "--profile", "main10"]),
                                    exif, depth=10),
        "deep-10bit.heic": single(deep_items[10], depth=10, size=(50, 30)),
        "deep-12bit.heic": single(deep_items[12], depth=12, size=(50, 30)),
        "grid-mixed.heic": grid([tiles[0], hevc_item(picture)], 1, 2, 356, 256, [2, 3]),
        "huge-grid.heic": grid([huge], 8, 8, 32768, 32768, [2] * 64),
        "repeated-tile.heic": grid([hevc_item(encode(0, 32, 32))], 255, 256, 8192, 8160, [2] * 65280),
        "repeated-huge.heic": grid([huge], 255, 256, 1048576, 1044480, [2] * 65280),
        "mono.heic": single(encode(0, 100, 60, ["--profile", "main444-8"], mono=True), exif, chroma=0),
        "grid-mono.heic": grid([hevc_item(encode(t, 100, 60, ["--profile", "main444-8"], mono=True), chroma=0)
                                for t in range(4)], 2, 2, 190, 110, [2, 3, 4, 5]),
        "cut-single.heic": single(encode(0, 64, 64, LOSSY, planes=noise(0, 64, 64)), exif, size=(64, 64), cut=True),
        "cut-grid.heic": grid(noisy_cut, 2, 2, 128, 128, [2, 3, 4, 5], exif),
    }
    wanted = sys.argv[2:] or list(files)
    for name, data in files.items():
        if name not in wanted:
            continue
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
