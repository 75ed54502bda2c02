"""Command-line cases of glyphcast: exact stdout and stderr bytes and status."""
import os

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "..", "samples")


def sample(name):
    with open(os.path.join(SAMPLES, name), "rb") as f:
        return f.read()


def usage(r):
    prog = r.shown_program.encode()
    return (b"Error: No hex input provided\n"
            b"Usage: " + prog + b" <hex_string>\n"
            b"   or: echo \"hex_string\" | " + prog + b"\n")


def text_from_argument(r):
    r.expect([sample("hello.hex").decode().strip()], 0, stdout=b"Hello, world")
    # Blanks inside one quoted argument are removed; further arguments are ignored.
    r.expect(["01 2b 03 41 42 86\t84", "zz"], 0, stdout=b"AB")


def text_from_standard_input(r):
    notes = r.run([], stdin=sample("notes.hex"))
    assert notes[0] == 0 and notes[2] == b"", notes
    assert notes[1].startswith("Caf\u00e9 notes \u2014 ".encode()), notes[1]
    assert notes[1].endswith("\U0001F600 end".encode()), notes[1]
    # CRLF line ends and text broken over many lines decode as one line.
    r.expect([], 0, stdout=b"AB", stdin=b"01\r\n2b0\r\n3\n4142\n\n8684")


def output_is_exact_bytes(r):
    # Not valid UTF-8: a 3-byte prefix is dropped and the rest written unchanged.
    r.expect(["012b8100004142ff8684"], 0, stdout=b"AB\xff")
    # An empty text writes nothing.
    r.expect(["012b058684"], 0)


def closed_output_is_not_reported(r):
    # The text cannot be written: nothing more happens, and the status stays 0.
    assert r.run_closed_stdout([sample("hello.hex").decode().strip()]) == (0, b"")


def empty_input_gives_usage(r):
    r.expect([""], 1, stderr=usage(r), stdin=b"012b0341428684")
    r.expect([" \t "], 1, stderr=usage(r))
    r.expect(["", "012b0341428684"], 1, stderr=usage(r))
    r.expect([], 1, stderr=usage(r), stdin=b"")
    r.expect([], 1, stderr=usage(r), stdin=b" \r\n\t\n")


def invalid_hex(r):
    cases = [
        (["-h"], b"Error: Invalid hex string: invalid byte: U+002D '-'\n"),
        (["0x41"], b"Error: Invalid hex string: invalid byte: U+0078 'x'\n"),
        (["0A1"], b"Error: Invalid hex string: odd length hex string\n"),
        (["0A-"], b"Error: Invalid hex string: invalid byte: U+002D '-'\n"),
        (["0G1"], b"Error: Invalid hex string: invalid byte: U+0047 'G'\n"),
        (["00\f"], b"Error: Invalid hex string: invalid byte: U+000C\n"),
    ]
    for args, err in cases:
        r.expect(args, 1, stderr=err)
    # A byte-order mark on standard input is not removed.
    r.expect([], 1, stdin=b"\xef\xbb\xbf012b0341428684\n",
             stderr="Error: Invalid hex string: invalid byte: U+00EF '\u00ef'\n".encode())


def parse_failures(r):
    r.expect(["01"], 1, stderr=b"Error: Failed to parse NSAttributedString data: start pattern not found\n")
    r.expect(["012b4142"], 1, stderr=b"Error: Failed to parse NSAttributedString data: end pattern not found\n")
    r.expect(["012b8684"], 1,
             stderr=b"Error: Failed to parse NSAttributedString data: text shorter than its prefix\n")


def line_limit(r):
    longest = "0" * 65535
    # 65,535 bytes before the line feed are read; the hex then has odd length.
    r.expect([], 1, stdin=longest.encode() + b"\n", stderr=b"Error: Invalid hex string: odd length hex string\n")
    r.expect([], 1, stdin=longest.encode(), stderr=b"Error: Invalid hex string: odd length hex string\n")
    too_long = b"Error reading from stdin: line too long: more than 65535 bytes\n"
    r.expect([], 1, stdin=longest.encode() + b"0\n", stderr=too_long)
    r.expect([], 1, stdin=longest.encode() + b"0", stderr=too_long)
    r.expect([], 1, stdin=longest.encode() + b"\r\n", stderr=too_long)
    # A long text over many lines is no problem.
    text = b"x" * 100000
    body = "012b" + "81ffff" + text.hex() + "8684"
    lines = "\n".join(body[i:i + 60000] for i in range(0, len(body), 60000)).encode()
    r.expect([], 0, stdin=lines, stdout=text)


harness.main([text_from_argument, text_from_standard_input, output_is_exact_bytes,
              closed_output_is_not_reported, empty_input_gives_usage, invalid_hex, parse_failures, line_limit])
