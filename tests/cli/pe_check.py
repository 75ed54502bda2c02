"""Checks that each Windows program given is a PE32+ image for the expected
machine that imports only DLLs every Windows installation has, so that the
.exe runs on its own, with no DLL beside it:

    pe_check.py --machine arm64 framecast.exe glyphcast.exe

Both the ordinary and the delay-load imports are read. A finding names the
program and what is wrong; the status is 1 when there is any.
"""
import argparse
import struct
import sys

MACHINES = {"x86_64": 0x8664, "arm64": 0xAA64}

# The system's own DLLs, and UCRT through its API sets.
SYSTEM_DLLS = {"kernel32.dll", "ntdll.dll", "advapi32.dll", "user32.dll", "shell32.dll",
               "bcrypt.dll", "ucrtbase.dll", "msvcrt.dll"}
SYSTEM_PREFIXES = ("api-ms-win-",)


class image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        self.machine, sections, _, _, _, optional_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        if struct.unpack_from("<H", data, optional)[0] != 0x20B:
            raise ValueError("not a PE32+ image")
        count = struct.unpack_from("<I", data, optional + 108)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 112 + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError("address 0x%x lies in no section" % rva)

    def text(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii")

    def dlls(self, directory, entry_size, name_field):
        """The DLL names of an import directory: entries of entry_size
        bytes, each with its name's address at name_field, ending in an entry
        of zeros."""
        if len(self.directories) <= directory or self.directories[directory][0] == 0:
            return []
        at = self.offset(self.directories[directory][0])
        names = []
        while self.data[at:at + entry_size] != bytes(entry_size):
            names.append(self.text(struct.unpack_from("<I", self.data, at + name_field)[0]))
            at += entry_size
        return names

    def imports(self):
        return self.dlls(1, 20, 12) + self.dlls(13, 32, 4)


def findings(path, machine):
    with open(path, "rb") as f:
        pe = image(f.read())
    found = []
    if pe.machine != MACHINES[machine]:
        found.append("machine 0x%04X, not %s (0x%04X)" % (pe.machine, machine, MACHINES[machine]))
    imports = pe.imports()
    if not imports:
        found.append("no imports at all")
    for dll in imports:
        if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith(SYSTEM_PREFIXES):
            found.append("imports %s, which is no system DLL" % dll)
    return found, imports


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--machine", required=True, choices=sorted(MACHINES))
    ap.add_argument("programs", nargs="+")
    opts = ap.parse_args()
    failed = False
    for path in opts.programs:
        found, imports = findings(path, opts.machine)
        for line in found:
            print("FAIL  %s: %s" % (path, line))
        if found:
            failed = True
        else:
            print("ok    %s: %s, imports %s" % (path, opts.machine, " ".join(imports)))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
