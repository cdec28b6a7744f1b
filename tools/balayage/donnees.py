"""What a sweep keeps of each point besides its row, for the plots and the
page: the French report, every replication and every month, read back from
the point's folder (DOSSIER/points/NOM), where lapins-experience wrote them
whether or not --replications and --trajectoires were asked for.

    for donnees in donnees_des_points("build-balayage", points):
        donnees.point           # the constants and graine, as in the CSV
        donnees.disponible      # False when the point has no outputs there
        donnees.rapport()       # the report's text
        donnees.replications()  # [{constants..., graine, replication, vivants, morts, naissances, tirages}]
        donnees.trajectoires()  # an iterator of {constants..., graine, replication, mois, vivants, naissances, morts,
                                #   femelles, femellesMatures, immatures, matures, onziemeAnnee, ..., seiziemeAnnee}

Values are strings, as in the CSVs. The points are dicts holding the
constants and graine (the grid's points, or the CSV's rows); a point of a
sweep made with --reconstruire has no such outputs (only its build tree's
rapport.txt, under DOSSIER/NOM)."""

import csv
import dataclasses
from pathlib import Path

from .etiquettes import nom_point
from .constantes import canonique, dimensions, lire_defauts
from .experience import FICHIERS
from .tables_longues import REPLICATIONS, TRAJECTOIRES


# The columns every build of lapins-experience has written.
COLONNES_DE_BASE = {REPLICATIONS.fichier: 5, TRAJECTOIRES.fichier: 5}


@dataclasses.dataclass
class DonneesPoint:
    point: dict
    dossier: Path
    # The replication rows once read: the pooled rows, the plot and the page each take them.
    _replications: list = dataclasses.field(default=None, init=False, repr=False, compare=False)

    @property
    def disponible(self):
        return all((self.dossier / fichier).is_file() for fichier in FICHIERS.values())

    def rapport(self):
        return (self.dossier / FICHIERS["rapport"]).read_text(encoding="utf-8")

    def _entete(self, lecteur, sorte):
        # A point's folder of an earlier build may have fewer month columns: those it has.
        entete = tuple(next(lecteur, ()))
        if not entete or sorte.suite[: len(entete)] != entete or len(entete) < COLONNES_DE_BASE[sorte.fichier]:
            raise ValueError(f"{self.dossier / sorte.fichier} does not begin with {','.join(sorte.suite)}")
        return entete

    def _rangees(self, sorte):
        with open(self.dossier / sorte.fichier, newline="", encoding="utf-8") as fichier:
            lecteur = csv.reader(fichier)
            entete = self._entete(lecteur, sorte)
            tete = {nom: self.point[nom] for nom in dimensions()}
            for valeurs in lecteur:
                yield {**tete, **dict(zip(entete, valeurs))}

    def replications(self):
        """The rows, read the first time (the same list each time after: not to be changed)."""
        if self._replications is None:
            self._replications = list(self._rangees(REPLICATIONS))
        return self._replications

    def trajectoires(self):
        return self._rangees(TRAJECTOIRES)

    def entiers_des_mois(self, noms):
        """An iterator of the month rows' columns `noms` as whole numbers, a
        tuple a row: the values int() makes of trajectoires()' rows, without a
        dict a row (a sweep's months are millions of rows)."""
        with open(self.dossier / TRAJECTOIRES.fichier, newline="", encoding="utf-8") as fichier:
            lecteur = csv.reader(fichier)
            entete = self._entete(lecteur, TRAJECTOIRES)
            indices = [entete.index(nom) if nom in entete else None for nom in noms]
            if None in indices:
                # A column this folder's build did not write, or one of the point's: as trajectoires() has it.
                indices = None
            else:
                dernier = max(indices)
            tete = {nom: self.point[nom] for nom in dimensions()}
            for valeurs in lecteur:
                if indices is not None and len(valeurs) > dernier:
                    yield tuple([int(valeurs[i]) for i in indices])
                else:
                    # A short row, or a column not written: what the dict of trajectoires() makes of it.
                    rangee = {**tete, **dict(zip(entete, valeurs))}
                    yield tuple([int(rangee[nom]) for nom in noms])


class MoisDesPoints:
    """The month rows of points (DonneesPoint), read only as they are asked
    for: iterated, every point's rows as trajectoires() gives them; by point
    (par_point), a point's file read only when its rows are."""

    def __init__(self, donnees):
        self.donnees = list(donnees)

    def __iter__(self):
        for donnees in self.donnees:
            yield from donnees.trajectoires()

    def par_point(self, noms):
        """(the point, an iterator of its rows' `noms` as whole numbers, see
        DonneesPoint.entiers_des_mois), point after point."""
        for donnees in self.donnees:
            yield donnees.point, donnees.entiers_des_mois(noms)


def donnees_des_points(dossier, points, defauts=None):
    """A DonneesPoint for each point, in their order, from the sweep's
    --dossier. Values in any spelling the sweep takes (0180, 0x10...) name the
    same point as its own."""
    defauts = defauts or lire_defauts()
    for point in points:
        propre = {nom: canonique(nom, point.get(nom, defauts[nom])) for nom in dimensions()}
        yield DonneesPoint(propre, Path(dossier) / "points" / nom_point(propre, defauts))
