"""The users the end-to-end tests run the programs as: the test's own, and,
where the test can switch to it (as root, with setpriv and the user nobody,
and nobody may run the programs on a directory of the temporary directory),
an unprivileged one."""

import functools
import os
import pwd
import shutil
import subprocess
import tempfile


class User:
    """A user the programs run as: the test's own, or nobody (by setpriv)."""

    def __init__(self, name):
        entry = pwd.getpwnam(name)
        self.name, self.uid, self.gid = name, entry.pw_uid, entry.pw_gid

    def command(self, argv):
        if self.uid == os.geteuid():
            return list(argv)
        return ["setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid,
                "--clear-groups"] + list(argv)

    def run(self, argv, stdin=b""):
        return subprocess.run(self.command(argv), input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)


def me():
    return User(pwd.getpwuid(os.geteuid()).pw_name)


@functools.lru_cache(maxsize=None)
def unprivileged(regcheck):
    """nobody, when the test can become it and nobody can run the programs
    (here `regcheck`) on a directory of the test's temporary directory; None
    otherwise, with why printed."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return None
    try:
        user = User("nobody")
    except KeyError:
        return None
    probe = tempfile.mkdtemp(prefix="regform-user-probe-")
    try:
        os.chmod(probe, 0o1777)
        result = user.run([regcheck, probe])
    finally:
        shutil.rmtree(probe, True)
    if b"no register database" not in result.stdout:
        print("users: nobody cannot run %s on %s (%s)" % (
            regcheck, tempfile.gettempdir(), (result.stdout + result.stderr).decode().strip()))
        return None
    return user
