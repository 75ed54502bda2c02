"""Command-line cases of lumacast: exact stdout and stderr bytes, exit status,
and what the run leaves in the file system."""
import os
import shutil
import subprocess

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "..", "heif", "fixtures")

# A box structure that does not begin with "ftyp": the reader refuses it
# before any output file is opened.
NOT_HEIC = b"\x00\x00\x00\x08free"
NOT_HEIC_CAUSE = b"error reading \"ftyp\" box: got box type \"free\" instead"


def program_path(r):
    # Under wine the program sees its Unix path through drive Z:.
    if r.windows:
        return ("Z:" + r.program.replace("/", "\\")).encode()
    return r.program.encode()


def native(r, path):
    """path written with the separator the program uses."""
    return path.replace("/", "\\") if r.windows else path


def usage(r):
    return (b"Usage: " + program_path(r) + b" <input-file-path> [output-file-path]\n"
            b"Converts a HEIC file to JPG format.\n"
            b"If output-file-path is not provided, saves to the same directory as input with .jpg extension.\n")


def scratch(r, name):
    """A fresh directory under the work directory, holding the non-HEIC input."""
    d = r.path(name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    with open(os.path.join(d, "in.heic"), "wb") as f:
        f.write(NOT_HEIC)
    return d


def listing(d):
    return sorted(os.path.relpath(os.path.join(root, n), d)
                  for root, dirs, files in os.walk(d) for n in dirs + files)


def decode_failure(r, args, cwd):
    """The run reached the conversion, which refused the non-HEIC input."""
    warning = b"Warning: no EXIF from " + args[0].encode() + b": " + NOT_HEIC_CAUSE + b"\n"
    failure = b"Error converting file: failed to decode HEIC image: " + NOT_HEIC_CAUSE + b"\n"
    r.expect(args, 1, stdout=warning, stderr=failure, cwd=cwd)


def wrong_argument_count(r):
    d = scratch(r, "count")
    for args in ([], ["in.heic", "out.jpg", "extra"], ["in.heic", "a", "b", "c"]):
        r.expect(args, 1, stderr=usage(r), cwd=d)
    assert listing(d) == ["in.heic"], listing(d)


def missing_input(r):
    d = scratch(r, "missing")
    cases = [
        (["nothing.heic"], b"Error: File 'nothing.heic' does not exist.\n"),
        (["no dir/100%s.heic"], b"Error: File 'no dir/100%s.heic' does not exist.\n"),
        # The output directory is missing too, but is never looked at.
        (["nothing.heic", "gone/out.jpg"], b"Error: File 'nothing.heic' does not exist.\n"),
        ([""], b"Error: File '' does not exist.\n"),
        (["", "out.jpg"], b"Error: File '' does not exist.\n"),
    ]
    for args, err in cases:
        r.expect(args, 1, stderr=err, cwd=d)
    assert listing(d) == ["in.heic"], listing(d)


def missing_output_directory(r):
    d = scratch(r, "outdir")
    os.makedirs(os.path.join(d, "there"))
    cases = [
        ("missing/sub/out.jpg", "missing/sub"),
        ("missing//sub/./out.jpg", "missing/sub"),
        ("there/../missing/out.jpg", "missing"),
    ]
    for out, shown in cases:
        err = b"Error: Output directory '" + native(r, shown).encode() + b"' does not exist.\n"
        # Nothing on standard output: the input was never read.
        r.expect(["in.heic", out], 1, stderr=err, cwd=d)
    if r.windows:
        # A drive without a separator is queried as "Q:.".
        r.expect(["in.heic", "Q:out.jpg"], 1, stderr=b"Error: Output directory 'Q:.' does not exist.\n", cwd=d)
    assert listing(d) == ["in.heic", "there"], listing(d)


def output_directory_passes(r):
    d = scratch(r, "passes")
    os.makedirs(os.path.join(d, "there"))
    with open(os.path.join(d, "afile"), "wb"):
        pass
    outs = ["out.jpg", "./out.jpg", "gone/../out.jpg", "", "there/out.jpg",
            "afile/out.jpg", "C:out.jpg", "in.heic"]
    if r.windows:
        outs += [".\\out.jpg", "gone\\..\\out.jpg"]
    for out in outs:
        decode_failure(r, ["in.heic", out], d)
    assert listing(d) == ["afile", "in.heic", "there"], listing(d)


def input_reaches_conversion(r):
    d = scratch(r, "inputs")
    os.makedirs(os.path.join(d, "adir"))
    shutil.copy(os.path.join(d, "in.heic"), os.path.join(d, "picture.png"))
    shutil.copy(os.path.join(d, "in.heic"), os.path.join(d, "noext"))
    for args in (["picture.png"], ["noext"], ["in.heic", "in.heic"]):
        decode_failure(r, args, d)
    # A directory passes the existence check; the conversion fails on it.
    if r.windows:
        r.expect(["adir"], 1, cwd=d,
                 stderr=b"Error converting file: failed to open input file: open adir: Access denied.\n")
    else:
        cause = b"error reading \"ftyp\" box: read adir: Is a directory"
        r.expect(["adir"], 1, cwd=d, stdout=b"Warning: no EXIF from adir: " + cause + b"\n",
                 stderr=b"Error converting file: failed to decode HEIC image: " + cause + b"\n")
    assert listing(d) == ["adir", "in.heic", "noext", "picture.png"], listing(d)


def fixture(name, dest):
    os.makedirs(os.path.dirname(dest), exist_ok=True)
    shutil.copy(os.path.join(FIXTURES, name), dest)


def jpeg_with_exif(path):
    with open(path, "rb") as f:
        head = f.read(4)
    return head == b"\xff\xd8\xff\xe1"


def success_line(r):
    d = scratch(r, "success")
    fixture("single.heic", os.path.join(d, "IMG_0001.HEIC"))
    os.makedirs(os.path.join(d, "out dir"))
    # Both paths as typed: not cleaned, separators kept, '%' not interpreted.
    out = "out dir//pho%s%v.jpg"
    r.expect(["IMG_0001.HEIC", out], 0,
             stdout=b"Successfully converted 'IMG_0001.HEIC' to '" + out.encode() + b"'\n", cwd=d)
    assert jpeg_with_exif(os.path.join(d, "out dir", "pho%s%v.jpg"))


def default_output_path(r):
    d = scratch(r, "default")
    fixture("single.heic", os.path.join(d, "sub", "IMG.HEIC"))
    want = native(r, "sub/IMG.jpg")
    r.expect(["sub/./IMG.HEIC"], 0,
             stdout=b"Successfully converted 'sub/./IMG.HEIC' to '" + want.encode() + b"'\n", cwd=d)
    assert jpeg_with_exif(os.path.join(d, "sub", "IMG.jpg"))
    # An input already named .jpg is its own output, and is replaced.
    fixture("single.heic", os.path.join(d, "same.jpg"))
    r.expect(["same.jpg"], 0, stdout=b"Successfully converted 'same.jpg' to 'same.jpg'\n", cwd=d)
    assert jpeg_with_exif(os.path.join(d, "same.jpg"))


def conversion_lines_come_first(r):
    d = scratch(r, "order")
    fixture("no-exif.heic", os.path.join(d, "no-exif.heic"))
    r.expect(["no-exif.heic"], 0, cwd=d,
             stdout=b"Warning: no EXIF from no-exif.heic: heif: no EXIF found\n"
                    b"Successfully converted 'no-exif.heic' to 'no-exif.jpg'\n")
    got = r.run_combined(["in.heic", "out.jpg"], cwd=d)
    want = (1, b"Warning: no EXIF from in.heic: " + NOT_HEIC_CAUSE + b"\n"
               b"Error converting file: failed to decode HEIC image: " + NOT_HEIC_CAUSE + b"\n")
    assert got == want, got


def conversion_failures(r):
    d = scratch(r, "failures")
    fixture("single.heic", os.path.join(d, "IMG.heic"))
    os.makedirs(os.path.join(d, "adir"))
    refused = b"Access denied." if r.windows else b"Is a directory"
    r.expect(["IMG.heic", "adir"], 1, cwd=d,
             stderr=b"Error converting file: failed to create output file: open adir: " + refused + b"\n")
    # An empty output path passes the directory check and fails to open.
    status, out, err = r.run(["IMG.heic", ""], cwd=d)
    assert (status, out) == (1, b"") and err.startswith(b"Error converting file: failed to create output file: open : "), err
    assert listing(d) == ["IMG.heic", "adir", "in.heic"], listing(d)


def damaged_photos(r):
    """A stream cut short is no failure: libde265's warning, then success.
    Under wine a second run in a wine session of its own (another prefix,
    another server, another heap) must write the same bytes: what the stream
    never reaches comes out grey, never as memory that nothing wrote."""
    d = scratch(r, "damaged")
    second = os.path.join(d, "second-session")
    for name in ("cut-single.heic", "cut-grid.heic"):
        fixture(name, os.path.join(d, name))
        r.expect([name, "first.jpg"], 0, cwd=d,
                 stdout=b"warning: end_of_sub_stream_one_bit not set to 1 when it should be\n"
                        b"Successfully converted '" + name.encode() + b"' to 'first.jpg'\n")
        if not r.windows:
            continue
        env = {"WINEPREFIX": second}
        status, _, err = r.run([name, "second.jpg"], cwd=d, env=env)
        assert status == 0, err
        with open(os.path.join(d, "first.jpg"), "rb") as f, open(os.path.join(d, "second.jpg"), "rb") as g:
            assert f.read() == g.read(), name + ": the two wine sessions wrote different bytes"
    if r.windows:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=second), check=False)


harness.main([wrong_argument_count, missing_input, missing_output_directory,
              output_directory_passes, input_reaches_conversion, success_line,
              default_output_path, conversion_lines_come_first, conversion_failures,
              damaged_photos])
