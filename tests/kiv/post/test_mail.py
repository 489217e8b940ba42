"""Mail replies, cancels and the posted-articles history against real
parts: letters go through the system's mail transport to local users the
test creates and are read back from their mailboxes with Python's mailbox
module; cancels go to a real news server that checks Cancel-Lock.

The editor is the posting tests' script: each run applies the next entry
of edits.json to the composition file and keeps a copy of what it found."""

import json
import os
import pwd
import secrets
import time
import unittest

from kivpty import KIV, KivSession, Sandbox
from localmail import add_user, can_mail, letters, remove_user
from kivsteps import leave_levels, prepare_home
from newsclient import EDITOR, WAIT, Nntp, header, wait_gone, wait_raw
import innserver

GROUPS = [("kiv.mail", "y"), ("kiv.cancel", "y")]


def article(group, number, sender, subject, extra=b"", body=b"Original body line.\n"):
    return (b"Path: test.example!not-for-mail\nFrom: " + sender + b"\nNewsgroups: " + group +
            b"\nSubject: " + subject + b"\nDate: Sat, 19 Dec 2026 1%d:00:00 +0000\n" % number +
            b"Message-ID: <mail.%d@example.org>\n" % number + extra + b"\n" + body)


def letter_with(user, mark, timeout=WAIT):
    """The letter in user's mailbox with the test's mark (waits for it)."""
    end = time.time() + timeout
    while True:
        for msg in letters(user, 0, 0):
            if msg["X-Test-Run"] == mark:
                return msg
        if time.time() > end:
            raise AssertionError(f"no letter marked {mark!r} for {user}")
        time.sleep(0.2)


def body_of(msg):
    return msg.get_payload(decode=True).decode("utf-8")


@unittest.skipUnless(innserver.available() and can_mail(),
                     "needs INN, a mail transport and root for test users")
class MailAndCancels(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.user = add_user()        # receives the letters
        cls.reader = add_user()      # reads news in the auto_cc run
        cls.server = innserver.InnServer(GROUPS, docancels="require-auth")
        u = cls.user.encode()
        cls.server.feed([
            article(b"kiv.mail", 1, b"Alice Marsh <" + u + b"@localhost>", b"Re: Question for mail"),
            article(b"kiv.mail", 2, b"Other Person <other@example.invalid>", b"Answer elsewhere",
                    b"Reply-To: " + u + b"@localhost\n"),
            article(b"kiv.cancel", 3, b"Bruno K <bruno@example.invalid>", b"Not yours"),
        ])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        remove_user(cls.user)
        remove_user(cls.reader)

    def setUp(self):
        self.box = Sandbox(None)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.box.cleanup()

    def start(self, newsrc, edits, as_user=None, kivrc="", **env):
        prepare_home(self.box, newsrc)
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write(kivrc)
        with open(os.path.join(self.box.home, ".signature"), "w") as f:
            f.write("Mail signature\n")
        editor = os.path.join(self.box.root, "editor.py")
        with open(editor, "w") as f:
            f.write(EDITOR)
        with open(os.path.join(self.box.root, "edits.json"), "w") as f:
            json.dump(edits, f)
        settings = dict(NNTPSERVER=f"127.0.0.1:{self.server.port}", VISUAL=None,
                        EDITOR=f"/usr/bin/python3 {editor}", NAME="Test Poster",
                        FROMHOST="test.example", USER="kivtester")
        settings.update(env)
        program, args = None, ["-r"]
        if as_user is not None:
            # The whole sandbox becomes the user's, and kiv runs as that user.
            entry = pwd.getpwnam(as_user)
            for dirpath, dirnames, filenames in os.walk(self.box.root):
                for name in dirnames + filenames:
                    os.chown(os.path.join(dirpath, name), entry.pw_uid, entry.pw_gid)
            os.chown(self.box.root, entry.pw_uid, entry.pw_gid)
            program = "/usr/bin/setpriv"
            args = [f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups", KIV, "-r"]
            settings["USER"] = as_user
        s = KivSession(args, env=self.box.env(**settings), program=program)
        self.sessions.append(s)
        return s

    def seen(self, run):
        with open(os.path.join(self.box.root, f"seen.{run}")) as f:
            return f.read()

    def history(self):
        path = os.path.join(self.box.home, ".kiv", "posted")
        with open(path) as f:
            return f.read()

    def open_article(self, s, group, subject):
        """Enters group and opens its first article, which has subject."""
        s.wait_for(group, timeout=WAIT)
        s.send("\r")
        s.wait_for(subject, timeout=WAIT)
        s.send("\r")
        s.wait_for("Original body line.", timeout=WAIT)
        s.wait_for(subject, timeout=WAIT)

    def mark(self, run):
        """An edit that tags the letter with a header of its own."""
        return [["Subject: ", f"X-Test-Run: {run}\nSubject: "]]

    def test_replies_with_and_without_the_text(self):
        u = self.user
        run = secrets.token_hex(3)
        s = self.start("kiv.mail:\n", [
            {"replace": self.mark(run + "r"), "body": "My answer.\n"},
            {"replace": self.mark(run + "R")},
        ])
        self.open_article(s, "kiv.mail", "Question for mail")
        s.send("r")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("s")
        wait_raw(s, b"-- 1 Article(s) mailed --")
        wait_raw(s, f"Mailing to {u}@localhost...".encode())
        wait_gone(os.path.join(self.box.home, ".letter"))
        s.send("n")
        s.wait_for("Answer elsewhere", timeout=WAIT)
        s.send("R")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("\r")          # Enter sends
        wait_gone(os.path.join(self.box.home, ".letter"))
        leave_levels(self, s, "Question for mail", "Group Selection")

        with_text = letter_with(u, run + "r")
        self.assertEqual(with_text["To"], f"{u}@localhost (Alice Marsh)")
        self.assertEqual(with_text["Subject"], "Re: Question for mail")
        self.assertEqual(with_text["Newsgroups"], "kiv.mail")
        self.assertRegex(with_text["X-Newsreader"], r"^KIV \[version \S+ PL\S+\]$")
        self.assertIsNone(with_text["Cc"])
        self.assertEqual(body_of(with_text),
                         "My answer.\nIn article <mail.1@example.org> you wrote:\n"
                         ": Original body line.\n\n--\nMail signature\n")
        plain = letter_with(u, run + "R")
        self.assertEqual(plain["To"], f"{u}@localhost")    # the Reply-To address
        self.assertEqual(plain["Subject"], "Re: Answer elsewhere")
        self.assertEqual(body_of(plain), "\n--\nMail signature\n")
        self.assertTrue(self.seen(1).startswith(f"To: {u}@localhost (Alice Marsh)\n"
                                                "Subject: Re: Question for mail\nNewsgroups: kiv.mail\n\n"))
        self.assertEqual(self.history().splitlines(),
                         [f"{time.strftime('%d-%m-%y')}|r|kiv.mail|Re: Answer elsewhere",
                          f"{time.strftime('%d-%m-%y')}|r|kiv.mail|Re: Question for mail"])

    def test_edited_recipients_and_auto_cc(self):
        # The letter goes where its edited To and Cc lines say: the author's
        # address is replaced, and auto_cc adds the reader himself.
        u, reader = self.user, self.reader
        run = secrets.token_hex(3)
        s = self.start("kiv.mail:\n", [
            {"replace": self.mark(run) + [[f"To: {u}@localhost (Alice Marsh)", f"To: {u}"]]},
        ], as_user=reader, kivrc="auto_cc=ON\n")
        self.open_article(s, "kiv.mail", "Question for mail")
        s.send("R")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("s")
        wait_raw(s, f"Mailing to {u} {reader}...".encode())
        wait_gone(os.path.join(self.box.home, ".letter"))
        leave_levels(self, s, "Question for mail", "Group Selection")
        self.assertEqual(self.seen(1).splitlines()[2], f"Cc: {reader}")
        for who in (u, reader):
            msg = letter_with(who, run)
            # the transport qualifies the bare names with its own domain
            self.assertEqual([msg[name].split("@")[0] for name in ("To", "Cc")], [u, reader])

    def recording_mailer(self):
        """A mail transport that records its arguments, one JSON list a
        line, and fails for the address fail@localhost."""
        path = os.path.join(self.box.root, "mailer.py")
        with open(path, "w") as f:
            f.write("import json, sys\n"
                    f"with open({os.path.join(self.box.root, 'mailer.log')!r}, 'a') as f:\n"
                    "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n"
                    f"with open({os.path.join(self.box.root, 'mailed')!r}, 'a') as f:\n"
                    "    f.write(sys.stdin.read())\n"
                    "sys.exit(1 if 'fail@localhost' in sys.argv else 0)\n")
        return f"/usr/bin/python3 {path}"

    def mailer_calls(self):
        path = os.path.join(self.box.root, "mailer.log")
        if not os.path.exists(path):
            return []
        with open(path) as f:
            return [json.loads(line) for line in f]

    def test_hostile_addresses_reach_the_mailer_as_words(self):
        marker = os.path.join(self.box.root, "ran")
        cases = [
            # To line text, the words the mailer must get
            ("o'brien@localhost", ["o'brien@localhost"]),
            # a parenthesised part is a comment, and dropped
            (f"x$(touch${{IFS}}{marker}1)@localhost", ["x$", "@localhost"]),
            (f"$(touch${{IFS}}{marker}1)$HOME@localhost", ["$", "$HOME@localhost"]),
            (f"y`touch {marker}2`@localhost", [f"y`touch", f"{marker}2`@localhost"]),
            (f"z;touch {marker}3;@localhost", ["z;touch", f"{marker}3;@localhost"]),
            (f"\"q; touch {marker}4 #\" <q@localhost>", ["q;", "touch", f"{marker}4", "#", "<q@localhost>"]),
            ("a@localhost|cat>/dev/null&", ["a@localhost|cat>/dev/null&"]),
        ]
        # Each reply's editor run writes the next case into the To line.
        refused = "-oQ/tmp/evil@localhost"
        to_line = f"To: {self.user}@localhost (Alice Marsh)\n"
        edits = [{"replace": [[to_line, f"To: {to}\n"]]} for to in [c[0] for c in cases] + [refused, "fail@localhost"]]
        s = self.start("kiv.mail:\n", edits, MAILER=self.recording_mailer())
        self.open_article(s, "kiv.mail", "Question for mail")
        for n, (to, words) in enumerate(cases):
            with self.subTest(to):
                s.send("R")
                s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
                s.send("s")
                end = time.time() + WAIT
                while len(self.mailer_calls()) <= n and time.time() < end:
                    s._pump(0.1)
                self.assertEqual(self.mailer_calls()[n], words)
        # A leading "-" would be an option of the mailer: refused, and the
        # letter stays for another edit.
        s.send("R")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("s")
        wait_raw(s, f"Not mailed: the address {refused} begins with \"-\"".encode())
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        self.assertTrue(os.path.exists(os.path.join(self.box.home, ".letter")))
        s.send("q")
        wait_gone(os.path.join(self.box.home, ".letter"))
        # A transport that fails brings the menu back with the letter kept.
        s.send("R")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("s")
        wait_raw(s, b"Command failed: ")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        with open(os.path.join(self.box.home, ".letter")) as f:
            self.assertIn("To: fail@localhost\n", f.read())
        s.send("q")
        wait_gone(os.path.join(self.box.home, ".letter"))
        leave_levels(self, s, "Question for mail", "Group Selection")
        self.assertEqual(len(self.mailer_calls()), len(cases) + 1)
        self.assertEqual([name for name in os.listdir(self.box.root) if name.startswith("ran")], [])

    def test_cancels_and_the_history(self):
        u = self.user
        s = self.start("kiv.cancel:\n", [
            {"body": "Mine to withdraw.\n"},
            {"body": "A follow-up.\n"},
            {"replace": [["To: bruno@example.invalid (Bruno K)", f"To: {u}@localhost"]]},
        ])
        s.wait_for("kiv.cancel", timeout=WAIT)
        s.send("w")
        s.wait_for("Post subject [", timeout=WAIT)
        s.send("Own article\r")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        wait_raw(s, b"Article posted")
        client = Nntp(self.server.port)
        own = [h for h, _ in client.articles("kiv.cancel") if header(h, "Subject") == ["Own article"]]
        self.assertEqual(len(own), 1)
        own_id = header(own[0], "Message-ID")[0]

        self.open_article(s, "kiv.cancel", "Not yours")
        # Someone else's article: refused, and no cancel file is written.
        s.send("D")
        wait_raw(s, b"Article cannot be deleted")
        self.assertFalse(os.path.exists(os.path.join(self.box.home, ".cancel")))
        s.send("f")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        s.wait_for("Original body line.", timeout=WAIT)
        s.send("R")
        s.wait_for("q)uit, e)dit, s)end: ", timeout=WAIT)
        s.send("s")
        wait_raw(s, b"-- 1 Article(s) mailed --")
        s.send("n")
        s.wait_for("Mine to withdraw.", timeout=WAIT)
        s.send("D")
        s.wait_for("q)uit, e)dit, d)elete [Own article]: ", timeout=WAIT)
        with open(os.path.join(self.box.home, ".cancel")) as f:
            cancel = f.read()
        s.send("d")
        wait_raw(s, b"Article deleted")
        wait_gone(os.path.join(self.box.home, ".cancel"))
        today = time.strftime("%d-%m-%y")
        self.assertEqual(self.history().splitlines(), [
            f"{today}|d|kiv.cancel|cancel {own_id}",
            f"{today}|r|kiv.cancel|Re: Not yours",
            f"{today}|f|kiv.cancel|Re: Not yours",
            f"{today}|w|kiv.cancel|Own article",
        ])
        s.send("W")
        s.wait_for("Posted articles history (page 1 of 1)", timeout=WAIT)
        rows = s.screen_text()
        self.assertEqual([r.rstrip() for r in rows[2:6]], [
            f"{today}  d  kiv.cancel  cancel {own_id}"[:78],
            f"{today}  r  kiv.cancel  Re: Not yours",
            f"{today}  f  kiv.cancel  Re: Not yours",
            f"{today}  w  kiv.cancel  Own article",
        ])
        s.send("q")
        s.wait_for("Mine to withdraw.", timeout=WAIT)
        leave_levels(self, s, "Own article", "Group Selection")

        self.assertRegex(cancel, r"^Subject: cancel <[^>]+>\nNewsgroups: kiv.cancel\n"
                                 r"Control: cancel <[^>]+>\nCancel-Key: sha256:\S+\n"
                                 r"Distribution: \n\nArticle cancelled from within kiv \[v\S+ PL\S+\]\n$")
        self.assertIn(f"Control: cancel {own_id}\n", cancel)
        # The server checks the key against the article's lock, and withdraws it.
        end = time.time() + WAIT
        while True:
            reply = client.command(f"ARTICLE {own_id}")
            if reply.startswith("430") or time.time() > end:
                break
            client.lines()
            time.sleep(0.2)
        self.assertTrue(reply.startswith("430"), reply)
        self.assertTrue(client.command("ARTICLE <mail.3@example.org>").startswith("220"))
        client.lines()
        client.close()
        self.assertEqual(body_of(letters(u, 1)[-1]).splitlines()[0], "")

    def test_bug_report_history_pages_and_a_corrupt_line(self):
        path = os.path.join(self.box.home, ".kiv", "posted")
        lines = [f"{n % 28 + 1:02d}-03-96|f|kiv.mail|Answer {n}\n" for n in range(44)]
        lines.insert(0, "05-03-96|x|kiv.a,kiv.b,kiv.c|Three groups\n")
        s = self.start("kiv.mail:\n", [{"replace": [["Please enter bug report/gripe/comment:\n",
                                                      "Please enter bug report/gripe/comment:\nIt broke.\n"]]}],
                       MAILER=self.recording_mailer(), BUG_ADDRESS="bugs@localhost")
        with open(path, "w") as f:
            f.write("".join(lines))
        s.wait_for("kiv.mail", timeout=WAIT)
        s.send("R")
        s.wait_for("q)uit, e)dit, i)spell, s)end: ", timeout=WAIT)
        s.send("s")
        s.wait_for("Mail BUG REPORT to bugs@localhost? (y/n): ", timeout=WAIT)
        s.send("y")
        wait_gone(os.path.join(self.box.home, ".bugreport"))
        self.assertEqual(self.mailer_calls(), [["bugs@localhost"]])
        with open(os.path.join(self.box.root, "mailed")) as f:
            report = f.read()
        self.assertRegex(report, r"^To: bugs@localhost\nSubject: BUG REPORT kiv \S+ PL\S+ \[UNIX\]\n\n"
                                 r"BOX1: \S+.*\n\nCFG1: active=1800  arts=1200  reread=\d+  longfilenames=1  "
                                 r"setuid=0\nCFG2: nntp=1  nntp_only=0  nntp_xindex=\d  nntp_xover=1\n"
                                 r"CFG3: debug=0 gateway=\[\] domain=\[\]\n\n"
                                 r"Please enter bug report/gripe/comment:\nIt broke.\n\n--\nMail signature\n$")
        s.send("W")
        s.wait_for("Posted articles history (page 1 of 3)", timeout=WAIT)
        self.assertEqual(s.screen_text()[2].rstrip(), "05-03-96  x  kiv.a,...  Three groups")
        self.assertEqual(s.screen_text()[3].rstrip(), "01-03-96  f  kiv.mail   Answer 0")
        s.send(" ")
        s.wait_for("Posted articles history (page 2 of 3)", timeout=WAIT)
        s.send("b")
        s.wait_for("Posted articles history (page 1 of 3)", timeout=WAIT)
        s.send("q")
        s.wait_for("kiv.mail", timeout=WAIT)
        with open(path, "a") as f:
            f.write("a line without a bar\n")
        s.send("W")
        wait_raw(s, f"Corrupted file {path}".encode())
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)


if __name__ == "__main__":
    unittest.main()
