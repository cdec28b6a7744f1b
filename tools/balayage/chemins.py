"""The paths a sweep writes: what each names (a regular file, a stream such as a device or a pipe, one of
this process's descriptors, a FIFO held open for its reader), where a CSV's manifest lies, and every
path checked before anything is built: the folder of the build trees and the points' outputs, the CSVs,
their manifests and the figures."""

import contextlib
import errno
import fcntl
import hashlib
import os
import re
import stat
import tempfile
from pathlib import Path

from .compression import compresse, en_clair
from .outil import RACINE, ErreurEnvironnement, ErreurUsage

# The paths that name one of this process's open descriptors.
DESCRIPTEURS = re.compile(r"/dev/(?:(stdin)|(stdout)|(stderr)|fd/(\d+))|/proc/(?:self|thread-self|(\d+))/fd/(\d+)")


def descripteur_nomme(chemin):
    """The descriptor that /dev/stdout, /dev/fd/N or /proc/self/fd/N names, or
    None. Opened again by its name, it would be another file: the target of
    the link (a pipe has none; a file would be truncated and written from its
    start, over what the descriptor writes, or replaced, the descriptor left
    on the old one); such a path is written through the descriptor itself."""
    trouve = DESCRIPTEURS.fullmatch(os.path.normpath(os.path.abspath(chemin)))
    if not trouve:
        return None
    entree, sortie, erreurs, numero, pid, numero_pid = trouve.groups()
    if pid is not None and int(pid) != os.getpid():
        return None
    return 0 if entree else 1 if sortie else 2 if erreurs else int(numero if numero is not None else numero_pid)


def cible(chemin):
    """The file a path names, through its symbolic links; a descriptor's
    path, as it is."""
    if descripteur_nomme(chemin) is not None:
        return Path(os.path.abspath(chemin))
    return Path(os.path.realpath(chemin))


def est_flux(chemin):
    """True when the path names something other than a regular file or nothing
    (a device such as /dev/null, a pipe), or one of this process's
    descriptors (/dev/stdout): such a file is written through, never replaced."""
    if descripteur_nomme(chemin) is not None:
        return True
    try:
        return not stat.S_ISREG(os.stat(chemin).st_mode)
    except (FileNotFoundError, NotADirectoryError):
        return False


# The FIFOs opened as they were checked, before anything was built, kept
# open for their writer: closed and opened again, their reader would see an
# end of file in between. By their path, as cible() gives it.
FIFOS = {}


def tenir_fifo(chemin):
    """Opens a FIFO to be written, once a process reads it (without one, its
    opening would wait for ever): refused with ErreurEnvironnement."""
    cle = str(cible(chemin))
    if cle not in FIFOS:
        try:
            descripteur = os.open(chemin, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
        except OSError as erreur:
            if erreur.errno != errno.ENXIO:
                raise
            raise ErreurEnvironnement(f"{chemin} is a FIFO that no process reads; start its reader first") from None
        os.set_blocking(descripteur, True)
        FIFOS[cle] = descripteur
    return FIFOS[cle]


def est_fifo(chemin):
    try:
        return stat.S_ISFIFO(os.stat(chemin).st_mode)
    except OSError:
        return False


def ouvrir_flux(chemin):
    """A descriptor to write a stream through: the one its path names, shared
    (its offset too, so that what else is written there follows), or the
    device or pipe opened."""
    numero = descripteur_nomme(chemin)
    if numero is not None:
        return os.dup(numero)
    if est_fifo(chemin):
        tenir_fifo(chemin)
        return FIFOS.pop(str(cible(chemin)))
    return os.open(chemin, os.O_WRONLY)


SUFFIXE_MANIFESTE = ".manifeste.json"


def chemin_manifeste(csv):
    """Beside the file the CSV's path names (through its links); a name past
    the file-name limit is a digest of the CSV's name."""
    fichier = cible(csv)
    nom = fichier.name + SUFFIXE_MANIFESTE
    if len(nom.encode()) > 255:
        nom = hashlib.sha256(fichier.name.encode()).hexdigest()[:32] + SUFFIXE_MANIFESTE
    return fichier.parent / nom


# Characters that CMake or make cannot build under: '"', ';' (CMake's lists),
# '#' (make's comments), ':' (with which CMake takes the tree for another and
# writes into the sources), '\\', '?', '${' (which CMake reads as one of its
# variables) and control characters (a newline, a tab, which GNU parallel's
# columns could not carry either).
INTERDITS = tuple('";#:\\?') + ("${",) + tuple(chr(c) for c in range(32)) + ("\x7f",)
# And where the sources themselves lie under the folder, as they do on the
# machines of --machines: make takes these in a source's path for its own syntax.
INTERDITS_SOURCES = INTERDITS + ("|", "[", "]", "$(")


def caractere_interdit(chemin, interdits=INTERDITS):
    """The first of `interdits` that the path holds, or None."""
    texte = str(chemin)
    trouves = [(texte.index(i), i) for i in interdits if i in texte]
    return min(trouves)[1] if trouves else None


def verifier_dossier(dossier, machines=False):
    absolu = os.path.abspath(dossier)
    interdits = INTERDITS_SOURCES if machines else INTERDITS
    interdit = caractere_interdit(absolu, interdits)
    if interdit is not None:
        sources = " (--machines unpacks the sources there)" if machines else ""
        raise ErreurUsage(
            f"--dossier: {absolu!r} has {interdit!r}, which CMake or make cannot build under{sources}; give a "
            f"folder whose path has none of {' '.join(i for i in interdits if i.isprintable())} or control characters"
        )
    interdit = caractere_interdit(RACINE)
    if interdit is not None:
        raise ErreurEnvironnement(
            f"the sources' folder {str(RACINE)!r} has {interdit!r}, which CMake or make cannot build under"
        )
    existant = Path(absolu)
    while not existant.exists():
        existant = existant.parent
    if not existant.is_dir():
        raise ErreurUsage(f"--dossier: {dossier}: {existant} is not a folder")
    essayer_d_ecrire(existant, "--dossier", dossier)


def essayer_d_ecrire(dossier, option, chemin):
    """Refuses a folder this process cannot create a file in. A real file is
    made and removed: permissions, read-only mounts and root's rights all
    have their say, as they will for the real file."""
    try:
        descripteur, essai = tempfile.mkstemp(dir=dossier, prefix=".balayage-essai-")
    except FileNotFoundError:
        raise ErreurUsage(f"{option}: {chemin}: the folder {dossier} does not exist") from None
    except NotADirectoryError:
        raise ErreurUsage(f"{option}: {chemin}: {dossier} is not a folder") from None
    except OSError as erreur:
        raise ErreurUsage(f"{option}: {chemin}: cannot write in {dossier}: {erreur.strerror}") from None
    os.close(descripteur)
    with contextlib.suppress(OSError):
        os.unlink(essai)


def verifier_descripteur(option, chemin, numero):
    try:
        acces = fcntl.fcntl(numero, fcntl.F_GETFL) & os.O_ACCMODE
    except OSError:
        raise ErreurUsage(f"{option}: {chemin}: descriptor {numero} is not open") from None
    if acces == os.O_RDONLY:
        raise ErreurUsage(f"{option}: {chemin}: descriptor {numero} is open for reading only")


def verifier_fichier(option, chemin):
    """A file to write: not a folder; a regular file's folder must take new
    files; a descriptor, open for writing."""
    numero = descripteur_nomme(chemin)
    if numero is not None:
        verifier_descripteur(option, chemin, numero)
        return
    try:
        os.stat(chemin)
    except (FileNotFoundError, NotADirectoryError):
        pass
    except OSError as erreur:
        # A loop of symbolic links, a name too long: what it names cannot be reached.
        raise ErreurUsage(f"{option}: {chemin}: {erreur.strerror}") from None
    fichier = cible(chemin)
    if fichier.is_dir():
        raise ErreurUsage(f"{option}: {chemin} is a folder")
    if est_fifo(fichier):
        try:
            tenir_fifo(chemin)
        except (ErreurEnvironnement, OSError) as erreur:
            raise ErreurUsage(f"{option}: {getattr(erreur, 'strerror', None) or erreur}") from None
    if not est_flux(fichier):
        essayer_d_ecrire(fichier.parent, option, chemin)


# The outputs that a file already there holds the work of: replaced only when
# asked, as the CSVs are.
GARDEES = ("--graphique", "--eventail", "--page", "--sensibilite", "--regroupes")


def dans(chemin, dossier):
    """Whether the path lies in the folder (through links), the folder itself included."""
    chemin, dossier = cible(chemin), cible(dossier)
    return chemin == dossier or dossier in chemin.parents


def verifier_sorties(dossier, csvs=(), autres=(), reprendre=False, ecraser=False, machines=False):
    """`csvs`, `autres`: the (option, path) of the CSVs, and of the other
    outputs (the plot), those given. A CSV's manifest is beside it, and no
    other output may be written over it either."""
    verifier_dossier(dossier, machines)
    sorties = [(option, chemin) for option, chemin in list(csvs) + list(autres) if chemin]
    for option, chemin in sorties:
        verifier_fichier(option, chemin)
        # The points' folders are the sweep's: a run replaces its outputs, a
        # point run again empties them.
        if not est_flux(chemin) and dans(chemin, Path(dossier) / "points"):
            raise ErreurUsage(
                f"{option}: {chemin} is in {Path(dossier) / 'points'}, where the sweep writes the points' "
                "outputs; write it elsewhere"
            )
    for option, chemin in autres:
        if option in GARDEES and chemin and not (reprendre or ecraser):
            with contextlib.suppress(OSError):
                etat = os.stat(cible(chemin))
                if stat.S_ISREG(etat.st_mode) and etat.st_size > 0:
                    raise ErreurUsage(f"{option}: {chemin} exists; give --ecraser to replace it")
    for i, (option, chemin) in enumerate(sorties):
        for autre, autre_chemin in sorties[i + 1 :]:
            if meme_fichier(chemin, autre_chemin):
                raise ErreurUsage(f"{option} and {autre} name the same file, {chemin}: each output needs its own")
    # The pooled rows' CSV has its manifest too.
    for option, chemin in list(csvs) + [(o, c) for o, c in autres if o == "--regroupes"]:
        if not chemin or est_flux(chemin):
            continue
        if compresse(chemin) and en_clair(cible(chemin)).is_dir():
            raise ErreurUsage(
                f"{option}: {en_clair(cible(chemin))} is a folder, where the sweep keeps the plain rows of {chemin}; "
                "remove or rename it"
            )
        manifeste = chemin_manifeste(chemin)
        if manifeste.is_dir():
            raise ErreurUsage(f"{option}: {manifeste}, the manifest of {chemin}, is a folder")
        for autre, autre_chemin in sorties:
            if meme_fichier(manifeste, autre_chemin):
                raise ErreurUsage(
                    f"{autre}: {autre_chemin} is the manifest of {option} {chemin}: each output needs its own file"
                )
    for option, chemin in csvs:
        if not chemin:
            continue
        try:
            etat = os.stat(cible(chemin))
        except FileNotFoundError:
            etat = None
        # A descriptor is written through, whatever it is open on.
        regulier = etat is not None and stat.S_ISREG(etat.st_mode) and descripteur_nomme(chemin) is None
        if etat is not None and not regulier and reprendre:
            raise ErreurUsage(f"--reprendre: {chemin} is not a regular file, and holds no rows to go on with")
        if regulier and etat.st_size > 0 and not (reprendre or ecraser):
            raise ErreurUsage(
                f"{option}: {chemin} exists; give --reprendre to go on with its rows, or --ecraser to replace it"
            )


def meme_fichier(a, b):
    if cible(a) == cible(b):
        return True
    with contextlib.suppress(OSError):
        return os.path.samefile(a, b)
    return False
