"""The command line of both modes: usage, version, option checks and the
stripper's file handling."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

INPUTS = None
B = {}

COPY_USAGE_START = "Usage: %s [-vVSgxX] [-I bfdname] [-O bfdname] [-F bfdname] [-b byte]\n"
COPY_USAGE_END = ("       [--remove-leading-char] [--verbose] [--version] [--help]\n"
                  "       in-file [out-file]\n%s: supported targets: elf64-x86-64 ")
STRIP_USAGE = ("Usage: %s [-vVsSgxX] [-I bfdname] [-O bfdname] [-F bfdname] [-R section]\n"
               "       [--input-target=bfdname] [--output-target=bfdname] [--target=bfdname]\n"
               "       [--strip-all] [--strip-debug] [--strip-unneeded] [--discard-all]\n"
               "       [--discard-locals] [--keep-symbol symbol] [-K symbol]\n"
               "       [--strip-symbol symbol] [-N symbol] [--remove-section=section]\n")
STRIP_USAGE_END = ("       [-o file] [--verbose] [--version] [--help] file...\n"
                   "%s: supported targets: elf64-x86-64 ")


def setUpModule():
    global INPUTS
    INPUTS = kx.Inputs()
    B.update(INPUTS.compile(64))


def tearDownModule():
    INPUTS.cleanup()


def fresh(name, source="lib"):
    path = INPUTS.path(name)
    kx.check(["cp", B[source], path])
    return path


class CopierCommandLine(unittest.TestCase):
    def assert_usage(self, text):
        p = kx.KESTRIX
        self.assertTrue(text.startswith(COPY_USAGE_START % p), text)
        self.assertIn(COPY_USAGE_END % p, text)
        self.assertTrue(text.endswith("\n"))
        # The classic lines, the newer options' lines between them, and the
        # target list.
        self.assertGreater(text.count("\n"), 14)
        self.assertIn("[-j|--only-section=section]", text)

    def test_usage_and_version(self):
        r = kx.kestrix("--help")
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assert_usage(r.stdout)
        for args in (["-h"], [], ["a", "b", "c"], ["--no-such-option", "x"], ["-b"]):
            with self.subTest(args=args):
                r = kx.kestrix(*args)
                self.assertEqual((r.returncode, r.stdout), (1, ""))
                usage = r.stderr[r.stderr.index("Usage:"):]
                self.assert_usage(usage)
        r = kx.kestrix("-V", "whatever")
        self.assertEqual((r.returncode, r.stdout), (0, "QEL %s version 1.0\n" % kx.KESTRIX))
        r = kx.kestrix("--vers")
        self.assertEqual(r.stdout, "QEL %s version 1.0\n" % kx.KESTRIX)

    def test_option_errors(self):
        p = kx.KESTRIX
        empty = INPUTS.path("empty")
        open(empty, "w").close()
        cases = [
            (["-K", "a", "-N", "b"], "%s: Can not specify both -K and -N\n" % p, True),
            (["-N", "a", "-K", "b"], "%s: Can not specify both -K and -N\n" % p, True),
            (["--add-section", "nofile"], "%s: bad format for --add-section NAME=FILENAME\n" % p,
             False),
            (["--add-section", ".x=/no/such/file"], "%s: /no/such/file: No such file or directory\n"
             % p, False),
            (["--add-section", ".x=" + empty], "%s: %s: fread failed\n" % (p, empty), False),
            (["--adjust-section-vma", ".text"], "%s: bad format for --adjust-section-vma\n" % p,
             False),
            (["--set-section-flags", ".text"], "%s: bad format for --set-section-flags\n" % p,
             False),
            (["--set-start", "12abc"], "%s: --set-start: bad number: 12abc\n" % p, False),
            (["--adjust-vma", "0x1g"], "%s: --adjust-vma: bad number: 0x1g\n" % p, False),
            (["--pad-to", "9z"], "%s: --pad-to: bad number: 9z\n" % p, False),
            (["--adjust-section-vma", ".text=zz"], "%s: --adjust-section-vma: bad number: zz\n" % p,
             False),
        ]
        for options, message, with_usage in cases:
            with self.subTest(options=options):
                target = fresh("opt.o")
                before = kx.read_bytes(target)
                r = kx.kestrix(*options, target)
                self.assertEqual(r.returncode, 1)
                if with_usage:
                    self.assertTrue(r.stderr.startswith(message + "Usage: "), r.stderr)
                else:
                    self.assertEqual(r.stderr, message)
                self.assertEqual(kx.read_bytes(target), before)
                self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_keep_lists_of_one_kind_are_accepted(self):
        out = INPUTS.path("kk.out")
        for options in (["-K", "main", "-K", "add"], ["-N", "main", "-N", "add"]):
            with self.subTest(options=options):
                r = kx.kestrix(*options, B["exe"], out)
                self.assertEqual((r.returncode, r.stderr), (0, ""))

    def test_address_values_in_every_base(self):
        out = INPUTS.path("bases.out")
        for text, value in (("0x10", 0x10), ("010", 8), ("12", 12)):
            with self.subTest(text=text):
                r = kx.kestrix("--set-start", text, B["exe"], out)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertIn("Entry point address:               0x%x\n" % value,
                              kx.check(["readelf", "-h", out]).stdout)

    def test_output_target_and_input_target(self):
        out = INPUTS.path("targets.o")
        for options in (["-I", "elf64-x86-64", "-O", "elf64-x86-64"], ["-F", "elf64-x86-64"],
                        ["--target=elf64-x86-64"], ["-s", "elf64-x86-64", "-d", "elf64-x86-64"]):
            with self.subTest(options=options):
                r = kx.kestrix(*options, B["lib"], out)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(kx.sections(out), kx.sections(B["lib"]))
        r = kx.kestrix("--input-target=binary", B["lib"], out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(kx.read_bytes(out), kx.read_bytes(B["lib"]))
        r = kx.kestrix("-O", "no-such-target", B["lib"], out)
        self.assertEqual((r.returncode, r.stderr),
                         (1, "%s: %s: invalid bfd target\n" % (kx.KESTRIX, out)))


class Stripper(unittest.TestCase):
    def test_usage_and_version(self):
        r = kx.strip("--help")
        p = kx.STRIPPER
        self.assertEqual(r.returncode, 0)
        self.assertTrue(r.stdout.startswith(STRIP_USAGE % p), r.stdout)
        self.assertIn(STRIP_USAGE_END % p, r.stdout)
        for args in ([], ["-o", "x", "a", "b"], ["-h", "a"]):
            with self.subTest(args=args):
                r = kx.strip(*args)
                self.assertEqual(r.returncode, 1)
                self.assertIn(STRIP_USAGE % p, r.stderr)
                self.assertIn(STRIP_USAGE_END % p, r.stderr)
        self.assertEqual(kx.strip("-V").stdout, "QEL %s version 1.0\n" % p)

    def test_modes(self):
        everything = kx.symbol_names(B["lib"])
        cases = [
            ([], set()),
            (["-s"], set()),
            (["-S"], everything - {"lib.c"}),
            (["-g"], everything - {"lib.c"}),
            (["-K", "add"], {"add"}),
            (["-N", "add"], everything - {"add"}),
            (["-x"], everything - {"hidden"}),
            # An object still to be linked keeps its defined globals.
            (["--strip-unneeded"], {"counter", "add", "unused_global"}),
        ]
        for options, want in cases:
            with self.subTest(options=options):
                target = fresh("s.o")
                r = kx.strip(*options, target)
                if options[:1] == ["-K"]:
                    # -K alone keeps only the list: the relocations' symbols
                    # go, and the library refuses to write such an object.
                    self.assertEqual(r.returncode, 1)
                    self.assertIn("required but not present", r.stderr)
                    self.assertEqual(kx.read_bytes(target), kx.read_bytes(B["lib"]))
                    exe = fresh("s.exe", "exe")
                    self.assertEqual(kx.strip(*options, exe).returncode, 0)
                    self.assertEqual(kx.symbol_names(exe), want)
                    continue
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertEqual(kx.symbol_names(target), want)
                self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_output_file(self):
        target = fresh("o.o")
        out = INPUTS.path("o.stripped")
        r = kx.strip("-o", out, target)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(kx.read_bytes(target), kx.read_bytes(B["lib"]))
        self.assertEqual(kx.symbols(out), [])

    def test_failed_output_file_is_removed_but_never_a_file_it_did_not_write(self):
        out = INPUTS.path("keepme")
        with open(out, "w") as f:
            f.write("precious")
        r = kx.strip("-o", out, INPUTS.path("no-such.o"))
        self.assertEqual(r.returncode, 1)
        self.assertEqual(open(out).read(), "precious")

    def test_three_files_second_not_an_object(self):
        first, third = fresh("f1.o"), fresh("f3.o", "main")
        second = INPUTS.path("f2.txt")
        with open(second, "wb") as f:
            f.write(b"plain text, no object\n")
        r = kx.strip(first, second, third)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "%s: %s: file format not recognized\n" % (kx.STRIPPER, second))
        self.assertEqual(kx.read_bytes(second), b"plain text, no object\n")
        self.assertEqual(kx.symbols(first), [])
        self.assertEqual(kx.symbols(third), [])
        self.assertEqual(kx.leftovers(INPUTS.build), [])


if __name__ == "__main__":
    unittest.main()
