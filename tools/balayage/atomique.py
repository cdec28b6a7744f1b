"""Files made whole or not at all: written beside their place under a name of
their own, then renamed over it, so that a reader, a killed sweep or another
sweep starting at the same time never sees half of one."""

import contextlib
import os
import re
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


def synchroniser(chemin):
    """The file's data, or the folder's entries, on the disk."""
    descripteur = os.open(chemin, os.O_RDONLY)
    try:
        os.fsync(descripteur)
    finally:
        os.close(descripteur)


def nom_provisoire(chemin):
    """What the temporaries remplacer makes beside `chemin` are called: mkstemp's 8 letters between
    the file's name and a suffix."""
    return re.compile(re.escape(f".{Path(chemin).name[:200]}.") + "[a-z0-9_]{8}" + re.escape(".provisoire"))


def nettoyer_provisoires(chemin):
    """The temporaries of `chemin` that a killed process left (kill -9 gives no time to remove them),
    removed: for a process that holds the file, so that no other one is making them."""
    motif = nom_provisoire(chemin)
    with contextlib.suppress(OSError):
        for entree in os.scandir(Path(chemin).parent):
            if motif.fullmatch(entree.name) and entree.is_file(follow_symlinks=False):
                with contextlib.suppress(OSError):
                    os.unlink(entree.path)


@contextlib.contextmanager
def remplacer(chemin, mode=None):
    """Yields the path of a new, empty file beside `chemin`. When the block
    ends without an exception, that file gets `mode` (by default the mode
    `chemin` had), is flushed to the disk and takes `chemin`'s place in one
    rename, itself flushed; otherwise it is removed and `chemin` is as it was.
    Without the flushes a machine that crashes after the rename may come back
    with the new name on an empty file, the old content gone too."""
    chemin = Path(chemin)
    if mode is None:
        mode = mode_actuel(chemin)
    descripteur, provisoire = tempfile.mkstemp(dir=chemin.parent, prefix=f".{chemin.name[:200]}.", suffix=".provisoire")
    os.close(descripteur)
    try:
        yield Path(provisoire)
        os.chmod(provisoire, mode)
        synchroniser(provisoire)
        os.replace(provisoire, chemin)
        synchroniser(chemin.parent)
    except BaseException:
        with contextlib.suppress(OSError):
            os.unlink(provisoire)
        raise
