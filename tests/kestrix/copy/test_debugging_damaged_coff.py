"""--debugging on PE objects and programs whose COFF symbol tables are
damaged in ways that the object library still accepts but that leave the
debugging information unreadable.

A small C file is compiled with the mingw-w64 cross compiler into an object
and a program, and each case patches one field of the symbol table, found
by reading the table from the published PE/COFF layout.  With --debugging
the copier must exit 1 with a message naming the input, and leave neither
an output file nor a changed input behind; without it, the same input still
copies whenever the library accepts it.
"""

import os
import shutil
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

CC = "x86_64-w64-mingw32-gcc"
SOURCE = r"""
int counter = 3;
static int hidden(int x) { return x * 2; }
int a_function_with_a_long_name(int a, int b) { return hidden(a) + b + counter; }
int main(void) { return a_function_with_a_long_name(1, 2); }
"""

DIR = None
INPUTS = {}


def setUpModule():
    global DIR
    if shutil.which(CC) is None:
        raise unittest.SkipTest("no %s here" % CC)
    DIR = tempfile.mkdtemp(prefix="kestrix-coff-damage-")
    src = os.path.join(DIR, "damage.c")
    with open(src, "w") as f:
        f.write(SOURCE)
    INPUTS["object"] = os.path.join(DIR, "damage.o")
    INPUTS["program"] = os.path.join(DIR, "damage.exe")
    kx.check([CC, "-O0", "-c", src, "-o", INPUTS["object"]])
    kx.check([CC, "-O0", src, "-o", INPUTS["program"]])


def tearDownModule():
    if DIR:
        shutil.rmtree(DIR, ignore_errors=True)


class Table:
    """The symbol table of a PE/COFF file: 18-byte entries, then the string
    table.  Entries are found by name; auxiliary entries follow their
    symbol."""

    def __init__(self, data):
        self.data = bytearray(data)
        coff = 0
        if data[:2] == b"MZ":
            coff = struct.unpack_from("<I", data, 0x3C)[0] + 4
        self.count_at = coff + 12
        self.symptr, self.count = struct.unpack_from("<II", data, coff + 8)
        self.strings = self.symptr + 18 * self.count
        self.numbers = {}
        n = 0
        while n < self.count:
            self.numbers.setdefault(self.name(n), n)
            n += 1 + self.data[self.entry(n) + 17]

    def entry(self, n):
        return self.symptr + 18 * n

    def name(self, n):
        raw = self.data[self.entry(n):self.entry(n) + 8]
        if raw[:4] != b"\0\0\0\0":
            return raw.rstrip(b"\0").decode()
        at = self.strings + struct.unpack_from("<I", raw, 4)[0]
        return self.data[at:self.data.index(b"\0", at)].decode()

    def of(self, name, aux=0):
        """Where the entry of NAME (or its auxiliary entry AUX) starts."""
        return self.entry(self.numbers[name] + aux)

    def put32(self, at, value):
        struct.pack_into("<I", self.data, at, value)

    def rename(self, name, new, sclass):
        at = self.of(name)
        self.data[at:at + 8] = new.encode().ljust(8, b"\0")
        self.data[at + 16] = sclass


def long_name_past_strings(t):
    t.put32(t.of("a_function_with_a_long_name") + 4, 0x100000)


def file_name_past_strings(t):
    at = t.of(".file", 1)
    t.data[at:at + 18] = bytes(18)
    t.put32(at + 4, 0x100000)


def file_swallows_next_symbol(t):
    t.data[t.of(".file") + 17] += 2


def function_size_past_section(t):
    t.put32(t.of("hidden", 1) + 4, 0x7FFFFFF0)


def stray_ef(t):
    t.rename("counter", ".ef", 101)


def bf_without_ef(t):
    t.rename("a_function_with_a_long_name", ".bf", 101)


def tag_index_past_table(t):
    struct.pack_into("<H", t.data, t.of("hidden") + 14, 8)  # a structure
    t.put32(t.of("hidden", 1), 0x7FFFFFFF)


def member_outside_structure(t):
    t.data[t.of("counter") + 16] = 8


def aux_count_past_table(t):
    last = max(t.numbers.values())
    t.data[t.entry(last) + 17] = 2


# (name, input, patch, what the message says beyond the input's name,
#  whether the library itself still opens the file)
CASES = [
    ("long name past the string table", "object", long_name_past_strings,
     "bfd_coff_get_syment failed", True),
    ("file name past the string table", "object", file_name_past_strings,
     "past the string table", True),
    ("file symbol claiming the next symbol", "object", file_swallows_next_symbol,
     "file name ends before the last of its 3 auxiliary entries", True),
    ("file symbol of a program claiming the next symbol", "program",
     file_swallows_next_symbol, "file name ends before the last of its 3", True),
    ("function size past its section", "object", function_size_past_section,
     "runs past its section", True),
    (".ef with no function open", "object", stray_ef, "unexpected .ef", True),
    (".bf without .ef", "object", bf_without_ef, ".bf without .ef", True),
    ("tag index past the table", "object", tag_index_past_table, "names no tag", True),
    ("member outside a structure", "object", member_outside_structure,
     "outside a structure", True),
    ("auxiliary count past the table", "object", aux_count_past_table,
     "file in wrong format", False),
]


class DamagedSymbolTables(unittest.TestCase):
    def test_damaged_tables_fail_and_leave_nothing(self):
        for name, kind, patch, says, opens in CASES:
            with self.subTest(name):
                d = os.path.join(DIR, name.replace(" ", "_").replace(".", ""))
                os.mkdir(d)
                table = Table(kx.read_bytes(INPUTS[kind]))
                patch(table)
                damaged = os.path.join(d, os.path.basename(INPUTS[kind]))
                with open(damaged, "wb") as f:
                    f.write(table.data)

                out = os.path.join(d, "out")
                r = kx.kestrix("--debugging", damaged, out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(damaged + ":", r.stderr)
                self.assertIn(says, r.stderr)
                if opens:
                    self.assertIn(damaged + ": debugging information cannot be read; "
                                  "not converted", r.stderr)
                self.assertFalse(os.path.exists(out))
                r = kx.kestrix("--debugging", damaged)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertEqual(kx.read_bytes(damaged), bytes(table.data))
                self.assertEqual(sorted(os.listdir(d)), [os.path.basename(damaged)])

                r = kx.kestrix(damaged, out)
                if opens:
                    self.assertEqual(r.returncode, 0, r.stderr)
                    self.assertEqual(r.stderr, "")
                    self.assertTrue(os.path.exists(out))
                else:
                    self.assertEqual(r.returncode, 1)
                    self.assertIn(damaged + ":", r.stderr)
                    self.assertFalse(os.path.exists(out))

    def test_undamaged_inputs_convert(self):
        for kind, path in sorted(INPUTS.items()):
            with self.subTest(kind):
                out = os.path.join(DIR, "good-" + kind)
                r = kx.kestrix("--debugging", path, out)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertIn(b".stab", kx.read_bytes(out))


if __name__ == "__main__":
    unittest.main()
