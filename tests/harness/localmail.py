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
