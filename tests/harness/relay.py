"""A TCP relay that counts and keeps what crosses it, to see what a client
and a server really exchanged on the wire.

    relay = CountingRelay(server_port)
    ... NNTPSERVER=f"127.0.0.1:{relay.port}" ...
    relay.from_server, relay.from_client   # the bytes of every connection
    relay.close()

Every connection accepted on relay.port (of address listen_on) is joined
to a fresh connection to 127.0.0.1:server_port; bytes pass unchanged both
ways.  outside_address() is an address of this machine other than
loopback, for a server that must not look local; None when it has none.
"""

import socket
import threading


def outside_address():
    try:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.connect(("192.0.2.200", 9))   # no packet is sent
            address = s.getsockname()[0]
    except OSError:
        return None
    return None if address.startswith("127.") or address == "0.0.0.0" else address


class CountingRelay:
    def __init__(self, server_port, listen_on="127.0.0.1"):
        self.server_port = server_port
        self.from_server = bytearray()
        self.from_client = bytearray()
        self.connections = 0
        self._lock = threading.Lock()
        self._threads = []
        self.sock = socket.socket()
        self.sock.bind((listen_on, 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self._accepting = threading.Thread(target=self._accept, daemon=True)
        self._accepting.start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.server_port), timeout=30)
            server.settimeout(None)
            self.connections += 1
            for src, dst, store in ((client, server, self.from_client),
                                    (server, client, self.from_server)):
                t = threading.Thread(target=self._pump, args=(src, dst, store), daemon=True)
                t.start()
                self._threads.append(t)

    def _pump(self, src, dst, store):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                with self._lock:
                    store += data
                dst.sendall(data)
        except OSError:
            pass
        finally:
            for s in (dst, src):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def wait_idle(self, timeout=10):
        """Waits until every connection so far has ended on both sides."""
        for t in list(self._threads):
            t.join(timeout)

    def reset(self):
        with self._lock:
            self.from_server.clear()
            self.from_client.clear()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self._accepting.join(timeout=5)
