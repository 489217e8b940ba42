"""Articles sent on from the index page and the pager, in the real program
on a generated spool: mailing a thread through the system's mail
transport to a local user the test creates (read back from /var/mail with
Python's mailbox and email modules), letters with non-ASCII text as MIME,
and saving and piping today's MIME articles as they are or decoded."""

import base64
import email
import email.header
import email.policy
import json
import os
import time
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import article_file, prepare_home
from localmail import add_user, can_mail, letters, remove_mailbox, remove_user, script_mailer
from newsclient import EDITOR, WAIT, wait_raw

DESC = """
group comp.lang.c y The C language
thread Pointers | alice bob carol
overview no
group misc.mime y Today's articles
article placeholder one | dave
article placeholder two | eve
"""

SUBJECT = "Grüße aus Köln☃"
TYPED = "Antwort über Köln ✓"
BODY_ONE = "Schöne Grüße ☃\nZweite Zeile.\n"


def mime_articles(to):
    """Article 1: encoded words over a folded Subject and a base64 UTF-8
    body; article 2: a Latin-1 subject and a quoted-printable body with a
    soft line break."""
    one = (b"Path: demo.example!not-for-mail\n"
           b"From: =?UTF-8?Q?J=C3=B6rg_=C3=9Cnal?= <" + to.encode() + b">\n"
           b"Newsgroups: misc.mime\n"
           b"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\n =?UTF-8?B?4piD?=\n"
           b"Date: Sun, 20 Dec 2026 10:00:00 +0000\n"
           b"Message-ID: <mime.1@example.org>\n"
           b"MIME-Version: 1.0\n"
           b"Content-Type: text/plain; charset=UTF-8\n"
           b"Content-Transfer-Encoding: base64\n\n" +
           base64.encodebytes(BODY_ONE.encode()))
    two = (b"Path: demo.example!not-for-mail\n"
           b"From: eve@example.org\n"
           b"Newsgroups: misc.mime\n"
           b"Subject: =?ISO-8859-1?Q?Caf=E9?=\n"
           b"Date: Sun, 20 Dec 2026 11:00:00 +0000\n"
           b"Message-ID: <mime.2@example.org>\n"
           b"MIME-Version: 1.0\n"
           b"Content-Type: text/plain; charset=ISO-8859-1\n"
           b"Content-Transfer-Encoding: quoted-printable\n\n"
           b"Un caf=E9 tr=E8s =\nlong.\n")
    return one, two


class OutputTest(unittest.TestCase):
    user = "nobody"

    def setUp(self):
        self.box = Sandbox(DESC)
        prepare_home(self.box, "comp.lang.c:\nmisc.mime:\n")
        self.raw = mime_articles(self.user + "@localhost")
        for number, text in enumerate(self.raw, 1):
            with open(article_file(self.box, "misc.mime", number), "wb") as f:
                f.write(text)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.box.cleanup()

    def start(self, **env):
        s = KivSession([], env=self.box.env(LANG="C.UTF-8", **env))
        self.sessions.append(s)
        s.wait_for("*** End of Groups ***", timeout=WAIT)
        return s

    def enter_mime_group(self, s):
        s.send("j\r")
        s.wait_for(SUBJECT[:10], timeout=WAIT)

    def finish(self, s):
        s.send("q")
        s.wait_for("Group Selection", timeout=WAIT)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


def parsed(msg):
    """A letter from the mailbox as the email package reads it today."""
    return email.message_from_bytes(msg.as_bytes(), policy=email.policy.default)


@unittest.skipUnless(can_mail(), "needs a mail transport and root for test users")
class MailingArticles(OutputTest):
    @classmethod
    def setUpClass(cls):
        cls.user = add_user()

    @classmethod
    def tearDownClass(cls):
        remove_user(cls.user)

    def test_thread_of_three_with_one_confirmation(self):
        s = self.start()
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=WAIT)
        s.send("m")
        s.wait_for("Mail a)rticle, t)hread, h)ot, p)attern, T)agged articles, q)uit: t")
        s.send("\r")
        s.wait_for("Mail article(s) to [")
        s.send(self.user + "\r")
        s.wait_for("q)uit, e)dit, i)spell, s)end [Pointers]: s", timeout=WAIT)
        s.send("s")
        s.wait_for("-- 3 Article(s) mailed --", timeout=WAIT)
        self.assertEqual(bytes(s.raw).count(b"i)spell, s)end ["), 1)
        self.finish(s)
        got = letters(self.user, 3)
        self.assertEqual(len(got), 3)
        spool = {}
        for number in (1, 2, 3):
            with open(article_file(self.box, "comp.lang.c", number), "rb") as f:
                text = f.read()
            spool[text.split(b"Message-ID: ", 1)[1].split(b"\n", 1)[0]] = text
        seen = set()
        for msg in got:
            body = msg.get_payload(decode=True)
            msgid = body.split(b"Message-ID: ", 1)[1].split(b"\n", 1)[0]
            seen.add(msgid)
            # The article, header and body, is the letter's body unchanged.
            self.assertEqual(body, spool[msgid])
            subject = body.split(b"\nSubject: ", 1)[1].split(b"\n", 1)[0].decode()
            self.assertEqual(msg["Subject"], "(fwd) " + subject)
            self.assertEqual(msg["To"].split("@")[0], self.user)
            self.assertEqual(msg["Newsgroups"], "comp.lang.c")
            self.assertIsNone(msg["MIME-Version"])     # plain ASCII needs none
        self.assertEqual(seen, set(spool))

    def setUp(self):
        super().setUp()
        remove_mailbox(self.user)

    def test_letters_with_non_ascii_text(self):
        # The reply's editor types a subject and a body of its own.
        editor = os.path.join(self.box.root, "editor.py")
        with open(editor, "w") as f:
            f.write(EDITOR)
        with open(os.path.join(self.box.root, "edits.json"), "w", encoding="utf-8") as f:
            json.dump([{"replace": [[f"Subject: Re: {SUBJECT}", f"Subject: {TYPED}"]],
                        "body": "Danke schön!\n"}], f)
        s = self.start(EDITOR=f"/usr/bin/python3 {editor}", VISUAL=None)
        self.enter_mime_group(s)
        # Forward: the prompt shows the decoded subject, and so does the
        # letter once its encoded words are read back.
        s.send("m")
        s.wait_for("Mail a)rticle")
        s.send("\r")
        s.wait_for("Mail article(s) to [")
        s.send(self.user + "\r")
        s.wait_for(f"s)end [{SUBJECT}]: s", timeout=WAIT)
        s.send("s")
        s.wait_for("-- 1 Article(s) mailed --", timeout=WAIT)
        s.send("\r")
        s.wait_for("Schöne Grüße", timeout=WAIT)
        s.send("R")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("s")
        wait_raw(s, f"Mailing to {self.user}@localhost...".encode())
        end = time.time() + WAIT
        while bytes(s.raw).count(b"-- 1 Article(s) mailed --") < 2 and time.time() < end:
            s._pump(0.1)
        s.send("q")
        s.wait_for(SUBJECT[:10], timeout=WAIT)
        self.finish(s)

        mailed = letters(self.user, 2)
        got = {str(m["Subject"]): m for m in map(parsed, mailed)}
        self.assertEqual(sorted(got), sorted(["(fwd) " + SUBJECT, TYPED]))
        for msg in got.values():
            head = msg.as_bytes().split(b"\n\n", 1)[0]
            self.assertTrue(head.isascii(), head)
            self.assertIn(b"=?UTF-8?", head)
            self.assertEqual(msg["MIME-Version"], "1.0")
            self.assertEqual(msg.get_content_type(), "text/plain")
            self.assertEqual(msg.get_content_charset(), "utf-8")
            self.assertEqual(msg["Content-Transfer-Encoding"], "8bit")
        text = got["(fwd) " + SUBJECT].get_content()
        # The article goes in as the pager shows it.
        self.assertIn(f"\nSubject: {SUBJECT}\n", text)
        self.assertIn("From: Jörg Ünal <", text)
        self.assertTrue(text.endswith("\n\n" + BODY_ONE), text)
        self.assertNotIn("base64", text)
        self.assertEqual(got[TYPED].get_content(), "Danke schön!\n")
        (to,) = [m["To"] for m in mailed if str(parsed(m)["Subject"]) == TYPED]
        self.assertEqual(str(email.header.make_header(email.header.decode_header(to))),
                         f"{self.user}@localhost (Jörg Ünal)")
        # The letter was sent as a copy: the history has the subject as typed.
        with open(os.path.join(self.box.home, ".kiv", "posted"), encoding="utf-8") as f:
            self.assertEqual(f.read().split("|")[1:], ["r", "misc.mime", TYPED + "\n"])


class MailFailure(OutputTest):
    def test_a_failed_later_letter_is_given_up(self):
        # The transport fails for the second of three letters: it is not
        # asked about again, and the other two count.
        script, log = script_mailer(self.box.root, fail_at=1)
        s = self.start(MAILER=script)
        s.send("\r")
        s.wait_for("*** End of Articles ***", timeout=WAIT)
        s.send("m")
        s.wait_for("q)uit: t")
        s.send("\r")
        s.wait_for("Mail article(s) to [")
        s.send("someone@example.org\r")
        s.wait_for("i)spell, s)end [Pointers]: s", timeout=WAIT)
        s.send("s")
        s.wait_for("-- 2 Article(s) mailed --", timeout=WAIT)
        self.assertEqual(bytes(s.raw).count(b"i)spell, s)end ["), 1)
        self.assertEqual(len(os.listdir(log)), 3)
        self.assertFalse(os.path.exists(os.path.join(self.box.home, ".letter")))
        self.finish(s)


class RawAndDecoded(OutputTest):
    def save(self, s, name, title="Save"):
        s.send("s")
        s.wait_for(f"{title} a)rticle")
        s.send("\r")
        s.wait_for("Save filename [")
        s.send(name + "\r")
        # The stored type 5 is the letter of "L)ist zip".
        s.wait_for("Process n)one, s)har, u)ud, l)ist zoo, e)xt zoo, L)ist zip, E)xt zip, q)uit: L")
        s.send("n")
        s.wait_for("-- 1 Article(s) saved --", timeout=WAIT)

    def pipe(self, s, path, title="Pipe"):
        s.send("|")
        s.wait_for(f"{title} a)rticle")
        s.send("\r")
        s.wait_for("Pipe to command [")
        s.send(f"cat > '{path}'\r")
        s.wait_for("Press any key", timeout=WAIT)
        s.send(" ")

    def saved(self, name):
        with open(os.path.join(self.box.home, "News", name), "rb") as f:
            first, rest = f.read().split(b"\n", 1)
        self.assertTrue(first.startswith(b"From demo.example!not-for-mail "), first)
        return rest

    def test_save_and_pipe_as_they_are_and_decoded(self):
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write("post_process_type=5\n")
        s = self.start()
        self.enter_mime_group(s)
        self.save(s, "raw")
        s.send("E")
        s.wait_for("Pipe, print and save: decoded text")
        self.save(s, "dec", "Save decoded")
        s.send("j")
        piped_decoded = os.path.join(self.box.root, "piped.dec")
        self.pipe(s, piped_decoded, "Pipe decoded")
        s.send("E")
        s.wait_for("Pipe, print and save: article as it is")
        piped_raw = os.path.join(self.box.root, "piped.raw")
        self.pipe(s, piped_raw)
        s.wait_for("Café", timeout=WAIT)
        self.finish(s)

        # As they are: the spool's bytes.
        self.assertEqual(self.saved("raw"), self.raw[0] + b"\n")
        with open(piped_raw, "rb") as f:
            self.assertEqual(f.read(), self.raw[1])
        # Decoded: UTF-8 text whose MIME lines say so.
        head, body = self.saved("dec").split(b"\n\n", 1)
        self.assertEqual(body, BODY_ONE.encode() + b"\n")
        lines = head.decode().split("\n")
        self.assertEqual(lines[:4], ["Path: demo.example!not-for-mail",
                                     f"From: Jörg Ünal <{self.user}@localhost>",
                                     "Newsgroups: misc.mime", f"Subject: {SUBJECT}"])
        self.assertEqual(lines[-3:], ["MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
                                      "Content-Transfer-Encoding: 8bit"])
        self.assertFalse(any("base64" in line for line in lines), lines)
        with open(piped_decoded, "rb") as f:
            piped = f.read()
        self.assertIn(b"\nSubject: Caf\xc3\xa9\n", piped)
        self.assertTrue(piped.endswith(b"\n\nUn caf\xc3\xa9 tr\xc3\xa8s long.\n"), piped)
        self.assertNotIn(b"quoted-printable", piped)


if __name__ == "__main__":
    unittest.main()
