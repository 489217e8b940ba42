"""Letters through the system's mail transport to local users that a test
creates: the users, and their letters read back from /var/mail with
Python's mailbox module."""

import mailbox
import os
import secrets
import subprocess
import time

from newsclient import WAIT


def can_mail():
    """True when letters can be delivered to users made here (root and a
    mail transport)."""
    return os.path.exists("/usr/sbin/sendmail") and os.geteuid() == 0


def add_user():
    name = "kivm" + secrets.token_hex(4)
    subprocess.run(["useradd", "-m", "-N", "-s", "/usr/sbin/nologin", name], check=True,
                   capture_output=True)
    return name


def remove_mailbox(name):
    for path in (f"/var/mail/{name}", f"/var/mail/{name}.lock"):
        if os.path.exists(path):
            os.unlink(path)


def remove_user(name):
    subprocess.run(["userdel", "-r", name], capture_output=True)
    remove_mailbox(name)


def letters(user, count, timeout=WAIT):
    """The first count letters in user's mailbox (waits for them)."""
    path = f"/var/mail/{user}"
    end = time.time() + timeout
    while True:
        found = []
        if os.path.exists(path):
            box = mailbox.mbox(path)
            found = list(box)
            box.close()
        if len(found) >= count or time.time() > end:
            return found
        time.sleep(0.2)


def script_mailer(root, fail_at=None):
    """A mail transport that keeps each letter it gets, its arguments on
    the first line, as root/letters/N (N from 0); it fails for letter
    number fail_at.  Returns (command, directory of letters)."""
    log = os.path.join(root, "letters")
    os.mkdir(log)
    script = os.path.join(root, "mailer.sh")
    status = f'[ "$n" != {fail_at} ]\n' if fail_at is not None else ""
    with open(script, "w") as f:
        f.write(f'#!/bin/sh\nn=$(ls "{log}" | wc -l)\n'
                f'{{ printf "%s\\n" "$*"; cat; }} > "{log}/$n"\n' + status)
    os.chmod(script, 0o755)
    return script, log
