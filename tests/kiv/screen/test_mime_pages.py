"""Articles as they are posted today, read through the real program in a
pseudo-terminal: encoded words in Subject and From, quoted-printable and
base64 bodies, declared and undeclared character sets, multipart
articles with an attachment saved to a file, flowed text, index and
thread pages with wide and combining characters, a C locale, and
escape sequences hidden in encoded text."""

import base64
import io
import os
import time
import unicodedata
import unittest
import zipfile

from wcwidth import wcswidth

from kivpty import KivSession, Sandbox
from kivsteps import article_file, prepare_home

DATE = "Tue, 01 Dec 2026 08:%02d:00 +0000"


def make_zip():
    data = io.BytesIO()
    with zipfile.ZipFile(data, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "inside the archive\n" * 20)
        z.writestr("bytes.bin", bytes(range(256)) * 4)
    return data.getvalue()


ZIP = make_zip()
BOUNDARY = "=-=-=boundary"


def article(n, subject, body, headers=b"", sender=b"Alice <alice@example.org>"):
    """One raw article: subject and body as bytes."""
    head = (b"Path: demo!not-for-mail\nFrom: " + sender + b"\nNewsgroups: test.mime\n"
            b"Subject: " + subject + b"\nDate: " + (DATE % n).encode() +
            b"\nMessage-ID: <m" + str(n).encode() + b"@example.org>\n" + headers)
    return head + b"\n" + body


def mime(ctype, cte=None):
    h = b"MIME-Version: 1.0\nContent-Type: " + ctype + b"\n"
    if cte:
        h += b"Content-Transfer-Encoding: " + cte + b"\n"
    return h


# (subject, From, extra headers, body, what the index shows as subject,
#  what the pager shows at the start of the body)
CASES = [
    ("Q word", b"=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", None, b"", b"plain body\n",
     "Café crème", ["plain body"]),
    ("B word", b"=?UTF-8?B?" + base64.b64encode("Grüße aus Köln".encode()) + b"?=",
     b"=?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.org>", b"", b"body\n",
     "Grüße aus Köln", ["body"]),
    ("adjacent words", b"=?UTF-8?Q?Hall?= =?UTF-8?Q?=C3=B6chen?= zusammen", None, b"", b"x\n",
     "Hallöchen zusammen", ["x"]),
    ("mixed sets", b"=?ISO-8859-1?Q?Andr=E9?= meets =?KOI8-R?B?" +
     base64.b64encode("Привет".encode("koi8-r")) + b"?=", None, b"", b"x\n",
     "André meets Привет", ["x"]),
    ("malformed word", b"=?UTF-8?B?!!!?= and =?UTF-8?Q?open", None, b"", b"x\n",
     "=?UTF-8?B?!!!?= and =?UTF-8?Q?open", ["x"]),
    ("quoted-printable", b"QP soft breaks", None,
     mime(b"text/plain; charset=UTF-8", b"quoted-printable"),
     b"This line is long and conti=\nnues with caf=C3=A9 =3D done\nsecond line\n",
     "QP soft breaks", ["This line is long and continues with café = done", "second line"]),
    ("base64 UTF-8", b"Base64 body", None, mime(b"text/plain; charset=utf-8", b"base64"),
     base64.encodebytes("Ünïcödé text — ok\nzweite Zeile\n".encode()),
     "Base64 body", ["Ünïcödé text — ok", "zweite Zeile"]),
    ("ISO-8859-1", b"Latin-1 body", None, mime(b"text/plain; charset=ISO-8859-1", b"8bit"),
     "Français naïve\n".encode("latin-1"), "Latin-1 body", ["Français naïve"]),
    ("Windows-1252", b"CP1252 body", None, mime(b"text/plain; charset=windows-1252", b"8bit"),
     "“quoted” € 5\n".encode("cp1252"), "CP1252 body", ["“quoted” € 5"]),
    ("KOI8-R", b"KOI8 body", None, mime(b"text/plain; charset=koi8-r", b"8bit"),
     "Привет, мир\n".encode("koi8-r"), "KOI8 body", ["Привет, мир"]),
    ("Shift_JIS", b"SJIS body", None, mime(b"text/plain; charset=Shift_JIS", b"8bit"),
     "日本語のテキスト\n".encode("shift_jis"), "SJIS body", ["日本語のテキスト"]),
    ("undeclared UTF-8", b"Raw UTF-8", None, b"", "naïve café\n".encode(),
     "Raw UTF-8", ["naïve café"]),
    ("undeclared Latin-1", b"Raw 8-bit", None, b"", b"caf\xe9 \x93x\x94\n",
     "Raw 8-bit", ["café “x”"]),
    ("alternative", b"Alternative", None,
     mime(b'multipart/alternative; boundary="' + BOUNDARY.encode() + b'"'),
     ("--%s\nContent-Type: text/plain; charset=utf-8\n\nplain form\n"
      "--%s\nContent-Type: text/html; charset=utf-8\n\n<p>html <b>form</b></p>\n--%s--\n"
      % (BOUNDARY, BOUNDARY, BOUNDARY)).encode(),
     "Alternative", ["plain form", ""]),
    ("HTML only", b"HTML only", None, mime(b"text/html; charset=utf-8"),
     b"<html><head><title>t</title></head><body><p>Hello &amp; <i>welcome</i></p>"
     b"<p>caf&#233;</p></body></html>\n",
     "HTML only", ["Hello & welcome", "café"]),
    ("mixed with zip", b"With attachment", None,
     mime(b'multipart/mixed; boundary="' + BOUNDARY.encode() + b'"'),
     ("--%s\nContent-Type: text/plain; charset=utf-8\n\nSee the archive.\n"
      "--%s\nContent-Type: application/zip; name=\"../../etc/data.zip\"\n"
      "Content-Disposition: attachment; filename=\"../../etc/data.zip\"\n"
      "Content-Transfer-Encoding: base64\n\n" % (BOUNDARY, BOUNDARY)).encode() +
     base64.encodebytes(ZIP) + ("--%s--\n" % BOUNDARY).encode(),
     "With attachment",
     ["See the archive.", "", '[Part 1: application/zip, "../../etc/data.zip", %d bytes]' % len(ZIP)]),
    ("format=flowed", b"Flowed text", None,
     mime(b"text/plain; charset=utf-8; format=flowed"),
     b"This paragraph is \nflowed over three \nlines.\n> quoted and \n> flowed\n-- \nsig\n",
     "Flowed text", ["This paragraph is flowed over three lines.", "> quoted and flowed", "--",
                     "sig"]),
]


def build_group(box, cases, group="test.mime"):
    """A group of one article per case, the article files written as the
    cases give them (the spool has no overview data: the reader takes the
    headers from the files)."""
    desc = "overview no\ngroup %s y MIME articles\n" % group
    desc += "".join("article Case %d | alice\n" % i for i in range(len(cases)))
    box2 = Sandbox(desc)
    for i, case in enumerate(cases):
        subject, sender, headers, body = case[1], case[2], case[3], case[4]
        raw = article(i, subject, body or b"text\n", headers or b"",
                      sender or b"Alice <alice@example.org>")
        with open(article_file(box2, group, i + 1), "wb") as f:
            f.write(raw)
    prepare_home(box2, group + ":\n")
    return box2


def q_word(text):
    return b"=?UTF-8?Q?" + "".join(c if c.isascii() and c.isalnum() else
                                   "".join("=%02X" % b for b in c.encode())
                                   for c in text).encode() + b"?="


def b_word(text):
    return b"=?UTF-8?B?" + base64.b64encode(text.encode()) + b"?="


CJK = "日本語の件名"
LONG = "漢字" * 40
# Subjects and authors that are wider or narrower than their characters;
# the first thread is one subject written three ways.
WIDE = [
    ("cjk root", b_word(CJK), b_word("Zoë Ünal") + b" <zoe@example.org>"),
    ("cjk reply", b"Re: " + q_word(CJK), "田中太郎 <tanaka@example.jp>".encode()),
    ("cjk raw reply", ("Re: " + CJK).encode(), b"Alice <alice@example.org>"),
    ("combining", q_word("Cafe\u0301 cre\u0300me au lait"), b"Alice <alice@example.org>"),
    ("emoji", b_word("Party \U0001F389\U0001F389 time"), b"Alice <alice@example.org>"),
    ("ascii", b"Plain ASCII subject", b"Alice <alice@example.org>"),
    ("long even", LONG.encode(), b"Alice <alice@example.org>"),
    ("long odd", ("x" + LONG).encode(), b"Alice <alice@example.org>"),
]
NAMES = ["Zoë Ünal", "Alice", "Alice", "Alice", "Alice", "Alice"]


def body_rows(screen):
    """The pager's body rows: below the four rows of the header block."""
    return [row.rstrip() for row in screen[4:]]


class MimePages(unittest.TestCase):

    def settle(self, s):
        time.sleep(0.3)
        return s.screen_text()

    def open(self, box, lang="C.UTF-8", cols=80, rows=30):
        s = KivSession(env=box.env(LANG=lang), rows=rows, cols=cols, sandbox=box)
        s.wait_for("Group Selection (")
        s.send("\r")
        s.wait_for("test.mime (")
        return s

    def test_article_forms_read_decoded(self):
        box = build_group(self, CASES)
        try:
            s = self.open(box)
            s.wait_for("*** End of Articles ***")
            index = self.settle(s)
            for i, case in enumerate(CASES):
                with self.subTest(case=case[0], page="index"):
                    self.assertIn(case[5], index[2 + i], "\n".join(index))
            s.send("\r")
            for i, case in enumerate(CASES):
                with self.subTest(case=case[0], page="pager"):
                    s.wait_for("Thread %4d of" % (i + 1))
                    s.wait_for(case[6][0])
                    screen = s.screen_text()
                    self.assertIn(case[5][:40], screen[1])
                    rows = body_rows(screen)
                    self.assertEqual(rows[:len(case[6])], case[6], "\n".join(screen))
                    if case[0] == "B word":
                        self.assertTrue(screen[2].startswith("jm@example.org"), screen[2])
                        self.assertIn("Jörg Müller", screen[2])
                    if case[0] == "mixed with zip":
                        self.save_attachment(s, box)
                s.send("n")
            s.send("qq")
            self.assertEqual(s.wait_exit(), 0)
        finally:
            box.cleanup()

    def test_index_and_thread_pages_stay_aligned(self):
        box = build_group(self, [(w[0], w[1], w[2], None, None) for w in WIDE])
        try:
            for cols in (80, 120):
                with self.subTest(cols=cols):
                    self.check_alignment(box, cols)
        finally:
            box.cleanup()

    def check_alignment(self, box, cols):
        s = self.open(box, cols=cols)
        s.wait_for("*** End of Articles ***")
        index = self.settle(s)
        rows = index[2:8]
        self.assertIn(CJK, rows[0])
        self.assertIn("Café crème au lait", unicodedata.normalize("NFC", rows[1]))
        self.assertIn("\U0001F389\U0001F389", rows[2])
        author_cols = set()
        for row, name in zip(rows, NAMES):
            self.assertNotIn("\ufffd", row)
            self.assertLessEqual(wcswidth(row.rstrip()), cols - 1, row)
            author_cols.add(wcswidth(row[:row.index(name)]))
        self.assertEqual(len(author_cols), 1, "\n".join(rows))
        # The three forms of one subject are one thread of three.
        self.assertRegex(rows[0], r"^ +1 +\+ +3 ")
        # Subjects cut at the column's edge, one of them where a wide
        # character would straddle it: no half character, the authors
        # still in line (checked above), a blank cell padding the cut.
        for row in rows[4:6]:
            self.assertIn("漢字漢字", row)
        self.assertEqual(wcswidth(rows[4].split("   Alice")[0]),
                         wcswidth(rows[5].split("   Alice")[0]))
        s.send("l")
        s.wait_for("*** End of Thread ***")
        thread = self.settle(s)
        # One subject: it goes in the title, centred by its cells.
        title = "Thread (%s)" % CJK
        self.assertIn(title, thread[0])
        self.assertEqual(wcswidth(thread[0][:thread[0].index(title)]),
                         (cols - wcswidth(title)) // 2, thread[0])
        lines = [r for r in thread if "[   ?]" in r]
        self.assertEqual(len(lines), 3, "\n".join(thread))
        for row, name in zip(lines, ["Zoë Ünal", "田中太郎", "Alice"]):
            self.assertIn(name, row)
            self.assertNotIn("\ufffd", row)
            self.assertLessEqual(wcswidth(row.rstrip()), cols, row)
        s.send("qq")
        s.wait_for("Group Selection (")
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)

    def read_all(self, box, lang, count):
        """Reads every article of the group in turn; the raw bytes written
        to the terminal and the index page."""
        s = self.open(box, lang=lang)
        index = self.settle(s)
        s.send("\r")
        for i in range(count):
            s.wait_for("Thread %4d of" % (i + 1))
            s.send("n")
        s.send("qq")
        self.assertEqual(s.wait_exit(), 0)
        return bytes(s.raw), index

    def test_c_locale_shows_question_marks_never_raw_bytes(self):
        box = build_group(self, CASES)
        try:
            raw, index = self.read_all(box, "C", len(CASES))
            self.assertIn("Caf? cr?me", index[2])
            self.assertIn("Andr? meets ??????", index[5])
            high = sorted({b for b in raw if b >= 0x80})
            self.assertEqual(high, [], "8-bit bytes reached a C-locale terminal")
            self.assertIn(b"Fran?ais na?ve", raw)
            self.assertIn(b"??????, ???", raw)
        finally:
            box.cleanup()

    def test_escape_sequences_in_encoded_text_do_not_reach_the_terminal(self):
        evil_body = "red \x1b[31mRED\x1b[0m, title \x1b]0;PWNED\x07, csi \x9b2J end\n"
        cases = [
            ("encoded subject", b"=?UTF-8?Q?a=1B]0;PWNED=07b?=",
             b"=?UTF-8?B?" + base64.b64encode(b"\x1b[2JEve") + b"?= <eve@example.org>",
             None, None),
            ("base64 body", b"Base64 escapes", None,
             mime(b"text/plain; charset=utf-8", b"base64"),
             base64.encodebytes(evil_body.encode())),
            ("C1 in a subject", b_word("x\x9b" "2Jy"), None, None, None),
        ]
        box = build_group(self, cases)
        try:
            raw, index = self.read_all(box, "C.UTF-8", len(cases))
            for bad in (b"\x1b]0;PWNED", b"\x1b[31mRED", b"\x1b[2JEve", b"\xc2\x9b", b"\x9b2J"):
                self.assertNotIn(bad, raw)
            self.assertIn(b"red ^[[31mRED^[[0m, title ^[]0;PWNED^G, csi <9B>2J end", raw)
            self.assertIn("a ]0;PWNED b", index[2])
            self.assertIn("x<9B>2Jy", index[4])
        finally:
            box.cleanup()

    def save_attachment(self, s, box):
        s.send("V")
        s.wait_for("Save part to file> data.zip")
        s.send("\r")
        s.wait_for("Saved part 1 to")
        with open(os.path.join(box.home, "News", "data.zip"), "rb") as f:
            self.assertEqual(f.read(), ZIP)
        # A second save does not overwrite the first.
        s.send("V")
        s.wait_for("Save part to file> data.zip")
        s.send("\r")
        s.wait_for("File exists")
        self.assertEqual(os.listdir(os.path.join(box.home, "News")), ["data.zip"])


if __name__ == "__main__":
    unittest.main()
