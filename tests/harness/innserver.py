"""A real INN news server for end-to-end tests.

InnServer(groups) starts innd (with nnrpd for readers) on a free loopback
port with all of its state in a temporary directory owned by the news
user, creates the groups, and can be fed articles as an rnews batch.
stop() shuts it down with ctlinnd and removes the directory.

    srv = InnServer([("comp.lang.c", "y"), ("misc.test", "y")])
    srv.feed([article_bytes, ...])
    ... NNTPSERVER=f"127.0.0.1:{srv.port}" ...
    srv.stop()

With tls=(certificate, key, ca) the reader port offers STARTTLS, and
start_tls_daemon() starts a second reader daemon that speaks TLS from the
first byte (on a port of its own, possibly with another certificate).
With logins={"user": "password"} readers must log in (INN's readers.conf
and its password checker, with a password file of the test's own).
"""

import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

INN_BIN = "/usr/lib/news/bin"
_KEEP = ("mta", "organization", "ovmethod", "hismethod", "pathnews", "pathbin",
         "pathcontrol", "mailcmd")


def available():
    return os.path.exists(os.path.join(INN_BIN, "innd")) and _news_ids() is not None


def _news_ids():
    try:
        pw = pwd.getpwnam("news")
    except KeyError:
        return None
    return pw.pw_uid, pw.pw_gid


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class InnServer:
    def __init__(self, groups, domain="test.example", tls=None, logins=None):
        self.root = tempfile.mkdtemp(prefix="inntest.")
        os.chmod(self.root, 0o755)
        self.port = _free_port()
        self.uid, self.gid = _news_ids()
        dirs = {name: os.path.join(self.root, name) for name in
                ("etc", "db", "spool", "run", "log", "tmp", "overview", "articles",
                 "incoming", "outgoing", "archive", "http", "filter")}
        for d in dirs.values():
            os.makedirs(d, exist_ok=True)
        os.makedirs(os.path.join(dirs["incoming"], "tmp"), exist_ok=True)
        self.conf = os.path.join(dirs["etc"], "inn.conf")
        with open(self.conf, "w") as f:
            f.write(f"""organization: "Test server"
mta: "/bin/true %s"
mailcmd: /bin/true
ovmethod: tradindexed
hismethod: hisv6
pathhost: {domain}
domain: {domain}
server: 127.0.0.1
port: {self.port}
bindaddress: 127.0.0.1
bindaddress6: none
nnrpdloadlimit: 0
wireformat: false
pgpverify: false
doinnwatch: false
docancels: all
status: 0
timer: 0
logstatus: false
htmlstatus: false
checkincludedtext: false
artcutoff: 0
pathnews: /usr/lib/news
pathbin: {INN_BIN}
pathcontrol: {INN_BIN}/control
pathfilter: {dirs['filter']}
pathdb: {dirs['db']}
pathetc: {dirs['etc']}
pathrun: {dirs['run']}
pathlog: {dirs['log']}
pathspool: {dirs['spool']}
patharticles: {dirs['articles']}
pathoverview: {dirs['overview']}
pathincoming: {dirs['incoming']}
pathoutgoing: {dirs['outgoing']}
patharchive: {dirs['archive']}
pathhttp: {dirs['http']}
pathtmp: {dirs['incoming']}/tmp
""")
        self._write(dirs["etc"], "incoming.conf", "")
        self._write(dirs["etc"], "newsfeeds", "ME:!*::\n")
        self._write(dirs["etc"], "storage.conf",
                    "method tradspool {\n    newsgroups: *\n    class: 0\n}\n")
        self.etc = dirs["etc"]
        self.daemons = []
        if tls:
            with open(self.conf, "a") as f:
                f.write(self._tls_lines(*tls))
        if logins:
            passwd = os.path.join(dirs["etc"], "reader.passwd")
            lines = []
            for user, password in logins.items():
                hashed = subprocess.run(["openssl", "passwd", "-6", "-stdin"], input=password.encode(),
                                        capture_output=True, check=True).stdout.decode().strip()
                lines.append(f"{user}:{hashed}\n")
            self._write(dirs["etc"], "reader.passwd", "".join(lines))
            os.chmod(passwd, 0o600)
            self._write(dirs["etc"], "readers.conf",
                        'auth "login" {\n    hosts: "*"\n'
                        f'    auth: "ckpasswd -f {passwd}"\n}}\n'
                        'access "login" {\n    users: "*"\n    newsgroups: "*"\n'
                        '    access: RPA\n}\n')
        else:
            self._write(dirs["etc"], "readers.conf",
                        'auth "local" {\n    hosts: "127.0.0.1, localhost, ::1, stdin"\n'
                        '    default: "<local>"\n}\n'
                        'access "local" {\n    users: "<local>"\n    newsgroups: "*"\n'
                        '    access: RPA\n}\n')
        self._write(dirs["etc"], "expire.ctl", "/remember/:10\n*:A:never:never:never\n")
        for name in ("control.ctl", "control.ctl.local", "distrib.pats", "moderators",
                     "innfeed.conf", "subscriptions", "inn-secrets.conf"):
            src = os.path.join("/etc/news", name)
            if os.path.exists(src):
                shutil.copy(src, os.path.join(dirs["etc"], name))
        all_groups = [("control", "n"), ("control.cancel", "n"), ("junk", "n")] + list(groups)
        self._write(dirs["db"], "active",
                    "".join(f"{g} 0000000000 0000000001 {flag}\n" for g, flag in all_groups))
        self._write(dirs["db"], "active.times", "")
        self._write(dirs["db"], "newsgroups",
                    "".join(f"{g}\tThe {g} group\n" for g, _ in groups))
        self._write(dirs["db"], "history", "")
        for dirpath, dirnames, filenames in os.walk(self.root):
            for name in dirnames + filenames:
                os.chown(os.path.join(dirpath, name), self.uid, self.gid)
        os.chown(self.root, self.uid, self.gid)
        self.env = dict(os.environ, INNCONF=self.conf, HOME=self.root)
        self._as_news([f"{INN_BIN}/makedbz", "-i", "-o"], cwd=dirs["db"])
        with open(os.path.join(self.root, "innd.err"), "w") as err:
            self.proc = subprocess.Popen(self._news_cmd([f"{INN_BIN}/innd", "-f"]),
                                         env=self.env, stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=err)
        self._wait_banner()

    def _tls_lines(self, cert, key, ca):
        """inn.conf lines for a certificate; the files are copied where the
        news user owns them (the daemon refuses a key others can read)."""
        n = len(os.listdir(self.etc))
        names = []
        for src, mode in ((cert, 0o644), (key, 0o600), (ca, 0o644)):
            dst = os.path.join(self.etc, f"tls{n}-{os.path.basename(src)}")
            shutil.copy(src, dst)
            os.chmod(dst, mode)
            if hasattr(self, "uid"):
                os.chown(dst, self.uid, self.gid)
            names.append(dst)
        return (f"tlscertfile: {names[0]}\ntlskeyfile: {names[1]}\n"
                f"tlscafile: {names[2]}\ntlscapath: {self.etc}\n")

    def start_tls_daemon(self, cert, key, ca):
        """Starts a reader daemon speaking TLS from the first byte with this
        certificate; returns its port."""
        port = _free_port()
        conf = os.path.join(self.etc, f"inn-tls-{port}.conf")
        with open(self.conf) as f:
            text = "".join(l for l in f if not l.startswith("tls"))
        with open(conf, "w") as f:
            f.write(text + self._tls_lines(cert, key, ca))
        os.chown(conf, self.uid, self.gid)
        env = dict(self.env, INNCONF=conf)
        proc = subprocess.Popen(self._news_cmd([f"{INN_BIN}/nnrpd", "-D", "-f", "-S",
                                                "-b", "127.0.0.1", "-p", str(port)]),
                                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.daemons.append(proc)
        end = time.time() + 20
        while time.time() < end:
            if proc.poll() is not None:
                raise RuntimeError("nnrpd -D ended")
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=2):
                    return port
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("nnrpd -D did not listen")

    @staticmethod
    def _write(directory, name, text):
        with open(os.path.join(directory, name), "w") as f:
            f.write(text)

    def _news_cmd(self, cmd):
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups"] + cmd

    def _as_news(self, cmd, cwd=None, input=None):
        return subprocess.run(self._news_cmd(cmd), env=self.env, cwd=cwd, input=input,
                              capture_output=True, check=True, timeout=60)

    def _wait_banner(self):
        end = time.time() + 20
        while time.time() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("innd ended: " + open(os.path.join(self.root, "innd.err")).read())
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=2) as s:
                    banner = s.recv(512)
                    if banner.startswith(b"20"):
                        s.sendall(b"QUIT\r\n")
                        return
            except OSError:
                pass
            time.sleep(0.05)
        raise RuntimeError("innd did not answer")

    def feed(self, articles):
        """Feeds a list of articles (bytes, LF line ends) as one rnews batch."""
        batch = b"".join(b"#! rnews %d\n" % len(a) + a for a in articles)
        self._as_news([f"{INN_BIN}/rnews", "-N"], input=batch)
        # rnews hands the batch over; wait until innd has filed it.
        self._as_news([f"{INN_BIN}/ctlinnd", "-s", "-t", "30", "flush", ""])

    def stop(self):
        for proc in self.daemons:
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()
        if self.proc.poll() is None:
            try:
                self._as_news([f"{INN_BIN}/ctlinnd", "-s", "-t", "20", "shutdown", "test done"])
                self.proc.wait(timeout=20)
            except (subprocess.SubprocessError, OSError):
                self.proc.kill()
                self.proc.wait()
        shutil.rmtree(self.root, ignore_errors=True)
