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
"""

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
                if reply is None:
                    continue
                conn.sendall(reply)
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
