"""Pieces the posting and mail tests share: an editor script that edits
composition files the way a user would, a small news client that reads
articles back from the server, and waiting for bytes on the terminal."""

import os
import socket
import time

WAIT = 20   # seconds a screen may take on a loaded machine


# The editor: each run applies the next entry of edits.json (the last one
# again when they run out), logs its arguments and keeps a copy of the file
# as it found it (seen.1, seen.2, ...).
EDITOR = r"""
import json, os, sys
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "edits.json")) as f:
    edits = json.load(f)
log = os.path.join(here, "editor.log")
runs = open(log).read().count("\n") if os.path.exists(log) else 0
with open(log, "a") as f:
    f.write(" ".join(sys.argv[1:]) + "\n")
edit = edits[min(runs, len(edits) - 1)]
path = sys.argv[-1]
with open(path) as f:
    text = f.read()
with open(os.path.join(here, "seen.%d" % (runs + 1)), "w") as f:
    f.write(text)
for old, new in edit.get("replace", []):
    text = text.replace(old, new, 1)
if "body" in edit:
    head, sep, rest = text.partition("\n\n")
    text = head + "\n\n" + edit["body"] + rest.lstrip("\n")
with open(path, "w") as f:
    f.write(text)
"""


class Nntp:
    """Just enough of a news client to read articles back."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.file = self.sock.makefile("rb")
        self.line()

    def line(self):
        return self.file.readline().decode("latin-1").rstrip("\r\n")

    def command(self, text):
        self.sock.sendall(text.encode() + b"\r\n")
        return self.line()

    def lines(self):
        out = []
        while True:
            line = self.line()
            if line == ".":
                return out
            out.append(line[1:] if line.startswith("..") else line)

    def articles(self, group):
        """Every article of group as (header lines, body lines)."""
        reply = self.command(f"GROUP {group}").split()
        found = []
        if reply[0] != "211":
            return found
        for number in range(int(reply[2]), int(reply[3]) + 1):
            if self.command(f"ARTICLE {number}").startswith("220"):
                text = self.lines()
                cut = text.index("")
                found.append((text[:cut], text[cut + 1:]))
        return found

    def close(self):
        self.command("QUIT")
        self.sock.close()


def wait_raw(s, text, timeout=WAIT):
    """Waits until the program has written text (bytes) to the terminal."""
    end = time.time() + timeout
    while text not in bytes(s.raw):
        if time.time() > end or s._pump(0.1) is None and text not in bytes(s.raw):
            raise AssertionError(f"{text!r} never written")


def wait_gone(path, timeout=WAIT):
    """Waits until the program has removed the file at path."""
    end = time.time() + timeout
    while os.path.exists(path):
        if time.time() > end:
            raise AssertionError(f"{path} never removed")
        time.sleep(0.05)


def header(lines, name):
    values = [line.split(":", 1)[1].strip() for line in lines if line.lower().startswith(name.lower() + ":")]
    return values
