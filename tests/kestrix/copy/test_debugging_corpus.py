"""--debugging on what gcc and g++ write for real sources, judged by gdb.

Real C sources (zlib's examples) and C++ sources (this repository's own and
googletest's samples) are compiled with -gstabs and -gstabs+ for x86-64 and
-m32.  Every object and every linked program is converted; each conversion
must exit 0 without messages and leave exactly one .stab section, and gdb
must answer the same questions the same way for the original and the
converted file: ptype and whatis of every named type and tag (classes with
their methods), info line and break for every function, print and ptype of
every variable, and info locals and a backtrace at a breakpoint in a running
program; a survey also asks info scope of every function.  Every answer must
agree but for the known differences listed in KNOWN.  Converted objects are
also linked the same way as the originals and asked again.

The suite runs a sample (-gstabs+ only, C++ for x86-64 only); KX_FULL=1
runs every variant and KX_SURVEY=1 asks every question and prints every
difference.  It runs in the plain build only (BUILD_DIR tells which).
"""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

from elftools.elf.elffile import ELFFile  # noqa: E402

ROOT = os.environ.get("SOURCE_DIR", os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", ".."))
SANITIZED = "asan" in os.environ.get("BUILD_DIR", "")
# KX_FULL=1 runs every program in every variant; the suite runs a sample:
# -gstabs+ only, and C++ for x86-64 only.
FULL = os.environ.get("KX_FULL") == "1"
ZLIB = "/usr/share/doc/zlib1g-dev/examples"
GTEST = "/usr/src/googletest/googletest"

N_FUN, N_GSYM, N_STSYM, N_LCSYM, N_LSYM = 0x24, 0x20, 0x26, 0x28, 0x80

# (name, sources relative to their directory, directory, language, libraries)
PROGRAMS = [
    ("zpipe", ["zpipe.c"], ZLIB, "c", ["-lz"]),
    ("enough", ["enough.c"], ZLIB, "c", []),
    ("sample", ["sample1.cc", "sample2.cc", "sample4.cc"],
     os.path.join(GTEST, "samples"), "c++", []),
]
# This repository's own C++ and the questions held to for each (None: all):
# for tables.cpp and demangle.cpp their lines and their types.  gdb cannot
# read util.cpp's original.
TYPES_AND_LINES = {"info line", "break", "ptype", "whatis"}
OWN_CXX = [("kiv/core/util.cpp", None), ("kiv/core/tables.cpp", TYPES_AND_LINES),
           ("kestrix/debuginfo/demangle.cpp", TYPES_AND_LINES)]
VARIANTS = [("64", []), ("32", ["-m32"])]

# The questions asked.  KX_SURVEY=1 asks every question, the expensive
# ones too, and reports every difference, known or not.
SURVEY = os.environ.get("KX_SURVEY") == "1"
ASKED = ("ptype", "whatis", "info line", "break", "print", "info locals",
         "run", "next", "bt", "kill", "info scope")
# info scope repeats info locals and ptype for every function; it is asked
# in a survey only.
CHEAP = set(ASKED) - {"info scope"}

# Known differences: (work directory, question, why).  Both are regular
# expressions; the directory is PROGRAM-BITS with "p" for -gstabs+, or
# own-SOURCE-BITS.  Every other difference fails the test.
RANGE = ("gcc's -gstabs writes 8-byte integers as the range 0;-1;, which "
         "gdb reads as 4 bytes in the original (\": 64\", \"length 4\", "
         "\"<range type>\"); the converted file says 8")
KNOWN = [
    (r"(zpipe|enough)-64$", r"ptype (__off_t|__off64_t|struct _IO_FILE|"
     r"z_stream|struct z_stream_s|g|struct tab)", RANGE),
    (r"(zpipe|enough)-32$", r"ptype (__int64_t|__off64_t|struct _IO_FILE|g)",
     RANGE),
    (r"enough-(64|32)$", r"info (scope (been_here|cleanup|count|main|"
     r"string_printf)|locals)", RANGE),
    (r"sample-64$", r"info scope '_ZN8MyString12CloneCStringEPKc'", RANGE),
    (r"(zpipe|enough)-(64|32)$", r"info (scope main|locals)",
     "gcc repeats every function's static locals after the last function; "
     "without -gstabs+ gdb puts the copies in main after its locals, the "
     "converted file before them (ours: locals of a function's own block "
     "are written before its blocks)"),
    (r"own-(tables|demangle)\.cpp-(64|32)$",
     r"ptype (struct )?(__alloc_traits|__type_identity_t|__normal_iterator)",
     "template instances that stabs name alike (allocator, __new_allocator, "
     "__normal_iterator): a cross reference to such a name reads as the "
     "first instance of that name, and typedefs are written by name (ours); "
     "gdb on the original meets another instance first"),
    (r"own-demangle\.cpp-(64|32)$",
     r"ptype (string|struct (basic_string|basic_string_view|vector|"
     r"reverse_iterator))",
     "g++ numbers reverse_iterator's instances at their first use as cross "
     "references and declares them after; gdb reads those as undefined "
     "(\"struct <unknown>\"), the converted file declares each instance "
     "under a number of its own"),
    (r"own-demangle\.cpp-(64|32)$", r"ptype __enable_if_t",
     "gdb reads the original's typedef, an alias of an alias numbered ahead, "
     "as an undefined type (\"struct <unknown>\"); the converted file "
     "names the pointer it stands for"),
]


def known_difference(where, question):
    for w, q, _ in KNOWN:
        if re.search(w, where) and re.fullmatch(q, question):
            return True
    return False


DIR = None


def have_32bit_zlib():
    return any(os.path.exists(p) for p in (
        "/usr/lib32/libz.so", "/usr/lib/i386-linux-gnu/libz.so"))


def stabs(path):
    """(type, string) of every stab of the file's .stab section."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        stab, strs = elf.get_section_by_name(".stab"), elf.get_section_by_name(".stabstr")
        if stab is None or strs is None:
            return []
        data, strings = stab.data(), strs.data()
        fmt = ("<" if elf.little_endian else ">") + "IBBHI"
        out, base, next_base = [], 0, 0
        for at in range(0, len(data) - 11, 12):
            strx, typ, _, _, value = struct.unpack(fmt, data[at:at + 12])
            if typ == 0:
                base, next_base = next_base, next_base + value
                continue
            s = base + strx
            end = strings.find(b"\0", s)
            out.append((typ, strings[s:end].decode("latin-1")))
        return out


def stab_section_count(path):
    with open(path, "rb") as f:
        return sum(1 for s in ELFFile(f).iter_sections() if s.name == ".stab")


def questions(path, running):
    """The gdb commands asked of a file, from its own stabs."""
    functions, types, tags, variables = set(), set(), set(), set()
    for typ, s in stabs(path):
        name, _, rest = s.partition(":")
        if not name or name.startswith("_GLOBAL_") or name.startswith("."):
            continue
        if " " in name and typ != N_LSYM:
            continue
        if typ == N_FUN and rest[:1] in ("F", "f"):
            functions.add(name)
        elif typ in (N_GSYM, N_STSYM, N_LCSYM) and rest[:1] in ("G", "S", "V"):
            if not name.startswith("_Z"):
                variables.add(name)
        elif typ == N_LSYM and rest[:1] == "T":
            tags.add(name)
        elif typ == N_LSYM and rest[:1] == "t" and "<" not in name:
            types.add(name)
    # gdb itself fails an assertion on ptype of g++'s bool ("@s8;-16;").
    types.discard("bool")
    asked = []
    for t in sorted(types):
        asked.append("ptype %s" % t)
        asked.append("whatis %s" % t)
    for t in sorted(tags - types):
        asked.append("ptype struct %s" % t if not t[0].isupper() or "c" in
                     path else "ptype %s" % t)
    for f in sorted(functions):
        where = "'%s'" % f if f.startswith("_Z") else f
        asked += ["info line %s" % where, "break %s" % where,
                  "info scope %s" % where]
    for v in sorted(variables):
        asked += ["ptype %s" % v, "print %s" % v]
    if running and "main" in functions:
        asked += ["break main", "run < /dev/null > /dev/null",
                  "next", "next", "info locals", "bt", "kill"]
    return asked


def kind(question):
    words = question.split()
    return " ".join(words[:2]) if words[0] == "info" else words[0]


def ask_gdb(path, commands):
    args = ["gdb", "-nx", "-batch", "-iex", "maint set internal-error corefile no",
            "-ex", "set width 0",
            "-ex", "set confirm off"]
    for c in commands:
        args += ["-ex", "echo @@ %s\\n" % c.replace("\\", "\\\\"), "-ex", c]
    # One stream, so that each error stays with the question it answers.
    r = subprocess.run(args + [path], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, text=True,
                       timeout=600, cwd=os.path.dirname(path))
    text = r.stdout.replace(path, "FILE")
    # Process ids and timing differ from run to run.
    text = re.sub(r"process \d+", "process N", text)
    # Breakpoint numbers count the questions asked since gdb started.
    text = re.sub(r"Breakpoint \d+", "Breakpoint", text)
    text = re.sub(r"\[Inferior \d+ \(process N\) killed\]", "", text)
    lines = [l for l in text.splitlines()
             if "STABS debugging information is obsolete" not in l]
    return lines


def answers_by_question(lines):
    out, current = {}, None
    for l in lines:
        if l.startswith("@@ "):
            current = l[3:]
            out.setdefault(current, [])
        elif current is not None:
            out[current].append(l)
    return out


GDB_FAILED = ["(gdb failed)"]


def gdb_answers(path, asked):
    """Answers by question.  gdb dies on some stabs of its own accord (the
    bool of g++); the question it died on is answered GDB_FAILED and the
    questions after it are asked again.  After eight deaths in a row the
    rest are taken as failed too: gdb dies reading the unit, whatever the
    question."""
    out, left, deaths = {}, list(asked), 0
    while left:
        got = answers_by_question(ask_gdb(path, left))
        died = [q for q in left if any("internal-error" in l
                                       for l in got.get(q, []))]
        if not died:
            out.update(got)
            break
        at = left.index(died[0])
        deaths = deaths + 1 if at == 0 else 1
        out.update({q: got.get(q) for q in left[:at]})
        out[died[0]] = GDB_FAILED
        left = left[at + 1:]
        if deaths >= 8:
            out.update({q: GDB_FAILED for q in left})
            break
    return out


def compile_one(src, obj, lang, flags):
    cc = "gcc" if lang == "c" else "g++"
    extra = [] if lang == "c" else ["-std=c++20", "-I" + os.path.join(ROOT, "kiv"),
                                    "-I" + os.path.join(ROOT, "kestrix"),
                                    "-I" + GTEST + "/include"]
    r = kx.run([cc] + flags + ["-O0", "-c", os.path.basename(src), "-o", obj] + extra,
               cwd=os.path.dirname(src))
    return r.returncode == 0


def setUpModule():
    global DIR
    if SANITIZED:
        # gdb's answers are the cost here, not the converter; the sanitizer
        # build converts the same stabs in the other --debugging tests.
        raise unittest.SkipTest("the corpus runs in the plain build")
    DIR = tempfile.mkdtemp(prefix="kestrix-corpus-")


def tearDownModule():
    shutil.rmtree(DIR, ignore_errors=True)


class Corpus(unittest.TestCase):
    maxDiff = None

    def convert(self, path, out=None):
        if out is None:
            out = path[:-2] + "-conv.o"
        r = kx.run([kx.KESTRIX, "--debugging", path, out])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, "", path)
        self.assertEqual(stab_section_count(out), 1, out)
        return out

    def same_answers(self, original, converted, running=False, lang="c",
                     kinds=None):
        asked = questions(original, running)
        if not SURVEY:
            asked = [q for q in asked if kind(q) in (kinds or CHEAP)]
        want = gdb_answers(original, asked)
        # What gdb cannot read in the original is not asked of the copy.
        asked = [q for q in asked if want.get(q) != GDB_FAILED]
        got = gdb_answers(converted, asked)
        where = os.path.basename(os.path.dirname(original))
        if where in "olc":
            where = os.path.basename(os.path.dirname(os.path.dirname(original)))
        differ = [(q, want.get(q), got.get(q)) for q in asked
                  if want.get(q) != got.get(q)]
        if SURVEY:
            for q, w, g in differ:
                print("%s %s: %s\n  original:  %s\n  converted: %s" % (
                    where, os.path.basename(original), q,
                    "\n             ".join(w or []),
                    "\n             ".join(g or [])), file=sys.stderr)
        differ = [d for d in differ if not known_difference(where, d[0]) and
                  (kinds is None or kind(d[0]) in kinds)]
        self.assertEqual(differ, [], "%s %s: %d of %d questions differ" % (
            where, os.path.basename(original), len(differ), len(asked)))
        return len(asked)

    def work_dir(self, name):
        d = os.path.join(DIR, name)
        os.makedirs(d, exist_ok=True)
        return d

    def program(self, name, sources, srcdir, lang, libs, bits, flags, plus):
        d = self.work_dir("%s-%s%s" % (name, bits, "p" if plus else ""))
        for s in sources:
            shutil.copy(os.path.join(srcdir, s), d)
        for h in os.listdir(srcdir):
            if h.endswith(".h"):
                shutil.copy(os.path.join(srcdir, h), d)
        debug = ["-gstabs+" if plus else "-gstabs"]
        objs = []
        for s in sources:
            obj = os.path.join(d, os.path.splitext(s)[0] + ".o")
            if not compile_one(os.path.join(d, s), obj, lang, flags + debug):
                self.skipTest("cannot compile %s %s" % (s, flags))
            objs.append(obj)
        converted = [self.convert(o) for o in objs]
        for o, c in zip(objs, converted):
            self.same_answers(o, c, lang=lang)
        cc = "gcc" if lang == "c" else "g++"
        link_libs = libs
        running = True
        main = False
        for s in sources:
            with open(os.path.join(d, s)) as f:
                main = main or "main" in f.read()
        if bits == "32" and libs and not have_32bit_zlib() or not main:
            # Without the libraries or a main, link relocatably.
            link, link_libs, running = ["-r"], [], False
        else:
            link = []
        # The three programs have paths of one length, so that a running
        # program's stack (argv and the environment) is laid out alike.
        for sub in "olc":
            os.makedirs(os.path.join(d, sub), exist_ok=True)
        exe = os.path.join(d, "o", name)
        exe_conv = os.path.join(d, "l", name)
        r1 = kx.run([cc] + flags + link + objs + link_libs + ["-o", exe], cwd=d)
        r2 = kx.run([cc] + flags + link + converted + link_libs + ["-o", exe_conv],
                    cwd=d)
        self.assertEqual((r1.returncode, r2.returncode), (0, 0), r1.stderr + r2.stderr)
        # The converted objects, linked, answer as the originals linked.
        self.same_answers(exe, exe_conv, running, lang)
        # The linked program, converted, answers as itself.
        self.same_answers(exe, self.convert(exe, os.path.join(d, "c", name)),
                          running, lang)

    def test_programs(self):
        for name, sources, srcdir, lang, libs in PROGRAMS:
            for bits, flags in VARIANTS:
                for plus in (False, True):
                    if SANITIZED and (bits == "32" or not plus) and lang == "c++":
                        continue
                    if not FULL and (not plus or (bits == "32" and lang == "c++")):
                        continue
                    with self.subTest(program=name, bits=bits, plus=plus):
                        self.program(name, sources, srcdir, lang, libs, bits,
                                     flags, plus)

    def test_own_cxx_objects(self):
        for rel, kinds in OWN_CXX:
            for bits, flags in VARIANTS if FULL and not SANITIZED else VARIANTS[:1]:
                with self.subTest(source=rel, bits=bits):
                    d = self.work_dir("own-%s-%s" % (os.path.basename(rel), bits))
                    src = os.path.join(ROOT, rel)
                    obj = os.path.join(d, os.path.basename(rel) + ".o")
                    # Compiled in its own directory: the unit's name is
                    # then the file's own name, as the converted one is.
                    r = kx.run(["g++", "-std=c++20", "-gstabs+", "-O0", "-c",
                                os.path.basename(src),
                                "-I" + os.path.join(ROOT, "kiv"),
                                "-I" + os.path.join(ROOT, "kestrix"),
                                "-o", obj] + flags, cwd=os.path.dirname(src))
                    if r.returncode != 0:
                        self.skipTest("cannot compile %s: %s" % (rel, r.stderr[-300:]))
                    self.same_answers(obj, self.convert(obj), lang="c++",
                                      kinds=kinds)


if __name__ == "__main__":
    unittest.main()
