"""A scripted NNTP peer for the cases a real server will not produce on
request: it answers each command from a table and can hang up in the
middle of a reply, or not answer at all.

    peer = ScriptedPeer({"list": b"215 ok\\r\\ncomp.lang.c 5 1 y\\r\\n", ...},
                        hangup_after="list")
    ... NNTPSERVER=f"127.0.0.1:{peer.port}" ...
    peer.close()

An answer of None is silence: the peer reads on and never replies.  With
tls=(certificate, key) every connection is TLS from the first byte.  With
login=(user, password) every command but CAPABILITIES, MODE READER, QUIT
and AUTHINFO is answered 480 until the client has logged in on that
connection.  Connections are served one after the other; hangup_after
hangs up only the first one, and first_answers replace answers there.

The greeting, too, may be a function that yields it in pieces.

An answer may also be a function of the command line that returns the
reply's bytes or yields it in pieces (an endless reply is a generator
that never ends; it stops when the reader goes away).

SpoolPeer(sandbox) answers as a news server holding the sandbox's spool:
group, listgroup, xover (from the articles' headers, leaving out what
missing_overview, a dict group -> numbers, names; or refused with
has_xover=False), head, next, article and the lists.
"""

import os
import socket
import ssl
import threading

DEFAULT = {
    "mode reader": b"200 reader\r\n",
    "quit": b"205 bye\r\n",
}


class ScriptedPeer:
    def __init__(self, answers, greeting=b"200 scripted peer\r\n", hangup_after=None,
                 tls=None, login=None, first_answers=None):
        self.answers = dict(DEFAULT)
        self.answers.update(answers)
        self.greeting = greeting
        self.hangup_after = hangup_after
        self.login = login
        self.first_answers = first_answers or {}
        self.commands = []
        self.connections = 0
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(*tls)
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(30)
        self.port = self.sock.getsockname()[1]
        self.closing = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _answer(self, line, first):
        low = line.lower()
        table = dict(self.answers)
        if first:
            table.update(self.first_answers)
        for key in sorted(table, key=len, reverse=True):
            if low.startswith(key):
                return key, table[key]
        return None, b"500 What?\r\n"

    def _serve(self):
        while not self.closing:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.connections += 1
            try:
                if self.context:
                    conn = self.context.wrap_socket(conn, server_side=True)
                self._session(conn, first=self.connections == 1)
            except (OSError, ssl.SSLError):
                pass
            finally:
                conn.close()

    def _session(self, conn, first):
        if callable(self.greeting):
            for piece in self.greeting():
                conn.sendall(piece)
        else:
            conn.sendall(self.greeting)
        buf = b""
        user = None
        logged_in = self.login is None
        while True:
            data = conn.recv(4096)
            if not data:
                return
            buf += data
            while b"\n" in buf:
                line, buf = buf.split(b"\n", 1)
                line = line.rstrip(b"\r").decode("latin-1")
                self.commands.append(line)
                low = line.lower()
                if self.login and low.startswith("authinfo user "):
                    user = line[14:]
                    conn.sendall(b"381 password please\r\n")
                    continue
                if self.login and low.startswith("authinfo pass "):
                    logged_in = (user, line[14:]) == self.login
                    conn.sendall(b"281 welcome\r\n" if logged_in else b"481 no\r\n")
                    continue
                if not logged_in and not low.startswith(("capabilities", "mode reader", "quit")):
                    conn.sendall(b"480 login first\r\n")
                    continue
                key, reply = self._answer(line, first)
                if callable(reply):
                    reply = reply(line)
                if reply is None:
                    continue
                if isinstance(reply, bytes):
                    conn.sendall(reply)
                else:
                    for piece in reply:
                        conn.sendall(piece)
                if first and key is not None and key == self.hangup_after:
                    conn.shutdown(socket.SHUT_RDWR)
                    return
                if low == "quit":
                    return

    def close(self):
        self.closing = True
        try:
            self.sock.shutdown(socket.SHUT_RDWR)   # wakes the waiting accept
        except OSError:
            pass
        self.sock.close()
        self.thread.join(timeout=5)


def _header_fields(article):
    """The header of an article (bytes) as a dict of first occurrences."""
    head = article.split(b"\n\n", 1)[0].decode("latin-1")
    fields = {}
    for line in head.split("\n"):
        name, _, value = line.partition(": ")
        fields.setdefault(name, value)
    return head, fields


class SpoolPeer(ScriptedPeer):
    def __init__(self, sandbox, missing_overview=None, has_xover=True, extra=None):
        self.groups = {}
        for group, arts in sandbox.articles.items():
            gdir = os.path.join(sandbox.spool, *group.split("."))
            self.groups[group] = {}
            for number, _, _ in arts:
                path = os.path.join(gdir, str(number))
                if os.path.exists(path):
                    with open(path, "rb") as f:
                        self.groups[group][number] = f.read()
        self.missing = dict(missing_overview or {})
        self.current = None
        answers = {
            "list overview.fmt": b"215 Order of fields\r\nSubject:\r\nFrom:\r\nDate:\r\n"
                                 b"Message-ID:\r\nReferences:\r\nBytes:\r\nLines:\r\nXref:full\r\n.\r\n",
            "list newsgroups": b"215 descriptions\r\n.\r\n",
            "list": self._active,
            "group": self._group,
            "listgroup": self._listgroup,
            "head": self._head,
            "article": self._article,
            "next": self._next,
        }
        if has_xover:
            answers["xover"] = self._xover
        answers.update(extra or {})
        super().__init__(answers)

    def _active(self, line):
        text = "".join(f"{g} {max(a) if a else 0:010d} {min(a) if a else 1:010d} y\r\n"
                       for g, a in self.groups.items())
        return b"215 active\r\n" + text.encode() + b".\r\n"

    def _group(self, line):
        name = line.split()[1]
        arts = self.groups.get(name)
        if arts is None:
            return b"411 no such group\r\n"
        self.current = name
        self.pointer = min(arts) if arts else 0
        return (f"211 {len(arts)} {min(arts) if arts else 1} {max(arts) if arts else 0} {name}\r\n"
                .encode())

    def _listgroup(self, line):
        arts = self.groups[self.current]
        return b"211 list\r\n" + b"".join(b"%d\r\n" % n for n in sorted(arts)) + b".\r\n"

    def _xover(self, line):
        if len(line.split()) < 2 or self.current is None:
            return b"412 no group selected\r\n"
        first, _, last = line.split()[1].partition("-")
        out = [b"224 overview\r\n"]
        missing = self.missing.get(self.current, ())
        for n in sorted(self.groups[self.current]):
            if int(first) <= n <= int(last or first) and n not in missing:
                _, f = _header_fields(self.groups[self.current][n])
                body = self.groups[self.current][n]
                fields = [str(n), f.get("Subject", ""), f.get("From", ""), f.get("Date", ""),
                          f.get("Message-ID", ""), f.get("References", ""), str(len(body)),
                          f.get("Lines", ""), "Xref: " + f["Xref"] if "Xref" in f else ""]
                out.append("\t".join(fields).encode("latin-1") + b"\r\n")
        return b"".join(out) + b".\r\n"

    def _stuffed(self, text):
        lines = text.decode("latin-1").split("\n")
        return b"".join(("." + l if l.startswith(".") else l).encode("latin-1") + b"\r\n"
                        for l in lines) + b".\r\n"

    def _head(self, line):
        n = int(line.split()[1])
        art = self.groups[self.current].get(n)
        if art is None:
            return b"423 no such article\r\n"
        self.pointer = n
        head, _ = _header_fields(art)
        return b"221 %d <id> head\r\n" % n + self._stuffed(head.encode("latin-1"))

    def _article(self, line):
        n = int(line.split()[1])
        art = self.groups[self.current].get(n)
        if art is None:
            return b"423 no such article\r\n"
        return b"220 %d <id> article\r\n" % n + self._stuffed(art.rstrip(b"\n"))

    def _next(self, line):
        later = [n for n in self.groups[self.current] if n > self.pointer]
        if not later:
            return b"421 no next article\r\n"
        self.pointer = min(later)
        return b"223 %d <id> next\r\n" % self.pointer
