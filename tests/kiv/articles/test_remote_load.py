"""Groups read from a real news server (INN) over XOVER give the same
article records as the same articles read from a local spool, and the
batch modes work against the server."""

import os
import subprocess
import sys
import unittest

from kivpty import KIV, KivSession, Sandbox, run_batch
from scriptpeer import SpoolPeer
import innserver

DESC = """
author alice Alice Marsh <alice@example.org>
author bruno "Bruno K." <bruno@example.net>
group comp.lang.c y The C language
thread Is signed overflow undefined? | bruno alice bruno>0 alice>2
article Style question | alice
crosspost misc.test Both groups | bruno alice
group misc.test y Testing
article test | alice
body 40
article long one | bruno
overview no
"""

GROUPS = ["comp.lang.c", "misc.test"]


def spool_articles(box):
    """The generated articles in posting order, as bytes."""
    found = {}
    for group, arts in box.articles.items():
        gdir = os.path.join(box.spool, *group.split("."))
        for number, msgid, _ in arts:
            if msgid not in found:
                with open(os.path.join(gdir, str(number)), "rb") as f:
                    found[msgid] = f.read()
    return [found[m] for m in sorted(found, key=lambda m: int(m[1:].split(".")[0]))]


@unittest.skipUnless(innserver.available(), "INN is not installed")
class RemoteLoad(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.box = Sandbox(DESC)
        cls.server = innserver.InnServer([(g, "y") for g in GROUPS + ["misc.long"]])
        cls.server.feed(spool_articles(cls.box))
        cls.nntp = f"127.0.0.1:{cls.server.port}"

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.box.cleanup()

    def compare_records(self, server, **extra):
        prog = os.path.join(os.environ.get("BUILD_DIR", "build"), "tests", "kiv_articles_remote_load_test")
        env = self.box.env(KIV_TEST_NNTPSERVER=server, KIV_TEST_GROUPS=",".join(GROUPS), **extra)
        proc = subprocess.run([prog], env=env, capture_output=True, timeout=120)
        out = proc.stdout.decode("latin-1")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode("latin-1"))
        self.assertIn("[  PASSED  ] 1 test", out)
        self.assertNotIn("SKIPPED", out)

    def test_records_match_local_spool(self):
        self.compare_records(self.nntp)

    def test_records_from_servers_with_less_overview(self):
        """Overview data that lacks articles the group lists: the newest
        ones are read by their headers, older ones are not loaded (the
        group was indexed past them); a server without XOVER gives every
        record by its header."""
        for missing, xover, unloaded in (({"comp.lang.c": {3, 7}, "misc.test": {4}}, True,
                                          "comp.lang.c:3"),
                                         (None, False, None)):
            with self.subTest(xover=xover):
                peer = SpoolPeer(self.box, missing_overview=missing, has_xover=xover)
                try:
                    self.compare_records(f"127.0.0.1:{peer.port}", KIV_TEST_UNLOADED=unloaded,
                                         KIV_TEST_NO_XOVER=None if xover else "1")
                    if xover:
                        self.assertIn("listgroup comp.lang.c", peer.commands)
                        self.assertIn("head 7", peer.commands)
                    else:
                        self.assertNotIn("xover 1-7", " ".join(peer.commands))
                finally:
                    peer.close()

    def test_records_read_in_parts(self):
        """A range asked for in parts gives what one reply gives: from
        INN; from a server that answers a part with no articles 423; and
        from one that refuses a part once, when the range is asked for
        again in one."""
        self.compare_records(self.nntp, KIV_XOVER_PART_ARTICLES="2")
        refused = []

        def xover(line):
            if peer.current == "comp.lang.c" and line.endswith(" 3-4") and not refused:
                refused.append(line)
                return b"503 overview busy\r\n"
            reply = peer._xover(line)
            return b"423 no articles there\r\n" if reply.count(b"\r\n") == 2 else reply

        peer = SpoolPeer(self.box, missing_overview={"misc.test": {3, 4}}, extra={"xover": xover})
        try:
            self.compare_records(f"127.0.0.1:{peer.port}", KIV_XOVER_PART_ARTICLES="2")
            sent = [c for c in peer.commands if c.startswith(("xover", "group"))]
            self.assertEqual(sent, ["xover", "group comp.lang.c", "xover 1-2", "xover 3-4", "xover 5-6",
                                    "xover 7-7", "xover 1-7", "group misc.test", "xover 1-2",
                                    "xover 3-4"])
        finally:
            peer.close()

    def test_long_fields_stay_in_the_index(self):
        """An article with a thousand message-ids in References and one
        with a 1,200-character Subject are listed; the Subject is cut at
        its documented 1,023 bytes."""
        refs = " ".join(f"<ref{i}.long@demo.example>" for i in range(1000))
        subject = "Long " + "x" * 1195
        arts = []
        for n, (subj, extra) in enumerate((("Many references", f"References: {refs}\n"),
                                           (subject, ""))):
            arts.append((f"Path: demo.example!not-for-mail\nFrom: Long Writer <long@example.org>\n"
                         f"Newsgroups: misc.long\nSubject: {subj}\n"
                         f"Date: Tue, 01 Dec 2026 0{n}:00:00 +0000\n"
                         f"Message-ID: <long{n}@demo.example>\n{extra}Lines: 1\n\nbody\n").encode())
        self.server.feed(arts)
        box = Sandbox(None)
        try:
            os.makedirs(os.path.join(box.home, ".kiv"))
            with open(os.path.join(box.home, ".newsrc"), "w") as f:
                f.write("misc.long:\n")
            s = KivSession(["-r"], env=box.env(NNTPSERVER=self.nntp), rows=24, cols=120)
            try:
                s.wait_for("misc.long", timeout=20)
                s.send("\r")
                s.wait_for("Many references", timeout=20)
                s.wait_for("Long xxxxxxxx", timeout=5)
                self.assertNotIn("Bad overview record", "\n".join(s.screen_text()))
                s.send("qq")
                s.wait_exit(timeout=20)
            finally:
                s.close()
        finally:
            box.cleanup()

    def test_batch_modes_against_the_server(self):
        box = Sandbox(None)
        try:
            env = box.env(NNTPSERVER=self.nntp)
            with open(os.path.join(box.home, ".newsrc"), "w") as f:
                f.write("comp.lang.c:\nmisc.test: 1-2\n")
            status, out, err = run_batch(["-r", "-Z"], box, env=env)
            self.assertEqual(status, 2, out + err)
            status, out, err = run_batch(["-r", "-u"], box, env=env)
            self.assertEqual(status, 1)
            self.assertIn("kiv: Updating of index files not supported", err)
            status, out, err = run_batch(["-r", "-c"], box, env=env)
            self.assertEqual(status, 0, out + err)
            status, out, err = run_batch(["-r", "-Z"], box, env=env)
            self.assertEqual(status, 0, out + err)
            with open(os.path.join(box.home, ".newsrc")) as f:
                newsrc = f.read()
            self.assertEqual(newsrc, "comp.lang.c: 1-7\nmisc.test: 1-4\n")
        finally:
            box.cleanup()


if __name__ == "__main__":
    unittest.main()
