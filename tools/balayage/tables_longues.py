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
import errno
import functools
import mmap
import os
import re
from pathlib import Path

from .constantes import canonique, dimensions, entieres, noms
from .outil import PROG, ErreurEnvironnement, ErreurUsage
from .atomique import mode_actuel, remplacer
from . import description
from .compression import compresse, compresser, decompresser, en_clair
from .chemins import cible, est_flux, ouvrir_flux
from .graine import FORME_GRAINE
from .lignes import DECIMAL, LIMITE_CHAMP, defaut_des_constantes


@dataclasses.dataclass(frozen=True)
class Sorte:
    option: str  # the command line's option
    fichier: str  # the output of lapins-experience in a point's folder
    sorte: str  # that output's sort, whose columns the program describes

    @property
    def suite(self):
        """The columns after the point's: the header of lapins-experience's file."""
        return description.colonnes(self.sorte)

    @property
    def colonnes(self):
        return dimensions() + self.suite

    def lignes_attendues(self, point):
        """How many rows a point's block has: its replications, times its months and month 0."""
        replications = int(point["NBREXECUTIONSPOURSTATISTIQUEFIABLE"])
        if self.option == "--replications":
            return replications
        return replications * (int(point["NBRMOISEXPERIENECE"]) + 1)


REPLICATIONS = Sorte("--replications", "replications.csv", "replications")
TRAJECTOIRES = Sorte("--trajectoires", "mois.csv", "mois")
SORTES = (REPLICATIONS, TRAJECTOIRES)


def prefixe(point):
    """A point's columns, as they begin each of its rows (no value needs quoting)."""
    return ",".join(point[nom] for nom in dimensions()) + ","


# The pieces a point's file is read in; a line of lapins-experience is some
# hundred bytes, and one far longer than this is not one of its rows.
MORCEAU = 1 << 20


@dataclasses.dataclass
class BlocDuPoint:
    """A point's rows for a table: its file's rows after the header, each
    after the point's columns, given a piece at a time (a point's months may
    be larger than memory)."""

    fichier: object  # the point's file, open in binary
    debut: int  # where its rows begin
    tete: bytes  # the point's columns and their commas
    propre: bool = False  # opened for the block: closed with it

    def fermer(self):
        if self.propre:
            self.fichier.close()

    def __iter__(self):
        self.fichier.seek(self.debut)
        reste = b""
        while morceau := self.fichier.read(MORCEAU):
            morceau = reste + morceau
            coupure = morceau.rfind(b"\n") + 1
            entieres, reste = morceau[:coupure], morceau[coupure:]
            if entieres:
                yield self.tete + entieres[:-1].replace(b"\n", b"\n" + self.tete) + b"\n"
        if reste:
            yield self.tete + reste + b"\n"


def bloc_du_point(sorte, point, dossier, ouvert=None):
    """The point's rows for the table, from what lapins-experience wrote in its
    folder (`ouvert`: that file, as the run's own, else by its name there):
    (BlocDuPoint, None), or (None, why they are not whole). Read through once
    to count its rows, a piece at a time."""
    try:
        fichier = ouvert if ouvert is not None else open(Path(dossier) / sorte.fichier, "rb")
    except OSError as erreur:
        return None, f"cannot read {sorte.fichier} of lapins-experience: {erreur.strerror}"
    bloc = BlocDuPoint(fichier, 0, prefixe(point).encode(), ouvert is None)
    defaut = compter(sorte, point, bloc)
    if defaut:
        bloc.fermer()
        return None, defaut
    return bloc, None


def compter(sorte, point, bloc):
    """Why the point's file is not a header and its rows, every one, or None; where its rows begin, in `bloc`."""
    fichier = bloc.fichier
    try:
        fichier.seek(0)
        entete = fichier.readline(MORCEAU)
        bloc.debut = len(entete)
        if entete.rstrip(b"\n") != ",".join(sorte.suite).encode():
            return f"{sorte.fichier} of lapins-experience does not begin with its header"
        lignes, sans_fin = 0, 0
        while morceau := fichier.read(MORCEAU):
            if not morceau.isascii():
                octet = next(o for o in morceau if o > 127)
                return f"cannot read {sorte.fichier} of lapins-experience: byte {octet:#04x} is not ASCII"
            fins = morceau.count(b"\n")
            sans_fin = sans_fin + len(morceau) if fins == 0 else len(morceau) - morceau.rfind(b"\n") - 1
            if sans_fin > MORCEAU:
                return f"{sorte.fichier} of lapins-experience has a line longer than {MORCEAU} bytes"
            lignes += fins
    except OSError as erreur:
        return f"cannot read {sorte.fichier} of lapins-experience: {erreur.strerror}"
    # A last row without its end of line is a row.
    lignes += 1 if sans_fin else 0
    attendues = sorte.lignes_attendues(point)
    if lignes != attendues:
        return f"lapins-experience wrote {lignes} rows in {sorte.fichier} instead of {attendues}"
    return None


# ---------------------------------------------------------------- reading back

ENT = "[0-9]+"


def motif_tete_ligne():
    """The beginning of a row: the point's constants and key, and a comma."""
    champs = [ENT if nom in entieres() else DECIMAL.pattern for nom in noms()] + [FORME_GRAINE.pattern]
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
    identite: tuple  # the point's constants and key, in their one spelling
    debut: int  # where its rows begin in the file, in bytes
    longueur: int
    ligne: int  # the line of its first row
    nuls: bool = False  # not rows: the NUL bytes that end the file


# A block read whole at once, in a few passes of the regular expressions'
# own code rather than a row at a time: a point's rows are as many as its
# replications (and months), each beginning with the point's columns and
# then its number. Larger blocks are read row by row.
BLOC_RAPIDE = 2_000_000


@functools.lru_cache(maxsize=256)
def motif_bloc(lignes, colonnes):
    """A block of `lignes` rows, each beginning with the point's columns as
    its first row does (one pattern for every point of a table: compiled
    once, not once a point)."""
    tete = rb"(?=(?P<tete>(?:[^,\n]*,){%d}))" % len(dimensions())
    return re.compile(tete + rb"(?:(?P=tete)" + rb",".join([rb"[0-9]{1,20}"] * colonnes) + rb"\n){%d}" % lignes)


@functools.lru_cache(maxsize=64)
def motif_numeros(longueur, avec_mois):
    return re.compile(rb"^.{%d}([0-9]+%s)," % (longueur, rb",[0-9]+" if avec_mois else rb""), re.MULTILINE | re.DOTALL)


@functools.lru_cache(maxsize=4)
def numeros_attendus(replications, mois):
    """The numbers that begin each row of a whole block, in order."""
    if mois is None:
        return [b"%d" % r for r in range(1, replications + 1)]
    return [b"%d,%d" % (r, m) for r in range(1, replications + 1) for m in range(mois)]


def lire_table_longue(chemin, sorte):
    """(the whole blocks, the incomplete ones, the file's size) of a long table
    this tool wrote, mapped rather than read (it may be far larger than
    memory); nothing when it does not exist or is empty. A row that is not
    this tool's is refused with its line, the file left as it is."""

    def refus(ligne, pourquoi):
        return ErreurUsage(
            f"--reprendre: {chemin} line {ligne}: {pourquoi}; the file is left as it is "
            "(mend or remove that line, or give --ecraser to start it again)"
        )

    def texte(brute, numero):
        if brute.endswith(b"\r"):
            # Its rows are kept as they are, and they would be mixed with ours.
            raise refus(
                numero,
                "the line ends in CR LF, as Windows writes lines, and this tool writes LF alone "
                f"(dos2unix {chemin} converts it)",
            )
        try:
            return brute.decode("ascii")
        except UnicodeDecodeError as erreur:
            raise refus(numero, f"byte {brute[erreur.start]:#04x} is not in a row of this tool") from None

    if compresse(chemin) and not est_flux(chemin):
        # The plain rows beside it, which the sweep then goes on with.
        lu = decompresser(cible(chemin))
    else:
        lu = chemin
    try:
        fichier = open(lu, "rb")
    except FileNotFoundError:
        return [], [], 0
    except OSError as erreur:
        raise ErreurUsage(f"--reprendre: cannot read {chemin}: {erreur.strerror}") from None
    with fichier:
        try:
            taille = os.fstat(fichier.fileno()).st_size
            if taille == 0:
                return [], [], 0
            with mmap.mmap(fichier.fileno(), 0, access=mmap.ACCESS_READ) as carte:
                utile = fin_sans_nuls(carte, taille)
                blocs, incomplets, numero = _lire(carte, utile, sorte, chemin, refus, texte)
        except OSError as erreur:
            raise ErreurUsage(f"--reprendre: cannot read {chemin}: {erreur.strerror}") from None
    blocs, incomplets = sans_doubles(blocs, incomplets)
    if utile < taille:
        incomplets.append(Bloc(None, utile, taille - utile, numero, nuls=True))
    return blocs, incomplets, taille


def fin_sans_nuls(carte, taille):
    """Where the NUL bytes that end a file begin (its size when none do): what a
    machine that stopped before its writes reached the disk may leave, read
    back a piece at a time, never whole."""
    fin = taille
    while fin > 0:
        debut = max(0, fin - MORCEAU)
        reste = len(carte[debut:fin].rstrip(b"\0"))
        if reste:
            return debut + reste
        fin = debut
    return 0


def _lire(carte, taille, sorte, chemin, refus, texte):
    """(the whole blocks, the others, the line after the last) of a table
    mapped in `carte`, whose bytes past `taille` are NUL."""
    # No row of this tool is longer: a field past LIMITE_CHAMP is refused.
    limite = len(sorte.colonnes) * (LIMITE_CHAMP + 1)
    fin = carte.find(b"\n", 0, limite)
    if fin == -1 or texte(carte[:fin], 1) != ",".join(sorte.colonnes):
        raise ErreurUsage(f"--reprendre: {chemin} does not have the columns of a sweep's {sorte.option[2:]} table")
    motif_tete = motif_tete_ligne()
    # The columns after the point's: whole numbers of at most 20 digits (a
    # count of 64 bits); anything else goes the slow way, for its message.
    motif_suite = re.compile(",".join(["[0-9]{1,20}"] * len(sorte.suite)))
    avec_mois = sorte is TRAJECTOIRES
    dimensions_point, n = dimensions(), len(dimensions())
    blocs, incomplets, canoniques = [], [], {}
    position, numero = fin + 1, 2

    def ligne_a(position):
        """(the row's bytes, where the next begins, whether it was cut off: a
        sweep killed while it wrote leaves its last row without an end of line)."""
        fin = carte.find(b"\n", position, position + limite + 1)
        if fin == -1 and taille - position > limite:
            raise refus(numero, f"a line longer than {limite} bytes, which no row of this tool is")
        return (carte[position:taille], taille, True) if fin == -1 else (carte[position:fin], fin + 1, False)

    while position < taille:
        brute, suivante, coupee = ligne_a(position)
        ligne = texte(brute, numero)
        champs = ligne.split(",", n)
        tete = ",".join(champs[:n]) + ","
        if len(champs) <= n or not motif_tete.fullmatch(tete) or any(len(c) > LIMITE_CHAMP for c in champs[:n]):
            if coupee:
                # A block's beginning, cut off: the block before it may be whole.
                incomplets.append(Bloc(None, position, len(brute), numero))
                break
            raise refus(numero, defaut_de_rangee(sorte, ligne))
        identite = canoniques.get(tete)
        if identite is None:
            identite = canoniques[tete] = tuple(canonique(nom, v) for nom, v in zip(dimensions_point, champs[:n]))
        point = dict(zip(dimensions_point, identite))
        attendues = sorte.lignes_attendues(point)
        par_replication = int(point["NBRMOISEXPERIENECE"]) + 1
        octets_tete = tete.encode()
        if 0 < attendues <= BLOC_RAPIDE:
            entier = motif_bloc(attendues, len(sorte.suite)).match(carte, position)
            if entier and motif_numeros(len(octets_tete), avec_mois).findall(
                carte, position, entier.end()
            ) == numeros_attendus(
                int(point["NBREXECUTIONSPOURSTATISTIQUEFIABLE"]), par_replication if avec_mois else None
            ):
                blocs.append(Bloc(identite, position, entier.end() - position, numero))
                numero += attendues
                position = entier.end()
                continue
        # Row by row: the block is not whole, or too large to take at once.
        bloc, vues, entier = Bloc(identite, position, 0, numero), 0, True
        while position < taille:
            brute, suivante, coupee = ligne_a(position)
            if not brute.startswith(octets_tete):
                break
            suite = texte(brute, numero)[len(tete) :]
            if not motif_suite.fullmatch(suite):
                if not coupee:
                    raise refus(numero, defaut_de_rangee(sorte, texte(brute, numero)))
                entier = False
            # Each row in its place: replication 1, 2...; with months, 0 to the last of each.
            if avec_mois:
                attendu = f"{vues // par_replication + 1},{vues % par_replication},"
            else:
                attendu = f"{vues + 1},"
            if vues >= attendues or not suite.startswith(attendu) or coupee:
                entier = False
            vues += 1
            bloc.longueur += suivante - position
            position, numero = suivante, numero + 1
        (blocs if entier and vues == attendues else incomplets).append(bloc)
    return blocs, incomplets, numero


def sans_doubles(blocs, incomplets):
    """(the whole blocks, the others): a point's rows twice, as no sweep writes them, count in neither."""
    nombres = {}
    for bloc in blocs + incomplets:
        nombres[bloc.identite] = nombres.get(bloc.identite, 0) + 1
    return [b for b in blocs if nombres[b.identite] == 1], incomplets + [b for b in blocs if nombres[b.identite] > 1]


# ---------------------------------------------------------------- writing


def copier(source, destination, debut, longueur):
    """`longueur` bytes of `source` from `debut` to the end of `destination`, a piece at a time: a
    point's block may be larger than memory."""
    while longueur > 0:
        morceau = os.pread(source.fileno(), min(longueur, MORCEAU), debut)
        if not morceau:
            raise OSError(errno.EIO, f"{source.name} is shorter than its blocks")
        destination.write(morceau)
        debut, longueur = debut + len(morceau), longueur - len(morceau)


class TableLongue:
    """A long table, extended by a point's block as each completes. A device or
    a pipe is written through, never replaced; a regular file is begun from
    the blocks kept from it and, at the end, put in the grid's order."""

    def __init__(self, chemin, sorte, gardes=(), taille_ancienne=0, intacte=False):
        """`gardes`: the blocks of the file as it is (of `taille_ancienne`
        bytes, as lire_table_longue read it) that it keeps. `intacte`: for a
        .gz table, its plain rows are those its gzip holds, which then stays
        as it is when the table ends with no row more and none moved."""
        self.nom, self.sorte = chemin, sorte
        self.chemin = cible(chemin)
        self.flux = est_flux(self.chemin)
        # A .gz table: the plain rows beside it, compressed into place at the end.
        self.compresse = None
        if compresse(self.chemin) and not self.flux:
            self.compresse, self.chemin = self.chemin, en_clair(self.chemin)
        self.descripteur = None
        self.blocs = []  # (key, start, length) in the file as it is
        # Whether the plain rows are still the gzip's, byte for byte.
        self.comme_le_gzip = False
        entete = (",".join(sorte.colonnes) + "\n").encode()
        try:
            if self.flux:
                self.descripteur = ouvrir_flux(self.chemin)
                self._ecrire(entete)
                self.taille = 0
                return
            gardes = list(gardes)
            # Unchanged when it keeps every block it had: appended to, not rewritten.
            entier = sum(b.longueur for b in gardes) == taille_ancienne - len(entete) and all(
                b.debut == d for b, d in zip(gardes, self._debuts(gardes, len(entete)))
            )
            if entier and taille_ancienne:
                self.descripteur = os.open(self.chemin, os.O_WRONLY | os.O_APPEND)
                self.blocs = [(b.identite, b.debut, b.longueur) for b in gardes]
                self.taille = taille_ancienne
                self.comme_le_gzip = intacte and self.compresse is not None
                return
            with remplacer(self.chemin) as provisoire:
                with open(provisoire, "wb") as fichier:
                    fichier.write(entete)
                    position = len(entete)
                    if gardes:
                        with open(self.chemin, "rb") as ancien:
                            for bloc in gardes:
                                copier(ancien, fichier, bloc.debut, bloc.longueur)
                                self.blocs.append((bloc.identite, position, bloc.longueur))
                                position += bloc.longueur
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

    def ajouter(self, identite, bloc):
        """The point's block (a text, or its bytes a piece at a time), whole:
        what a failed write left of it is cut off."""
        longueur = 0
        try:
            for morceau in [bloc.encode()] if isinstance(bloc, str) else bloc:
                self._ecrire(morceau)
                longueur += len(morceau)
        except OSError as erreur:
            if not self.flux:
                with contextlib.suppress(OSError):
                    os.ftruncate(self.descripteur, self.taille)
            self._fermer_sans_bruit()
            raise self._erreur(erreur) from None
        self.blocs.append((identite, self.taille, longueur))
        self.taille += longueur
        self.comme_le_gzip = False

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
            rangs = [rang(identite) for identite, _, _ in self.blocs]
            ordre = sorted(
                range(len(self.blocs)), key=lambda i: (rangs[i] is None, rangs[i] if rangs[i] is not None else i)
            )
            if ordre != list(range(len(self.blocs))):
                self.comme_le_gzip = False
                with remplacer(
                    self.chemin, None if self.compresse is None else mode_actuel(self.compresse)
                ) as provisoire:
                    with open(self.chemin, "rb") as source, open(provisoire, "wb") as fichier:
                        fichier.write(source.read(len(",".join(self.sorte.colonnes)) + 1))
                        for i in ordre:
                            _, debut, longueur = self.blocs[i]
                            copier(source, fichier, debut, longueur)
            if self.comme_le_gzip:
                # Nothing to add to it: compressed again, it would hold the same rows.
                os.unlink(self.chemin)
            elif self.compresse is not None:
                compresser(self.chemin, self.compresse)
        except OSError as erreur:
            self.descripteur = None
            raise self._erreur(erreur) from None


def avertir_incomplets(chemin, incomplets, nommer):
    """A line naming each block left out, by `nommer(key)`."""
    return [
        (
            f"{PROG}: {chemin} line {bloc.ligne}: the file ends in {bloc.longueur} NUL bytes, as a machine that "
            "stopped before its writes reached the disk leaves them; left out"
            if bloc.nuls
            else f"{PROG}: {chemin} line {bloc.ligne}: "
            f"{'the rows of a point' if bloc.identite is None else f'the rows of {nommer(bloc.identite)}'} are not whole; "
            "left out, its point runs again"
        )
        for bloc in incomplets
    ]
