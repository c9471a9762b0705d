"""A directory that can be made full, for the end-to-end tests of a full
disk: a small file system of its own (a tmpfs, 1 MB unless another size is
asked for, when this machine lets the test mount one) that a filler file
fills up; where no file system can be mounted, a file-size limit
(RLIMIT_FSIZE) set on the programs stands in for it (REGFORM_FULL_DISK=limit
asks for that one even where mounting works). run_under_limit runs a
program under such a limit."""

import errno
import os
import resource
import shutil
import subprocess
import tempfile


def run_under_limit(command, limit, input=None, text=False):
    """A program run with its output kept, `input` on its standard input,
    under a file-size limit of `limit` bytes when one is given."""
    def limited():
        if limit is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return subprocess.run(command, input=input, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=text, timeout=120, preexec_fn=limited)


class SmallDisk:
    """A directory that can be made full: a tmpfs mounted on it, filled by
    a filler file; or, where mounting is not allowed, a plain directory and
    a file-size limit for the programs."""

    def __init__(self, size="1m"):
        self.path = tempfile.mkdtemp(prefix="regform-full-")
        self.mounted = os.environ.get("REGFORM_FULL_DISK") != "limit" and subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tmpfs", self.path],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        self.limit = None  # bytes, in the limit mode while "full"

    def close(self):
        if self.mounted:
            subprocess.run(["umount", "-l", self.path], check=False)
        shutil.rmtree(self.path, True)

    def fill(self, pid=None, room=0, limit=None):
        """Leaves `room` bytes: the tmpfs filled to its last page, and then
        that much given back; or, in the limit mode, no file may grow past
        `limit` bytes (the size of REGISTER.DAT when none is given), set on
        the running program when there is one."""
        if self.mounted:
            filler = os.path.join(self.path, "filler")
            fd = os.open(filler, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
            try:
                while os.write(fd, b"\0" * 4096) > 0:
                    pass
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
            finally:
                os.close(fd)
            os.truncate(filler, max(0, os.path.getsize(filler) - room))
            return
        self.limit = limit or os.path.getsize(os.path.join(self.path, "REGISTER.DAT"))
        if pid is not None:
            resource.prlimit(pid, resource.RLIMIT_FSIZE, (self.limit, self.limit))

    def free(self):
        if self.mounted:
            os.remove(os.path.join(self.path, "filler"))
        self.limit = None

    def run(self, command, input=None):
        """A program run under the disk's limits, with `input` (text) on its
        standard input."""
        return run_under_limit(command, self.limit, input, text=True)
