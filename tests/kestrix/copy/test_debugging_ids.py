"""--debugging on several stab units linked into one object: which
structures share a type number, and the addresses of global variables.

The units are compiled with stabs and linked with ld -r at run time; the
written stabs are read with pyelftools and the addresses compared with the
input's own symbol table.  A structure defined the same way in several
units is one class and keeps one number; a structure that differs in a bit
size or in its tag gets a number of its own.  A global variable's stab
gets the address of the first symbol of its name in the symbol table.
"""

import os
import re
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

from elftools.elf.elffile import ELFFile  # noqa: E402

N_GSYM = 0x20

UNITS = {
    "a.c": r"""
struct pair { int x; int y; };
struct bits { unsigned f : 3; };
struct pair pa[2];
struct bits ba;
struct { int anon; char c; } aa;
int gv_a = 1;
int shared_name = 5;
int fa(void) { return pa[0].x + ba.f + aa.anon + gv_a + shared_name; }
""",
    "b.c": r"""
struct pair { int x; int y; };
struct bits { unsigned f : 4; };
struct pair pb;
struct bits bb;
struct { int anon; char c; } ab;
int gv_b[3] = {1, 2, 3};
static int shared_name = 7;
int fb(void) { return pb.y + bb.f + ab.anon + gv_b[1] + shared_name; }
""",
    "c.c": r"""
struct pair { int x; int y; };
struct pair2 { int x; int y; };
struct pair pc;
struct pair2 qc;
double gv_c;
int fc(void) { return pc.x + qc.y + (int)gv_c; }
""",
}

VARIANTS = [("64", [], []), ("32", ["-m32"], ["-m", "elf_i386"])]

DIR = None


def setUpModule():
    global DIR
    DIR = tempfile.mkdtemp(prefix="kestrix-debugging-ids-")
    for name, text in UNITS.items():
        with open(os.path.join(DIR, name), "w") as f:
            f.write(text)


def tearDownModule():
    shutil.rmtree(DIR, ignore_errors=True)


def linked(variant, cflags, ldflags):
    """The three units linked with ld -r, or None without the compiler."""
    objects = []
    for name in UNITS:
        obj = os.path.join(DIR, "%s.%s.o" % (name, variant))
        r = kx.run(["gcc", "-gstabs", "-O0"] + cflags + ["-c", os.path.join(DIR, name),
                                                          "-o", obj])
        if r.returncode != 0:
            return None
        objects.append(obj)
    out = os.path.join(DIR, "all.%s.o" % variant)
    r = kx.run(["ld", "-r"] + ldflags + ["-o", out] + objects)
    return out if r.returncode == 0 else None


def written_stabs(path):
    """(type, value, string) of every entry of the .stab section."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        data = elf.get_section_by_name(".stab").data()
        strings = elf.get_section_by_name(".stabstr").data()
        fmt = "<IBBHI" if elf.little_endian else ">IBBHI"
        out = []
        for at in range(0, len(data) - 11, 12):
            strx, typ, _, _, value = struct.unpack(fmt, data[at:at + 12])
            out.append((typ, value, strings[strx:strings.index(b"\0", strx)].decode()))
        return out


def first_symbols(path):
    """Name -> value of the first symbol of that name in the symbol table."""
    with open(path, "rb") as f:
        symtab = ELFFile(f).get_section_by_name(".symtab")
        first = {}
        for sym in symtab.iter_symbols():
            first.setdefault(sym.name, sym["st_value"])
        return first


class ClassNumbersAndAddresses(unittest.TestCase):
    def test_units_linked_together(self):
        for variant, cflags, ldflags in VARIANTS:
            with self.subTest(variant=variant):
                source = linked(variant, cflags, ldflags)
                if source is None:
                    self.skipTest("no %s-bit stabs compiler here" % variant)
                out = os.path.join(DIR, "out.%s.o" % variant)
                r = kx.run([kx.KESTRIX, "--debugging", source, out])
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, "")
                stabs = written_stabs(out)
                self.check_class_numbers(stabs)
                self.check_addresses(stabs, first_symbols(source))

    def check_class_numbers(self, stabs):
        strings = [s for _, _, s in stabs]

        def defined(pattern):
            return [m.group(1) for s in strings for m in [re.match(pattern, s)] if m]

        # The same structure in three units: one number, defined in each.
        pair = defined(r"pair:T(\d+)=s8x:")
        self.assertEqual(len(pair), 3, strings)
        self.assertEqual(len(set(pair)), 1, pair)
        # The same members under another tag: another class.
        pair2 = defined(r"pair2:T(\d+)=s8x:")
        self.assertEqual(len(pair2), 1)
        self.assertNotEqual(pair2[0], pair[0])
        # A bit size apart: two classes.
        bits = defined(r"bits:T(\d+)=s4f:")
        self.assertEqual(len(bits), 2)
        self.assertNotEqual(bits[0], bits[1])
        # Unnamed and alike in two units: one class.
        anon = defined(r"a[ab]:G(\d+)=s8anon:")
        self.assertEqual(len(anon), 2, strings)
        self.assertEqual(anon[0], anon[1])

    def check_addresses(self, stabs, first):
        globals_ = {s.split(":")[0]: value for typ, value, s in stabs if typ == N_GSYM}
        names = ["pa", "ba", "aa", "gv_a", "pb", "bb", "ab", "gv_b", "pc", "qc", "gv_c",
                 "shared_name"]
        self.assertEqual(sorted(globals_), sorted(names))
        for name in names:
            self.assertEqual(globals_[name], first[name] & 0xffffffff, name)
        # The static of unit b comes first in the table (locals go first), so
        # the global of unit a is given its address.
        self.assertEqual(first["shared_name"], globals_["shared_name"])
        self.assertGreater(len(set(globals_.values())), 2)


if __name__ == "__main__":
    unittest.main()
