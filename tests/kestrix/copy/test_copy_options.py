"""The newer options of the copier and the stripper on real objects,
archives and executables of both word sizes, checked with readelf,
pyelftools and gdb, and by linking and running what keeps code."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

INPUTS = None
B = {}
SUM = "sum 12\n"  # what the fixture program prints

HIDDEN_C = r"""
__attribute__((visibility("hidden"))) int secret(void) { return 7; }
int reveal(void) { return secret(); }
"""


def setUpModule():
    global INPUTS
    INPUTS = kx.Inputs()
    for bits in (64, 32):
        for key, path in INPUTS.compile(bits).items():
            B[key, bits] = path
        src = os.path.join(INPUTS.src, "hidden.c")
        with open(src, "w") as f:
            f.write(HIDDEN_C)
        B["hidden", bits] = INPUTS.path("hidden%d.o" % bits)
        kx.check(["gcc", "-c"] + ([] if bits == 64 else ["-m32"]) + [src, "-o", B["hidden", bits]])
        B["stripped", bits] = INPUTS.path("stripped%d" % bits)
        kx.check(["gcc", "-s"] + ([] if bits == 64 else ["-m32"]) +
                 [B["lib", bits], B["main", bits], "-o", B["stripped", bits]])
    B["rom", 64] = INPUTS.rom()


def tearDownModule():
    INPUTS.cleanup()


def names(path):
    return kx.symbol_names(path)


def binding(path, name):
    """(type, bind, visibility, section index, value) of a named symbol."""
    for line in kx.check(["readelf", "-s", "-W", path]).stdout.splitlines():
        f = line.split()
        if len(f) >= 8 and f[0].endswith(":") and f[7] == name:
            return f[3], f[4], f[5], f[6], int(f[1], 16)
    return None


def section_names(path):
    return [s[0] for s in kx.sections(path)]


def compression(path, name):
    """readelf's compression line of a section ("ZLIB", "ZSTD") or None."""
    text = kx.check(["readelf", "-t", "-W", path]).stdout
    m = re.search(r"\]\s+%s\n.*\n.*\n\s+(\w+)," % re.escape(name), text)
    return m.group(1) if m and "COMPRESSED" in text[m.start():m.end()] else None


def segments(path):
    """(type, virtual address, physical address, memory size) of every
    program header."""
    out = []
    for line in kx.check(["readelf", "-l", "-W", path]).stdout.splitlines():
        f = line.split()
        if len(f) >= 4 and f[1].startswith("0x") and f[2].startswith("0x"):
            out.append((f[0], int(f[2], 16), int(f[3], 16), int(f[5], 16)))
    return out


def member_headers(path):
    """(name, date, uid, gid, mode) of every header of an archive."""
    data = kx.read_bytes(path)
    assert data[:8] == b"!<arch>\n"
    out, at = [], 8
    while at + 60 <= len(data):
        h = data[at:at + 60]
        field = lambda a, b: h[a:b].decode().strip()  # noqa: E731
        out.append((field(0, 16), int(field(16, 28) or 0), int(field(28, 34) or 0),
                    int(field(34, 40) or 0), int(field(40, 48) or 0, 8)))
        at += 60 + int(field(48, 58))
        at += at % 2
    return out


def runs(test, path):
    os.chmod(path, 0o755)
    test.assertEqual(kx.check([path]).stdout, SUM)


def links_with_main(test, obj, bits, main=None):
    out = obj + ".exe"
    test.assertEqual(kx.link_and_run([obj, main or B["main", bits]], out, bits=bits), SUM)


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as f:
        f.write(data)
    return path


class Options(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kx-options-", dir=INPUTS.dir)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def file(self, name):
        return os.path.join(self.dir, name)

    def copy(self, source, args, tool=kx.kestrix):
        out = self.file("out-%d" % len(os.listdir(self.dir)))
        r = tool(*args, source, out) if tool is kx.kestrix else tool(*args, "-o", out, source)
        self.assertEqual(r.returncode, 0, r.stderr)
        return out

    def test_each_option(self):
        d = self.file
        # (label, input, options, check(test, output, bits))
        cases = [
            ("-j", "exe", ["-j", ".text", "--only-section=.note*"],
             lambda t, o, b: t.assertEqual(
                 [n for n in section_names(o) if not n.endswith("tab")],
                 [n for n in section_names(B["exe", b]) if n.startswith(".note")] + [".text"])),
            ("-j to a raw image", "exe", ["-O", "binary", "-j", ".text"],
             lambda t, o, b: t.assertEqual(kx.read_bytes(o), kx.section_bytes(B["exe", b],
                                                                              ".text"))),
            ("-R pattern and exemption", "exe", ["-R", ".debug_*", "-R", "!.debug_info"],
             lambda t, o, b: (t.assertEqual([n for n in section_names(o) if "debug" in n],
                                            [".debug_info"]),
                              runs(t, o))),
            ("--rename-section", "lib", ["--rename-section", ".data=.mydata"],
             lambda t, o, b: (t.assertEqual(kx.section_map(o)[".mydata"][4], "WA"),
                              t.assertNotIn(".data", section_names(o)),
                              links_with_main(t, o, b))),
            ("--rename-section with flags", "lib",
             ["--rename-section", ".data=.rodata.k,alloc,load,readonly,data"],
             lambda t, o, b: (t.assertEqual(kx.section_map(o)[".rodata.k"][4], "A"),
                              links_with_main(t, o, b))),
            ("--rename-section relocations follow", "lib", ["--rename-section", ".text=.text.k"],
             lambda t, o, b: (t.assertIn(".rela.text.k" if b == 64 else ".rel.text.k",
                                         section_names(o)),
                              links_with_main(t, o, b))),
            ("--rename-section pattern", "exe", ["--rename-section", ".debug_l?ne=.k_line"],
             lambda t, o, b: (t.assertIn(".k_line", section_names(o)),
                              t.assertNotIn(".debug_line", section_names(o)), runs(t, o))),
            ("--dump-section", "lib", ["--dump-section", ".comment=" + d("comment.bin")],
             lambda t, o, b: t.assertEqual(kx.read_bytes(d("comment.bin")),
                                           kx.section_bytes(B["lib", b], ".comment"))),
            ("--update-section", "exe",
             ["--update-section", ".comment=" + write(d("new.bin"), b"kestrix\0")],
             lambda t, o, b: (t.assertEqual(kx.section_bytes(o, ".comment"), b"kestrix\0"),
                              runs(t, o))),
            ("--keep-section", "exe", ["-g", "--keep-section", ".debug_l?ne"],
             lambda t, o, b: (t.assertEqual([n for n in section_names(o) if "debug" in n],
                                            [".debug_line"]),
                              runs(t, o))),
            ("--set-section-alignment", "lib", ["--set-section-alignment", ".text=64"],
             lambda t, o, b: (t.assertEqual(kx.section_map(o)[".text"][5], 64),
                              links_with_main(t, o, b))),
            ("--change-section-address", "lib", ["--change-section-address", ".data=0x1000"],
             lambda t, o, b: t.assertEqual(kx.section_map(o)[".data"][2], 0x1000)),
            ("--change-section-vma", "lib", ["--change-section-vma", ".text+0x100"],
             lambda t, o, b: t.assertEqual(kx.section_map(o)[".text"][2], 0x100)),
            ("--redefine-sym", "lib", ["--redefine-sym", "add=plus"],
             lambda t, o, b: (t.assertIn("plus", names(o)), t.assertNotIn("add", names(o)),
                              links_with_main(t, o, b, self.copy(B["main", b],
                                                                 ["--redefine-sym", "add=plus"])))),
            ("--redefine-syms", "lib",
             ["--redefine-syms", write(d("renames"), "# old new\nadd plus\n\ncounter tally\n")],
             lambda t, o, b: t.assertTrue({"plus", "tally"} <= names(o) and
                                          not {"add", "counter"} & names(o))),
            ("--add-symbol", "lib",
             ["--add-symbol", "marker=.text:0x4,function", "--add-symbol", "fixed=0x1234,local"],
             lambda t, o, b: (t.assertEqual(binding(o, "marker")[:2], ("FUNC", "GLOBAL")),
                              t.assertEqual(binding(o, "marker")[4], 4),
                              t.assertEqual(binding(o, "fixed")[1:], ("LOCAL", "DEFAULT", "ABS",
                                                                      0x1234)),
                              links_with_main(t, o, b))),
            ("-L", "lib", ["-L", "unused_global", "--localize-symbol=counter"],
             lambda t, o, b: (t.assertEqual(binding(o, "unused_global")[1], "LOCAL"),
                              t.assertEqual(binding(o, "counter")[1], "LOCAL"),
                              links_with_main(t, o, b))),
            ("--localize-symbols", "lib", ["--localize-symbols", write(d("loc"), "counter\n")],
             lambda t, o, b: t.assertEqual(binding(o, "counter")[1], "LOCAL")),
            ("--globalize-symbol", "lib", ["--globalize-symbol", "hidden"],
             lambda t, o, b: t.assertEqual(binding(o, "hidden")[1], "GLOBAL")),
            ("-W", "lib", ["-W", "add"],
             lambda t, o, b: (t.assertEqual(binding(o, "add")[1], "WEAK"),
                              t.assertEqual(binding(o, "counter")[1], "GLOBAL"),
                              links_with_main(t, o, b))),
            ("--weaken", "lib", ["--weaken"],
             lambda t, o, b: (t.assertEqual({binding(o, n)[1] for n in
                                             ("add", "counter", "unused_global")}, {"WEAK"}),
                              t.assertEqual(binding(o, "hidden")[1], "LOCAL"),
                              links_with_main(t, o, b))),
            ("-G", "lib", ["-G", "add"],
             lambda t, o, b: (t.assertEqual(binding(o, "add")[1], "GLOBAL"),
                              t.assertEqual(binding(o, "counter")[1], "LOCAL"),
                              t.assertEqual(binding(o, "unused_global")[1], "LOCAL"),
                              links_with_main(t, o, b))),
            ("--keep-global-symbols", "lib",
             ["--keep-global-symbols", write(d("keepg"), "add\ncounter\n")],
             lambda t, o, b: (t.assertEqual(binding(o, "counter")[1], "GLOBAL"),
                              t.assertEqual(binding(o, "unused_global")[1], "LOCAL"))),
            ("--localize-hidden", "hidden", ["--localize-hidden"],
             lambda t, o, b: (t.assertEqual(binding(o, "secret")[1:3], ("LOCAL", "HIDDEN")),
                              t.assertEqual(binding(o, "reveal")[1], "GLOBAL"))),
            ("--localize-hidden without symbols", "stripped", ["--localize-hidden"],
             lambda t, o, b: (t.assertEqual(names(o), set()), runs(t, o))),
            ("--prefix-symbols", "lib", ["--prefix-symbols", "k_"],
             lambda t, o, b: t.assertTrue({"k_add", "k_counter", "k_hidden"} <= names(o) and
                                          not {"add", "counter"} & names(o))),
            ("--strip-symbols", "lib", ["--strip-symbols", write(d("strip"), "unused_global\n")],
             lambda t, o, b: (t.assertNotIn("unused_global", names(o)),
                              links_with_main(t, o, b))),
            ("--keep-symbols", "exe", ["--keep-symbols", write(d("keep"), "main\nadd\n")],
             lambda t, o, b: (t.assertEqual(names(o), {"main", "add"}), runs(t, o))),
            ("--strip-sections", "exe", ["--strip-sections"],
             lambda t, o, b: (t.assertEqual(section_names(o), []),
                              t.assertIn("Number of section headers:         0",
                                         kx.check(["readelf", "-h", o]).stdout),
                              t.assertLess(os.path.getsize(o), os.path.getsize(B["exe", b])),
                              runs(t, o))),
            ("--compress-debug-sections", "exe", ["--compress-debug-sections"],
             lambda t, o, b: (t.assertEqual(compression(o, ".debug_info"), "ZLIB"), runs(t, o))),
            ("--compress-debug-sections=zstd", "lib", ["--compress-debug-sections=zstd"],
             lambda t, o, b: (t.assertEqual(compression(o, ".debug_info"), "ZSTD"),
                              t.assertIsNone(compression(o, ".text")),
                              links_with_main(t, o, b))),
            ("--decompress-debug-sections", "exe", ["--decompress-debug-sections"],
             None),  # checked in test_compressed_debugging_round_trip
            ("archive members", "archive", ["-L", "unused_global", "--prefix-symbols", "a_"],
             lambda t, o, b: (t.assertEqual(binding(o, "a_unused_global")[1], "LOCAL"),
                              t.assertIn("a_add", names(o)),
                              t.assertNotIn("add", names(o)))),
            ("--only-keep-debug on an object with groups", "cxxlib", ["--only-keep-debug"],
             lambda t, o, b: (t.assertEqual(kx.section_map(o)[".text"][1], "NOBITS"),
                              t.assertEqual(kx.section_map(o)[".debug_info"][1], "PROGBITS"),
                              t.assertEqual(kx.groups(o), kx.groups(B["cxxlib", b])))),
            ("archive --compress-debug-sections", "archive", ["--compress-debug-sections=zstd"],
             lambda t, o, b: (t.assertEqual(compression(o, ".debug_info"), "ZSTD"),
                              t.assertEqual(names(o), names(B["archive", b])))),
            ("archive -R pattern", "archive", ["-R", ".co?ment", "-R", ".note*"],
             lambda t, o, b: (t.assertFalse([n for n in section_names(o)
                                             if n == ".comment" or n.startswith(".note")]),
                              t.assertEqual(names(o), names(B["archive", b])))),
        ]
        for bits in (64, 32):
            for label, source, args, check in cases:
                if check is None:
                    continue
                with self.subTest(option=label, bits=bits):
                    check(self, self.copy(B[source, bits], args), bits)

    def test_section_addresses_of_an_executable(self):
        rom = B["rom", 64]

        def placed(path, name):
            """(VMA, LMA) of a section: the LMA is read from the physical address
            of the loaded segment that holds it."""
            vma, size = kx.section_map(path)[name][2:4]
            for kind, virtual, physical, memsz in segments(path):
                if kind == "LOAD" and virtual <= vma and vma + size <= virtual + memsz:
                    return vma, physical + vma - virtual
            return vma, None

        # (options, (VMA, LMA) of .text, of .data)
        cases = [
            ([], (0x100, 0x100), (0x120, 0x120)),
            (["--change-section-lma", ".data+0x1000"], (0x100, 0x100), (0x120, 0x1120)),
            (["--change-section-vma", ".da*+0x1000", "--change-section-lma", ".data+0x1000"],
             (0x100, 0x100), (0x1120, 0x1120)),
            (["--change-section-address", ".data=0x200"], (0x100, 0x100), (0x200, 0x200)),
            (["--change-addresses", "0x1000"], (0x1100, 0x1100), (0x1120, 0x1120)),
        ]
        for args, text, data in cases:
            with self.subTest(args=args):
                out = self.copy(rom, args)
                self.assertEqual((placed(out, ".text"), placed(out, ".data")), (text, data))
                self.assertEqual(kx.section_bytes(out, ".data"), kx.section_bytes(rom, ".data"))
        out = self.copy(rom, ["--change-addresses", "0x1000"])
        self.assertIn("Entry point address:               0x1100",
                      kx.check(["readelf", "-h", out]).stdout)

    def test_separate_debugging_file(self):
        for bits in (64, 32):
            with self.subTest(bits=bits):
                prog = self.file("prog%d" % bits)
                shutil.copy(B["exe", bits], prog)
                debug = prog + ".debug"
                r = kx.strip("--only-keep-debug", "-o", debug, prog)
                self.assertEqual(r.returncode, 0, r.stderr)
                info = kx.section_map(debug)
                self.assertEqual(info[".text"][1], "NOBITS")
                self.assertEqual(info[".debug_info"][1], "PROGBITS")
                self.assertEqual(info[".note.gnu.build-id"][1], "NOTE")
                self.assertIn("main", names(debug))
                self.assertEqual(kx.strip(prog).returncode, 0)
                r = kx.kestrix("--add-gnu-debuglink=" + debug, prog)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertFalse({".debug_info", ".symtab"} & set(section_names(prog)))
                link = kx.section_bytes(prog, ".gnu_debuglink")
                name = os.path.basename(debug).encode() + b"\0"
                name += b"\0" * (-len(name) % 4)
                crc = zlib.crc32(kx.read_bytes(debug)).to_bytes(4, "little")
                self.assertEqual(link, name + crc)
                runs(self, prog)
                # A second link replaces the first.
                self.assertEqual(kx.kestrix("--add-gnu-debuglink=" + debug, prog).returncode, 0)
                self.assertEqual(section_names(prog).count(".gnu_debuglink"), 1)
                self.assertEqual(kx.section_bytes(prog, ".gnu_debuglink"), name + crc)
                out = self.gdb(prog, "info line add", "break add", "run", "bt")
                self.assertRegex(out, r'Line \d+ of "[^"]*lib\.c" starts at address')
                self.assertRegex(out, r"Breakpoint 1, add \(a=2, b=5\) at [^\n]*lib\.c:\d+")
                self.assertRegex(out, r"#1 .* main \(\) at [^\n]*main\.c:\d+")
                # The CRC is what the debugger trusts: a changed file is refused.
                with open(debug, "ab") as f:
                    f.write(b"\0")
                out = self.gdb(prog, "info line add")
                self.assertNotRegex(out, r'Line \d+ of "[^"]*lib\.c"')

    def gdb(self, prog, *commands):
        args = ["gdb", "-batch", "-nx", "-iex", "set debuginfod enabled off",
                "-iex", "set auto-load no"]
        for c in commands:
            args += ["-ex", c]
        r = subprocess.run(args + [prog], capture_output=True, text=True, cwd=self.dir,
                           timeout=120)
        return r.stdout + r.stderr

    def test_stripper_options(self):
        for bits in (64, 32):
            with self.subTest(bits=bits):
                prog = self.file("prog%d" % bits)
                shutil.copy(B["exe", bits], prog)
                r = kx.strip("-g", "--keep-section=.debug_line", "--strip-symbols",
                             write(self.file("drop"), "add\n"), prog)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual([n for n in section_names(prog) if "debug" in n],
                                 [".debug_line"])
                self.assertNotIn("add", names(prog))
                self.assertIn("main", names(prog))
                runs(self, prog)

    def test_compressed_debugging_round_trip(self):
        for bits in (64, 32):
            exe = B["exe", bits]
            for kind in ("zlib", "zstd"):
                with self.subTest(bits=bits, kind=kind):
                    packed = self.copy(exe, ["--compress-debug-sections=" + kind])
                    self.assertEqual(compression(packed, ".debug_line"), kind.upper())
                    self.assertLess(os.path.getsize(packed), os.path.getsize(exe))
                    out = self.gdb(packed, "info line add", "break add", "run")
                    self.assertRegex(out, r"Breakpoint 1, add \(a=2, b=5\) at [^\n]*lib\.c:\d+")
                    plain = self.copy(packed, ["--decompress-debug-sections"])
                    self.assertIsNone(compression(plain, ".debug_info"))
                    for name in (".debug_info", ".debug_line", ".debug_str"):
                        self.assertEqual(kx.section_bytes(plain, name), kx.section_bytes(exe, name))
                    runs(self, plain)

    def test_archive_dates(self):
        for bits in (64, 32):
            archive = B["archive", bits]
            for policy in ([], ["-D"]):
                with self.subTest(bits=bits, policy=policy):
                    first = self.copy(archive, policy)
                    time.sleep(1.1)
                    second = self.copy(archive, policy)
                    self.assertEqual(kx.read_bytes(first), kx.read_bytes(second))
                    self.assertEqual(names(first), names(archive))
        # -D: every member is dated 0, owned by 0:0 with mode 644.
        zeroed = self.copy(B["archive", 64], ["-D"])
        self.assertEqual({h[1:4] + (h[4] & 0o7777,) for h in member_headers(zeroed)
                          if not h[0].startswith("/")}, {(0, 0, 0, 0o644)})
        # -U lets the library stamp the symbol map with the time of the run.
        stamped = self.copy(B["archive", 64], ["-U"])
        header = kx.read_bytes(stamped)[8:8 + 60]
        self.assertEqual(header[:16].strip(), b"/")
        self.assertGreater(int(header[16:28]), time.time() - 3600)
        # ... while the members keep their own fields, as by default.
        default = self.copy(B["archive", 64], [])
        self.assertEqual([h for h in member_headers(stamped) if not h[0].startswith("/")],
                         [h for h in member_headers(default) if not h[0].startswith("/")])
        # The stripper takes the same choice.
        first = self.copy(B["archive", 64], ["-D", "-g"], tool=kx.strip)
        time.sleep(1.1)
        second = self.copy(B["archive", 64], ["-D", "-g"], tool=kx.strip)
        self.assertEqual(kx.read_bytes(first), kx.read_bytes(second))

    def test_preserve_dates(self):
        stamp = 981173106  # 2001-02-03
        for tool, args in ((kx.kestrix, []), (kx.kestrix, ["-p"]), (kx.strip, ["-p"])):
            with self.subTest(tool=tool.__name__, args=args):
                path = self.file("dated.o")
                shutil.copy(B["lib", 64], path)
                os.utime(path, (stamp, stamp))
                r = tool(*args, path)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(os.stat(path).st_mtime == stamp, bool(args))
        out = self.file("copy.o")
        os.utime(B["lib", 64], (stamp, stamp))
        self.assertEqual(kx.kestrix("-p", B["lib", 64], out).returncode, 0)
        self.assertEqual(os.stat(out).st_mtime, stamp)

    def test_response_files_and_standard_streams(self):
        rsp = write(self.file("args"), '-L counter\n--prefix-symbols "px_"\n')
        out = self.file("r.o")
        r = kx.kestrix("@" + rsp, B["lib", 64], out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(binding(out, "px_counter")[1], "LOCAL")

        def piped(args, data):
            return subprocess.run([kx.KESTRIX] + args, input=data, capture_output=True)

        lib = kx.read_bytes(B["lib", 64])
        for args in (["-"], ["-", "-"], ["-g", "-"]):
            with self.subTest(args=args):
                r = piped(args, lib)
                self.assertEqual(r.returncode, 0, r.stderr)
                write(out, r.stdout)
                links_with_main(self, out, 64)
        r = piped([B["exe", 64], "-"], b"")
        self.assertEqual(r.returncode, 0, r.stderr)
        write(out, r.stdout)
        runs(self, out)
        r = piped(["-", out], kx.read_bytes(B["exe", 64]))
        self.assertEqual(r.returncode, 0)
        runs(self, out)
        r = subprocess.run([kx.STRIPPER, "-"], input=kx.read_bytes(B["exe", 64]),
                           capture_output=True)
        self.assertEqual(r.returncode, 0, r.stderr)
        write(out, r.stdout)
        self.assertNotIn(".symtab", section_names(out))
        runs(self, out)
        # Bad input on standard input: a message and nothing on standard output.
        r = piped(["-"], b"not an object\n")
        self.assertEqual((r.returncode, r.stdout), (1, b""))
        self.assertIn(b"file format not recognized", r.stderr)

    def test_damaged_symbol_tables_with_localize_hidden(self):
        """--localize-hidden reads the ELF symbol table itself: damaged tables
        give a message or a copy, never a crash."""
        import struct
        from elftools.elf.elffile import ELFFile
        data = kx.read_bytes(B["hidden", 64])
        with open(B["hidden", 64], "rb") as f:
            elf = ELFFile(f)
            shoff = elf.header.e_shoff
            index = next(i for i, sec in enumerate(elf.iter_sections())
                         if sec.header.sh_type == "SHT_SYMTAB")
        header = shoff + 64 * index

        def patched(offset, fmt, value):
            out = bytearray(data)
            struct.pack_into(fmt, out, offset, value)
            return bytes(out)

        variants = [
            patched(header + 0x38, "<Q", 0),          # entry size 0
            patched(header + 0x38, "<Q", 1),          # entry size below a symbol
            patched(header + 0x20, "<Q", 2 ** 62),    # table size beyond the file
            patched(header + 0x18, "<Q", 2 ** 62),    # table offset beyond the file
            patched(0x3c, "<H", 0),                   # section count in header 0
            patched(0x3a, "<H", 1),                   # section header entry size 1
            patched(0x28, "<Q", len(data) - 10),      # section headers cut off
        ] + [data[:n] for n in range(0, len(data), max(1, len(data) // 40))]
        for i, variant in enumerate(variants):
            with self.subTest(variant=i):
                path = write(self.file("damaged.o"), variant)
                r = kx.kestrix("--localize-hidden", path)
                self.assertIn(r.returncode, (0, 1), r.stderr)
                self.assertNotIn("Sanitizer", r.stderr)
                if r.returncode == 1:
                    self.assertTrue(r.stderr.startswith(kx.KESTRIX + ": "), r.stderr)
                    self.assertEqual(kx.read_bytes(path), variant)

    def test_help_lists_every_option(self):
        copier = kx.kestrix("--help").stdout
        for option in ("only-section", "rename-section", "dump-section", "update-section",
                       "keep-section", "set-section-alignment", "change-section-address",
                       "change-section-vma", "change-section-lma", "change-addresses",
                       "redefine-sym", "redefine-syms", "add-symbol", "localize-symbol",
                       "globalize-symbol", "weaken-symbol", "weaken", "keep-global-symbol",
                       "keep-global-symbols", "localize-hidden", "prefix-symbols",
                       "strip-symbols", "keep-symbols", "only-keep-debug", "add-gnu-debuglink",
                       "strip-sections", "compress-debug-sections",
                       "decompress-debug-sections", "enable-deterministic-archives",
                       "disable-deterministic-archives", "preserve-dates"):
            self.assertIn("--" + option, copier)
        for letter in "jLGWDUp":
            self.assertIn("[-%s|--" % letter, copier)
        stripper = kx.strip("--help").stdout
        for option in ("keep-section", "only-keep-debug", "strip-symbols", "keep-symbols",
                       "[-D|--", "[-U|--", "[-p|--", "@file"):
            self.assertIn(option, stripper)
        self.assertNotIn("--rename-section", stripper)

    def test_bad_uses_leave_the_input_alone(self):
        p = kx.KESTRIX
        missing = self.file("missing")
        cases = [
            (["--rename-section", ".data"], "lib",
             "%s: bad format for --rename-section OLD=NEW[,FLAGS]\n" % p),
            (["--rename-section", "=.x"], "lib",
             "%s: bad format for --rename-section OLD=NEW[,FLAGS]\n" % p),
            (["--rename-section", ".data=.text"], "lib",
             "cannot rename section `.data' to `.text': a section of that name is already "
             "copied\n"),
            (["--rename-section", ".data=.k", "--rename-section", ".bss=.k"], "lib",
             "to `.k': a section of that name is already copied\n"),
            (["--rename-section", ".nosuch=.x"], "lib",
             ": --rename-section: no section `.nosuch' in the input\n"),
            (["-j", ".nosuch"], "exe", ": --only-section: no section `.nosuch' in the input\n"),
            (["--dump-section", ".nosuch=" + missing], "lib",
             ": --dump-section: no section `.nosuch' in the input\n"),
            (["--dump-section", ".debug_*=" + missing], "lib",
             ": --dump-section .debug_*: more than one section matches\n"),
            (["--dump-section", ".bss=" + missing], "lib",
             "cannot dump section `.bss': it has no contents\n"),
            (["--dump-section", ".comment=" + missing + "/x"], "lib",
             ": No such file or directory\n"),
            (["--update-section", ".comment=" + missing], "lib",
             "%s: %s: No such file or directory\n" % (p, missing)),
            (["--update-section", ".rodata=" + B["exe", 64]], "exe",
             "cannot update section `.rodata': the new contents are larger than the loaded "
             "section\n"),
            (["--update-section", ".bss=" + B["lib", 64]], "lib",
             "cannot update section `.bss': it has no contents\n"),
            (["--update-section", ".nosuch=" + B["lib", 64]], "lib",
             ": --update-section: no section `.nosuch' in the input\n"),
            (["--redefine-sym", "add"], "lib", "%s: bad format for --redefine-sym OLD=NEW\n" % p),
            (["--redefine-sym", "add=x", "--redefine-sym", "counter=x"], "lib",
             "%s: --redefine-sym: two symbols are renamed to `x'\n" % p),
            (["--redefine-syms", write(self.file("bad-renames"), "add\n")], "lib",
             "bad line `add': want OLD NEW\n"),
            (["--redefine-syms", missing], "lib", "%s: %s: No such file or directory\n" % (p, missing)),
            (["--add-symbol", "m=.nosuch:0"], "lib",
             "--add-symbol m: no section `.nosuch' in the output\n"),
            (["--add-symbol", "m=0,bogus"], "lib", "%s: --add-symbol: unknown flag `bogus'\n" % p),
            (["--add-symbol", "m"], "lib",
             "%s: bad format for --add-symbol NAME=[SECTION:]VALUE[,FLAGS]\n" % p),
            (["--set-section-alignment", ".text=3"], "lib",
             "%s: --set-section-alignment: 3 is not a power of two\n" % p),
            (["--change-section-vma", ".text"], "lib", "bad format for --change-section-vma\n"),
            (["--compress-debug-sections=lzma"], "lib",
             "%s: --compress-debug-sections: unknown compression `lzma' (zlib or zstd)\n" % p),
            (["--add-gnu-debuglink", missing], "exe", "%s: %s: No such file or directory\n" %
             (p, missing)),
            (["--strip-sections"], "lib",
             "--strip-sections: only executables and shared objects can do without section "
             "headers\n"),
            (["--keep-symbols", missing], "lib", "No such file or directory\n"),
        ]
        for args, source, message in cases:
            with self.subTest(args=args):
                path = self.file("victim")
                shutil.copy(B[source, 64], path)
                before = kx.read_bytes(path)
                r = kx.kestrix(*args, path)
                self.assertEqual(r.returncode, 1)
                self.assertIn(message, r.stderr)
                self.assertEqual(kx.read_bytes(path), before)
                self.assertEqual(kx.leftovers(self.dir), [])
                self.assertFalse(os.path.exists(missing))


if __name__ == "__main__":
    unittest.main()
