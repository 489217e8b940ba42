"""The output commands in the real program on a generated spool: saving an
article, a thread, tagged articles and a pattern into files and mailboxes
(read back with Python's mailbox module), the append question, marking
saved articles read, piping and printing, post-processing of uuencoded
parts, shell and zip archives, hostile names from articles, and the batch
modes -S and -M."""

import binascii
import io
import mailbox
import os
import random
import time
import unittest
import zipfile

from kivpty import KivSession, Sandbox, run_batch
from kivsteps import article_file, newsrc_of, prepare_home
from localmail import script_mailer

DESC = """
author alice Alice Marsh <alice@example.org>
group comp.lang.c y The C language
text
Intro line
From the start of a line
end
thread Pointers | alice bob carol
article Single | dave
article Another | eve
group misc.test y Testing
article Other | frank
"""

NEWSRC = "comp.lang.c:\nmisc.test:\n"


def read(path, mode="r"):
    with open(path, mode) as f:
        return f.read()


def set_body(box, group, number, body):
    """Replaces the body of a spool article, keeping its header."""
    path = article_file(box, group, number)
    head = read(path, "rb").split(b"\n\n", 1)[0]
    with open(path, "wb") as f:
        f.write(head + b"\n\n" + body)


def uuencode(data, name):
    lines = [f"begin 644 {name}\n".encode()]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]))
    lines += [b"`\n", b"end\n"]
    return lines


class SaveTest(unittest.TestCase):
    desc = DESC

    def setUp(self):
        self.box = Sandbox(self.desc)
        prepare_home(self.box, NEWSRC)
        self.news = os.path.join(self.box.home, "News")
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.box.cleanup()

    def options(self, text):
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write(text)

    def start(self, args=(), **env):
        s = KivSession(args, env=self.box.env(**env))
        self.sessions.append(s)
        s.wait_for("*** End of Groups ***", timeout=15)
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=15)
        return s

    def finish(self, s):
        s.send("q")
        s.wait_for("Group Selection")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def save(self, s, key, choice, name, process="\r", wait=None):
        s.send(key)
        s.wait_for("a)rticle, t)hread, h)ot, p)attern, T)agged articles, q)uit:")
        s.send(choice)
        if choice == "p":
            s.wait_for("Enter regex pattern [")
            s.send(self.pattern + "\r")
        s.wait_for("Save filename [")
        s.send(name + "\r")
        if process is not None:
            s.wait_for("Process n)one, s)har, u)ud")
            s.send(process)
        if wait:
            s.wait_for(wait, timeout=15)

    def spool(self, number):
        return read(article_file(self.box, "comp.lang.c", number))


class FileSaves(SaveTest):
    def test_thread_article_tagged_and_pattern(self):
        self.options("mark_saved_read=OFF\n")
        s = self.start()
        # The thread of three: numbered files and the thread message.
        self.save(s, "s", "\r", "x", wait="Thread saved to x.01 - x.03")
        for i in (1, 2, 3):
            text = read(os.path.join(self.news, f"x.0{i}"))
            first, rest = text.split("\n", 1)
            self.assertTrue(first.startswith("From demo.example!not-for-mail "), first)
            self.assertEqual(rest, self.spool(i) + "\n")
        # One article: no number; a second save asks about appending.
        s.send("j")
        self.save(s, "s", "\r", "one", wait="-- 1 Article(s) saved --")
        self.save(s, "s", "\r", "one")
        s.wait_for("exists. Append? (y/n):")
        s.send("n")
        s.wait_for("Article not saved")
        self.assertEqual(read(os.path.join(self.news, "one")).count("\nFrom: dave"), 1)
        self.save(s, "s", "\r", "one")
        s.wait_for("exists. Append? (y/n):")
        s.send("y")
        s.wait_for("-- 1 Article(s) saved --")
        self.assertEqual(read(os.path.join(self.news, "one")).count("\nFrom: dave"), 2)
        # Tagged articles in tagging order (Another, then Single); the
        # default is T and the tags are gone afterwards.
        s.send("j")
        s.send("t")
        s.send("k")
        s.send("t")
        s.send("s")
        s.wait_for("T)agged articles, q)uit: T")
        s.send("\r")
        s.wait_for("Save filename [")
        s.send("tg\r")
        s.wait_for("Process n)one")
        s.send("\r")
        s.wait_for("-- Saved pattern to tg.01 - tg.02 --")
        self.assertIn("Subject: Another", read(os.path.join(self.news, "tg.01")))
        self.assertIn("Subject: Single", read(os.path.join(self.news, "tg.02")))
        s.send("s")
        s.wait_for("q)uit: a")     # no tags left: the default is the article
        s.send("q")
        # A pattern.
        self.pattern = "A*"
        self.save(s, "s", "p", "pat", wait="-- Saved pattern to pat - pat --")
        self.assertIn("Subject: Another", read(os.path.join(self.news, "pat")))
        self.finish(s)
        # Nothing marked read with mark_saved_read OFF.
        self.assertEqual(newsrc_of(self.box), NEWSRC)

    def test_from_the_pager(self):
        # The thread from the pager, then the article shown: the pager's
        # article is open again afterwards and still saves.
        s = self.start()
        s.send("\r")
        s.wait_for("Intro line")
        self.save(s, "s", "t", "pg", wait="Thread saved to pg.01 - pg.03")
        s.wait_for("Intro line")
        self.save(s, "s", "a", "pa")
        s.wait_for("-- Next response --")
        for _ in range(50):
            if os.path.exists(os.path.join(self.news, "pa")):
                break
            time.sleep(0.1)
        self.assertEqual(read(os.path.join(self.news, "pa")).split("\n", 1)[1], self.spool(1) + "\n")
        for i in (1, 2, 3):
            self.assertTrue(os.path.exists(os.path.join(self.news, f"pg.0{i}")))
        s.send("q")
        s.wait_for("*** End of Articles ***")
        self.finish(s)

    def test_mark_saved_read(self):
        self.options("mark_saved_read=ON\n")
        s = self.start()
        self.save(s, "s", "t", "x", wait="Thread saved to x.01 - x.03")
        self.finish(s)
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 1-3\nmisc.test:\n")


class Mailboxes(SaveTest):
    def check_box(self, factory, name, path, quoted):
        s = self.start()
        self.save(s, "s", "t", name, process=None, wait="-- Saved to mailbox")
        self.finish(s)
        box = factory(os.path.join(self.box.home, "Mail", path), create=False)
        messages = list(box)
        self.assertEqual([m["Subject"] for m in messages], ["Pointers", "Re: Pointers", "Re: Pointers"])
        body = messages[0].get_payload()
        self.assertIn(quoted + "From the start of a line\n", body)
        self.assertTrue(body.startswith("Intro line\n"))

    def test_mbox_named_after_the_group(self):
        self.check_box(mailbox.mbox, "=", "Comp.lang.c", ">")

    def test_mmdf(self):
        self.options("save_to_mmdf_mailbox=ON\n")
        self.check_box(mailbox.MMDF, "=saved", "saved", "")


class PipeAndPrint(SaveTest):
    def test_pipe_thread_into_wc(self):
        s = self.start()
        s.send("|")
        s.wait_for("Pipe a)rticle")
        s.send("t")
        s.wait_for("Pipe to command [")
        s.send("wc -l\r")
        s.wait_for("Press any key", timeout=10)
        lines = sum(self.spool(i).count("\n") for i in (1, 2, 3))
        self.assertTrue(any(row.strip().endswith("..." + str(lines)) for row in s.screen_text()),
                        s.screen_text())
        s.send(" ")
        s.wait_for("*** End of Articles ***")
        self.finish(s)

    def test_print_with_and_without_header(self):
        out = os.path.join(self.box.root, "printed")
        printer = os.path.join(self.box.root, "print.sh")
        with open(printer, "w") as f:
            f.write(f"#!/bin/sh\ncat > '{out}'\n")
        os.chmod(printer, 0o755)
        single = self.spool(4)
        head, body = single.split("\n\n", 1)
        for option, expected in (
                ("ON", single),
                ("OFF", "Newsgroups: comp.lang.c\nFrom: dave@example.org\nSubject: Single\n"
                        "Date: Tue, 01 Dec 2026 09:51:00 +0000\n\n" + body)):
            with self.subTest(print_header=option):
                self.options(f"print_header={option}\nmark_saved_read=OFF\n")
                s = self.start(["-p", printer])
                s.send("j")
                s.send("o")
                s.wait_for("Print a)rticle")
                s.send("\r")
                s.wait_for("1 Article(s) printed")
                self.finish(s)
                self.assertEqual(read(out), expected)


BIN_DESC = """
overview no
group alt.binaries.test y Binaries
article Data part 1 | alice
article Data part 2 | alice
article Data part 3 | alice
article Shell archive | bob
article Zip archive | carol
header Archive-name: ../part01
article Hostile one | dave
header Archive-name: ok/part01/../../../escaped
article Hostile two | dave
"""


class PostProcessing(SaveTest):
    desc = BIN_DESC

    def setUp(self):
        super().setUp()
        prepare_home(self.box, "alt.binaries.test:\n")
        rng = random.Random(7)
        self.data = bytes(rng.randrange(256) for _ in range(3000))
        lines = uuencode(self.data, "../../../outside/data.bin")
        third = len(lines) // 3
        chunks = [lines[:third], lines[third:2 * third], lines[2 * third:]]
        for n, chunk in enumerate(chunks, 1):
            set_body(self.box, "alt.binaries.test", n,
                     f"Here is part {n} of 3.\nMore words.\n\n".encode() + b"".join(chunk) +
                     b"\n-- \nAlice, who posts binaries\n")
        set_body(self.box, "alt.binaries.test", 4,
                 b"Unpack this with sh.\n\n#!/bin/sh\necho made > made.txt\nexit 0\n")
        zbuf = io.BytesIO()
        with zipfile.ZipFile(zbuf, "w") as z:
            z.writestr("inner.txt", "zipped text\n")
        set_body(self.box, "alt.binaries.test", 5, b"A zip.\n" + b"".join(uuencode(zbuf.getvalue(), "a.zip")))

    def outside_files(self):
        """Files that the saves made outside the save directory."""
        found = []
        for root, _, files in os.walk(self.box.root):
            if not root.startswith(self.news):
                found += [f for f in files if f in ("data.bin", "escaped") or "part01" in f]
        return found

    def test_uudecode_three_parts(self):
        s = self.start()
        self.pattern = "Data*"
        self.save(s, "s", "p", "bin", process="u")
        s.wait_for("Checksum of", timeout=15)
        s.wait_for("Delete saved files that have been post processed?", timeout=15)
        s.send("y")
        s.wait_for("*** End of Articles ***", timeout=15)
        self.assertEqual(read(os.path.join(self.news, "data.bin"), "rb"), self.data)
        self.assertIn(b"    3000 bytes", bytes(s.raw))
        self.assertEqual(sorted(os.listdir(self.news)), ["data.bin"])
        self.assertEqual(self.outside_files(), [])
        self.finish(s)

    def test_shell_archive_and_zip(self):
        s = self.start()
        for _ in range(3):
            s.send("j")
        self.save(s, "s", "a", "sh1", process="s")
        s.wait_for("Delete saved files that have been post processed?", timeout=15)
        s.send("y")
        s.wait_for("-- 1 Article(s) saved --", timeout=15)
        self.assertEqual(read(os.path.join(self.news, "made.txt")), "made\n")
        s.send("j")
        self.save(s, "s", "a", "zp", process="E")
        s.wait_for("Testing zip archive", timeout=15)
        s.wait_for("Delete saved files that have been post processed?", timeout=20)
        s.send("n")
        s.wait_for("-- 1 Article(s) saved --", timeout=15)
        self.assertEqual(read(os.path.join(self.news, "inner.txt")), "zipped text\n")
        self.assertIn(b"No errors detected", bytes(s.raw))
        self.assertTrue(os.path.exists(os.path.join(self.news, "zp")))
        self.finish(s)

    def test_hostile_archive_names(self):
        self.options("auto_save=ON\n")
        s = self.start()
        for _ in range(5):
            s.send("j")
        for _ in range(2):
            s.send("s")
            s.wait_for("-- 1 Article(s) saved --", timeout=10)
            s.send("j")
        self.finish(s)
        saved = sorted(os.path.relpath(os.path.join(r, f), self.news)
                       for r, _, fs in os.walk(self.news) for f in fs)
        self.assertEqual(saved, ["_./_..part01", "ok/ok.part01_.._.._.._escaped"])
        self.assertEqual(self.outside_files(), [])


class BatchModes(SaveTest):
    def mailer(self):
        return script_mailer(self.box.root)

    def letters(self, log):
        return [read(os.path.join(log, str(i)), "rb").decode("latin-1") for i in range(len(os.listdir(log)))]

    def test_save_unread_news(self):
        script, log = self.mailer()
        status, out, err = run_batch(["-S"], self.box, env=self.box.env(MAILER=script, USER="tester"))
        self.assertEqual(status, 0, err)
        for group, arts in self.box.articles.items():
            for number, _, _ in arts:
                saved = os.path.join(self.news, *group.split("."), str(number))
                self.assertEqual(read(saved), read(article_file(self.box, group, number)))
        (letter,) = self.letters(log)
        self.assertRegex(letter, r"^\S+\nTo: \S+\nSubject: NEWS LOG ")
        self.assertIn("Subject: NEWS LOG ", letter)
        self.assertIn("Saved comp.lang.c...\n[    1]  Pointers\n", letter)
        self.assertIn("\nSaved 6 article(s) from 2 group(s)\n", letter)
        self.assertEqual(newsrc_of(self.box), NEWSRC)

    def test_mail_unread_news_and_catch_up(self):
        script, log = self.mailer()
        status, out, err = run_batch(["-c", "-M", "reader@example.org"], self.box,
                                     env=self.box.env(MAILER=script))
        self.assertEqual(status, 0, err)
        letters = self.letters(log)
        self.assertEqual(len(letters), 7)     # six articles and the log
        for letter in letters[:6]:
            self.assertTrue(letter.startswith("reader@example.org\nTo: reader@example.org\nPath: "), letter)
        self.assertIn("Mailed 6 article(s) from 2 group(s)", letters[6])
        self.assertEqual(newsrc_of(self.box), "comp.lang.c: 1-5\nmisc.test: 1\n")


if __name__ == "__main__":
    unittest.main()
