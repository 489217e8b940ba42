"""Copies that must either be right or fail cleanly: damaged inputs leave
nothing behind, PE images keep their headers, archives keep their member
headers and copy the same bytes twice, stripped libraries still link, and a
sample of the system's own files copies faithfully."""

import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402
import pefile_reader  # noqa: E402

INPUTS = None
B = {}
SANITIZED = "asan" in os.environ.get("BUILD_DIR", "")

Z_MAIN = r"""
#include <stdio.h>
#include <zlib.h>
int main(void) {
  unsigned char packed[64], plain[16];
  unsigned long n = sizeof packed, m = sizeof plain;
  int a = compress(packed, &n, (const unsigned char *)"hello", 5);
  int b = uncompress(plain, &m, packed, n);
  printf("%d %d %.*s\n", a, b, (int)m, plain);
  return 0;
}
"""

CXX_STD_MAIN = r"""
#include <iostream>
#include <map>
#include <string>
int main() {
  std::map<std::string, int> m{{"one", 1}, {"two", 2}};
  std::cout << m.size() << " " << m["two"] << std::endl;
}
"""

PE_MAIN = r"""
#include <stdio.h>
__declspec(dllexport) int pe_answer(void) { return 42; }
int main(void) { printf("%d\n", pe_answer()); return 0; }
"""


def setUpModule():
    global INPUTS
    INPUTS = kx.Inputs()
    B.update(INPUTS.compile(64))


def tearDownModule():
    INPUTS.cleanup()


def fresh_dir(name):
    d = INPUTS.path(name)
    shutil.rmtree(d, ignore_errors=True)
    os.mkdir(d)
    return d


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def elf_sections(data):
    """(index, header offset, type) of each section of a 64-bit ELF file."""
    shoff = struct.unpack_from("<Q", data, 0x28)[0]
    count = struct.unpack_from("<H", data, 0x3C)[0]
    strndx = struct.unpack_from("<H", data, 0x3E)[0]
    names_at = struct.unpack_from("<Q", data, shoff + 64 * strndx + 0x18)[0]
    out = {}
    for i in range(count):
        at = shoff + 64 * i
        name_off, kind = struct.unpack_from("<II", data, at)
        end = data.index(b"\0", names_at + name_off)
        out[data[names_at + name_off:end].decode()] = (i, at, kind)
    return out


def damaged_size(data):
    """The object with .text claiming far more bytes than the file has."""
    data = bytearray(data)
    _, at, _ = elf_sections(data)[".text"]
    struct.pack_into("<Q", data, at + 0x20, 0x7FFFFFFF00)
    return bytes(data)


def damaged_relocation(data):
    """The object with its first code relocation of an unknown type."""
    data = bytearray(data)
    _, at, _ = elf_sections(data)[".rela.text"]
    first = struct.unpack_from("<Q", data, at + 0x18)[0]
    info = struct.unpack_from("<Q", data, first + 8)[0]
    struct.pack_into("<Q", data, first + 8, (info & ~0xFFFFFFFF) | 0x80)
    return bytes(data)


def archive_headers(path):
    """(name, date, uid, gid, mode, size) of every header, and the member bytes."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"!<arch>\n", path
    at, out = 8, []
    while at < len(data):
        h = data[at:at + 60]
        size = int(h[48:58])
        out.append((h[:16].decode().strip(), h[16:28].decode().strip(), h[28:34].decode().strip(),
                    h[34:40].decode().strip(), h[40:48].decode().strip(), size,
                    data[at + 60:at + 60 + size]))
        at += 60 + size + (size & 1)
    return out


class FailuresLeaveNothing(unittest.TestCase):
    def test_error_cases(self):
        lib = kx.read_bytes(B["lib"])
        cases = [
            ("section larger than the file", damaged_size(lib), [], "is larger than the file"),
            ("unknown relocation, plain copy", damaged_relocation(lib), [],
             "unsupported relocation type 0x80"),
            ("unknown relocation, while marking", damaged_relocation(lib), ["--strip-unneeded"],
             "unsupported relocation type 0x80"),
            ("gap between segments", kx.read_bytes(B["exe"]), ["--gap-fill", "0xff"],
             "lies between segments"),
            ("padding beyond the segment", kx.read_bytes(B["exe"]), ["--pad-to", "0x10000000"],
             "would leave its segment"),
        ]
        for name, data, options, message in cases:
            for where in ("output", "in place", "archive"):
                with self.subTest(case=name, where=where):
                    d = fresh_dir("fail")
                    src = os.path.join(d, "in.o")
                    write(src, data)
                    if where == "archive":
                        os.rename(src, os.path.join(d, "m.o"))
                        kx.check(["ar", "rc", src, os.path.join(d, "m.o")], cwd=d)
                        os.unlink(os.path.join(d, "m.o"))
                        data_now = kx.read_bytes(src)
                    else:
                        data_now = data
                    out = os.path.join(d, "out.o")
                    args = options + ([src] if where == "in place" else [src, out])
                    r = kx.kestrix(*args)
                    self.assertEqual(r.returncode, 1, r.stderr)
                    self.assertIn(message, r.stderr)
                    self.assertNotIn("/st", r.stderr)  # names the user's files only
                    self.assertEqual(sorted(os.listdir(d)), ["in.o"])
                    self.assertEqual(kx.read_bytes(src), data_now)

    def test_write_failure_names_the_users_file(self):
        import resource
        import signal

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
        for tool, source in ((kx.KESTRIX, B["exe"]), (kx.STRIPPER, B["exe"]),
                             (kx.KESTRIX, "/usr/lib/x86_64-linux-gnu/libz.a")):
            with self.subTest(tool=tool, source=source):
                d = fresh_dir("full")
                name = os.path.basename(source)
                shutil.copy(source, os.path.join(d, name))
                args = [tool] + (["-g"] if tool == kx.STRIPPER else []) + [name]
                r = subprocess.run(args, cwd=d, capture_output=True, text=True,
                                   preexec_fn=small_files)
                self.assertEqual(r.returncode, 1)
                self.assertTrue(r.stderr.startswith("%s: %s: " % (tool, name)), r.stderr)
                self.assertEqual(os.listdir(d), [name])
                self.assertEqual(kx.read_bytes(os.path.join(d, name)), kx.read_bytes(source))

    def test_stripper_failure_in_place_leaves_nothing(self):
        d = fresh_dir("strip-fail")
        good = os.path.join(d, "good.o")
        bad = os.path.join(d, "bad.o")
        shutil.copy(B["lib"], good)
        write(bad, damaged_relocation(kx.read_bytes(B["lib"])))
        before = kx.read_bytes(bad)
        # The damaged relocation ends the run (after the good file).
        r = kx.strip("--strip-debug", good, bad)
        self.assertEqual(r.returncode, 1)
        self.assertIn("unsupported relocation type 0x80", r.stderr)
        self.assertEqual(kx.read_bytes(bad), before)
        self.assertEqual(sorted(os.listdir(d)), ["bad.o", "good.o"])
        self.assertEqual(kx.leftovers(d), [])
        self.assertNotIn(".debug_info", [s[0] for s in kx.sections(good)])


class PeImages(unittest.TestCase):
    def images(self):
        d = fresh_dir("pe")
        src = os.path.join(d, "prog.c")
        with open(src, "w") as f:
            f.write(PE_MAIN)
        out = []
        for name, flags in (("prog.exe", []), ("prog.dll", ["-shared"]), ("stripped.exe", ["-s"])):
            path = os.path.join(d, name)
            kx.check(["x86_64-w64-mingw32-gcc", "-O1"] + flags + [src, "-o", path])
            out.append(path)
        system = "/usr/lib/perf-core/tests/pe-file.exe"
        if os.path.exists(system):
            out.append(system)
        return d, out

    def test_copies_keep_headers_directories_stub_and_sections(self):
        d, images = self.images()
        for path in images:
            with self.subTest(image=os.path.basename(path)):
                out = os.path.join(d, "copy-" + os.path.basename(path))
                r = kx.kestrix(path, out)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                want, got = pefile_reader.read_pe(path), pefile_reader.read_pe(out)
                self.assertNotEqual(want["image_base"], 0)
                self.assertTrue(any(rva for rva, _ in want["directories"]))
                for key in want:
                    self.assertEqual(got[key], want[key], key)

    def test_strip_keeps_a_loadable_layout(self):
        d, images = self.images()
        out = os.path.join(d, "s.exe")
        r = kx.kestrix("-S", images[0], out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        want, got = pefile_reader.read_pe(images[0]), pefile_reader.read_pe(out)
        for key in ("image_base", "alignments", "versions", "subsystem", "stack_heap",
                    "dos_header_and_stub"):
            self.assertEqual(got[key], want[key], key)
        kept = {s["name"]: s["rva"] for s in got["sections"]}
        self.assertIn(b".text", kept)
        self.assertEqual(kept, {s["name"]: s["rva"] for s in want["sections"] if s["name"] in kept})

    def test_debugging_keeps_headers_and_puts_the_stabs_past_the_image(self):
        d, images = self.images()
        for path in images:
            with self.subTest(image=os.path.basename(path)):
                out = os.path.join(d, "dbg-" + os.path.basename(path))
                r = kx.kestrix("--debugging", path, out)
                if os.path.basename(path) == "stripped.exe":
                    # No symbol table, nothing to convert.
                    self.assertEqual((r.returncode, r.stderr),
                                     (0, "%s: no recognized debugging information\n" % path))
                    continue
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                want, got = pefile_reader.read_pe(path), pefile_reader.read_pe(out)
                for key in ("image_base", "alignments", "versions", "subsystem", "stack_heap",
                            "dos_header_and_stub", "dll_characteristics"):
                    self.assertEqual(got[key], want[key], key)
                sections = {s["name"]: s for s in got["sections"]}
                # The loaded sections keep their places and bytes.
                for s in want["sections"]:
                    if s["name"] in (b".text", b".data", b".rdata", b".idata"):
                        self.assertEqual(sections[s["name"]]["rva"], s["rva"])
                        self.assertEqual(sections[s["name"]]["data"], s["data"])
                stab, stabstr = sections[b".stab"], sections[b".stabstr"]
                end = max(s["rva"] + s["virtual_size"] for s in got["sections"]
                          if s["name"] not in (b".stab", b".stabstr"))
                alignment = got["alignments"][0]
                self.assertGreaterEqual(stab["rva"], end)
                self.assertGreater(stabstr["rva"], stab["rva"])
                self.assertEqual(stab["rva"] % alignment, 0)
                self.assertLessEqual(stabstr["rva"] + stabstr["virtual_size"], got["image_size"])


class Archives(unittest.TestCase):
    def made_archive(self, d):
        members = []
        for i, (name, mode, date) in enumerate((("lib.o", 0o640, 1234567890),
                                                ("cxxlib.o", 0o600, 1300000000))):
            path = os.path.join(d, name)
            shutil.copy(B["lib"] if i == 0 else B["cxxlib"], path)
            os.chmod(path, mode)
            os.utime(path, (date, date))
            members.append(name)
        with open(os.path.join(d, "notes.txt"), "w") as f:
            f.write("not an object\n")
        os.utime(os.path.join(d, "notes.txt"), (1111111111, 1111111111))
        members.append("notes.txt")
        archive = os.path.join(d, "lib.a")
        kx.check(["ar", "rcsU", archive] + members, cwd=d)
        return archive

    def test_member_headers_kept_and_copies_repeatable(self):
        d = fresh_dir("arch")
        archive = self.made_archive(d)
        first, second = os.path.join(d, "one.a"), os.path.join(d, "two.a")
        env = dict(os.environ)
        env.pop("SOURCE_DATE_EPOCH", None)
        kx.check([kx.KESTRIX, archive, first], env=env)
        time.sleep(1.1)
        kx.check([kx.KESTRIX, archive, second], env=env)
        self.assertEqual(kx.read_bytes(first), kx.read_bytes(second))
        want = [h[:5] for h in archive_headers(archive)]
        got = [h[:5] for h in archive_headers(first)]
        self.assertEqual(got[0], ("/", "0", "0", "0", "0"))  # the symbol map
        self.assertEqual(got[1:], want[1:])
        self.assertEqual([h[0] for h in got[1:]], ["lib.o/", "cxxlib.o/", "notes.txt/"])
        self.assertEqual(got[1][1:], ("1234567890", str(os.getuid()), str(os.getgid()), "100640"))
        self.assertEqual(archive_headers(first)[-1][6], b"not an object\n")
        env["SOURCE_DATE_EPOCH"] = "1700000000"
        kx.check([kx.KESTRIX, archive, second], env=env)
        self.assertEqual(archive_headers(second)[0][1], "1700000000")
        self.assertEqual([h[:5] for h in archive_headers(second)][1:], want[1:])

    def test_damaged_archives_report_the_damage(self):
        d = fresh_dir("damaged-arch")
        data = kx.read_bytes(self.made_archive(d))
        headers, at = [], 8
        while at < len(data):
            size = int(data[at + 48:at + 58])
            headers.append(at)
            at += 60 + size + (size & 1)
        cxxlib, notes = headers[-2], headers[-1]
        cases = [
            ("object cut short", data[:cxxlib + 60 + 100], "error reading cxxlib.o: file truncated"),
            ("size field not a number", data[:cxxlib + 48] + b"12x4      " + data[cxxlib + 58:],
             "malformed archive"),
            ("member beyond the end", data[:notes + 48] + b"9999999999" + data[notes + 58:],
             "error reading notes.txt: file truncated"),
            # The object reads whole; the members its size covers would
            # be lost without a word.
            ("object claiming the rest and more", data[:cxxlib + 48] + b"9999999999" + data[cxxlib + 58:],
             "bad.a: a member's size runs past the end of the archive"),
        ]
        for name, damaged, message in cases:
            with self.subTest(case=name):
                src = os.path.join(d, "bad.a")
                write(src, damaged)
                out = os.path.join(d, "out.a")
                r = kx.kestrix(src, out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertFalse(os.path.exists(out))

    def test_empty_archive_copies(self):
        d = fresh_dir("empty")
        src = os.path.join(d, "empty.a")
        write(src, b"!<arch>\n")
        r = kx.kestrix(src, os.path.join(d, "out.a"))
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(kx.read_bytes(os.path.join(d, "out.a")), b"!<arch>\n")

    def test_system_archive_members_and_headers(self):
        src = "/usr/lib/x86_64-linux-gnu/libz.a"
        d = fresh_dir("libz")
        out = os.path.join(d, "libz.a")
        kx.check([kx.KESTRIX, src, out])
        want, got = archive_headers(src), archive_headers(out)
        self.assertEqual([h[:5] for h in got[1:]], [h[:5] for h in want[1:]])
        self.assertEqual(len(got), len(want))


class StrippedLibrariesLink(unittest.TestCase):
    def test_system_archives(self):
        d = fresh_dir("link")
        cases = [("/usr/lib/x86_64-linux-gnu/libz.a", Z_MAIN, "gcc", [], "0 0 hello\n"),
                 ("/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a", CXX_STD_MAIN, "g++",
                  ["-nodefaultlibs", "-lm", "-lc", "-lgcc_s", "-lgcc"], "2 2\n")]
        for library, program, cc, tail, want in cases:
            src = os.path.join(d, "main." + ("c" if cc == "gcc" else "cpp"))
            with open(src, "w") as f:
                f.write(program)
            for mode in ("--strip-unneeded", "--strip-debug"):
                with self.subTest(library=os.path.basename(library), mode=mode):
                    copy = os.path.join(d, "copy.a")
                    r = kx.kestrix(mode, library, copy)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    exe = os.path.join(d, "prog")
                    kx.check([cc, src, copy] + tail + ["-o", exe])
                    self.assertEqual(kx.check([exe]).stdout, want)

    def test_cxx_objects_with_groups(self):
        want = kx.link_and_run([B["cxxlib"], B["cxxmain"]], INPUTS.path("cxx_orig"), cxx=True)
        for mode in ("--strip-unneeded", "--strip-debug"):
            with self.subTest(mode=mode):
                copies = []
                for obj in (B["cxxlib"], B["cxxmain"]):
                    out = obj + mode + ".o"
                    r = kx.kestrix(mode, obj, out)
                    self.assertEqual((r.returncode, r.stderr), (0, ""))
                    self.assertEqual(kx.groups(out), kx.groups_without_debugging(obj))
                    copies.append(out)
                self.assertEqual(kx.link_and_run(copies, INPUTS.path("cxx_copy"), cxx=True), want)

    def test_strip_all_keeps_the_listed_symbols(self):
        out = INPUTS.path("sk.exe")
        r = kx.kestrix("-S", "-K", "add", B["exe"], out)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(kx.symbol_names(out), {"add"})
        os.chmod(out, 0o755)
        self.assertEqual(kx.check([out]).stdout, "sum 12\n")


class AddressSignificance(unittest.TestCase):
    def addrsig(self, path):
        """(link, symbol table index, contents) of the address-significance
        table of an object, or None without one."""
        from elftools.elf.elffile import ELFFile
        with open(path, "rb") as f:
            elf = ELFFile(f)
            symtab = [i for i, s in enumerate(elf.iter_sections()) if s["sh_type"] == "SHT_SYMTAB"]
            for sec in elf.iter_sections():
                if sec.name == ".llvm_addrsig":
                    return sec["sh_link"], symtab[0], sec.data()
        return None

    def test_table_keeps_its_link_or_goes_with_the_symbols(self):
        d = fresh_dir("addrsig")
        src = os.path.join(d, "a.c")
        with open(src, "w") as f:
            f.write("static int hidden(void) { return 1; }\nint (*p)(void) = hidden;\n"
                    "int f(void) { return p(); }\n")
        obj = os.path.join(d, "a.o")
        kx.check(["clang", "-c", "-faddrsig", src, "-o", obj])
        link, symtab, contents = self.addrsig(obj)
        self.assertEqual(link, symtab)
        out = os.path.join(d, "copy.o")
        kx.check([kx.KESTRIX, obj, out])
        self.assertEqual(self.addrsig(out)[1:], (self.addrsig(out)[0], contents))
        self.assertEqual([s[5] for s in kx.symbols(out)], [s[5] for s in kx.symbols(obj)])
        kx.check([kx.KESTRIX, "--strip-unneeded", obj, out])
        self.assertIsNone(self.addrsig(out))
        archive, copy = os.path.join(d, "a.a"), os.path.join(d, "copy.a")
        kx.check(["ar", "rc", archive, obj])
        kx.check([kx.KESTRIX, archive, copy])
        member = os.path.join(d, "member.o")
        write(member, archive_headers(copy)[-1][6])
        self.assertEqual(self.addrsig(member)[2], contents)
        self.assertEqual(self.addrsig(member)[0], self.addrsig(member)[1])


def is_elf(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\177ELF"
    except OSError:
        return False


def sample(paths, count):
    """`count` paths spread evenly over the sorted list."""
    paths = sorted(set(paths))
    if len(paths) <= count:
        return paths
    step = len(paths) / count
    return [paths[int(i * step)] for i in range(count)]


def corpus():
    lib = "/usr/lib/x86_64-linux-gnu"
    shared = [p for p in glob.glob(lib + "/*.so*") if os.path.isfile(p) and not os.path.islink(p)
              and is_elf(p) and os.path.getsize(p) < 8 << 20]
    programs = [p for p in glob.glob("/usr/bin/*") if os.path.isfile(p) and
                not os.path.islink(p) and is_elf(p) and os.path.getsize(p) < 8 << 20]
    archives = [p for p in glob.glob(lib + "/*.a") if os.path.getsize(p) < 4 << 20]
    n = 4 if SANITIZED else 1
    return (sample(shared, 60 // n), sample(programs, 60 // n), sample(archives, 12 // n))


def segment_map(path):
    text = kx.check(["readelf", "-l", "-W", path]).stdout
    return text[text.find("Program Headers:"):]


def section_digests(path):
    from elftools.elf.elffile import ELFFile
    with open(path, "rb") as f:
        elf = ELFFile(f)
        return [(s.name, s["sh_type"], s["sh_flags"], s["sh_addr"],
                 # String tables may come out in another order; the names
                 # are compared through the sections and symbols.
                 hashlib.sha1(s.data()).hexdigest()
                 if s["sh_type"] not in ("SHT_NOBITS", "SHT_STRTAB") else "")
                for s in elf.iter_sections()]


class SystemCorpus(unittest.TestCase):
    def compare(self, source, out):
        self.assertEqual(kx.sections(out), kx.sections(source))
        self.assertEqual(kx.symbols(out), kx.symbols(source))
        self.assertEqual(kx.relocations(out).replace(out, "FILE"),
                         kx.relocations(source).replace(source, "FILE"))
        self.assertEqual(kx.groups(out), kx.groups(source))

    def test_copies_match_their_originals(self):
        d = fresh_dir("corpus")
        shared, programs, archives = corpus()
        for source in shared + programs + archives:
            with self.subTest(file=source):
                out = os.path.join(d, os.path.basename(source))
                r = kx.kestrix(source, out)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.compare(source, out)
                if source not in archives:
                    self.assertEqual(section_digests(out), section_digests(source))
                    self.assertEqual(segment_map(out), segment_map(source))
                os.unlink(out)

    def test_copied_programs_run_and_libraries_load(self):
        d = fresh_dir("run")
        for name, args in (("ls", ["-l", INPUTS.src]), ("sort", ["--version"]),
                           ("readelf", ["-h"])):
            with self.subTest(program=name):
                source = shutil.which(name)
                out = os.path.join(d, name)
                kx.check([kx.KESTRIX, source, out])
                os.chmod(out, 0o755)
                self.assertEqual(kx.check([out] + args + [source] * (name == "readelf")).stdout,
                                 kx.check([source] + args + [source] * (name == "readelf")).stdout)
        for name in ("libz.so.1", "libcrypto.so.3", "libstdc++.so.6"):
            with self.subTest(library=name):
                source = os.path.realpath("/usr/lib/x86_64-linux-gnu/" + name)
                if not os.path.exists(source):
                    continue
                out = os.path.join(d, name)
                kx.check([kx.KESTRIX, source, out])
                load = "import ctypes, sys; ctypes.CDLL(sys.argv[1]); print('loaded')"
                r = subprocess.run([sys.executable, "-c", load, out], capture_output=True, text=True)
                self.assertEqual(r.stdout, "loaded\n", r.stderr)


if __name__ == "__main__":
    unittest.main()
