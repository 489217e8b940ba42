"""The per-user lock file path kiv uses for its batch runs."""

import os
import pwd


def lock_path():
    try:
        name = os.getlogin()
    except OSError:
        name = ""
    if not name:
        name = pwd.getpwuid(os.getuid()).pw_name
    return f"/tmp/kiv.{name}.LCK"
