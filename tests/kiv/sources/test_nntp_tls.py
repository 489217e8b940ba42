"""kiv on a news server that wants TLS and a login: the real INN with
certificates from a throw-away CA, implicit TLS on a port of its own and
STARTTLS on the reader port, and readers.conf asking for a password.

The test CA reaches kiv through OpenSSL's SSL_CERT_FILE, as a private
CA installed on the system would, or through the extra-CA setting of the
options file; STARTTLS and compression are chosen there too.  A relay
between kiv and the server shows what crossed the wire."""

import io
import os
import re
import subprocess
import tempfile
import time
import unittest

from kivpty import KIV, KivSession, Sandbox, run_batch
from kivsteps import prepare_home
import innserver
import testpki
from scriptpeer import ScriptedPeer
from relay import CountingRelay, outside_address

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


def write_kivrc(box, text):
    with open(os.path.join(box.home, ".kiv", "kivrc"), "w") as f:
        f.write(text)


def assert_password_nowhere(test, box, *outputs):
    """Not in what kiv wrote to the terminal or its output, nor in any file
    of the sandbox but the netrc the test wrote."""
    for text in outputs:
        test.assertNotIn(PASSWORD.encode(), text if isinstance(text, (bytes, bytearray))
                         else text.encode("latin-1"))
    for dirpath, _, files in os.walk(box.root):
        for name in files:
            if name == ".netrc":
                continue
            with open(os.path.join(dirpath, name), "rb") as f:
                test.assertNotIn(PASSWORD.encode(), f.read(), os.path.join(dirpath, name))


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
        assert_password_nowhere(self, box, s.raw, out, err)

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
        # Not echoed, and not kept in the options file written at the end.
        assert_password_nowhere(self, box, raw.getvalue(), s.raw)
        self.assertTrue(os.path.exists(os.path.join(box.home, ".kiv", "kivrc")))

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

    def relay(self, port):
        relay = CountingRelay(port)
        self.addCleanup(relay.close)
        return relay

    def selection_page(self, box, env):
        """The selection page of kiv -r, then q; the page's group rows."""
        s = KivSession(["-r"], env=env, sandbox=box)
        self.addCleanup(s.close)
        s.wait_for("*** End of Groups ***", timeout=20)
        rows = s.screen_text()[2:4]
        s.send("q")
        self.assertEqual(s.wait_exit(), 0)
        assert_password_nowhere(self, box, s.raw)
        return rows

    def test_starttls_with_the_extra_ca_setting(self):
        """nntp_use_starttls on the reader port, the test CA only in
        nntp_ca_file (not in OpenSSL's store): everything after the switch
        is encrypted; the settings are written back as they were read.
        Without the CA the certificate is refused and nothing goes on in
        clear text."""
        box = self.sandbox()
        relay = self.relay(self.server.port)
        env = box.env(NNTPSERVER=f"127.0.0.1:{relay.port}")
        write_kivrc(box, f"nntp_use_starttls=ON\nnntp_ca_file={self.pki.ca}\n"
                         "nntp_read_timeout_secs=20\nnntp_compression=0\n")
        status, out, err = run_batch(["-r", "-Z"], box, env=env)
        self.assertEqual(status, 2, out + err)
        rows = self.selection_page(box, env)
        self.assertTrue(rows[0].startswith("       1     3  misc.test"), rows)
        self.assertTrue(rows[1].startswith("       2   300  comp.lang.c"), rows)
        relay.wait_idle()
        self.assertEqual(relay.connections, 2)
        # Per connection: the greeting, the capabilities and 382 in clear,
        # then only TLS records.
        self.assertEqual(relay.from_server.count(b"\r\n382 "), 2, relay.from_server[:400])
        for clear in (b"misc.test", b"comp.lang.c", b"281 ", b"215 "):
            self.assertNotIn(clear, relay.from_server)
        self.assertNotIn(PASSWORD.encode(), relay.from_client)
        self.assertNotIn(b"authinfo", relay.from_client.lower())
        with open(os.path.join(box.home, ".kiv", "kivrc")) as f:
            saved = f.read()
        for line in ("nntp_use_starttls=ON", f"nntp_ca_file={self.pki.ca}",
                     "nntp_read_timeout_secs=20", "nntp_compression=0", "nntp_use_tls=OFF"):
            self.assertIn("\n" + line + "\n", saved)

        relay.reset()
        write_kivrc(box, "nntp_use_starttls=ON\n")
        status, out, err = run_batch(["-r", "-Z"], box, env=env)
        self.assertEqual(status, 1, out + err)
        self.assertIn("TLS connection to 127.0.0.1: the server's certificate is not accepted: "
                      "self-signed certificate in certificate chain", err)
        relay.wait_idle()
        after = bytes(relay.from_client).split(b"starttls\r\n", 1)
        self.assertEqual(len(after), 2, relay.from_client)
        self.assertIsNone(re.search(rb"(?i)(list|group|authinfo|mode reader)", after[1]))

    def test_extra_ca_setting_over_implicit_tls(self):
        """The test CA known only through nntp_ca_file; TLS chosen by
        nntps:// or by nntp_use_tls."""
        box = self.sandbox()
        ca = f"nntp_ca_file={self.pki.ca}\n"
        cases = [
            ("good", "nntps://", ca, 2, ""),
            ("good", "", "nntp_use_tls=ON\n" + ca, 2, ""),
            ("good", "nntps://", "", 1, "self-signed certificate in certificate chain"),
            ("unknown-ca", "nntps://", ca, 1, "unable to get local issuer certificate"),
            ("good", "nntps://", "nntp_ca_file=~/missing.pem\n", 1,
             f"cannot read the CA file {box.home}/missing.pem"),
        ]
        for kind, scheme, kivrc, status, text in cases:
            with self.subTest(kind=kind, kivrc=kivrc):
                write_kivrc(box, kivrc)
                env = box.env(NNTPSERVER=f"{scheme}127.0.0.1:{self.tls_ports[kind]}")
                code, out, err = run_batch(["-r", "-Z"], box, env=env)
                self.assertEqual(code, status, out + err)
                self.assertIn(text, err)
                if status == 1:
                    self.assertIn("Failed to connect to NNTP server", err)

    def test_compression_on_the_wire(self):
        """nntp_compression=2 on loopback: the index page of a 300-article
        group and its first article are the same as without compression,
        and several times fewer bytes crossed the wire."""
        screens, wire = {}, {}
        for setting in (0, 2):
            box = self.sandbox()
            prepare_home(box, "comp.lang.c:\n")
            write_kivrc(box, f"nntp_compression={setting}\n")
            relay = self.relay(self.server.port)
            s = KivSession(["-r"], env=box.env(NNTPSERVER=f"127.0.0.1:{relay.port}"),
                           sandbox=box)
            self.addCleanup(s.close)
            s.wait_for("*** End of Groups ***", timeout=20)
            s.send("\r")
            s.wait_for("secure 1", timeout=20)
            index = s.screen_text()
            s.send("\r")
            s.wait_for("body ", timeout=20)
            pager = s.screen_text()
            s.send("qqq")
            self.assertEqual(s.wait_exit(), 0)
            relay.wait_idle()
            screens[setting] = (index, pager)
            wire[setting] = (len(relay.from_server), bytes(relay.from_client).lower())
        self.assertEqual(screens[0], screens[2])
        self.assertNotIn(b"compress", wire[0][1])
        self.assertIn(b"xover", wire[0][1])
        # After the switch the commands are compressed too: the group's
        # overview was asked for in the compressed stream.
        clear, _, compressed = wire[2][1].partition(b"compress deflate\r\n")
        self.assertTrue(compressed, wire[2][1])
        self.assertNotIn(b"group comp.lang.c", clear)
        self.assertNotIn(b"xover", compressed)
        self.assertLess(wire[2][0] * 3, wire[0][0], f"{wire[2][0]} compressed, {wire[0][0]} plain")

    def test_clear_text_password_only_to_this_host(self):
        """To a server on another host (this machine's outside address) over
        plain text the password is not sent unless nntp_allow_clear_password
        says so; there compression is on by default."""
        address = outside_address()
        if address is None:
            self.skipTest("no address but loopback")
        relay = CountingRelay(self.server.port, listen_on=address)
        self.addCleanup(relay.close)
        box = self.sandbox(f"machine {address} login {USER} password {PASSWORD}\n")
        env = box.env(NNTPSERVER=f"{address}:{relay.port}")
        # Uncompressed, so that a password on the wire would show.
        cases = [("nntp_compression=0\n", 1, False),
                 ("nntp_compression=0\nnntp_allow_clear_password=ON\n", 2, True)]
        for kivrc, status, sent in cases:
            with self.subTest(kivrc=kivrc):
                relay.reset()
                write_kivrc(box, kivrc)
                code, out, err = run_batch(["-r", "-Z"], box, env=env)
                self.assertEqual(code, status, out + err)
                relay.wait_idle()
                self.assertEqual(PASSWORD.encode() in relay.from_client, sent)
                if not sent:
                    self.assertIn(f"Not sending the password to {address} over an unencrypted "
                                  "connection", err)
        relay.reset()
        write_kivrc(box, "nntp_allow_clear_password=ON\n")
        code, out, err = run_batch(["-r", "-Z"], box, env=env)
        self.assertEqual(code, 2, out + err)
        relay.wait_idle()
        self.assertIn(b"compress deflate\r\n", relay.from_client.lower())

    def test_client_settings(self):
        """STARTTLS, the extra-CA setting and compression in the client
        library itself, compression measured by its own count of the bytes
        that arrived (the tests above do the same through kiv)."""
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
