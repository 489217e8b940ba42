"""Test harness for the newsreader's end-to-end tests.

KivSession runs the real kiv binary in a pseudo-terminal of a given size
and TERM, with HOME and every path in a temporary directory, sends keys
and reads the screen as text through a terminal emulator (pyte).

make_spool(description) builds a spool with scripts/mkspool.py in a fresh
temporary directory and returns a Sandbox whose env() points kiv at it.
run_batch(args, sandbox) runs kiv without a terminal and returns
(status, stdout, stderr).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

import pexpect
import pyte

SOURCE_DIR = os.environ.get("SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
import mkspool  # noqa: E402

KIV = os.environ.get("KIV", os.path.join(SOURCE_DIR, "build", "kiv", "kiv"))


class Sandbox:
    """A temporary home and, optionally, a spool; removed by cleanup()."""

    def __init__(self, description=None):
        self.root = tempfile.mkdtemp(prefix="kivtest.")
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home)
        self.lib = os.path.join(self.root, "spool", "lib")
        self.spool = os.path.join(self.root, "spool", "spool")
        self.articles = {}
        if description is not None:
            self.articles = mkspool.build(description, os.path.join(self.root, "spool"))

    def env(self, **extra):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "KIV_HOMEDIR": self.home,
            "KIV_LIBDIR": self.lib,
            "KIV_SPOOLDIR": self.spool,
            "KIV_NOVROOTDIR": self.spool,
            "USER": os.environ.get("USER", "root"),
            "LOGNAME": os.environ.get("LOGNAME", os.environ.get("USER", "root")),
            "LANG": "C",
            "TZ": "UTC",
        }
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        env.update({k: v for k, v in extra.items() if v is not None})
        for k, v in extra.items():
            if v is None:
                env.pop(k, None)
        return env

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def make_spool(description):
    return Sandbox(description)


def run_batch(args, sandbox, env=None, timeout=60, stdin=subprocess.DEVNULL):
    """Runs kiv with no terminal; returns (status, stdout, stderr) as text."""
    proc = subprocess.run([KIV] + list(args), env=env or sandbox.env(), stdin=stdin,
                          capture_output=True, timeout=timeout)
    return (proc.returncode, proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"))


class KivSession:
    """kiv in a pseudo-terminal; the screen is read through pyte."""

    def __init__(self, args=(), env=None, rows=24, cols=80, term="xterm",
                 home=None, sandbox=None, program=None):
        self.sandbox = sandbox
        if env is None:
            if sandbox is None:
                sandbox = self.sandbox = Sandbox()
                self._own_sandbox = True
            env = sandbox.env()
        env = dict(env)
        if term is None:
            env.pop("TERM", None)
        else:
            env["TERM"] = term
        if home is not None:
            env["HOME"] = env["KIV_HOMEDIR"] = home
        self.screen = pyte.Screen(cols, rows)
        self.stream = pyte.ByteStream(self.screen)
        self.raw = bytearray()        # every byte the program wrote
        self.child = pexpect.spawn(program or KIV, list(args), env=env,
                                   dimensions=(rows, cols), timeout=5)
        self.status = None
        self.raw = bytearray()   # every byte the program wrote to the terminal

    def send(self, keys):
        """Sends keys: a str (UTF-8) or bytes, written as they are."""
        self.child.send(keys)

    def _pump(self, wait):
        if self.child.closed:
            return None
        try:
            data = self.child.read_nonblocking(65536, timeout=wait)
            self.raw += data
            self.stream.feed(data)
            return True
        except pexpect.TIMEOUT:
            return False
        except pexpect.EOF:
            return None

    def screen_text(self):
        """The screen as a list of rows (trailing spaces kept)."""
        while self._pump(0.05):
            pass
        return list(self.screen.display)

    def wait_for(self, text, timeout=15):
        """Waits until text appears on the screen; raises AssertionError."""
        end = time.time() + timeout
        while True:
            if any(text in row for row in self.screen.display):
                return True
            left = end - time.time()
            if left <= 0:
                raise AssertionError(f"'{text}' not on screen:\n" + "\n".join(self.screen.display))
            if self._pump(min(left, 0.1)) is None:
                if any(text in row for row in self.screen.display):
                    return True
                raise AssertionError(f"program ended before '{text}':\n" + "\n".join(self.screen.display))

    def cursor(self):
        return (self.screen.cursor.y, self.screen.cursor.x)

    def wait_exit(self, timeout=10):
        """Waits for the program to end and returns its exit status."""
        end = time.time() + timeout
        while self.child.isalive() and time.time() < end:
            self._pump(0.1)
        while self._pump(0.01):
            pass
        if self.child.isalive():
            self.child.terminate(force=True)
            raise AssertionError("program did not end")
        self.child.close()
        self.status = self.child.exitstatus if self.child.exitstatus is not None else -self.child.signalstatus
        return self.status

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)
        if getattr(self, "_own_sandbox", False):
            self.sandbox.cleanup()
