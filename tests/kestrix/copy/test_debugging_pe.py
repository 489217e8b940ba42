"""--debugging on PE objects compiled with stabs by the mingw-w64 cross
compilers, 64- and 32-bit, C and C++, alone and in an archive.

The converted objects are read from the published PE/COFF layout: one
.stab/.stabstr pair, the input's symbols and no others, and every function
and static-variable stab relocated against the section that holds its
symbol at that symbol's offset.  Each object is then converted again (our
own reader takes the result), linked, and the linked program's function
stabs must hold the addresses of its functions.
"""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402
from pefile_reader import read_pe  # noqa: E402

SOURCES = os.path.join(os.environ.get("SOURCE_DIR", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")),
    "tests", "kestrix", "debuginfo", "wrstabs_sources")

N_FUN, N_STSYM, N_LCSYM = 0x24, 0x26, 0x28
C_STAT = 3

# name, compiler, stabs flag, source, leading underscore on symbols,
# extra link flags (64-bit stabs hold 32-bit addresses: a low image base).
CASES = [
    ("x86-64 C", "x86_64-w64-mingw32-gcc", "-gstabs", "types.c", "",
     ["-Wl,--image-base,0x10000000"]),
    ("i686 C", "i686-w64-mingw32-gcc", "-gstabs", "types.c", "_", []),
    ("x86-64 C++", "x86_64-w64-mingw32-g++", "-gstabs+", "classes.cc", "",
     ["-Wl,--image-base,0x10000000"]),
]

DIR = None


def setUpModule():
    global DIR
    DIR = tempfile.mkdtemp(prefix="kestrix-debugging-pe-")


def tearDownModule():
    shutil.rmtree(DIR, ignore_errors=True)


def read_coff(path):
    """Sections (name, rva, relocations), symbols and the image base of a
    PE/COFF object or program.  Relocations are (offset, symbol index);
    symbols are index -> (name, section number, value, class, aux count)."""
    data = kx.read_bytes(path)
    head, base = 0, 0
    if data[:2] == b"MZ":
        head = struct.unpack_from("<I", data, 0x3C)[0] + 4
        base = read_pe(path)["image_base"]
    _machine, nsections, _stamp, symptr, nsyms, optsize, _ = \
        struct.unpack_from("<HHIIIHH", data, head)
    strings = symptr + 18 * nsyms

    def name_at(raw):
        if raw[:4] == b"\0\0\0\0":
            at = strings + struct.unpack_from("<I", raw, 4)[0]
            return data[at:data.index(b"\0", at)].decode()
        return raw.rstrip(b"\0").decode()

    sections = []
    for i in range(nsections):
        at = head + 20 + optsize + 40 * i
        raw, _vsize, rva, size, raw_at, rel_at, _l, nrel, _nl, _f = \
            struct.unpack_from("<8sIIIIIIHHI", data, at)
        name = raw.rstrip(b"\0").decode()
        if name.startswith("/"):
            name = name_at(b"\0\0\0\0" + struct.pack("<I", int(name[1:])))
        relocs = [struct.unpack_from("<II", data, rel_at + 10 * r) for r in range(nrel)]
        body = data[raw_at:raw_at + size] if raw_at else b""
        sections.append((name, rva, body, relocs))
    symbols, n = {}, 0
    while n < nsyms:
        at = symptr + 18 * n
        value, scn, _type, sclass, naux = struct.unpack_from("<IhHBB", data, at + 8)
        symbols[n] = (name_at(data[at:at + 8]), scn, value, sclass, naux)
        n += 1 + naux
    return {"sections": sections, "symbols": symbols, "base": base}


def stabs(coff):
    """(type, name, value, offset of the value) of each stab."""
    found = [s for s in coff["sections"] if s[0] == ".stab"]
    strings = [s for s in coff["sections"] if s[0] == ".stabstr"][0][2]
    data, out = found[0][2], []
    for at in range(0, len(data) - 11, 12):
        strx, typ, _other, _desc, value = struct.unpack_from("<IBBHI", data, at)
        name = strings[strx:strings.index(b"\0", strx)].decode()
        out.append((typ, name, value, at + 8))
    return out


def summary(coff):
    """Everything of an object but the offsets into its stabs strings."""
    sections = [(name, data if not name.startswith(".stab") else b"", relocs)
                for name, _rva, data, relocs in coff["sections"]]
    return sections, coff["symbols"], stabs(coff)[1:]


def members(archive):
    """name -> bytes of each member of an ar archive."""
    data, at, out = kx.read_bytes(archive), 8, {}
    while at + 60 <= len(data):
        name = data[at:at + 16].decode().strip().rstrip("/")
        size = int(data[at + 48:at + 58])
        out[name] = data[at + 60:at + 60 + size]
        at += 60 + size + (size & 1)
    return out


class PeStabs(unittest.TestCase):
    def compile(self, compiler, flag, source, *extra):
        if shutil.which(compiler) is None:
            self.skipTest("no " + compiler)
        out = os.path.join(DIR, "%s-%s%s.o" % (compiler, source, "".join(extra)))
        kx.check([compiler, flag, "-O0", "-c", os.path.join(SOURCES, source),
                  "-o", out] + list(extra))
        return out

    def convert(self, source, out):
        r = kx.kestrix("--debugging", source, out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return read_coff(out)

    def check_object(self, before, after, underscore):
        names = [s[0] for s in after["sections"]]
        self.assertEqual((names.count(".stab"), names.count(".stabstr")), (1, 1))
        # The input's symbols, each once: no second copy of a section symbol.
        kept = sorted(s[0] for s in after["symbols"].values())
        self.assertEqual(len(kept), len(set(kept)), kept)
        self.assertLessEqual(set(kept), {s[0] for s in before["symbols"].values()})
        relocs = dict([s for s in after["sections"] if s[0] == ".stab"][0][3])
        by_name = {s[0]: s for s in after["symbols"].values()}
        checked = 0
        for typ, name, value, at in stabs(after):
            symbol = by_name.get(underscore + name.split(":")[0])
            if typ not in (N_FUN, N_STSYM, N_LCSYM) or symbol is None:
                continue
            target = after["symbols"][relocs[at]]
            # Relocated against its section's symbol, at the symbol's offset.
            self.assertEqual((target[3], target[2]), (C_STAT, 0), name)
            self.assertEqual((target[1], value), (symbol[1], symbol[2]), name)
            checked += 1
        self.assertGreater(checked, 2)

    def test_objects_convert_link_and_read_back(self):
        for name, compiler, flag, source, underscore, link in CASES:
            with self.subTest(name):
                obj = self.compile(compiler, flag, source, "-DWITH_MAIN")
                out = obj + ".dbg"
                self.check_object(read_coff(obj), self.convert(obj, out), underscore)
                # Our own reader takes what we wrote.
                again = self.convert(out, out + ".again")
                self.check_object(read_coff(obj), again, underscore)

                program = out + ".exe"
                kx.check([compiler, out, "-o", program] + link)
                exe = read_coff(program)
                rva = {i + 1: s[1] for i, s in enumerate(exe["sections"])}
                by_name = {s[0]: s for s in exe["symbols"].values()}
                functions = [(n, v) for t, n, v, _ in stabs(exe) if t == N_FUN and n]
                self.assertTrue(functions)
                for stab, value in functions:
                    symbol = by_name[underscore + stab.split(":")[0]]
                    self.assertEqual(value, exe["base"] + rva[symbol[1]] + symbol[2], stab)

    def test_archive_members_convert_as_objects(self):
        objects = []
        for i, case in enumerate(c for c in CASES if c[1].startswith("x86_64")):
            # Short member names: no long-name table to read.
            objects.append(os.path.join(DIR, "m%d.o" % i))
            shutil.copy(self.compile(case[1], case[2], case[3]), objects[-1])
        archive = os.path.join(DIR, "members.a")
        kx.check(["x86_64-w64-mingw32-ar", "rc", archive] + objects)
        r = kx.kestrix("--debugging", archive, archive + ".dbg")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        converted = members(archive + ".dbg")
        for obj in objects:
            member = obj + ".member"
            with open(member, "wb") as f:
                f.write(converted[os.path.basename(obj)])
            alone = self.convert(obj, obj + ".alone")
            # All but the stabs header's string, which names the file written.
            self.assertEqual(summary(read_coff(member)), summary(alone))


if __name__ == "__main__":
    unittest.main()
