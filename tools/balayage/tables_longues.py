"""The long (tidy) tables of a sweep: --replications, a row per replication of
each point, and --trajectoires, a row per month of each replication; each
row the point's constants and key, then what lapins-experience wrote.

A point's rows are written whole or not at all, in one block as the point
completes (a disk that fills up mid-block has the block cut off again), and
the blocks are put in the grid's order at the end, copied from the file
without holding it. Read back for --reprendre, a point's block counts only
when it is whole: every replication, every month, in order; an incomplete
block (a sweep killed while writing it) is named and its point run again,
and rows that are not this tool's are refused with their line."""

import contextlib
import dataclasses
import os
import re
import stat
import tempfile
from pathlib import Path

from .constantes import CONSTANTES, DIMENSIONS, ENTIERES, canonique
from .erreurs import PROG, ErreurEnvironnement, ErreurUsage
from .fichier_csv import _masque, cible, est_flux
from .graine import FORME_GRAINE
from .lignes import DECIMAL, LIMITE_CHAMP, defaut_des_constantes


@dataclasses.dataclass(frozen=True)
class Sorte:
    option: str  # the command line's option
    fichier: str  # the output of lapins-experience in a point's folder
    suite: tuple  # the columns after the point's

    @property
    def colonnes(self):
        return DIMENSIONS + self.suite

    def lignes_attendues(self, point):
        """How many rows a point's block has: its replications, times its months and month 0."""
        replications = int(point["NBREXECUTIONSPOURSTATISTIQUEFIABLE"])
        if self.option == "--replications":
            return replications
        return replications * (int(point["NBRMOISEXPERIENECE"]) + 1)


REPLICATIONS = Sorte("--replications", "replications.csv", ("replication", "vivants", "morts", "naissances", "tirages"))
TRAJECTOIRES = Sorte("--trajectoires", "mois.csv", ("replication", "mois", "vivants", "naissances", "morts"))
SORTES = (REPLICATIONS, TRAJECTOIRES)


def prefixe(point):
    """A point's columns, as they begin each of its rows (no value needs quoting)."""
    return ",".join(point[nom] for nom in DIMENSIONS) + ","


def bloc_du_point(sorte, point, dossier):
    """The point's rows for the table, from what lapins-experience wrote in its
    folder: (text, None), or (None, why they are not whole)."""
    try:
        texte = (Path(dossier) / sorte.fichier).read_text(encoding="ascii")
    except (OSError, UnicodeDecodeError) as erreur:
        return None, f"cannot read {sorte.fichier} of lapins-experience: {getattr(erreur, 'strerror', None) or erreur}"
    lignes = texte.split("\n")
    if lignes and lignes[-1] == "":
        lignes.pop()
    if not lignes or lignes[0] != ",".join(sorte.suite):
        return None, f"{sorte.fichier} of lapins-experience does not begin with its header"
    attendues = sorte.lignes_attendues(point)
    if len(lignes) - 1 != attendues:
        return None, f"lapins-experience wrote {len(lignes) - 1} rows in {sorte.fichier} instead of {attendues}"
    debut = prefixe(point)
    return "".join(debut + ligne + "\n" for ligne in lignes[1:]), None


# ---------------------------------------------------------------- reading back

ENT = "[0-9]+"


def motif_tete_ligne():
    """The beginning of a row: the point's constants and key, and a comma."""
    champs = [ENT if nom in ENTIERES else DECIMAL.pattern for nom in CONSTANTES] + [FORME_GRAINE.pattern]
    return re.compile("".join(f"(?:{c})," for c in champs))


def defaut_de_rangee(sorte, ligne):
    """Why a row is not one this tool writes (the slow path, for the message)."""
    valeurs = ligne.split(",")
    if len(valeurs) != len(sorte.colonnes):
        return "not as many fields as the header"
    rangee = dict(zip(sorte.colonnes, valeurs))
    for nom, valeur in rangee.items():
        if len(valeur) > LIMITE_CHAMP:
            return f"{nom} is {len(valeur)} characters long"
    defaut = defaut_des_constantes(rangee)
    if defaut:
        return defaut
    for nom in sorte.suite:
        if not re.fullmatch(ENT, rangee[nom]):
            return f"{nom} = {rangee[nom]!r} is not a whole number"
    return "not a row of this table"


@dataclasses.dataclass
class Bloc:
    cle: tuple  # the point's constants and key, in their one spelling
    debut: int  # where its rows begin in the file, in bytes
    longueur: int
    ligne: int  # the line of its first row


def lire_table_longue(chemin, sorte):
    """(the whole blocks, the incomplete ones, the file's bytes) of a long table
    this tool wrote; nothing when it does not exist or is empty. A row that is
    not this tool's is refused with its line, the file left as it is."""
    try:
        octets = Path(chemin).read_bytes()
    except FileNotFoundError:
        return [], [], b""
    except OSError as erreur:
        raise ErreurUsage(f"--reprendre: cannot read {chemin}: {erreur.strerror}") from None

    def refus(ligne, pourquoi):
        return ErreurUsage(
            f"--reprendre: {chemin} line {ligne}: {pourquoi}; the file is left as it is "
            "(mend or remove that line, or give --ecraser to start it again)"
        )

    try:
        texte = octets.decode("ascii")
    except UnicodeDecodeError as erreur:
        raise refus(octets[: erreur.start].count(b"\n") + 1, f"byte {octets[erreur.start]:#04x} is not in a row of this tool") from None
    if not texte:
        return [], [], octets
    lignes = texte.split("\n")
    coupee = lignes[-1] != ""  # a sweep killed while it wrote: its last row cut off
    if not coupee:
        lignes.pop()
    if lignes[0] != ",".join(sorte.colonnes):
        raise ErreurUsage(f"--reprendre: {chemin} does not have the columns of a sweep's {sorte.option[2:]} table")
    motif_tete = motif_tete_ligne()
    # The columns after the point's: whole numbers of at most 20 digits (a
    # count of 64 bits); anything else goes the slow way, for its message.
    motif_suite = re.compile(",".join(["[0-9]{1,20}"] * len(sorte.suite)))
    position = len(lignes[0]) + 1
    blocs, incomplets = [], []
    canoniques = {}
    # The block being read: its rows' common beginning, the Bloc, the rows
    # expected, the rows seen, whether whole so far, the rows of a replication.
    tete, bloc, attendues, vues, entier, par_replication = None, None, 0, 0, True, 1

    def clore():
        if bloc is not None:
            (blocs if entier and vues == attendues else incomplets).append(bloc)

    dernier = len(lignes)
    for numero in range(2, dernier + 1):
        ligne = lignes[numero - 1]
        if tete is None or not ligne.startswith(tete):
            champs = ligne.split(",", len(DIMENSIONS))
            nouvelle = ",".join(champs[: len(DIMENSIONS)]) + ","
            if len(champs) <= len(DIMENSIONS) or not motif_tete.fullmatch(nouvelle) or any(
                len(c) > LIMITE_CHAMP for c in champs[: len(DIMENSIONS)]
            ):
                if numero == dernier and coupee:
                    # What a killed sweep leaves: the end of its last block.
                    if bloc is not None:
                        entier = False
                    else:
                        incomplets.append(Bloc(None, position, len(ligne), numero))
                    break
                raise refus(numero, defaut_de_rangee(sorte, ligne))
            clore()
            tete = nouvelle
            cle = canoniques.get(tete)
            if cle is None:
                cle = canoniques[tete] = tuple(canonique(nom, v) for nom, v in zip(DIMENSIONS, champs[: len(DIMENSIONS)]))
            point = dict(zip(DIMENSIONS, cle))
            bloc = Bloc(cle, position, 0, numero)
            attendues, vues, entier = sorte.lignes_attendues(point), 0, True
            par_replication = int(point["NBRMOISEXPERIENECE"]) + 1
        suite = ligne[len(tete):]
        if not motif_suite.fullmatch(suite):
            if numero == dernier and coupee:
                entier = False
                break
            raise refus(numero, defaut_de_rangee(sorte, ligne))
        # Each row in its place: replication 1, 2...; with months, 0 to the last of each.
        if sorte is REPLICATIONS:
            attendu = f"{vues + 1},"
        else:
            attendu = f"{vues // par_replication + 1},{vues % par_replication},"
        if vues >= attendues or not suite.startswith(attendu):
            entier = False
        vues += 1
        bloc.longueur += len(ligne) + 1
        position += len(ligne) + 1
        if numero == dernier and coupee:
            entier = False
    clore()
    # A point's rows twice, as no sweep writes them: neither block counts.
    nombres = {}
    for bloc in blocs + incomplets:
        nombres[bloc.cle] = nombres.get(bloc.cle, 0) + 1
    incomplets += [b for b in blocs if nombres[b.cle] > 1]
    return [b for b in blocs if nombres[b.cle] == 1], incomplets, octets


# ---------------------------------------------------------------- writing


class TableLongue:
    """A long table, extended by a point's block as each completes. A device or
    a pipe is written through, never replaced; a regular file is begun from
    the blocks kept from it and, at the end, put in the grid's order."""

    def __init__(self, chemin, sorte, gardes=(), ancien=b""):
        self.nom, self.sorte = chemin, sorte
        self.chemin = cible(chemin)
        self.flux = est_flux(self.chemin)
        self.descripteur = None
        self.blocs = []  # (key, start, length) in the file as it is
        entete = (",".join(sorte.colonnes) + "\n").encode()
        try:
            if self.flux:
                self.descripteur = os.open(self.chemin, os.O_WRONLY)
                self._ecrire(entete)
                self.taille = 0
                return
            try:
                mode = stat.S_IMODE(os.stat(self.chemin).st_mode)
            except FileNotFoundError:
                mode = 0o666 & ~_masque()
            gardes = list(gardes)
            # Unchanged when it keeps every block it had: appended to, not rewritten.
            entier = ancien[: len(entete)] == entete and sum(b.longueur for b in gardes) == len(ancien) - len(entete) and all(
                b.debut == d for b, d in zip(gardes, self._debuts(gardes, len(entete)))
            )
            if entier and ancien:
                self.descripteur = os.open(self.chemin, os.O_WRONLY | os.O_APPEND)
                self.blocs = [(b.cle, b.debut, b.longueur) for b in gardes]
                self.taille = len(ancien)
                return
            descripteur, provisoire = tempfile.mkstemp(dir=self.chemin.parent, prefix=f".{self.chemin.name[:200]}.", suffix=".provisoire")
            try:
                with open(descripteur, "wb") as fichier:
                    fichier.write(entete)
                    position = len(entete)
                    for bloc in gardes:
                        fichier.write(ancien[bloc.debut : bloc.debut + bloc.longueur])
                        self.blocs.append((bloc.cle, position, bloc.longueur))
                        position += bloc.longueur
                os.chmod(provisoire, mode)
                os.replace(provisoire, self.chemin)
            except BaseException:
                with contextlib.suppress(OSError):
                    os.unlink(provisoire)
                raise
            self.taille = position
            self.descripteur = os.open(self.chemin, os.O_WRONLY | os.O_APPEND)
        except OSError as erreur:
            self._fermer_sans_bruit()
            raise self._erreur(erreur) from None

    @staticmethod
    def _debuts(gardes, depart):
        position = depart
        for bloc in gardes:
            yield position
            position += bloc.longueur

    def _erreur(self, erreur):
        return ErreurEnvironnement(f"cannot write {self.nom}: {erreur.strerror or erreur}")

    def _fermer_sans_bruit(self):
        if self.descripteur is not None:
            with contextlib.suppress(OSError):
                os.close(self.descripteur)
            self.descripteur = None

    def _ecrire(self, donnees):
        vue = memoryview(donnees)
        while vue:
            ecrits = os.write(self.descripteur, vue)
            vue = vue[ecrits:]

    def ajouter(self, cle, texte):
        """The point's block, whole: what a failed write left of it is cut off."""
        donnees = texte.encode()
        try:
            self._ecrire(donnees)
        except OSError as erreur:
            if not self.flux:
                with contextlib.suppress(OSError):
                    os.ftruncate(self.descripteur, self.taille)
            self._fermer_sans_bruit()
            raise self._erreur(erreur) from None
        self.blocs.append((cle, self.taille, len(donnees)))
        self.taille += len(donnees)

    def fermer(self, rang):
        """The blocks in the grid's order (`rang(key)`: the point's rank, None
        for another sweep's point, which keeps its place after them); a stream
        keeps the order they came in."""
        if self.descripteur is None:
            return
        try:
            os.close(self.descripteur)
            self.descripteur = None
            if self.flux:
                return
            rangs = [rang(cle) for cle, _, _ in self.blocs]
            ordre = sorted(range(len(self.blocs)), key=lambda i: (rangs[i] is None, rangs[i] if rangs[i] is not None else i))
            if ordre == list(range(len(self.blocs))):
                return
            mode = stat.S_IMODE(os.stat(self.chemin).st_mode)
            descripteur, provisoire = tempfile.mkstemp(dir=self.chemin.parent, prefix=f".{self.chemin.name[:200]}.", suffix=".provisoire")
            try:
                with open(self.chemin, "rb") as source, open(descripteur, "wb") as fichier:
                    fichier.write(source.read(len(",".join(self.sorte.colonnes)) + 1))
                    for i in ordre:
                        _, debut, longueur = self.blocs[i]
                        fichier.write(os.pread(source.fileno(), longueur, debut))
                os.chmod(provisoire, mode)
                os.replace(provisoire, self.chemin)
            except BaseException:
                with contextlib.suppress(OSError):
                    os.unlink(provisoire)
                raise
        except OSError as erreur:
            self.descripteur = None
            raise self._erreur(erreur) from None


def avertir_incomplets(chemin, incomplets, nommer):
    """A line naming each block left out, by `nommer(key)`."""
    return [
        f"{PROG}: {chemin} line {bloc.ligne}: "
        f"{'the rows of a point' if bloc.cle is None else f'the rows of {nommer(bloc.cle)}'} are not whole; "
        "left out, its point runs again"
        for bloc in incomplets
    ]
