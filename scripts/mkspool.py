#!/usr/bin/python3
"""Builds a local news spool from a compact description.

    mkspool.py DESCRIPTION OUTDIR

OUTDIR/lib gets the news library files (active, newsgroups, motd when
asked for) and OUTDIR/spool the article tree: one directory per group
(dots become slashes), one file per article, and a .overview file per
group.  Point KIV_LIBDIR at OUTDIR/lib and KIV_SPOOLDIR (and
KIV_NOVROOTDIR) at OUTDIR/spool.

The description is a text file, one statement a line, '#' starts a
comment:

    date 2026-12-01 08:00        first article's date; later ones follow
    step 37                      minutes between two articles (default 37)
    author alice Alice Liddell <alice@example.org>
    motd Welcome to the demo spool.          (a line of lib/motd)
    overview no                  leave out the .overview files from here on
    group comp.lang.c y Discussion of the C language
    low 5                        the group's first article number
    thread Pointer arithmetic | alice bob carol>0 alice>2
    article A single article | dave
    crosspost alt.test,misc.test Crossposted note | eve
    body 30                      body lines of the articles that follow
    expire 2                     remove the group's two oldest article files
    header Organization: Demo    an extra header line for the next article
    text                         the next article's body, up to "end"
    ...
    end
    named r2 Subject | bob | r1 <x@y> many:5
                                 an article with the message-id <r2@demo.example>
                                 and References naming r1 (<r1@demo.example>),
                                 <x@y> as written, and five more ids
                                 (=word puts word in as it is)

Bodies are filler text unless a "text" block gives the next article's own;
"text" blocks and "header" lines queue up and are used by the articles that
follow in the order they are written (a thread takes one per article).
Lines inside a text block are kept as they are ('#' included); "{id:N}"
is replaced by the message-id of the current group's Nth article (0 =
first) and "{author:N}" by its author.

In a thread the first author writes the root; every later one replies to
the article before it, or with AUTHOR>N to the thread's Nth article
(0 = root).  An author without an "author" line is NAME@example.org.  A
crosspost goes to the current group and the groups listed; every group
named must be declared (before or after).  Article numbers run up from
the group's low number.

Used as a module: build(text, outdir) does the same and returns a dict
group name -> list of (number, message-id, subject).
"""

import datetime
import os
import sys

WORDS = (
    "the reader keeps its index files small so that a group opens quickly "
    "even over a slow line while threads are grouped by their references "
    "and subjects and every article marked read stays read in the newsrc "
    "file until the server expires it and the active file says so"
).split()


class _Spool:
    def __init__(self):
        self.groups = []          # names, in declaration order
        self.info = {}            # name -> dict(moderation, description, low, articles, overview)
        self.authors = {}
        self.motd = []
        self.date = datetime.datetime(2026, 12, 1, 8, 0, tzinfo=datetime.timezone.utc)
        self.step = 37
        self.body = 6
        self.overview = True
        self.current = None
        self.serial = 0
        self.pending = []         # (groups, subject, author, parent msgid, refs)
        self.texts = []           # queued bodies (lists of lines) for the next articles
        self.headers = []         # queued extra header lines for the next article

    def author(self, name):
        return self.authors.get(name, f"{name}@example.org")

    def group(self, name, moderation="y", description=""):
        if name not in self.info:
            self.groups.append(name)
            self.info[name] = dict(moderation=moderation, description=description,
                                   low=1, articles=[], overview=self.overview, expire=0)
        else:
            self.info[name].update(moderation=moderation, description=description)
        self.current = name

    def post(self, groups, subject, author, refs):
        self.serial += 1
        msgid = f"<{self.serial}.{author.split('>')[0]}@demo.example>"
        date = self.date
        self.date += datetime.timedelta(minutes=self.step)
        if self.texts:
            lines = self.texts.pop(0)
        else:
            words = [WORDS[(self.serial * 7 + i) % len(WORDS)] for i in range(self.body * 9)]
            lines = [" ".join(words[i:i + 9]) for i in range(0, len(words), 9)]
        extra, self.headers = self.headers, []
        art = dict(groups=groups, subject=subject, author=self.author(author),
                   msgid=msgid, refs=list(refs), date=date, body=lines, extra=extra)
        self.pending.append(art)
        return art


def _expand(sp, line):
    """Replaces {id:N} and {author:N} by the current group's Nth article."""
    arts = [a for a in sp.pending if sp.current in a["groups"]]
    for key, field in (("id", "msgid"), ("author", "author")):
        while "{" + key + ":" in line:
            start = line.index("{" + key + ":")
            end = line.index("}", start)
            n = int(line[start + len(key) + 2:end])
            line = line[:start] + arts[n][field] + line[end + 1:]
    return line


def _parse(text):
    sp = _Spool()
    block = None                  # lines of an open text block
    for lineno, raw in enumerate(text.splitlines(), 1):
        if block is not None:
            if raw.strip() == "end":
                sp.texts.append(block)
                block = None
            else:
                block.append(_expand(sp, raw.rstrip("\n")))
            continue
        line = raw.split("#", 1)[0].strip() if not raw.lstrip().startswith("motd") else raw.strip()
        if not line:
            continue
        word, _, rest = line.partition(" ")
        rest = rest.strip()
        if word == "date":
            sp.date = datetime.datetime.strptime(rest, "%Y-%m-%d %H:%M").replace(
                tzinfo=datetime.timezone.utc)
        elif word == "step":
            sp.step = int(rest)
        elif word == "author":
            key, _, full = rest.partition(" ")
            sp.authors[key] = full.strip()
        elif word == "motd":
            sp.motd.append(rest)
        elif word == "overview":
            sp.overview = rest != "no"
        elif word == "body":
            sp.body = int(rest)
        elif word == "text":
            block = []
        elif word == "header":
            sp.headers.append(raw.strip()[len("header"):].strip())
        elif word == "group":
            parts = rest.split(None, 2)
            sp.group(parts[0], parts[1] if len(parts) > 1 else "y",
                     parts[2] if len(parts) > 2 else "")
        elif word == "named":
            name, _, rest = rest.partition(" ")
            subject, _, rest = rest.partition("|")
            who, _, refs = rest.partition("|")
            words = []
            for token in refs.split():
                if token.startswith("many:"):
                    words += [f"<{k}@many.example>" for k in range(int(token[5:]))]
                elif token.startswith("="):
                    words.append(token[1:])
                elif token.startswith("<") or "@" in token:
                    words.append(token)
                else:
                    words.append(f"<{token}@demo.example>")
            art = sp.post([sp.current], subject.strip(), who.strip(), words)
            art["msgid"] = f"<{name}@demo.example>"
        elif word in ("low", "expire"):
            sp.info[sp.current][word] = int(rest)
        elif word in ("thread", "article", "crosspost"):
            groups = [sp.current]
            if word == "crosspost":
                extra, _, rest = rest.partition(" ")
                groups += [g for g in extra.split(",") if g and g != sp.current]
            subject, _, who = rest.partition("|")
            subject = subject.strip()
            posted = []
            for i, name in enumerate(who.split()):
                name, _, parent = name.partition(">")
                if i == 0:
                    refs = []
                else:
                    p = posted[int(parent)] if parent else posted[-1]
                    refs = p["refs"] + [p["msgid"]]
                subj = subject if i == 0 else "Re: " + subject
                posted.append(sp.post(groups, subj, name, refs))
        else:
            raise SystemExit(f"mkspool: line {lineno}: unknown statement '{word}'")
    if block is not None:
        raise SystemExit("mkspool: a text block has no end line")
    return sp


def _header_date(d):
    return d.strftime("%a, %d %b %Y %H:%M:%S +0000")


def build(text, outdir):
    sp = _parse(text)
    lib = os.path.join(outdir, "lib")
    spool = os.path.join(outdir, "spool")
    os.makedirs(lib, exist_ok=True)
    os.makedirs(spool, exist_ok=True)
    for art in sp.pending:
        for g in art["groups"]:
            if g not in sp.info:
                raise SystemExit(f"mkspool: group {g} is not declared")
    numbers = {g: sp.info[g]["low"] for g in sp.groups}
    result = {g: [] for g in sp.groups}
    for art in sp.pending:
        art["numbers"] = {}
        for g in art["groups"]:
            art["numbers"][g] = numbers[g]
            numbers[g] += 1
        for g in art["groups"]:
            sp.info[g]["articles"].append(art)
    for g in sp.groups:
        info = sp.info[g]
        gdir = os.path.join(spool, *g.split("."))
        os.makedirs(gdir, exist_ok=True)
        over = []
        arts = info["articles"][info["expire"]:]
        for art in arts:
            num = art["numbers"][g]
            xref = "demo.example " + " ".join(f"{n}:{art['numbers'][n]}" for n in art["groups"])
            head = [f"Path: demo.example!not-for-mail",
                    f"From: {art['author']}",
                    f"Newsgroups: {','.join(art['groups'])}",
                    f"Subject: {art['subject']}",
                    f"Date: {_header_date(art['date'])}",
                    f"Message-ID: {art['msgid']}"]
            if art["refs"]:
                refs = art["refs"]
                # Long References are folded, ten ids a line.
                head.append("References: " + "\n\t".join(
                    " ".join(refs[i:i + 10]) for i in range(0, len(refs), 10)))
            if len(art["groups"]) > 1:
                head.append(f"Xref: {xref}")
            head.extend(art["extra"])
            head.append(f"Lines: {len(art['body'])}")
            data = "\n".join(head) + "\n\n" + "\n".join(art["body"]) + "\n"
            with open(os.path.join(gdir, str(num)), "w", encoding="utf-8") as f:
                f.write(data)
            over.append("\t".join([str(num), art["subject"], art["author"],
                                   _header_date(art["date"]), art["msgid"],
                                   " ".join(art["refs"]), str(len(data)),
                                   str(len(art["body"])), "Xref: " + xref]))
            result[g].append((num, art["msgid"], art["subject"]))
        if info["overview"]:
            with open(os.path.join(gdir, ".overview"), "w", encoding="utf-8") as f:
                f.write("".join(l + "\n" for l in over))
    with open(os.path.join(lib, "active"), "w") as f:
        for g in sp.groups:
            info = sp.info[g]
            high = numbers[g] - 1
            low = info["low"] + info["expire"]
            if high < low:
                high = low - 1
            f.write(f"{g} {high:010d} {low:010d} {info['moderation']}\n")
    with open(os.path.join(lib, "newsgroups"), "w") as f:
        for g in sp.groups:
            if sp.info[g]["description"]:
                f.write(f"{g}\t{sp.info[g]['description']}\n")
    if sp.motd:
        with open(os.path.join(lib, "motd"), "w") as f:
            f.write("".join(l + "\n" for l in sp.motd))
    return result


def main(argv):
    if len(argv) != 3:
        print("usage: mkspool.py DESCRIPTION OUTDIR", file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        build(f.read(), argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
