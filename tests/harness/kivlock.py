"""The per-user lock file path kiv uses for its batch runs (in the
user's private directory under HOME)."""

import os
import pwd


def lock_path(home):
    try:
        name = os.getlogin()
    except OSError:
        name = ""
    if not name:
        name = pwd.getpwuid(os.getuid()).pw_name
    return os.path.join(home, ".kiv", f"kiv.{name}.LCK")
