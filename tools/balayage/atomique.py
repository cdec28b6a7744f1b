"""Files made whole or not at all: written beside their place under a name of
their own, then renamed over it, so that a reader, a killed sweep or another
sweep starting at the same time never sees half of one."""

import contextlib
import os
import stat
import tempfile
from pathlib import Path


def masque():
    """This process's umask, read without setting it (threads create files)."""
    with contextlib.suppress(OSError, ValueError, StopIteration):
        with open("/proc/self/status") as etat:
            return int(next(l for l in etat if l.startswith("Umask:")).split()[1], 8)
    return 0o022


def mode_actuel(chemin):
    """The mode `chemin` has, or the one a new file would get."""
    try:
        return stat.S_IMODE(os.stat(chemin).st_mode)
    except FileNotFoundError:
        return 0o666 & ~masque()


@contextlib.contextmanager
def remplacer(chemin, mode=None):
    """Yields the path of a new, empty file beside `chemin`. When the block
    ends without an exception, that file gets `mode` (by default the mode
    `chemin` had) and takes `chemin`'s place in one rename; otherwise it is
    removed and `chemin` is as it was."""
    chemin = Path(chemin)
    if mode is None:
        mode = mode_actuel(chemin)
    descripteur, provisoire = tempfile.mkstemp(dir=chemin.parent, prefix=f".{chemin.name[:200]}.", suffix=".provisoire")
    os.close(descripteur)
    try:
        yield Path(provisoire)
        os.chmod(provisoire, mode)
        os.replace(provisoire, chemin)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(provisoire)
        raise
