"""The CSV file of a sweep: read back for --reprendre, written as rows
complete, and held by one sweep at a time."""

import contextlib
import csv
import fcntl
import hashlib
import io
import os
from pathlib import Path

from .atomique import remplacer
from .chemins import cible, est_flux, ouvrir_flux
from .outil import ErreurEnvironnement, ErreurUsage
from .constantes import GRAINE, lire_defauts, taux
from .graine import graine_defaut
from .lignes import colonnes_csv, colonnes_sans_graine, colonnes_sans_taux, defaut_de_ligne
from .theorie import COLONNES_THEORIE, COLONNES_THEORIE_SANS_QUASI


def lire_csv(chemin):
    """The rows of a CSV this tool wrote, each with the number of its line;
    none when it does not exist yet. Anything else is refused with its line:
    the file is left as it is, for its owner to mend. The rows of a file
    written before there were keys are the default key's."""
    try:
        octets = Path(chemin).read_bytes()
    except FileNotFoundError:
        return []
    except OSError as erreur:
        raise ErreurUsage(f"--reprendre: cannot read {chemin}: {erreur.strerror}") from None

    def refus(ligne, pourquoi):
        return ErreurUsage(
            f"--reprendre: {chemin} line {ligne}: {pourquoi}; the file is left as it is "
            "(mend or remove that line, or give --ecraser to start it again)"
        )

    try:
        texte = octets.decode("utf-8")
    except UnicodeDecodeError as erreur:
        raise refus(octets[: erreur.start].count(b"\n") + 1, f"byte {octets[erreur.start]:#04x} is not UTF-8") from None
    lecteur = csv.DictReader(io.StringIO(texte, newline=""))
    lignes = []
    try:
        if lecteur.fieldnames is None:
            return []
        entete, entete_sans_graine, entete_sans_taux = colonnes_csv(), colonnes_sans_graine(), colonnes_sans_taux()
        anciennes = (entete_sans_taux, entete_sans_taux[:-1], entete_sans_taux + COLONNES_THEORIE_SANS_QUASI)
        theories = (entete + COLONNES_THEORIE, entete + COLONNES_THEORIE_SANS_QUASI)
        if tuple(lecteur.fieldnames) not in (entete, entete_sans_graine, *theories, *anciennes):
            raise ErreurUsage(f"--reprendre: {chemin} does not have the columns of a sweep's CSV")
        sans_graine = tuple(lecteur.fieldnames) in (entete_sans_graine, entete_sans_taux[:-1])
        sans_taux = tuple(lecteur.fieldnames) in anciennes
        defauts = lire_defauts() if sans_taux else {}
        for ligne in lecteur:
            if sans_graine and None not in ligne:
                ligne[GRAINE] = graine_defaut()
            if sans_taux and None not in ligne:
                ligne.update({nom: defauts[nom] for nom in taux()})
            defaut = defaut_de_ligne(ligne)
            if defaut is not None:
                raise refus(lecteur.line_num, defaut)
            lignes.append((lecteur.line_num, ligne))
    except csv.Error as erreur:
        # DictReader counts a line once it has read it whole: its reader, as it goes.
        raise refus(lecteur.reader.line_num, str(erreur)) from None
    return lignes


def ecrire_atomique(chemin, lignes, colonnes=None):
    """Writes the whole file at once, so that a reader never sees half of it,
    with the mode it had."""
    with remplacer(chemin) as provisoire:
        with open(provisoire, "w", newline="", encoding="utf-8") as fichier:
            ecrivain = csv.DictWriter(fichier, fieldnames=colonnes or colonnes_csv(), lineterminator="\n")
            ecrivain.writeheader()
            ecrivain.writerows(lignes)


# Kept for the callers that write a whole CSV at once.
ecrire_csv = ecrire_atomique


def texte_csv(lignes, colonnes, entete=False):
    """Rows as the CSV writes them, in bytes; the header first when asked."""
    tampon = io.StringIO()
    ecrivain = csv.DictWriter(tampon, fieldnames=colonnes, lineterminator="\n")
    if entete:
        ecrivain.writeheader()
    ecrivain.writerows(lignes)
    return tampon.getvalue().encode("utf-8")


def ecrire_tout(descripteur, donnees):
    """Every byte, through the short writes a pipe or a filling disk makes."""
    vue = memoryview(donnees)
    while vue:
        vue = vue[os.write(descripteur, vue) :]


class FichierCsv:
    """The CSV, extended by a row as each point completes, so that a sweep
    stopped half-way keeps what it computed; put in the grid's order at the
    end. A row is written whole or not at all: what a write that failed
    (a full disk) left of it is cut off again, so that --reprendre reads the
    file. A device or a pipe is written through as rows come, never replaced."""

    def __init__(self, chemin, lignes, colonnes=None):
        self.nom = chemin
        self.colonnes = colonnes = colonnes or colonnes_csv()
        self.chemin = cible(chemin)
        self.flux = est_flux(self.chemin)
        self.descripteur = None
        try:
            if self.flux:
                self.descripteur = ouvrir_flux(self.chemin)
                ecrire_tout(self.descripteur, texte_csv(lignes, colonnes, entete=True))
                self.taille = 0
            else:
                ecrire_atomique(self.chemin, lignes, colonnes)
                self.descripteur = os.open(self.chemin, os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC)
                self.taille = os.fstat(self.descripteur).st_size
        except OSError as erreur:
            self._fermer_sans_bruit()
            raise self._erreur(erreur) from None

    def _erreur(self, erreur):
        return ErreurEnvironnement(f"cannot write {self.nom}: {erreur.strerror or erreur}")

    def _fermer_sans_bruit(self):
        if self.descripteur is not None:
            with contextlib.suppress(OSError):
                os.close(self.descripteur)
            self.descripteur = None

    def ajouter(self, ligne):
        donnees = texte_csv([ligne], self.colonnes)
        try:
            ecrire_tout(self.descripteur, donnees)
        except OSError as erreur:
            if not self.flux:
                with contextlib.suppress(OSError):
                    os.ftruncate(self.descripteur, self.taille)
            self._fermer_sans_bruit()
            raise self._erreur(erreur) from None
        self.taille += len(donnees)

    def fermer(self, lignes):
        """The file in the grid's order; a stream keeps the order rows came in."""
        if self.descripteur is None:
            return
        try:
            descripteur, self.descripteur = self.descripteur, None
            os.close(descripteur)
            if not self.flux:
                ecrire_atomique(self.chemin, lignes, self.colonnes)
        except OSError as erreur:
            raise self._erreur(erreur) from None


class Verrou:
    """One sweep at a time writes a CSV: a lock on a file beside it, which the
    sweep removes as it ends. A second sweep on the same file is refused at
    once, before it builds anything, instead of one of them losing its rows."""

    def __init__(self, chemin):
        self.nom = chemin
        fichier = cible(chemin)
        nom = f".{fichier.name}.verrou"
        if len(nom.encode()) > 255:
            nom = f".{hashlib.sha256(fichier.name.encode()).hexdigest()[:32]}.verrou"
        self.chemin = fichier.parent / nom
        self.descripteur = None

    def prendre(self):
        while True:
            try:
                descripteur = os.open(self.chemin, os.O_RDWR | os.O_CREAT, 0o666)
            except OSError as erreur:
                raise ErreurUsage(f"--csv: cannot make the lock {self.chemin}: {erreur.strerror}") from None
            try:
                fcntl.flock(descripteur, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                qui = ""
                with contextlib.suppress(OSError):
                    qui = os.pread(descripteur, 64, 0).decode(errors="replace").strip()
                os.close(descripteur)
                de_qui = f" (process {qui})" if qui.isdigit() else ""
                raise ErreurEnvironnement(
                    f"--csv: another sweep is writing {self.nom}{de_qui}; wait for it to end, or write another file"
                ) from None
            # The lock file may have been removed by the sweep that held it
            # between our open and our lock: then lock the new one.
            try:
                meme = os.stat(self.chemin).st_ino == os.fstat(descripteur).st_ino
            except FileNotFoundError:
                meme = False
            if meme:
                break
            os.close(descripteur)
        self.descripteur = descripteur
        os.ftruncate(descripteur, 0)
        os.pwrite(descripteur, f"{os.getpid()}\n".encode(), 0)

    def rendre(self):
        if self.descripteur is None:
            return
        with contextlib.suppress(OSError):
            os.unlink(self.chemin)
        os.close(self.descripteur)
        self.descripteur = None

    def __enter__(self):
        self.prendre()
        return self

    def __exit__(self, *_):
        self.rendre()
