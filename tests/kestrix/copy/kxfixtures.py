"""Shared inputs and readers for the object copier's end-to-end tests.

Inputs are compiled at run time into one temporary directory per test
module; copies are checked with readelf and pyelftools only.
"""

import os
import re
import shutil
import subprocess
import tempfile

KESTRIX = os.environ.get("KESTRIX", "")
STRIPPER = os.path.join(os.path.dirname(KESTRIX), "kestrix-strip") if KESTRIX else ""

C_LIB = r"""
int counter = 3;
static int hidden(int x) { return x * 2; }
int add(int a, int b) { return hidden(a) + b + counter; }
int unused_global(void) { return 42; }
"""

C_MAIN = r"""
#include <stdio.h>
int add(int, int);
static const char *msg = "sum";
int main(void) { printf("%s %d\n", msg, add(2, 5)); return 0; }
"""

CXX_LIB = r"""
#include <vector>
template <class T> struct box { T v; T get() const { return v; } };
inline int twice(int x) { return 2 * x; }
int cpp_entry() { std::vector<int> v{1, 2, 3}; box<int> b{4}; return twice(b.get()) + (int)v.size(); }
"""

CXX_MAIN = r"""
#include <cstdio>
int cpp_entry();
int main() { std::printf("cpp %d\n", cpp_entry()); }
"""

# Two loaded sections at 0x100 (16 bytes) and 0x120 (8 bytes) and nothing
# else: the PROM tests know every byte of this executable.
ROM_ASM = r"""
.section .text,"ax"
.globl _start
_start:
.byte 0x10,0x11,0x12,0x13,0x14,0x15,0x16,0x17,0x18,0x19,0x1a,0x1b,0x1c,0x1d,0x1e,0x1f
.section .data,"aw"
.byte 0x20,0x21,0x22,0x23,0x24,0x25,0x26,0x27
"""

ROM_SCRIPT = r"""
SECTIONS {
  .text 0x100 : { *(.text) }
  .data 0x120 : { *(.data) }
  /DISCARD/ : { *(.note*) *(.comment) *(.eh_frame) }
}
"""


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, **kw)


def check(args, **kw):
    r = run(args, **kw)
    if r.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, r.stderr))
    return r


class Inputs:
    """Compiles the test inputs into a fresh directory."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kestrix-e2e-")
        self.src = os.path.join(self.dir, "src")
        os.mkdir(self.src)
        for name, text in (("lib.c", C_LIB), ("main.c", C_MAIN), ("lib.cpp", CXX_LIB),
                           ("main.cpp", CXX_MAIN), ("rom.s", ROM_ASM), ("rom.ld", ROM_SCRIPT)):
            with open(os.path.join(self.src, name), "w") as f:
                f.write(text)
        self.build = os.path.join(self.dir, "in")
        os.mkdir(self.build)

    def path(self, name):
        return os.path.join(self.build, name)

    def compile(self, bits=64):
        """Objects, an archive and an executable for one word size."""
        m = [] if bits == 64 else ["-m32"]
        out = {}
        for src, cc, name in (("lib.c", "gcc", "lib"), ("main.c", "gcc", "main"),
                              ("lib.cpp", "g++", "cxxlib"), ("main.cpp", "g++", "cxxmain")):
            obj = self.path("%s%d.o" % (name, bits))
            check([cc, "-g", "-c"] + m + [os.path.join(self.src, src), "-o", obj])
            out[name] = obj
        archive = self.path("libk%d.a" % bits)
        check(["ar", "rcs", archive, out["lib"], out["cxxlib"]])
        out["archive"] = archive
        exe = self.path("prog%d" % bits)
        check(["gcc", "-g"] + m + [out["lib"], out["main"], "-o", exe])
        out["exe"] = exe
        return out

    def cxx_objects(self, flags, bits=64):
        """The C++ library (with its section groups) and main, compiled with
        the given debugging flags."""
        m = [] if bits == 64 else ["-m32"]
        tag = "".join(c for c in "".join(flags) if c.isalnum())
        out = []
        for src in ("lib.cpp", "main.cpp"):
            obj = self.path("%s_%s%d.o" % (src[:-4], tag, bits))
            check(["g++", "-c"] + flags + m + [os.path.join(self.src, src), "-o", obj])
            out.append(obj)
        return out

    def rom(self):
        exe = self.path("rom.elf")
        check(["gcc", "-nostdlib", "-static", "-no-pie", "-Wl,--build-id=none",
               "-Wl,--no-warn-rwx-segments", "-Wl,-T," + os.path.join(self.src, "rom.ld"),
               os.path.join(self.src, "rom.s"), "-o", exe])
        return exe

    def cleanup(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def kestrix(*args, cwd=None):
    return run([KESTRIX] + list(args), cwd=cwd)


def strip(*args, cwd=None):
    return run([STRIPPER] + list(args), cwd=cwd)


def sections(path):
    """(name, type, address, size, flags, alignment) for every section."""
    out = []
    for line in check(["readelf", "-S", "-W", path]).stdout.splitlines():
        m = re.match(r"\s*\[\s*\d+\]\s+(\S+)\s+(\S+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)"
                     r"\s+[0-9a-f]+\s+([A-Za-z]*)\s+\d+\s+\d+\s+(\d+)", line)
        if m and m.group(2) != "NULL":
            out.append((m.group(1), m.group(2), int(m.group(3), 16), int(m.group(4), 16),
                        m.group(5), int(m.group(6))))
    return out


def section_map(path):
    return {s[0]: s for s in sections(path)}


def symbols(path):
    """(value, size, type, bind, index, name) of .symtab, without the null entry."""
    out = []
    table = False
    for line in check(["readelf", "-s", "-W", path]).stdout.splitlines():
        if line.startswith("Symbol table"):
            table = "'.symtab'" in line
            continue
        m = re.match(r"\s*\d+:\s+([0-9a-f]+)\s+(\d+)\s+(\S+)\s+(\S+)\s+\S+\s+(\S+)\s*(\S*)", line)
        if table and m and not (m.group(3) == "NOTYPE" and m.group(5) == "UND" and not m.group(6)):
            out.append((int(m.group(1), 16), int(m.group(2)), m.group(3), m.group(4),
                        m.group(5), m.group(6)))
    return out


def symbol_names(path):
    return {s[5] for s in symbols(path) if s[2] != "SECTION" and s[5]}


def relocations(path):
    """readelf's relocation listing without file offsets and symbol indices."""
    text = check(["readelf", "-r", "-W", path]).stdout
    text = re.sub(r"at offset 0x[0-9a-f]+", "", text)
    return re.sub(r"^([0-9a-f]+\s+)[0-9a-f]+(\s+R_)", r"\1\2", text, flags=re.M)


def groups(path):
    """(signature, member section names) of every section group; readelf
    must find nothing wrong with the section table or the groups."""
    r = check(["readelf", "-S", "-g", "-W", path])
    if r.stderr:
        raise AssertionError("readelf complains about %s: %s" % (path, r.stderr))
    out = []
    for line in r.stdout.splitlines():
        m = re.match(r"COMDAT group section \[\s*\d+\] `[^']*' \[([^\]]*)\] contains", line)
        if m:
            out.append((m.group(1), []))
            continue
        m = re.match(r"\s+\[\s*\d+\]\s+(\S+)$", line)
        if m and out:
            out[-1][1].append(m.group(1))
    return out


def groups_without_debugging(path):
    """groups() of an input as a copy without its debugging sections must
    show them: debugging members gone, groups left empty gone."""
    out = []
    for signature, members in groups(path):
        kept = [m for m in members if not re.match(r"\.(rela?)?\.?(debug|stab)", m)]
        if kept:
            out.append((signature, kept))
    return out


def section_bytes(path, name):
    from elftools.elf.elffile import ELFFile
    with open(path, "rb") as f:
        sec = ELFFile(f).get_section_by_name(name)
        return None if sec is None else sec.data()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def link_and_run(objects, out, cxx=False, bits=64):
    cc = "g++" if cxx else "gcc"
    check([cc] + ([] if bits == 64 else ["-m32"]) + list(objects) + ["-o", out])
    return check([out]).stdout


def leftovers(directory):
    """Temporary files of the copier left in a directory."""
    return sorted(n for n in os.listdir(directory) if re.fullmatch(r"st[A-Za-z0-9]{6}", n))
