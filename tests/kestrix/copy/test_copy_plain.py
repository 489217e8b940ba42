"""Plain copies of real objects, archives and executables (x86-64 and -m32)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

INPUTS = None
BUILT = {}


def setUpModule():
    global INPUTS
    INPUTS = kx.Inputs()
    for bits in (64, 32):
        BUILT[bits] = INPUTS.compile(bits)


def tearDownModule():
    INPUTS.cleanup()


class PlainCopy(unittest.TestCase):
    def copy(self, source):
        out = source + ".copy"
        r = kx.kestrix(source, out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        return out

    def test_objects_keep_sections_symbols_and_relocations(self):
        for bits in (64, 32):
            for name in ("lib", "main", "cxxlib", "cxxmain", "exe"):
                with self.subTest(bits=bits, input=name):
                    source = BUILT[bits][name]
                    out = self.copy(source)
                    self.assertEqual(kx.sections(source), kx.sections(out))
                    self.assertEqual(kx.symbols(source), kx.symbols(out))
                    self.assertEqual(kx.relocations(source), kx.relocations(out))

    def test_section_groups_survive(self):
        for bits in (64, 32):
            with self.subTest(bits=bits):
                source = BUILT[bits]["cxxlib"]
                out = self.copy(source)
                groups = kx.check(["readelf", "-g", "-W", source]).stdout
                self.assertIn("COMDAT group section", groups)
                self.assertEqual(groups, kx.check(["readelf", "-g", "-W", out]).stdout)

    def test_copied_objects_link_and_run_the_same(self):
        for bits in (64, 32):
            with self.subTest(bits=bits):
                b = BUILT[bits]
                d = INPUTS.build
                want_c = kx.link_and_run([b["lib"], b["main"]], os.path.join(d, "c_orig%d" % bits),
                                         bits=bits)
                got_c = kx.link_and_run([self.copy(b["lib"]), self.copy(b["main"])],
                                        os.path.join(d, "c_copy%d" % bits), bits=bits)
                self.assertEqual(want_c, "sum 12\n")
                self.assertEqual(got_c, want_c)
                want = kx.link_and_run([b["cxxlib"], b["cxxmain"]],
                                       os.path.join(d, "x_orig%d" % bits), cxx=True, bits=bits)
                got = kx.link_and_run([self.copy(b["cxxlib"]), self.copy(b["cxxmain"])],
                                      os.path.join(d, "x_copy%d" % bits), cxx=True, bits=bits)
                self.assertEqual(got, want)

    def test_copied_executable_runs_the_same(self):
        for bits in (64, 32):
            with self.subTest(bits=bits):
                exe = BUILT[bits]["exe"]
                out = self.copy(exe)
                os.chmod(out, 0o755)
                self.assertEqual(kx.check([out]).stdout, kx.check([exe]).stdout)
                self.assertEqual(kx.check(["readelf", "-l", "-W", exe]).stdout.split("\n", 2)[2],
                                 kx.check(["readelf", "-l", "-W", out]).stdout.split("\n", 2)[2])

    def test_archive_keeps_members_order_map_and_links(self):
        for bits in (64, 32):
            with self.subTest(bits=bits):
                b = BUILT[bits]
                archive = b["archive"]
                out = self.copy(archive)
                members = kx.check(["ar", "t", archive]).stdout
                self.assertEqual(kx.check(["ar", "t", out]).stdout, members)
                self.assertIn("Index of archive", kx.check(["readelf", "-c", out]).stdout)
                exe = os.path.join(INPUTS.build, "ar_link%d" % bits)
                kx.check(["g++"] + ([] if bits == 64 else ["-m32"]) +
                         [b["main"], out, "-o", exe])
                self.assertEqual(kx.check([exe]).stdout, "sum 12\n")
                self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_archive_member_that_is_no_object_keeps_its_bytes(self):
        d = INPUTS.build
        note = os.path.join(d, "notes.txt")
        with open(note, "wb") as f:
            f.write(b"not an object\n\x00\x01\x02")
        archive = os.path.join(d, "mixed.a")
        kx.check(["ar", "rcs", archive, BUILT[64]["lib"], note, BUILT[64]["main"]])
        out = self.copy(archive)
        self.assertEqual(kx.check(["ar", "t", out]).stdout, "lib64.o\nnotes.txt\nmain64.o\n")
        self.assertEqual(kx.check(["ar", "p", out, "notes.txt"]).stdout.encode(),
                         kx.read_bytes(note))

    def test_archive_copied_to_a_named_target(self):
        # Every member is written in the named target, also one of another
        # format, and the archive still links.
        pe = os.path.join(INPUTS.build, "pe-member.o")
        kx.check(["x86_64-w64-mingw32-gcc", "-c", "-x", "c", "-", "-o", pe],
                 input="int pe_member(void) { return 3; }\n")
        mixed = os.path.join(INPUTS.build, "pe-mixed.a")
        kx.check(["ar", "rc", mixed, pe, BUILT[64]["lib"]])
        for bits, source, target, elf_class in (
                (32, BUILT[32]["archive"], "elf32-i386", "ELF32"),
                (64, BUILT[64]["archive"], "elf32-x86-64", "ELF32"),
                (64, mixed, "elf64-x86-64", "ELF64")):
            with self.subTest(source=os.path.basename(source), target=target):
                out = source + "." + target
                r = kx.kestrix("-O", target, source, out)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                headers = kx.check(["readelf", "-h", out]).stdout
                self.assertEqual(headers.count("Class:"), 2)
                self.assertEqual(headers.count(elf_class), 2)
                if bits == 32:
                    exe = out + ".prog"
                    kx.check(["gcc", "-m32", BUILT[32]["main"], out, "-o", exe])
                    self.assertEqual(kx.check([exe]).stdout, "sum 12\n")

    def test_archive_names_and_symbol_map_at_the_name_length_limit(self):
        # Names of 14 and 15 bytes stay in the header, longer ones go to the
        # long-name table; an odd-sized member is padded with a newline; the
        # symbol map points at the header of each symbol's member.
        d = os.path.join(INPUTS.build, "names")
        os.makedirs(d, exist_ok=True)
        members = []
        for length in (14, 15, 16):
            name = os.path.join(d, "m" * (length - 2) + ".o")
            kx.check(["cp", BUILT[64]["lib"], name])
            members.append(name)
        text = os.path.join(d, "notes_long_name.txt")
        with open(text, "wb") as f:
            f.write(b"odd")
        members.append(text)
        archive = os.path.join(d, "names.a")
        kx.check(["ar", "rcs", archive] + members, cwd=d)
        data = kx.read_bytes(self.copy(archive))
        headers, at = [], 8
        while at < len(data):
            size = int(data[at + 48:at + 58])
            headers.append((at, data[at:at + 16], data[at + 60:at + 60 + size]))
            at += 60 + size + (size & 1)
        self.assertEqual(at, len(data))
        self.assertEqual([h[1] for h in headers[:2]], [b"/".ljust(16), b"//".ljust(16)])
        # (39 bytes, padded to an even size that the header counts)
        table = b"mmmmmmmmmmmmmm.o/\nnotes_long_name.txt/\n\n"
        self.assertEqual(headers[1][2], table)
        self.assertEqual([h[1] for h in headers[2:]],
                         [b"mmmmmmmmmmmm.o/ ", b"mmmmmmmmmmmmm.o/", b"/0".ljust(16),
                          b"/18".ljust(16)])
        self.assertEqual(headers[5][2], b"odd")
        self.assertEqual(data[headers[5][0] + 63:], b"\n")
        armap = headers[0][2]
        count = int.from_bytes(armap[:4], "big")
        offsets = [int.from_bytes(armap[4 + 4 * i:8 + 4 * i], "big") for i in range(count)]
        names = armap[4 + 4 * count:].split(b"\0")[:count]
        per_member = count // 3
        self.assertGreater(per_member, 0)
        self.assertEqual(offsets, [h[0] for h in headers[2:5] for _ in range(per_member)])
        self.assertEqual(names, names[:per_member] * 3)
        self.assertEqual(len(armap) % 2, 0)

    def test_archive_members_of_one_name_are_all_kept(self):
        d = INPUTS.build
        one = os.path.join(d, "dup", "x.o")
        two = os.path.join(d, "dup2", "x.o")
        os.makedirs(os.path.dirname(one), exist_ok=True)
        os.makedirs(os.path.dirname(two), exist_ok=True)
        kx.check(["cp", BUILT[64]["lib"], one])
        kx.check(["cp", BUILT[64]["main"], two])
        archive = os.path.join(d, "dup.a")
        kx.check(["ar", "qc", archive, one, two])
        out = self.copy(archive)
        self.assertEqual(kx.check(["ar", "t", out]).stdout, "x.o\nx.o\n")
        exe = os.path.join(d, "dup_link")
        kx.check(["gcc", "-Wl,--whole-archive", out, "-Wl,--no-whole-archive", "-o", exe])
        self.assertEqual(kx.check([exe]).stdout, "sum 12\n")


if __name__ == "__main__":
    unittest.main()
