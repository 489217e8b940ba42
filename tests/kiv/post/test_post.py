"""Posting against a real news server (INN): new articles, follow-ups,
crossposts and the -w run through the built-in submitter, the external
inews program of the server package, and articles the server refuses.

The editor is a small script of the test's own that edits the article
file the way a user would; every article is fetched back over NNTP with a
client of the test's own and read back by kiv."""

import json
import os
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import leave_levels, newsrc_of, prepare_home
from newsclient import EDITOR, WAIT, Nntp, header, wait_gone, wait_raw
import innserver

GROUPS = [("kiv.new", "y"), ("kiv.followup", "y"), ("kiv.redirect", "y"), ("kiv.cross.a", "y"), ("kiv.cross.b", "y"),
          ("kiv.cli", "y"), ("kiv.inews", "y"), ("kiv.noposting", "n"), ("kiv.mime", "y")]

PARENT = (b"Path: test.example!not-for-mail\n"
          b"From: Alice Marsh <alice@example.org>\n"
          b"Newsgroups: kiv.followup\n"
          b"Subject: Parent topic\n"
          b"Date: Sat, 19 Dec 2026 10:00:00 +0000\n"
          b"Message-ID: <parent.1@example.org>\n"
          b"\n"
          b"Parent body line.\n")
CROSS = (b"Path: test.example!not-for-mail\n"
         b"From: Bruno K <bruno@example.net>\n"
         b"Newsgroups: kiv.cross.a\n"
         b"Subject: Cross me\n"
         b"Date: Sat, 19 Dec 2026 11:00:00 +0000\n"
         b"Message-ID: <cross.1@example.net>\n"
         b"\n"
         b"Worth reading twice.\n")

# An encoded subject and a quoted-printable UTF-8 body.
MIME_PARENT = (b"Path: test.example!not-for-mail\n"
               b"From: =?UTF-8?Q?J=C3=B6rg?= <joerg@example.org>\n"
               b"Newsgroups: kiv.mime\n"
               b"Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=\n"
               b"Date: Sat, 19 Dec 2026 09:00:00 +0000\n"
               b"Message-ID: <mime.1@example.org>\n"
               b"MIME-Version: 1.0\n"
               b"Content-Type: text/plain; charset=UTF-8\n"
               b"Content-Transfer-Encoding: quoted-printable\n"
               b"\n"
               b"Caf=C3=A9 au lait.\n")

REDIRECTED = [
    (b"Followup-To: poster\n", b"Ask the poster", b"kiv.redirect"),
    (b"Followup-To: kiv.cross.b\n", b"Moved elsewhere", b"kiv.redirect"),
    (b"", b"Crossposted question", b"kiv.redirect,kiv.cli"),
]


def redirected_article(n, extra, subject, groups):
    return (b"Path: test.example!not-for-mail\nFrom: Carol <carol@example.com>\n"
            b"Newsgroups: " + groups + b"\nSubject: " + subject + b"\n"
            b"Date: Sat, 19 Dec 2026 1%d:00:00 +0000\n" % (n + 2) +
            b"Message-ID: <redirect.%d@example.com>\n" % n + extra + b"\nAsking.\n")


@unittest.skipUnless(innserver.available(), "INN is not installed")
class Posting(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = innserver.InnServer(GROUPS)
        cls.server.feed([PARENT, CROSS, MIME_PARENT] +
                        [redirected_article(n, *a) for n, a in enumerate(REDIRECTED)])

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def setUp(self):
        self.box = Sandbox(None)
        self.sessions = []

    def tearDown(self):
        for s in self.sessions:
            s.close()
        self.box.cleanup()

    def start(self, newsrc, edits, args=("-r",), **env):
        prepare_home(self.box, newsrc)
        editor = os.path.join(self.box.root, "editor.py")
        with open(editor, "w") as f:
            f.write(EDITOR)
        with open(os.path.join(self.box.root, "edits.json"), "w") as f:
            json.dump(edits, f)
        settings = dict(NNTPSERVER=f"127.0.0.1:{self.server.port}", VISUAL=None,
                        EDITOR=f"/usr/bin/python3 {editor}", NAME="Test Poster",
                        FROMHOST="test.example", USER="kivtester")
        settings.update(env)
        s = KivSession(list(args), env=self.box.env(**settings))
        self.sessions.append(s)
        return s

    def seen(self, run):
        """The article file as the editor found it on its run-th start."""
        with open(os.path.join(self.box.root, f"seen.{run}")) as f:
            return f.read()

    def editor_runs(self):
        with open(os.path.join(self.box.root, "editor.log")) as f:
            return f.read().splitlines()

    def group_articles(self, *groups):
        client = Nntp(self.server.port)
        try:
            return [client.articles(group) for group in groups]
        finally:
            client.close()

    def fetch(self, group, subject):
        found = [a for a in self.group_articles(group)[0] if header(a[0], "Subject") == [subject]]
        self.assertEqual(len(found), 1, f"{subject!r} in {group}")
        return found[0]

    def posted_history(self):
        path = os.path.join(self.box.home, ".kiv", "posted")
        if not os.path.exists(path):
            return ""
        with open(path) as f:
            return f.read()

    def check_our_header(self, head):
        self.assertEqual(header(head, "From"), ["kivtester@test.example (Test Poster)"])
        newsreader = [i for i, line in enumerate(head) if line.startswith("X-Newsreader:")]
        self.assertEqual(len(newsreader), 1, head)
        self.assertRegex(head[newsreader[0]], r"^X-Newsreader: KIV \[version \S+ PL\S+\]$")
        # Our lines come before it: the line ends the header kiv wrote.
        for name in ("Subject", "Newsgroups", "Cancel-Lock"):
            where = [i for i, line in enumerate(head) if line.startswith(name + ":")]
            self.assertTrue(where and where[0] < newsreader[0], (name, head))
        self.assertTrue(header(head, "Cancel-Lock")[0].startswith("sha256:"))
        self.assertRegex(header(head, "Message-ID")[0], r"^<kiv\.[^@]+@test\.example>$")

    def test_new_article_appears_in_the_group(self):
        body = "Hello from the test.\n.\n" + "x" * 600 + "\n..two dots\n"
        os.makedirs(os.path.join(self.box.home, ".kiv"))
        with open(os.path.join(self.box.home, ".kiv", "attributes"), "w") as f:
            f.write("newsgroup=kiv.new\norganization=Test Org\nfollowup_to=kiv.cross.b\n"
                    "sigfile=~/news.sig\n")
        with open(os.path.join(self.box.home, "news.sig"), "w") as f:
            f.write("Signed for kiv.new\n")
        s = self.start("kiv.new:\n", [
            {"replace": [["Subject: ", "Subject:"]]},          # breaks a header line
            {"replace": [["Subject:", "Subject: "]], "body": body},
        ], REPLYTO="replies@example.org")
        s.wait_for("kiv.new", timeout=WAIT)
        s.send("w")
        s.wait_for("Post subject [", timeout=WAIT)
        s.send("Hello kiv\r")
        s.wait_for("does not have a space after the colon", timeout=WAIT)
        s.wait_for("q)uit, e)dit: ", timeout=WAIT)
        s.send("e")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        wait_raw(s, b"Article posted")
        self.assertEqual(self.seen(1), "Subject: Hello kiv\nNewsgroups: kiv.new\nOrganization: Test Org\n"
                                       "Reply-To: replies@example.org\nFollowup-To: kiv.cross.b\n"
                                       "Summary: \nKeywords: \n\n\n\n--\nSigned for kiv.new\n")
        # The editor opens on the first body line.
        self.assertTrue(self.editor_runs()[0].startswith("+9 "), self.editor_runs())
        # Read back by kiv after re-entering the group.
        s.send("\r")
        s.wait_for("Hello kiv", timeout=WAIT)
        leave_levels(self, s, "Group Selection")

        head, lines = self.fetch("kiv.new", "Hello kiv")
        self.check_our_header(head)
        self.assertEqual(header(head, "Newsgroups"), ["kiv.new"])
        self.assertEqual(lines, ["Hello from the test.", ".", "x" * 511, "x" * 89, "..two dots",
                                 "--", "Signed for kiv.new"])
        self.assertEqual(header(head, "Followup-To"), ["kiv.cross.b"])
        self.assertEqual(header(head, "Reply-To"), ["replies@example.org"])
        # The template's empty lines are not sent.
        self.assertEqual(header(head, "Summary") + header(head, "Keywords"), [])
        self.assertRegex(self.posted_history(), r"^\d\d-\d\d-\d\d\|w\|kiv\.new\|Hello kiv\n$")

    def test_followups_thread_under_the_parent(self):
        s = self.start("kiv.followup:\n", [{"body": "Quoted answer.\n"}, {"body": "Plain answer.\n"}])
        s.wait_for("kiv.followup", timeout=WAIT)
        s.send("\r")
        s.wait_for("Parent topic", timeout=WAIT)
        s.send("\r")
        s.wait_for("Parent body line.", timeout=WAIT)
        s.send("f")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        s.wait_for("Parent body line.", timeout=WAIT)
        s.send("F")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        s.wait_for("Parent body line.", timeout=WAIT)
        s.send("q")
        s.wait_for("kiv.followup (", timeout=WAIT)
        s.send("q")
        s.wait_for("Group Selection", timeout=WAIT)
        s.send("\r")          # re-entry: the follow-ups are threaded under the parent
        s.wait_for("kiv.followup (", timeout=WAIT)
        s.send("\r")
        s.wait_for("2 Responses", timeout=WAIT)
        leave_levels(self, s, "Parent topic", "Group Selection")

        arts = self.group_articles("kiv.followup")[0]
        replies = [a for a in arts if header(a[0], "Subject") == ["Re: Parent topic"]]
        self.assertEqual(len(replies), 2)
        for head, _ in replies:
            self.check_our_header(head)
            self.assertEqual(header(head, "References"), ["<parent.1@example.org>"])
            self.assertEqual(header(head, "Newsgroups"), ["kiv.followup"])
        quoted = [b for _, b in replies if "Alice Marsh (alice@example.org) wrote:" in b]
        self.assertEqual(len(quoted), 1)
        self.assertIn(": Parent body line.", quoted[0])
        self.assertIn("Quoted answer.", quoted[0])
        plain = [b for _, b in replies if "Plain answer." in b][0]
        self.assertNotIn(": Parent body line.", plain)
        self.assertTrue(all(run.startswith("+5 ") for run in self.editor_runs()), self.editor_runs())
        self.assertEqual(self.seen(1), "Subject: Re: Parent topic\nNewsgroups: kiv.followup\n"
                                       "References: <parent.1@example.org>\nDistribution: \n\n"
                                       "Alice Marsh (alice@example.org) wrote:\n: Parent body line.\n")
        self.assertEqual(self.seen(2), "Subject: Re: Parent topic\nNewsgroups: kiv.followup\n"
                                       "References: <parent.1@example.org>\nDistribution: \n\n")
        self.assertEqual(self.posted_history().count("|f|kiv.followup|Re: Parent topic\n"), 2)

    def test_utf8_followup_is_encoded_and_reads_back_decoded(self):
        s = self.start("kiv.mime:\n", [{"body": "Schön, danke.\n"}], LANG="C.UTF-8")
        s.wait_for("kiv.mime", timeout=WAIT)
        s.send("\r")
        s.wait_for("Grüße aus Köln", timeout=WAIT)
        s.send("\r")
        s.wait_for("Café au lait.", timeout=WAIT)
        s.send("f")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        s.wait_for("Café au lait.", timeout=WAIT)
        # (Each wait is for text of the page that comes, not of the one
        # still drawn.)
        s.send("q")
        s.wait_for("kiv.mime (", timeout=WAIT)
        s.send("q")
        s.wait_for("Group Selection", timeout=WAIT)
        s.send("\r")          # re-entry: the reply reads back decoded, in the thread
        s.wait_for("kiv.mime (", timeout=WAIT)
        s.send("\r")
        s.wait_for("1 Response", timeout=WAIT)
        s.send("n")
        s.wait_for("Schön, danke.", timeout=WAIT)
        self.assertIn("Grüße aus Köln", s.screen_text()[1])
        leave_levels(self, s, "Grüße aus Köln", "Group Selection")

        # The template quotes the decoded text under the decoded subject.
        self.assertEqual(self.seen(1), "Subject: Re: Grüße aus Köln\nNewsgroups: kiv.mime\n"
                                       "References: <mime.1@example.org>\nDistribution: \n\n"
                                       "Jörg (joerg@example.org) wrote:\n: Café au lait.\n")
        arts = self.group_articles("kiv.mime")[0]
        replies = [a for a in arts if header(a[0], "References") == ["<mime.1@example.org>"]]
        self.assertEqual(len(replies), 1)
        head, body = replies[0]
        subject = header(head, "Subject")[0]
        self.assertTrue(subject.startswith("=?") or subject.startswith("Re: =?"), subject)
        self.assertTrue(all(ord(c) < 0x80 for line in head for c in line), head)
        self.assertEqual(header(head, "MIME-Version"), ["1.0"])
        self.assertEqual(header(head, "Content-Type"), ["text/plain; charset=UTF-8"])
        self.assertEqual(header(head, "Content-Transfer-Encoding"), ["8bit"])
        text = "\n".join(body).encode("latin-1").decode("utf-8")
        self.assertIn(": Café au lait.", text)
        self.assertIn("Schön, danke.", text)

    def test_followup_redirections(self):
        s = self.start("kiv.redirect:\n", [{}])
        s.wait_for("kiv.redirect", timeout=WAIT)
        s.send("\r")
        s.wait_for("Ask the poster", timeout=WAIT)
        s.send("\r")
        s.wait_for("Asking.", timeout=WAIT)
        # Responses to the poster: never posted; the answer is a letter.
        s.send("f")
        s.wait_for("Responses have been directed to the poster. Post anyway? (y/n): ", timeout=WAIT)
        s.send("y")
        s.wait_for("q)uit, e)dit, s)end [Re: Ask the poster]: ", timeout=WAIT)
        s.send("q")
        wait_gone(os.path.join(self.box.home, ".letter"))
        self.assertEqual(self.seen(1), "To: carol@example.com (Carol)\nSubject: Re: Ask the poster\n"
                                       "Newsgroups: kiv.redirect\n\n"
                                       "In article <redirect.0@example.com> you wrote:\n: Asking.\n")
        for name in (".article", ".letter"):
            self.assertFalse(os.path.exists(os.path.join(self.box.home, name)), name)
        # Responses directed elsewhere: the list, and "no" posts nothing.
        s.send("n")
        s.wait_for("Moved elsewhere", timeout=WAIT)
        s.send("f")
        s.wait_for("Responses have been directed to the following newsgroups", timeout=WAIT)
        s.wait_for("    kiv.cross.b", timeout=WAIT)
        s.wait_for("Continue? (y/n): ", timeout=WAIT)
        s.send("n")
        s.wait_for("Moved elsewhere", timeout=WAIT)
        self.assertFalse(os.path.exists(os.path.join(self.box.home, ".article")))
        # A crossposted article without a Followup-To: replies follow up to
        # all its groups.
        s.send("n")
        s.wait_for("Crossposted question", timeout=WAIT)
        s.send("F")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("q")
        s.wait_for("Crossposted question", timeout=WAIT)
        self.assertEqual(self.seen(2), "Subject: Re: Crossposted question\n"
                                       "Newsgroups: kiv.redirect,kiv.cli\n"
                                       "Followup-To: kiv.redirect,kiv.cli\n"
                                       "References: <redirect.2@example.com>\nDistribution: \n\n")
        self.assertTrue(self.editor_runs()[1].startswith("+6 "), self.editor_runs())
        self.assertFalse(os.path.exists(os.path.join(self.box.home, ".article")))
        leave_levels(self, s, "Crossposted question", "Group Selection")

    def test_crosspost_reaches_both_groups(self):
        os.makedirs(os.path.join(self.box.home, ".kiv"))
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write("unlink_article=OFF\n")
        s = self.start("kiv.cross.a:\n", [{}])
        s.wait_for("kiv.cross.a", timeout=WAIT)
        s.send("\r")
        s.wait_for("Cross me", timeout=WAIT)
        s.send("x")
        s.wait_for("Crosspost a)rticle, t)hread, h)ot, p)attern, T)agged articles, q)uit: a",
                   timeout=WAIT)
        s.send("\r")
        s.wait_for("Crosspost article(s) to group(s) [", timeout=WAIT)
        s.send("kiv.cross.a,kiv.cross.b\r")
        s.wait_for("q)uit, e)dit, p)ost [Cross me]: ", timeout=WAIT)
        s.send("p")
        s.wait_for("Cross me", timeout=WAIT)
        leave_levels(self, s, "Group Selection")

        in_a, in_b = self.group_articles("kiv.cross.a", "kiv.cross.b")
        self.assertEqual(len(in_b), 1)
        head, body = in_b[0]
        self.check_our_header(head)
        self.assertEqual(header(head, "Newsgroups"), ["kiv.cross.a,kiv.cross.b"])
        self.assertEqual(body[:5], ["[ Article crossposted from kiv.cross.a ]",
                                    "[ Author was Bruno K ]",
                                    "[ Posted on Sat, 19 Dec 2026 11:00:00 +0000 ]", "",
                                    "Worth reading twice."])
        ids = [header(h, "Message-ID")[0] for h, _ in in_a]
        self.assertIn(header(head, "Message-ID")[0], ids)
        self.assertIn("|x|kiv.cross.a,kiv.cross.b|Cross me\n", self.posted_history())
        # With unlink_article OFF the article file stays after posting.
        with open(os.path.join(self.box.home, ".article")) as f:
            self.assertIn("[ Article crossposted from kiv.cross.a ]", f.read())

    def test_refused_post_keeps_the_text(self):
        cases = [
            ("an unknown group", "kiv.new", [["Newsgroups: kiv.new", "Newsgroups: no.such.group"]],
             "not a valid newsgroup at this site"),
            ("a group without posting", "kiv.noposting", [], None),
        ]
        for what, group, replace, warning in cases:
            with self.subTest(what):
                self.tearDown()
                self.box = Sandbox(None)
                self.sessions = []
                text = f"Text that must survive: {what}.\n"
                s = self.start(f"{group}:\n", [{"replace": replace, "body": text}])
                s.wait_for(group, timeout=WAIT)
                s.send("w")
                s.wait_for("Post subject [", timeout=WAIT)
                s.send("Refused\r")
                if warning:
                    s.wait_for(warning, timeout=WAIT)
                s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
                s.send("p")
                dead = os.path.join(self.box.home, "dead.article")
                s.wait_for(f"Article rejected (saved to {dead})", timeout=WAIT)
                with open(dead) as f:
                    self.assertIn(text, f.read())
                self.assertNotIn("Refused", self.posted_history())
                s.send("q")
                self.assertEqual(s.wait_exit(), 0)

    def test_command_line_post(self):
        s = self.start("kiv.cli:\n", [{"body": "Posted with -w. Gr\u00fc\u00dfe\n"}], args=("-r", "-w"))
        s.wait_for("Post to newsgroup(s) [", timeout=WAIT)
        s.send("kiv.cli\r")
        s.wait_for("Post subject [", timeout=WAIT)
        s.send("From the command line\r")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        self.assertEqual(s.wait_exit(), 0)
        head, lines = self.fetch("kiv.cli", "From the command line")
        self.check_our_header(head)
        self.assertEqual(lines[0].encode("latin-1").decode("utf-8"), "Posted with -w. Gr\u00fc\u00dfe")
        # 8-bit text is declared.
        self.assertEqual(header(head, "MIME-Version"), ["1.0"])
        self.assertEqual(header(head, "Content-Type"), ["text/plain; charset=UTF-8"])
        self.assertEqual(header(head, "Content-Transfer-Encoding"), ["8bit"])
        self.assertIn("|w|kiv.cli|From the command line\n", self.posted_history())
        with open(os.path.join(self.box.home, ".kiv", "kivrc")) as f:
            options = f.read().splitlines()
        self.assertIn("default_post_newsgroups=kiv.cli", options)
        self.assertIn("default_post_subject=From the command line", options)
        self.assertIn("kiv.cli:\n", newsrc_of(self.box))

    def test_command_line_unknown_group(self):
        s = self.start("kiv.cli:\n", [{}], args=("-r", "-w"))
        s.wait_for("Post to newsgroup(s) [", timeout=WAIT)
        s.send("kiv.cli,no.such.group\r")
        s.wait_for("Group no.such.group not found in active file. Exiting...", timeout=WAIT)
        self.assertEqual(s.wait_exit(), 1)

    def inews_wrapper(self):
        """A directory with an inews that runs the server package's inews
        against the test server's port (inews otherwise uses port 119, and
        takes NNTPSERVER, which names the port too, as a host name)."""
        wrapper = os.path.join(self.box.root, "bin")
        os.mkdir(wrapper)
        with open(os.path.join(wrapper, "inews"), "w") as f:
            f.write(f'#!/bin/sh\nNNTPSERVER=127.0.0.1 exec {innserver.INN_BIN}/inews -p {self.server.port} "$@"\n')
        os.chmod(os.path.join(wrapper, "inews"), 0o755)
        return wrapper

    def post_through_inews(self, group, subject, args, **env):
        # inews appends the signature file itself, so kiv writes none of
        # its own under the article.
        with open(os.path.join(self.box.home, ".signature"), "w") as f:
            f.write("The signature file\n")
        s = self.start(f"{group}:\n", [{"body": "Through inews.\n.\n"}], args=args,
                       INNCONF=self.server.conf, KIV_INEWSDIR=self.inews_wrapper(), **env)
        s.wait_for(group, timeout=WAIT)
        s.send("w")
        s.wait_for("Post subject [", timeout=WAIT)
        s.send(subject + "\r")
        s.wait_for("q)uit, e)dit, i)spell, p)ost: ", timeout=WAIT)
        s.send("p")
        wait_raw(s, b"Article posted", timeout=WAIT)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        head, lines = self.fetch(group, subject)
        self.assertEqual(len([l for l in head if l.startswith("X-Newsreader: KIV")]), 1)
        self.assertTrue(header(head, "Cancel-Lock"))
        self.assertEqual(lines[:2], ["Through inews.", "."])
        self.assertNotIn("The signature file", lines)
        self.assertNotIn("--", lines)

    def test_external_inews_when_the_builtin_one_is_off(self):
        os.makedirs(os.path.join(self.box.home, ".kiv"), exist_ok=True)
        with open(os.path.join(self.box.home, ".kiv", "kivrc"), "w") as f:
            f.write("use_builtin_inews=OFF\n")
        self.post_through_inews("kiv.inews", "Via inews over the server", ("-r",))

    def test_external_inews_on_the_local_spool(self):
        # The server's own spool read locally: no connection to post over.
        root = self.server.root
        self.post_through_inews("kiv.inews", "Via inews from the spool", (), NNTPSERVER=None,
                                KIV_SPOOLDIR=os.path.join(root, "articles"),
                                KIV_NOVROOTDIR=os.path.join(root, "articles"),
                                KIV_LIBDIR=os.path.join(root, "db"))

if __name__ == "__main__":
    unittest.main()
