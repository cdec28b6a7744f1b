"""Long tables compressed with gzip, by their name (FILE.csv.gz): a sweep
works on the plain rows in a file beside it (.FILE.csv.gz.en-clair), which
--reprendre first fills from the compressed one, and compresses them into
place as it ends; the compressed file is replaced whole, never half written.

A sweep killed before it compressed them (kill -9, its session lost: the
points collected from Slurm or the machines until then) leaves its plain
rows beside the compressed ones, newer than them: --reprendre goes on with
those, as it would with a plain table, rather than run those points again."""

import contextlib
import gzip
import os
import shutil
import zlib
from pathlib import Path

from .atomique import remplacer
from .outil import ErreurUsage

SUFFIXE = ".gz"


def compresse(chemin):
    return str(chemin).lower().endswith(SUFFIXE)


def en_clair(chemin):
    """The plain file a sweep works on for the compressed `chemin`."""
    chemin = Path(chemin)
    return chemin.parent / f".{chemin.name}.en-clair"


def laisse_en_clair(chemin):
    """Whether a killed sweep left plain rows beside `chemin` that are newer
    than it (or with no compressed file yet)."""
    try:
        clair = os.stat(en_clair(chemin)).st_mtime_ns
    except FileNotFoundError:
        return False
    try:
        return clair > os.stat(chemin).st_mtime_ns
    except FileNotFoundError:
        return True


def decompresser(chemin):
    """The plain rows of `chemin`, into en_clair(chemin) in one rename (a
    sweep killed meanwhile leaves no half of them, newer than `chemin`);
    its path. A killed sweep's newer rows are kept as they are."""
    clair = en_clair(chemin)
    if laisse_en_clair(chemin):
        return clair
    try:
        with remplacer(clair) as provisoire:
            with gzip.open(chemin, "rb") as source, open(provisoire, "wb") as sortie:
                shutil.copyfileobj(source, sortie, 1 << 20)
    except FileNotFoundError:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(clair)
    except (OSError, EOFError, zlib.error) as erreur:
        with contextlib.suppress(OSError):
            os.unlink(clair)
        raise ErreurUsage(
            f"--reprendre: {chemin} is not whole gzip ({getattr(erreur, 'strerror', None) or erreur}); "
            "the file is left as it is"
        ) from None
    return clair


def compresser(clair, chemin):
    """The plain rows into `chemin`, compressed, replacing it in one rename;
    the plain file removed."""
    with remplacer(chemin) as provisoire:
        with open(clair, "rb") as source, gzip.open(provisoire, "wb", compresslevel=6) as sortie:
            shutil.copyfileobj(source, sortie, 1 << 20)
    os.unlink(clair)
