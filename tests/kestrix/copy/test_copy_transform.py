"""Each transformation of the copier on real objects and executables."""

import os
import re
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

INPUTS = None
B = {}

LEADING_CHAR_ASM = r"""
.text
.globl _entry
_entry: ret
_local_shape: ret
.globl plain
plain: ret
"""

LOCAL_LABELS_ASM = r"""
.text
.Lkeep_me_not:
  nop
plain_local:
  nop
.globl visible
visible:
  ret
"""


def setUpModule():
    global INPUTS
    INPUTS = kx.Inputs()
    B.update(INPUTS.compile(64))
    B["rom"] = INPUTS.rom()
    src = os.path.join(INPUTS.src, "labels.s")
    with open(src, "w") as f:
        f.write(LOCAL_LABELS_ASM)
    B["labels"] = INPUTS.path("labels.o")
    kx.check(["gcc", "-c", "-Wa,-L", src, "-o", B["labels"]])
    B["nodebug"] = INPUTS.path("nodebug.o")
    kx.check(["gcc", "-c", os.path.join(INPUTS.src, "lib.c"), "-o", B["nodebug"]])


def tearDownModule():
    INPUTS.cleanup()


def coff_symbols(path):
    """(name, storage class) of a COFF symbol table, read field by field."""
    data = kx.read_bytes(path)
    table, count = struct.unpack_from("<II", data, 8)
    strings = table + 18 * count
    out, i = [], 0
    while i < count:
        entry = data[table + 18 * i:table + 18 * (i + 1)]
        if entry[:4] == b"\0\0\0\0":
            at = strings + struct.unpack_from("<I", entry, 4)[0]
            name = data[at:data.index(b"\0", at)].decode()
        else:
            name = entry[:8].rstrip(b"\0").decode()
        storage, aux = entry[16], entry[17]
        if not name.startswith("."):
            out.append((name, storage))
        i += 1 + aux
    return out


def names(path):
    return kx.symbol_names(path)


class Transformations(unittest.TestCase):
    counter = 0

    def copy(self, source, *options):
        Transformations.counter += 1
        out = INPUTS.path("t%d.out" % Transformations.counter)
        r = kx.kestrix(*options, source, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out, r.stderr

    def test_section_changes(self):
        # (options, input, section, expected (address, flags) or None for removed)
        cases = [
            (["-R", ".comment"], "lib", ".comment", None),
            (["--remove-section=.note.GNU-stack", "-R", ".bss"], "lib", ".bss", None),
            (["--adjust-vma", "0x1000"], "lib", ".text", (0x1000, "AX")),
            (["--adjust-vma", "0x1000"], "lib", ".comment", (0x1000, "MS")),
            (["--adjust-vma", "0x1000", "--adjust-section-vma", ".text+0x10"], "lib", ".text",
             (0x10, "AX")),
            (["--adjust-vma", "0x1000", "--adjust-section-vma", ".text+0x10"], "lib", ".data",
             (0x1000, "WA")),
            (["--adjust-section-vma", ".data=0x300"], "lib", ".data", (0x300, "WA")),
            (["--adjust-section-vma", ".data=0x300", "--adjust-section-vma", ".data+4"], "lib",
             ".data", (0x4, "WA")),
            (["--adjust-section-vma", ".bss-0x10"], "lib", ".bss", (2**64 - 0x10, "WA")),
            (["--adjust-section-vma", ".text-0x10", "--adjust-vma", "0x100"], "rom", ".text",
             (0xf0, "AX")),
            (["--set-section-flags", ".data=alloc,load", "--adjust-vma", "0x1000"], "lib", ".data",
             (0x1000, "WA")),
            (["-R", ".comment", "--adjust-vma", "0x1000"], "lib", ".text", (0x1000, "AX")),
            (["--set-section-flags", ".data=alloc,load,readonly"], "lib", ".data", (0, "A")),
            (["--set-section-flags", ".text=alloc,load,nonsense"], "lib", ".text", (0, "WA")),
            (["--set-section-flags", ".comment=alloc,code,readonly"], "lib", ".comment", (0, "AX")),
            (["--set-section-flags", ".comment=r"], "lib", ".comment", (0, "")),
        ]
        for options, source, section, want in cases:
            with self.subTest(options=options, section=section):
                out, err = self.copy(B[source], *options)
                found = kx.section_map(out).get(section)
                if want is None:
                    self.assertIsNone(found)
                else:
                    self.assertIsNotNone(found)
                    self.assertEqual((found[2], found[4]), want)
                    self.assertEqual(found[3], kx.section_map(B[source])[section][3])

    def test_removed_sections_keep_the_rest(self):
        out, _ = self.copy(B["lib"], "-R", ".comment")
        want = [s for s in kx.sections(B["lib"]) if s[0] not in (".comment", ".shstrtab")]
        self.assertEqual([s for s in kx.sections(out) if s[0] != ".shstrtab"], want)

    def test_removing_a_section_that_relocations_need_fails(self):
        out = INPUTS.path("no-data.o")
        r = kx.kestrix("-R", ".data", B["lib"], out)
        self.assertEqual(r.returncode, 1)
        self.assertIn(": symbol `counter' required but not present\n", r.stderr)
        self.assertFalse(os.path.exists(out))

    def test_add_section(self):
        data = INPUTS.path("payload.bin")
        with open(data, "wb") as f:
            f.write(b"payload\x00\xff\x10")
        cases = [
            ([], "", 0),
            (["--set-section-flags", ".extra=alloc,load,data"], "WA", 0),
            (["--adjust-section-vma", ".extra=0x5000", "--set-section-flags", ".extra=alloc"],
             "WA", 0x5000),
        ]
        for options, flags, address in cases:
            with self.subTest(options=options):
                out, err = self.copy(B["lib"], "--add-section", ".extra=" + data, *options)
                self.assertEqual(err, "")
                sec = kx.section_map(out)[".extra"]
                self.assertEqual((sec[1], sec[2], sec[3], sec[4]), ("PROGBITS", address, 10, flags))
                self.assertEqual(kx.section_bytes(out, ".extra"), kx.read_bytes(data))
                kx.link_and_run([out, B["main"]], out + ".exe")

    def test_add_section_with_existing_name_fails(self):
        data = INPUTS.path("payload2.bin")
        with open(data, "wb") as f:
            f.write(b"x")
        out = INPUTS.path("dup-section.o")
        r = kx.kestrix("--add-section", ".text=" + data, B["lib"], out)
        self.assertEqual(r.returncode, 1)
        self.assertRegex(r.stderr, r"^%s: can't create section `\.text': .+\n$" % re.escape(kx.KESTRIX))
        self.assertFalse(os.path.exists(out))

    def test_start_address(self):
        cases = [
            (["--set-start", "0x4000"], 0x4000),
            (["--set-start", "0x4000", "--adjust-start", "0x10"], 0x4010),
            (["--adjust-start", "16"], 0x110),
            (["--adjust-vma", "0x100"], 0x200),
            (["--adjust-vma", "0x100", "--adjust-start", "0x1"], 0x101),
        ]
        for options, entry in cases:
            with self.subTest(options=options):
                out, _ = self.copy(B["rom"], *options)
                header = kx.check(["readelf", "-h", out]).stdout
                self.assertIn("Entry point address:               0x%x\n" % entry, header)

    def test_symbol_selection(self):
        everything = names(B["lib"])
        self.assertTrue({"hidden", "counter", "add", "unused_global", "lib.c"} <= everything)
        cases = [
            ("lib", ["-g"], everything - {"lib.c"}),
            ("lib", ["--strip-debug", "-N", "unused_global"], everything - {"lib.c", "unused_global"}),
            ("lib", ["--strip-unneeded"], {"counter", "add", "unused_global"}),
            ("lib", ["-x"], everything - {"hidden"}),
            ("lib", ["-N", "hidden", "-N", "add"], everything - {"hidden", "add"}),
            ("exe", ["-K", "main", "-K", "add"], {"main", "add"}),
            ("labels", ["-X"], {"plain_local", "visible"}),
            ("labels", [], {".Lkeep_me_not", "plain_local", "visible"}),
            ("labels", ["--discard-all"], {"visible"}),
            ("lib", ["--remove-leading-char"], everything),
        ]
        for source, options, want in cases:
            with self.subTest(input=source, options=options):
                out, _ = self.copy(B[source], *options)
                self.assertEqual(names(out), want)

    def test_strip_debug_and_discard_drop_debugging_sections(self):
        for options in (["-g"], ["--strip-unneeded"], ["-x"], ["-S"], ["--debugging"]):
            with self.subTest(options=options):
                out, _ = self.copy(B["lib"], *options)
                secs = [s[0] for s in kx.sections(out)]
                self.assertFalse([s for s in secs if s.startswith(".debug")], secs)
                self.assertIn(".text", secs)

    def test_strip_all(self):
        out, _ = self.copy(B["lib"], "-S")
        self.assertEqual(kx.symbols(out), [])
        self.assertIn("There are no relocations in this file.", kx.relocations(out))
        exe, _ = self.copy(B["exe"], "--strip-all")
        os.chmod(exe, 0o755)
        self.assertEqual(kx.symbols(exe), [])
        self.assertEqual(kx.check([exe]).stdout, "sum 12\n")

    def test_strip_debug_object_still_links(self):
        lib, _ = self.copy(B["lib"], "-g")
        main, _ = self.copy(B["main"], "-g")
        self.assertEqual(kx.link_and_run([lib, main], lib + ".exe"), "sum 12\n")
        self.assertEqual(kx.relocations(B["nodebug"]),
                         kx.relocations(self.copy(B["nodebug"], "-g")[0]))

    def test_strip_debug_keeps_section_groups_valid(self):
        # Stabs sections lie ahead of the group members, so the members are
        # renumbered; -g3 puts macro tables into groups of their own, which
        # lose every member.
        for bits in (64, 32):
            for flags in (["-gstabs+"], ["-g3"]):
                lib, main = INPUTS.cxx_objects(flags, bits)
                want = kx.groups_without_debugging(lib)
                self.assertEqual(len(want) < len(kx.groups(lib)), flags == ["-g3"])
                want_run = kx.link_and_run([lib, main], lib + ".exe", cxx=True, bits=bits)
                for options in (["-g"], ["--strip-debug"]):
                    with self.subTest(bits=bits, flags=flags, options=options):
                        out, err = self.copy(lib, *options)
                        self.assertEqual(err, "")
                        self.assertEqual(kx.groups(out), want)
                        self.assertEqual(self.copy(out)[1], "")
                        self.assertEqual(kx.link_and_run([out, main], out + ".exe", cxx=True,
                                                         bits=bits), want_run)

    def test_verbose(self):
        out = INPUTS.path("verbose.o")
        r = kx.kestrix("-v", B["lib"], out)
        self.assertEqual(r.stdout, "copy from %s(elf64-x86-64) to %s(elf64-x86-64)\n"
                         % (B["lib"], out))

    def test_never_used_warnings(self):
        out = INPUTS.path("warn.o")
        r = kx.kestrix("--adjust-section-vma", ".nothere=0x10", "--adjust-section-vma",
                       ".gone-0x10", "--adjust-section-vma", ".text+1", "-R", ".neither",
                       B["lib"], out)
        self.assertEqual(r.returncode, 0)
        p = kx.KESTRIX
        self.assertEqual(r.stderr,
                         "%s: warning: --adjust-section-vma .gone+0xfffffffffffffff0 never used\n"
                         "%s: warning: --adjust-section-vma .nothere=0x00000010 never used\n"
                         % (p, p))
        r = kx.kestrix("--no-adjust-warnings", "--adjust-section-vma", ".nothere=0x10",
                       B["lib"], out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_group_signatures_cannot_be_stripped(self):
        p = kx.KESTRIX
        out = INPUTS.path("grp.o")
        r = kx.kestrix("-S", B["cxxlib"], out)
        self.assertEqual((r.returncode, r.stderr), (1, "%s: %s: %s\n" % (
            p, out, "section groups cannot be written without a symbol table")))
        self.assertFalse(os.path.exists(out))
        # -N of a symbol the object needs refuses that symbol, not the copy.
        r = kx.kestrix("-N", "_Z5twicei", "-N", "unused", B["cxxlib"], out)
        self.assertEqual((r.returncode, r.stderr), (0, "%s: %s: not stripping symbol `_Z5twicei': "
                                                       "a relocation or section group needs it\n"
                                                       % (p, B["cxxlib"])))
        self.assertIn("[_Z5twicei]", kx.check(["readelf", "-g", out]).stdout)
        out, _ = self.copy(B["cxxlib"], "--strip-unneeded")
        self.assertIn("[_Z5twicei]", kx.check(["readelf", "-g", out]).stdout)
        self.assertIn("_Z5twicei", names(out))

    def test_remove_leading_char_on_a_format_that_has_one(self):
        src = os.path.join(INPUTS.src, "lead.s")
        with open(src, "w") as f:
            f.write(LEADING_CHAR_ASM)
        elf = INPUTS.path("lead.o")
        kx.check(["gcc", "-m32", "-c", src, "-o", elf])
        coff, _ = self.copy(elf, "-O", "pe-i386")
        self.assertEqual(coff_symbols(coff), [("_local_shape", 3), ("_entry", 2), ("plain", 2)])
        out, _ = self.copy(coff, "--remove-leading-char")
        self.assertEqual(coff_symbols(out), [("_local_shape", 3), ("entry", 2), ("plain", 2)])

    def test_failing_members_do_not_stop_the_archive(self):
        data = INPUTS.path("payload4.bin")
        with open(data, "wb") as f:
            f.write(b"abc")
        target = INPUTS.path("failing.a")
        kx.check(["cp", B["archive"], target])
        before = kx.read_bytes(target)
        r = kx.kestrix("--add-section", ".text=" + data, target)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.count("can't create section `.text'"), 2)
        self.assertEqual(kx.read_bytes(target), before)
        self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_archive_members_get_every_transformation(self):
        data = INPUTS.path("payload3.bin")
        with open(data, "wb") as f:
            f.write(b"abc")
        out, _ = self.copy(B["archive"], "--add-section", ".extra=" + data, "-g")
        text = kx.check(["readelf", "-S", "-W", out]).stdout
        self.assertEqual(text.count(" .extra "), 2)
        self.assertNotIn(".debug_info", text)
        self.assertEqual(kx.leftovers(INPUTS.build), [])


if __name__ == "__main__":
    unittest.main()
