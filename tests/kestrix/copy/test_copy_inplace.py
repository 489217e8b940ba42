"""Rewriting files in place, and bad input that must leave every file as it was."""

import os
import stat
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kxfixtures as kx  # noqa: E402

INPUTS = None
B = {}
ROOT = os.geteuid() == 0
NOBODY = 65534


def setUpModule():
    global INPUTS
    INPUTS = kx.Inputs()
    B.update(INPUTS.compile(64))
    B["small"] = INPUTS.path("small.o")
    kx.check(["gcc", "-c", os.path.join(INPUTS.src, "lib.c"), "-o", B["small"]])


def tearDownModule():
    INPUTS.cleanup()


def fresh(name, source="lib", directory=None):
    path = os.path.join(directory or INPUTS.build, name)
    kx.check(["cp", B[source], path])
    return path


def stripped_of_comment(path):
    return ".comment" not in kx.section_map(path)


class InPlace(unittest.TestCase):
    def test_owner_group_and_mode_survive(self):
        for mode in (0o640, 0o755, 0o4755, 0o2750, 0o1777):
            with self.subTest(mode=oct(mode)):
                target = fresh("own.o")
                if ROOT:
                    os.chown(target, 1234, 5678)
                os.chmod(target, mode)
                before = os.stat(target)
                r = kx.kestrix("-R", ".comment", target)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                after = os.stat(target)
                self.assertNotEqual(after.st_ino, before.st_ino)
                self.assertEqual((after.st_uid, after.st_gid), (before.st_uid, before.st_gid))
                self.assertEqual(stat.S_IMODE(after.st_mode), mode)
                self.assertTrue(stripped_of_comment(target))
                self.assertEqual(kx.leftovers(INPUTS.build), [])

    @unittest.skipUnless(ROOT, "needs to give a file away to another owner")
    def test_set_user_id_comes_back_only_with_the_owner(self):
        directory = os.path.join(INPUTS.build, "shared")
        os.makedirs(directory, exist_ok=True)
        for d in (INPUTS.dir, INPUTS.build):
            os.chmod(d, 0o755)
        os.chmod(directory, 0o777)
        target = fresh("suid.o", directory=directory)
        os.chown(target, 1234, 1234)
        os.chmod(target, 0o4777)
        r = kx.run([kx.KESTRIX, "-R", ".comment", target], preexec_fn=drop_privileges)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        after = os.stat(target)
        self.assertEqual(after.st_uid, NOBODY)
        self.assertEqual(stat.S_IMODE(after.st_mode), 0o777)

    def test_symbolic_link_stays_a_link(self):
        target = fresh("real.o")
        link = os.path.join(INPUTS.build, "link.o")
        os.symlink("real.o", link)
        r = kx.kestrix("-R", ".comment", link)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertTrue(os.path.islink(link))
        self.assertEqual(os.readlink(link), "real.o")
        self.assertTrue(stripped_of_comment(target))
        self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_hard_links_keep_pointing_at_one_file(self):
        first = fresh("hard1.o")
        second = os.path.join(INPUTS.build, "hard2.o")
        os.link(first, second)
        inode = os.stat(first).st_ino
        r = kx.strip(second)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertEqual(os.stat(first).st_ino, inode)
        self.assertEqual(os.stat(second).st_ino, inode)
        self.assertEqual(os.stat(first).st_nlink, 2)
        self.assertEqual(kx.symbols(first), [])
        self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_output_naming_the_input_rewrites_it_in_place(self):
        target = fresh("self.o")
        link = os.path.join(INPUTS.build, "self-link.o")
        os.symlink("self.o", link)
        for run in (lambda: kx.kestrix("-R", ".comment", target, link),
                    lambda: kx.strip("-g", "-o", target, target)):
            r = run()
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertIn(".text", kx.section_map(target))
        self.assertTrue(stripped_of_comment(target))
        self.assertNotIn(".debug_info", kx.section_map(target))
        self.assertEqual(kx.leftovers(INPUTS.build), [])

    def test_archive_in_place(self):
        target = fresh("inplace.a", "archive")
        r = kx.kestrix("-g", target)
        self.assertEqual((r.returncode, r.stderr), (0, ""))
        self.assertNotIn(".debug_info", kx.check(["readelf", "-S", "-W", target]).stdout)
        self.assertEqual(kx.leftovers(INPUTS.build), [])


def drop_privileges():
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def corrupt_section_headers(data):
    data = bytearray(data)
    table = struct.unpack_from("<Q", data, 0x28)[0]
    for i in range(64, 64 * 6):
        data[table + i] = 0xEE
    return bytes(data)


def far_section_headers(data):
    data = bytearray(data)
    struct.pack_into("<Q", data, 0x28, 0x7FFFFFFF0)
    return bytes(data)


def damage_second_member(data):
    data = bytearray(data)
    at, index = 8, 0
    while at < len(data):
        size = int(data[at + 48:at + 58].decode().strip())
        if index == 2:  # symbol map, first member, second member
            data[at + 48:at + 58] = b"zz        "
            break
        at += 60 + size + (size & 1)
        index += 1
    return bytes(data)


class BadInput(unittest.TestCase):
    def check_untouched(self, name, contents, message, *options, stripper=False):
        path = os.path.join(INPUTS.build, name)
        with open(path, "wb") as f:
            f.write(contents)
        tool = kx.strip if stripper else kx.kestrix
        prog = kx.STRIPPER if stripper else kx.KESTRIX
        r = tool(*options, path)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr.splitlines()[-1], "%s: %s: %s" % (prog, path, message))
        self.assertEqual(kx.read_bytes(path), contents)
        self.assertEqual(kx.leftovers(INPUTS.build), [])
        return r

    def test_table_of_bad_inputs(self):
        obj = kx.read_bytes(B["small"])
        archive = kx.read_bytes(B["archive"])
        cases = [
            ("trunc-header.o", obj[:40], "file format not recognized"),
            ("trunc-table.o", obj[:-30], "file format not recognized"),
            ("text.o", b"just some text\n", "file format not recognized"),
            ("empty.o", b"", "file format not recognized"),
            ("badshdr.o", corrupt_section_headers(obj), "file format not recognized"),
            ("farshdr.o", far_section_headers(obj), "file format not recognized"),
            ("badmember.a", damage_second_member(archive), "malformed archive"),
        ]
        for name, contents, message in cases:
            for stripper in (False, True):
                with self.subTest(input=name, stripper=stripper):
                    self.check_untouched(name, contents, message, stripper=stripper)

    def test_every_truncation_of_an_object(self):
        obj = kx.read_bytes(B["small"])
        for length in list(range(0, 70, 7)) + list(range(70, len(obj), 97)) + [len(obj) - 1]:
            with self.subTest(length=length):
                self.check_untouched("cut.o", obj[:length], "file format not recognized")

    def test_missing_file(self):
        path = os.path.join(INPUTS.build, "missing.o")
        for tool, prog in ((kx.kestrix, kx.KESTRIX), (kx.strip, kx.STRIPPER)):
            r = tool(path)
            self.assertEqual((r.returncode, r.stderr),
                             (1, "%s: %s: No such file or directory\n" % (prog, path)))
        r = kx.kestrix(path, os.path.join(INPUTS.build, "out.o"))
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(INPUTS.build, "out.o")))

    def test_unwritable_directory(self):
        directory = os.path.join(INPUTS.build, "locked")
        os.makedirs(directory, exist_ok=True)
        target = fresh("locked.o", directory=directory)
        os.chmod(target, 0o644)
        os.chmod(directory, 0o555)
        os.chmod(INPUTS.dir, 0o755)
        os.chmod(INPUTS.build, 0o755)
        before = kx.read_bytes(target)
        try:
            for tool, prog in ((kx.KESTRIX, kx.KESTRIX), (kx.STRIPPER, kx.STRIPPER)):
                r = kx.run([tool, target], preexec_fn=drop_privileges if ROOT else None)
                self.assertEqual(r.returncode, 1)
                self.assertEqual(r.stderr, "%s: %s/stXXXXXX: Permission denied\n"
                                 % (prog, directory))
                self.assertEqual(kx.read_bytes(target), before)
                self.assertEqual(kx.leftovers(directory), [])
        finally:
            os.chmod(directory, 0o755)


if __name__ == "__main__":
    unittest.main()
