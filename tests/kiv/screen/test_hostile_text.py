"""Text from outside never reaches the terminal with its controls: a table
of hostile texts goes into every field a source supplies (Subject, From,
Organization and body of articles, with and without overview files; group
descriptions; the message of the day; a real news server's overview data;
a scripted server's greeting, motd, descriptions and overview data), and
the raw bytes written to the pseudo-terminal are searched for the controls
themselves and for their visible forms."""

import os
import time
import unittest

from kivpty import KivSession, Sandbox
from kivsteps import prepare_home, spool_articles
import innserver
from scriptpeer import ScriptedPeer

# name, the hostile bytes, what the reader shows instead
CASES = [
    ("osc52", b"\x1b]52;c;cHduZWQ=\x07", b"^[]52;c;cHduZWQ=^G"),
    ("title", b"\x1b]0;PWNED\x07", b"^[]0;PWNED^G"),
    ("wipe", b"\x1b[2JWIPE", b"^[[2JWIPE"),
    ("c1utf8", b"\xc2\x9b" b"31mC1U", b"<9B>31mC1U"),
    ("c1raw", b"\x9b" b"31mC1R", b"<9B>31mC1R"),
    ("del", b"DEL\x7fX", b"DEL^?X"),
    ("bidi", b"\xe2\x80\xaeRLO\xe2\x81\xa6LRI", b"<U+202E>RLO<U+2066>LRI"),
]

# Byte strings the program itself never writes: any of them in the output
# came from outside text.
FORBIDDEN = [b"\x1b]", b"\x1b[2JWIPE", b"PWNED\x07", b"\x9b", b"\x7f",
             b"\xe2\x80\xae", b"\xe2\x81\xa6"] + [b"\xc2" + bytes([c]) for c in range(0x80, 0xa0)]


def token(name):
    return f"@{name}@".encode()


def hostile(data):
    """data with every case's token replaced by its hostile bytes."""
    for name, bad, _ in CASES:
        data = data.replace(token(name), bad)
    return data


def all_tokens():
    return " ".join(f"@{name}@" for name, _, _ in CASES)


def spool_description(overview):
    lines = [f"overview {'yes' if overview else 'no'}",
             f"motd Welcome {all_tokens()}",
             f"group alt.hostile y Desc @osc52@ @wipe@ @c1raw@ @bidi@"]
    for name, _, _ in CASES:
        lines.append(f"author {name} @{name}@ <{name}@example.org>")
        lines.append(f"header Organization: Org @{name}@")
        lines.append("text")
        lines.append(f"body {all_tokens()}")
        lines.append("end")
        lines.append(f"article {name} @{name}@ | {name}")
    return "\n".join(lines) + "\n"


def poison(root):
    """Puts the hostile bytes in place of the tokens in every file below root."""
    for top, _, files in os.walk(root):
        for f in files:
            path = os.path.join(top, f)
            with open(path, "rb") as fp:
                data = fp.read()
            if b"@" in data:
                with open(path, "wb") as fp:
                    fp.write(hostile(data))


class RawChecks:
    def check_raw(self, raw, wanted):
        for bad in FORBIDDEN:
            at = raw.find(bad)
            self.assertEqual(at, -1, f"{bad!r} reached the terminal: {raw[max(0, at - 40):at + 40]!r}")
        for shown in wanted:
            self.assertIn(shown, raw)

    def read_group(self, s, group):
        """Selection page, the group's index page and every article in the
        pager; the raw bytes written."""
        s.wait_for("Group Selection")
        s.send("\r")
        s.wait_for(group)
        s.wait_for("*** End of Articles ***")
        s.send("\r")
        s.wait_for("Lines")
        for _ in CASES[1:]:
            s.send("n")
            time.sleep(0.15)
            s.screen_text()
        s.send("q")
        s.wait_for("*** End of Articles ***")
        s.send("q")
        s.wait_for("Group Selection")
        s.send("q")
        s.wait_exit()
        return bytes(s.raw)


class LocalSpool(RawChecks, unittest.TestCase):
    def run_spool(self, overview):
        box = Sandbox(spool_description(overview))
        try:
            poison(box.root)
            prepare_home(box, "alt.hostile:\n")
            s = KivSession(sandbox=box)
            try:
                s.wait_for("Press any key")
                s.send(" ")
                raw = self.read_group(s, "alt.hostile")
            finally:
                s.close()
            every = [shown for _, _, shown in CASES]
            # Subjects and authors on the index page and in the pager,
            # bodies, organizations, the description and the motd.
            self.check_raw(raw, every + [b"Welcome ^[]52;", b"Desc ^[]52;", b"Org <9B>31mC1U"])
        finally:
            box.cleanup()

    def test_spool_with_overview(self):
        self.run_spool(True)

    def test_spool_without_overview(self):
        self.run_spool(False)


def overview_line(number, name):
    return (b"%d\t%s @%s@\t@%s@ <%s@example.org>\tTue, 01 Dec 2026 08:00:00 +0000\t"
            b"<%d@peer.example>\t\t100\t3\r\n" % (number, name.encode(), name.encode(),
                                                    name.encode(), name.encode(), number))


def article_reply(number, name):
    head = (b"Path: peer.example!not-for-mail\r\nFrom: @%s@ <%s@example.org>\r\n"
            b"Newsgroups: alt.hostile\r\nSubject: %s @%s@\r\nOrganization: Org @%s@\r\n"
            b"Date: Tue, 01 Dec 2026 08:00:00 +0000\r\nMessage-ID: <%d@peer.example>\r\n"
            % (name.encode(), name.encode(), name.encode(), name.encode(), name.encode(), number))
    return b"%s\r\nbody %s\r\n" % (head, all_tokens().encode())


class ScriptedServer(RawChecks, unittest.TestCase):
    def test_greeting_error_is_filtered(self):
        peer = ScriptedPeer({}, greeting=b"400 go away " + b"".join(bad for _, bad, _ in CASES) + b"\r\n")
        box = Sandbox(None)
        try:
            prepare_home(box, "alt.hostile:\n")
            s = KivSession(["-r"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"))
            try:
                s.wait_exit(timeout=20)
                raw = bytes(s.raw)
            finally:
                s.close()
            self.assertIn(b"go away", raw)
            self.check_raw(raw, [shown for _, _, shown in CASES])
        finally:
            peer.close()
            box.cleanup()

    def test_motd_descriptions_and_overview(self):
        n = len(CASES)
        answers = {
            "xmotd": hostile(b"217 motd\r\nWelcome " + all_tokens().encode() + b"\r\n.\r\n"),
            "list newsgroups": hostile(b"215 descriptions\r\nalt.hostile\tDesc @osc52@ @wipe@ @c1raw@ @bidi@\r\n.\r\n"),
            "list overview.fmt": b"215 fmt\r\nSubject:\r\nFrom:\r\nDate:\r\nMessage-ID:\r\nReferences:\r\n"
                                 b"Bytes:\r\nLines:\r\nXref:full\r\n.\r\n",
            "list": b"215 active\r\nalt.hostile %d 1 y\r\n.\r\n" % n,
            "group alt.hostile": b"211 %d 1 %d alt.hostile\r\n" % (n, n),
            "listgroup": b"211 list\r\n" + b"".join(b"%d\r\n" % i for i in range(1, n + 1)) + b".\r\n",
            "xover": b"412 no group selected\r\n",   # the probe
            "xover 1": hostile(b"224 overview\r\n" + b"".join(overview_line(i + 1, name)
                                                            for i, (name, _, _) in enumerate(CASES)) + b".\r\n"),
        }
        for i, (name, _, _) in enumerate(CASES):
            answers[f"article {i + 1}"] = hostile(b"220 %d <%d@peer.example>\r\n" % (i + 1, i + 1)
                                                  + article_reply(i + 1, name) + b".\r\n")
        peer = ScriptedPeer(answers)
        box = Sandbox(None)
        try:
            prepare_home(box, "alt.hostile:\n")
            s = KivSession(["-r"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"))
            try:
                s.wait_for("Press any key", timeout=15)
                s.send(" ")
                raw = self.read_group(s, "alt.hostile")
            finally:
                s.close()
            self.check_raw(raw, [shown for _, _, shown in CASES] + [b"Welcome ^[]52;", b"Desc ^[]52;"])
        finally:
            peer.close()
            box.cleanup()


@unittest.skipUnless(innserver.available(), "INN is not installed")
class NewsServer(RawChecks, unittest.TestCase):
    def test_overview_and_articles_from_the_server(self):
        source = Sandbox(spool_description(True))
        server = innserver.InnServer([("alt.hostile", "y")])
        box = Sandbox(None)
        try:
            server.feed([hostile(a) for a in spool_articles(source)])
            prepare_home(box, "alt.hostile:\n")
            s = KivSession(["-r"], env=box.env(NNTPSERVER=f"127.0.0.1:{server.port}"))
            try:
                raw = self.read_group(s, "alt.hostile")
            finally:
                s.close()
            # In an article a lone 8-bit byte is Windows-1252 (0x9B the
            # single guillemet, "?" on this plain terminal).
            self.check_raw(raw, [b"?31mC1R" if name == "c1raw" else shown
                                 for name, _, shown in CASES])
        finally:
            box.cleanup()
            source.cleanup()
            server.stop()


if __name__ == "__main__":
    unittest.main()
