"""A scripted NNTP peer for the cases a real server will not produce on
request: it answers each command from a table and can hang up in the
middle of a reply.

    peer = ScriptedPeer({"list": b"215 ok\\r\\ncomp.lang.c 5 1 y\\r\\n", ...},
                        hangup_after="list")
    ... NNTPSERVER=f"127.0.0.1:{peer.port}" ...
    peer.close()
"""

import socket
import threading

DEFAULT = {
    "mode reader": b"200 reader\r\n",
    "quit": b"205 bye\r\n",
}


class ScriptedPeer:
    def __init__(self, answers, greeting=b"200 scripted peer\r\n", hangup_after=None):
        self.answers = dict(DEFAULT)
        self.answers.update(answers)
        self.greeting = greeting
        self.hangup_after = hangup_after
        self.commands = []
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.sock.settimeout(30)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _answer(self, line):
        low = line.lower()
        for key in sorted(self.answers, key=len, reverse=True):
            if low.startswith(key):
                return key, self.answers[key]
        return None, b"500 What?\r\n"

    def _serve(self):
        try:
            conn, _ = self.sock.accept()
        except OSError:
            return
        with conn:
            conn.sendall(self.greeting)
            buf = b""
            while True:
                try:
                    data = conn.recv(4096)
                except OSError:
                    return
                if not data:
                    return
                buf += data
                while b"\n" in buf:
                    line, buf = buf.split(b"\n", 1)
                    line = line.rstrip(b"\r").decode("latin-1")
                    self.commands.append(line)
                    key, reply = self._answer(line)
                    conn.sendall(reply)
                    if key is not None and key == self.hangup_after:
                        conn.shutdown(socket.SHUT_RDWR)
                        return
                    if line.lower() == "quit":
                        return

    def close(self):
        self.sock.close()
        self.thread.join(timeout=5)
