"""kiv on a news server that wants TLS and a login: the real INN with
certificates from a throw-away CA, implicit TLS on a port of its own and
STARTTLS on the reader port, and readers.conf asking for a password.

The test CA reaches kiv through OpenSSL's SSL_CERT_FILE, as a private
CA installed on the system would; the extra-CA setting, STARTTLS and
compression are set by the client test program this file runs."""

import io
import os
import subprocess
import tempfile
import time
import unittest

from kivpty import KIV, KivSession, Sandbox, run_batch
from kivsteps import prepare_home
import innserver
import testpki
from scriptpeer import ScriptedPeer

USER, PASSWORD = "jane", "Xq7-s3cret-pw"


def article(n, group="misc.test"):
    return (f"From: alice@example.org\nNewsgroups: {group}\nSubject: secure {n}\n"
            f"Date: Tue, 01 Dec 2026 08:{n % 60:02d}:00 GMT\nMessage-ID: <tls{n}@example.org>\n"
            f"Path: test\n\nbody {n}\n").encode()


def write_netrc(box, text, mode=0o600):
    path = os.path.join(box.home, ".netrc")
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


@unittest.skipUnless(innserver.available(), "INN is not installed")
class TlsServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="kivpki.")
        cls.pki = testpki.TestPki(cls.pki_dir)
        good = cls.pki.cert("good")
        cls.server = innserver.InnServer([("misc.test", "y"), ("comp.lang.c", "y")],
                                         tls=(*good, cls.pki.ca), logins={USER: PASSWORD})
        # comp.lang.c is big enough for compression to show.
        cls.server.feed([article(n) for n in range(1, 6)] +
                        [article(n, "comp.lang.c") for n in range(100, 400)])
        cls.tls_ports = {kind: cls.server.start_tls_daemon(*cls.pki.cert(kind), cls.pki.ca)
                         for kind in ("good", "wrong-host", "expired", "unknown-ca")}

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        subprocess.run(["rm", "-rf", cls.pki_dir], check=False)

    def sandbox(self, netrc=f"machine 127.0.0.1 login {USER} password {PASSWORD}\n"):
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "misc.test: 1-2\ncomp.lang.c:\n")
        if netrc is not None:
            write_netrc(box, netrc)
        return box

    def env(self, box, kind="good", **extra):
        settings = {"NNTPSERVER": f"nntps://127.0.0.1:{self.tls_ports[kind]}",
                    "SSL_CERT_FILE": self.pki.ca}
        settings.update(extra)
        return box.env(**settings)

    def test_batch_and_selection_page_over_tls_with_a_login(self):
        box = self.sandbox()
        status, out, err = run_batch(["-r", "-Z"], box, env=self.env(box))
        self.assertEqual(status, 2, out + err)   # unread news
        s = KivSession(["-r"], env=self.env(box), sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=20)
        screen = s.screen_text()
        self.assertTrue(screen[2].startswith("       1     3  misc.test"), screen[2])
        self.assertTrue(screen[3].startswith("       2   300  comp.lang.c"), screen[3])
        # Nothing of the password in the process's arguments or environment.
        pid = s.child.pid
        for name in ("cmdline", "environ"):
            with open(f"/proc/{pid}/{name}", "rb") as f:
                self.assertNotIn(PASSWORD.encode(), f.read(), name)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertFalse(any(PASSWORD in row for row in s.screen_text()))
        self.assertNotIn(PASSWORD, out + err)
        for dirpath, _, files in os.walk(box.root):
            for name in files:
                if name == ".netrc":
                    continue
                with open(os.path.join(dirpath, name), "rb") as f:
                    self.assertNotIn(PASSWORD.encode(), f.read(), os.path.join(dirpath, name))

    def test_login_from_the_prompt(self):
        """Without netrc or newsauth entries kiv asks; the password is not
        echoed."""
        box = self.sandbox(None)
        s = KivSession(["-r"], env=self.env(box), sandbox=box)
        self.addCleanup(s.close)
        raw = io.BytesIO()
        s.child.logfile_read = raw
        s.wait_for("Login name for 127.0.0.1: ", timeout=20)
        s.send(USER + "\r")
        s.wait_for(f"Password for {USER}@127.0.0.1: ", timeout=10)
        s.send(PASSWORD + "\r")
        s.wait_for("*** End of Groups ***", timeout=20)
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        self.assertIn(USER.encode(), raw.getvalue())
        self.assertNotIn(PASSWORD.encode(), raw.getvalue())

    def test_bad_certificates_are_refused(self):
        box = self.sandbox()
        cases = {
            "wrong-host": "IP address mismatch",
            "expired": "certificate has expired",
            "unknown-ca": "unable to get local issuer certificate",
        }
        for kind, reason in cases.items():
            with self.subTest(kind=kind):
                status, out, err = run_batch(["-r", "-Z"], box, env=self.env(box, kind))
                self.assertEqual(status, 1, out + err)
                self.assertIn("TLS connection to 127.0.0.1: the server's certificate is not "
                              "accepted: " + reason, err)
                self.assertIn("Failed to connect to NNTP server", err)
        # By name, the name is checked (and sent for the server to choose
        # its certificate by).
        write_netrc(box, f"machine localhost login {USER} password {PASSWORD}\n")
        for kind, status, text in (("good", 2, ""), ("wrong-host", 1, "hostname mismatch")):
            env = self.env(box, kind, NNTPSERVER=f"nntps://localhost:{self.tls_ports[kind]}")
            code, out, err = run_batch(["-r", "-Z"], box, env=env)
            self.assertEqual(code, status, out + err)
            self.assertIn(text, err)
        # Without the test CA the good certificate is unknown too.
        env = self.env(box, SSL_CERT_FILE=None)
        status, out, err = run_batch(["-r", "-Z"], box, env=env)
        self.assertEqual(status, 1, out + err)
        self.assertIn("self-signed certificate in certificate chain", err)

    def test_refused_logins(self):
        cases = [
            (f"machine 127.0.0.1 login {USER} password wrong\n", 0o600,
             "Login to 127.0.0.1 failed: the user name or password was not accepted (481)"),
            (f"machine 127.0.0.1 login {USER} password {PASSWORD}\n", 0o640,
             "others may read it"),
            ("machine elsewhere login x password y\n", 0o600,
             "The news server 127.0.0.1 needs a login"),
        ]
        for netrc, mode, message in cases:
            with self.subTest(message=message):
                box = self.sandbox(None)
                write_netrc(box, netrc, mode)
                status, out, err = run_batch(["-r", "-Z"], box, env=self.env(box))
                self.assertEqual(status, 1, out + err)
                self.assertIn(message, err)
                self.assertNotIn("Try kiv -r", err)
                self.assertNotIn(PASSWORD, out + err)

    def test_client_settings(self):
        """STARTTLS, the extra-CA setting and compression, from the client
        test program (its settings have no options-file key yet)."""
        prog = os.path.join(os.environ.get("BUILD_DIR", "build"), "tests", "kiv_sources_tls_test")
        box = self.sandbox()
        env = box.env(KIV_TEST_PLAIN=f"127.0.0.1:{self.server.port}",
                      KIV_TEST_TLS=f"127.0.0.1:{self.tls_ports['good']}",
                      KIV_TEST_CA=self.pki.ca, KIV_TEST_HOME=box.home, KIV_TEST_GROUP="comp.lang.c")
        proc = subprocess.run([prog], env=env, capture_output=True, timeout=120)
        out = proc.stdout.decode("latin-1")
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode("latin-1"))
        self.assertNotIn("SKIPPED", out)


class TlsPeer(unittest.TestCase):
    """A server that drops the TLS connection in the middle of a reply."""

    def test_dropped_connection_reconnects_and_logs_in_again(self):
        pki_dir = tempfile.mkdtemp(prefix="kivpki.")
        self.addCleanup(subprocess.run, ["rm", "-rf", pki_dir], check=False)
        pki = testpki.TestPki(pki_dir)
        active = b"215 Newsgroups follow\r\nmisc.test 0000000003 0000000001 y\r\n" \
                 b"comp.lang.c 0000000002 0000000001 y\r\n.\r\n"
        cut = active.index(b"comp.lang.c") + 5
        # The first connection gets the list cut short and a hang-up; the
        # second, the whole list.
        peer = ScriptedPeer({"capabilities": b"101 caps\r\nVERSION 2\r\nREADER\r\n"
                                             b"AUTHINFO USER\r\n.\r\n",
                             "list": active},
                            first_answers={"list": active[:cut]}, hangup_after="list",
                            tls=pki.cert("good"), login=(USER, PASSWORD))
        self.addCleanup(peer.close)
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "misc.test:\ncomp.lang.c:\n")
        write_netrc(box, f"machine 127.0.0.1 login {USER} password {PASSWORD}\n")
        env = box.env(NNTPSERVER=f"nntps://127.0.0.1:{peer.port}", SSL_CERT_FILE=pki.ca)
        s = KivSession(["-r", "-Z"], env=env, sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("Connection to news server has timed out. Reconnect? (y/n):", timeout=20)
        s.send("y\r")
        status = s.wait_exit(timeout=30)
        self.assertIn(status, (0, 2), "\n".join(s.screen_text()))
        self.assertEqual(peer.connections, 2)
        logins = [c for c in peer.commands if c.lower().startswith("authinfo pass")]
        self.assertEqual(len(logins), 2, peer.commands)


class WaitBreak(unittest.TestCase):
    """In full screen q, Esc and Ctrl-C break a wait for a silent server;
    termination ends it in any mode."""

    def test_termination_ends_a_wait(self):
        peer = ScriptedPeer({"list": None})
        self.addCleanup(peer.close)
        box = Sandbox(None)
        self.addCleanup(box.cleanup)
        prepare_home(box, "misc.test:\n")
        proc = subprocess.Popen([KIV, "-r", "-Z"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"),
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        self.addCleanup(proc.kill)
        deadline = time.time() + 10
        while "list" not in peer.commands and time.time() < deadline:
            time.sleep(0.05)
        time.sleep(0.2)
        start = time.time()
        proc.terminate()
        out, err = proc.communicate(timeout=10)
        self.assertLess(time.time() - start, 5)
        self.assertEqual(proc.returncode, 1, out + err)

    def test_keys_break_a_wait(self):
        for key in (b"q", b"\x1b", b"\x03"):
            with self.subTest(key=key):
                peer = ScriptedPeer({"list": b"215 Newsgroups follow\r\n"
                                             b"misc.test 0000000003 0000000001 y\r\n.\r\n",
                                     "group misc.test": None})
                self.addCleanup(peer.close)
                box = Sandbox(None)
                self.addCleanup(box.cleanup)
                prepare_home(box, "misc.test:\n")
                s = KivSession(["-r"], env=box.env(NNTPSERVER=f"127.0.0.1:{peer.port}"),
                               sandbox=box)
                self.addCleanup(s.close)
                s.wait_for("*** End of Groups ***", timeout=15)
                s.send("\r")
                deadline = time.time() + 10
                while "group misc.test" not in peer.commands and time.time() < deadline:
                    time.sleep(0.05)
                self.assertIn("group misc.test", peer.commands)
                time.sleep(0.3)
                s.send(key)
                s.wait_for("Reconnect? (y/n)", timeout=5)
                s.send("n")
                s.wait_for("Connection to server broken", timeout=5)
                self.assertEqual(s.wait_exit(), 1)


if __name__ == "__main__":
    unittest.main()
