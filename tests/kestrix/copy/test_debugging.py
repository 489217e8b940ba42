"""--debugging: stabs written back as one .stab/.stabstr pair, read by gdb.

Inputs are compiled with stabs at run time; sections are checked with
pyelftools, the result is read by gdb and compared with the original.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

from elftools.elf.elffile import ELFFile  # noqa: E402

SOURCES = os.path.join(os.environ.get("SOURCE_DIR", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")),
    "tests", "kestrix", "debuginfo", "wrstabs_sources")
TYPES_C = os.path.join(SOURCES, "types.c")
CLASSES_CC = os.path.join(SOURCES, "classes.cc")

DIR = None
BUILT = {}

N_SO = 0x64


def build(name, args):
    path = os.path.join(DIR, name)
    r = kx.run(args + ["-o", path])
    return path if r.returncode == 0 else None


def setUpModule():
    global DIR
    DIR = tempfile.mkdtemp(prefix="kestrix-debugging-")
    BUILT["c64.o"] = build("c64.o", ["gcc", "-gstabs", "-c", TYPES_C])
    BUILT["c32.o"] = build("c32.o", ["gcc", "-m32", "-gstabs", "-c", TYPES_C])
    BUILT["cxx64.o"] = build("cxx64.o", ["g++", "-gstabs+", "-c", CLASSES_CC])
    BUILT["c64"] = build("c64", ["gcc", "-gstabs", "-O0", "-DWITH_MAIN", TYPES_C])
    BUILT["plain.o"] = build("plain.o", ["gcc", "-c", "-x", "c", os.devnull])


def tearDownModule():
    shutil.rmtree(DIR, ignore_errors=True)


def elf_sections(path):
    """name -> (type, flags, alignment, entry size, link name, data)."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        secs = list(elf.iter_sections())
        out = {}
        for s in secs:
            link = s["sh_link"]
            out.setdefault(s.name, []).append(
                (s["sh_type"], s["sh_flags"], s["sh_addralign"], s["sh_entsize"],
                 secs[link].name if 0 < link < len(secs) else "", s.data(),
                 elf.little_endian))
        return out


def stab_entries(data, strings, little):
    fmt = ("<" if little else ">") + "IBBHI"
    out = []
    for at in range(0, len(data) - 11, 12):
        strx, typ, other, desc, value = struct.unpack(fmt, data[at:at + 12])
        end = strings.index(b"\0", strx)
        out.append((typ, other, desc, value, strx, strings[strx:end].decode()))
    return out


class StabsSections(unittest.TestCase):
    def convert(self, name):
        source = BUILT[name]
        if source is None:
            self.skipTest("no stabs compiler for " + name)
        out = source + ".dbg"
        r = kx.kestrix("--debugging", source, out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return source, out

    def test_one_pair_replaces_the_input_stabs(self):
        for name in ("c64.o", "c32.o", "cxx64.o", "c64"):
            with self.subTest(name):
                source, out = self.convert(name)
                secs = elf_sections(out)
                self.assertEqual(len(secs[".stab"]), 1)
                self.assertEqual(len(secs[".stabstr"]), 1)
                # A relocatable object's new .stab is relocated as the old one.
                relocs = {".rela.stab", ".rel.stab"}
                self.assertEqual(set(secs) & relocs, set(elf_sections(source)) & relocs)
                stype, sflags, salign, sent, slink, sdata, little = secs[".stab"][0]
                ttype, tflags, talign, _, _, tdata, _ = secs[".stabstr"][0]
                # Contents, read-only, debugging: nothing allocated or writable.
                self.assertEqual((stype, sflags, salign, sent, slink),
                                 ("SHT_PROGBITS", 0, 4, 12, ".stabstr"))
                self.assertEqual((ttype, tflags, talign), ("SHT_STRTAB", 0, 1))
                entries = stab_entries(sdata, tdata, little)
                header, first_so, last = entries[0], entries[1], entries[-1]
                self.assertEqual(header[0], 0)
                self.assertEqual(header[3], len(tdata))
                # The unit is named by its source, compiled by its full name.
                unit = CLASSES_CC if name.startswith("cxx") else TYPES_C
                self.assertEqual((first_so[0], first_so[5]), (N_SO, unit))
                self.assertEqual((last[0], last[4]), (N_SO, 0))
                self.assertEqual([e for e in entries if e[0] == N_SO],
                                 [first_so, last])
                # Every other section of the input is still there.
                before = set(elf_sections(source)) - {".stab", ".stabstr"}
                self.assertEqual(set(secs) - {".stab", ".stabstr"}, before)

    def test_unreadable_stabs_fail_the_object(self):
        # A stab the reader cannot read: the object is not converted, the
        # message names it, and no output is left (never a copy without
        # its debugging information and status 0).
        src = os.path.join(DIR, "bad.c")
        with open(src, "w") as f:
            f.write('int x;\n__asm__(".stabs \\"bad:t(0,1)=zz\\",128,0,0,0");\n')
        obj = os.path.join(DIR, "bad.o")
        r = kx.run(["gcc", "-gstabs", "-c", src, "-o", obj])
        self.assertEqual(r.returncode, 0, r.stderr)
        out = os.path.join(DIR, "bad-out.o")
        r = kx.kestrix("--debugging", obj, out)
        self.assertEqual(r.returncode, 1)
        self.assertIn("Bad stab: zz", r.stderr)
        self.assertIn(obj + ": debugging information cannot be read; not converted",
                      r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_executable_still_runs(self):
        _, out = self.convert("c64")
        r = kx.run([out])
        self.assertEqual(r.returncode, kx.run([BUILT["c64"]]).returncode)

    def test_section_groups_stay_valid(self):
        # The input's stabs lie ahead of the C++ group members, so those are
        # renumbered; -g3 macro tables sit in groups of their own, which lose
        # every member.
        for bits in (64, 32):
            for flags in (["-gstabs+"], ["-g3"]):
                with self.subTest(bits=bits, flags=flags):
                    m = [] if bits == 64 else ["-m32"]
                    source = build("groups%d%s.o" % (bits, flags[0][2:]),
                                   ["g++", "-c", "-DWITH_MAIN", CLASSES_CC] + flags + m)
                    if source is None:
                        self.skipTest("no %d-bit compiler with %s" % (bits, flags[0]))
                    out = source + ".dbg"
                    r = kx.kestrix("--debugging", source, out)
                    quiet = "" if flags == ["-gstabs+"] else \
                        "%s: no recognized debugging information\n" % source
                    self.assertEqual((r.returncode, r.stderr), (0, quiet))
                    if not quiet:
                        self.assertIn(".stab", elf_sections(out))
                    self.assertEqual(kx.groups(out), kx.groups_without_debugging(source))
                    self.assertEqual(kx.kestrix(out, out + ".again").returncode, 0)
                    self.assertEqual(kx.link_and_run([out], out + ".exe", cxx=True, bits=bits),
                                     kx.link_and_run([source], source + ".exe", cxx=True,
                                                     bits=bits))

    def test_flavour_without_stabs_is_refused(self):
        source = BUILT["c64.o"]
        if source is None:
            self.skipTest("no stabs compiler")
        for target in ("srec", "binary"):
            with self.subTest(target):
                out = os.path.join(DIR, "refused." + target)
                r = kx.kestrix("--debugging", "-O", target, source, out)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "%s: %s: don't know how to write debugging "
                                 "information for %s\n" % (kx.KESTRIX, out, target))
                self.assertFalse(os.path.exists(out))

    def test_input_without_debugging_is_copied_without(self):
        source = BUILT["plain.o"]
        out = source + ".dbg"
        r = kx.kestrix("--debugging", source, out)
        self.assertEqual((r.returncode, r.stderr),
                         (0, "%s: no recognized debugging information\n" % source))
        self.assertNotIn(".stab", elf_sections(out))

    def test_strip_all_reads_no_debugging(self):
        source = BUILT["plain.o"]
        out = source + ".stripped"
        r = kx.kestrix("--debugging", "--strip-all", source, out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertNotIn(".stab", elf_sections(out))


GDB_COMMANDS = """\
ptype struct list
ptype struct shape
ptype struct point
ptype struct flags
ptype union number
ptype enum colour
ptype colour_t
ptype handle
ptype head
whatis shapes
info line count_list
info line compare_names
info line shape_area
info line main
break count_list
break compare_names
break main
info scope count_list
info scope types.c:54
"""


def symbols_sorted(text):
    """gdb's answers with each run of "Symbol" lines sorted: gdb lists a
    block's symbols in the order of their stabs, and the converted stabs
    give each block's locals in the reverse order of the compiler's."""
    out, run = [], []
    for line in text.splitlines():
        if line.startswith("Symbol "):
            run.append(line)
            continue
        out += sorted(run) + [line]
        run = []
    return "\n".join(out + sorted(run))


@unittest.skipUnless(shutil.which("gdb"), "gdb is not installed")
class GdbReadsTheResult(unittest.TestCase):
    def gdb(self, program):
        script = os.path.join(DIR, "commands.gdb")
        with open(script, "w") as f:
            f.write(GDB_COMMANDS)
        r = subprocess.run(["gdb", "-batch", "-nx", "-x", script, program],
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout, r.stderr

    def test_same_answers_as_for_the_original(self):
        source = BUILT["c64"]
        if source is None:
            self.skipTest("no stabs compiler")
        out = source + ".gdb"
        r = kx.kestrix("--debugging", source, out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        original, converted = self.gdb(source), self.gdb(out)
        self.assertIn("type = struct list {", original[0])
        self.assertIn("Breakpoint 3 at", original[0])
        # The locals of the loop's inner block and of the blocks around it.
        self.assertIn("Symbol scaled is a local variable", original[0])
        self.assertIn("Symbol weight is a local variable", original[0])
        self.assertEqual(converted[1], original[1])
        self.assertEqual(symbols_sorted(converted[0]), symbols_sorted(original[0]))


if __name__ == "__main__":
    unittest.main()
