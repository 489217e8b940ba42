"""Throw-away certificates for TLS tests, made with the openssl tool.

    pki = TestPki(directory)
    pki.ca            # the test CA's certificate (PEM)
    pki.cert("good")  # (certificate, key) for 127.0.0.1 and localhost
    pki.cert("wrong-host"), pki.cert("expired"), pki.cert("unknown-ca")

Keys are elliptic-curve keys, quick to make.  Nothing here is trusted by
the system: a client must be given the CA to accept "good".
"""

import os
import subprocess

_KINDS = {
    # kind: (names in the certificate, days valid, signed by the test CA)
    "good": ("IP:127.0.0.1,DNS:localhost", 2, True),
    "wrong-host": ("DNS:news.elsewhere.example", 2, True),
    "expired": ("IP:127.0.0.1,DNS:localhost", -1, True),
    "unknown-ca": ("IP:127.0.0.1,DNS:localhost", 2, False),
}


def _openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True, timeout=60)


class TestPki:
    def __init__(self, directory):
        self.dir = directory
        os.makedirs(directory, exist_ok=True)
        self.ca = self._make_ca("ca", "Throw-away test CA")
        self.other_ca = self._make_ca("other-ca", "Another CA")
        self._made = {}

    def _make_ca(self, name, subject):
        _openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem", "-days", "2",
                 "-subj", f"/CN={subject}", "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=self.dir)
        return os.path.join(self.dir, f"{name}.pem")

    def cert(self, kind):
        """(certificate path, key path) of the given kind."""
        if kind in self._made:
            return self._made[kind]
        names, days, by_test_ca = _KINDS[kind]
        ca = "ca" if by_test_ca else "other-ca"
        with open(os.path.join(self.dir, f"{kind}.ext"), "w") as f:
            f.write(f"subjectAltName={names}\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
        _openssl("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                 "-keyout", f"{kind}.key", "-out", f"{kind}.csr", "-subj", f"/CN={kind} server",
                 cwd=self.dir)
        _openssl("x509", "-req", "-in", f"{kind}.csr", "-CA", f"{ca}.pem", "-CAkey", f"{ca}.key",
                 "-CAcreateserial", "-out", f"{kind}.pem", "-days", str(days),
                 "-extfile", f"{kind}.ext", cwd=self.dir)
        made = (os.path.join(self.dir, f"{kind}.pem"), os.path.join(self.dir, f"{kind}.key"))
        self._made[kind] = made
        return made
