"""Running one point: the program that gives its report, and how it is made.

An executant is called as executant(point, arbre, jobs_construction, enfants)
and returns the point's Resultat, starting its programs through `enfants`
(processus.Enfants) so that a stopped sweep ends them; the backends (local,
machines) decide where, and how many at a time. `preparer(dossier, enfants,
jobs)` does what the sweep needs before its first point and returns the
descriptions of its builds, for the manifest. `cout` says what a number of
points will cost, for the announcement of a sweep and the refusal of a huge one.

Two executants: ExecutantExperience (experience.py), by default, builds
lapins-experience once and runs it per point; ExecutantConstruction, for
--reconstruire, builds lapins itself per point, as the specified program is
built, to check it."""

import dataclasses
import time
from pathlib import Path

from .constantes import dimensions, noms
from .construction import configurer_construction, sha256
from .outil import RACINE
from .processus import Arrete
from .rapport import Resultat, derniere_ligne, fin_du_programme, resultat_du_rapport

# What a point's configure and build of lapins cost, measured on the
# development machine: 4 s, 2.9 of them building on 2 cores, which more cores
# hardly shorten; 7 s of one core in all; its tree 0.7 MB on disk. The runs
# add their own time. The one build of lapins-experience: a configure step of
# 0.7 s, then 7.5 s of one core, of which its longest units take 2.5 s
# whatever the cores; its tree 1.1 MB.
SECONDES_PAR_CONSTRUCTION = 4
SECONDES_COEUR_PAR_CONSTRUCTION = 7
OCTETS_PAR_ARBRE = 700_000
SECONDES_CONFIGURATION = 0.7
SECONDES_CONSTRUCTION_EXPERIENCE = 2.5
SECONDES_COEUR_CONSTRUCTION = 7.5
OCTETS_CONSTRUCTION = 1_100_000
# What lapins-experience writes for a point, about: the report's lines and
# the replications' rows a replication; a month row, measured at 36.6 bytes
# by default and 46.5 for 1000 replications of 200 months, is its numbers of
# replication and month, written out, then 13 counts of two digits and the
# 15 commas and end of line of its 15 fields.
OCTETS_PAR_POINT = 800
OCTETS_PAR_REPLICATION = 140
OCTETS_MOIS_SANS_NUMEROS = 41
# A replication row of the long table: its number, then 4 counts (the draws
# run to thousands) and 5 separators; a row of the exact figures (theorie.csv,
# 95 bytes by default): its month, then 5 doubles in full and 6 separators.
OCTETS_REPLICATION_SANS_NUMERO = 26
OCTETS_THEORIE_SANS_MOIS = 110
OCTETS_SENSIBILITE = 1500


def entier_ou_zero(texte):
    return int(texte) if texte.isdigit() and len(texte) < 20 else 0


def chiffres_jusqu_a(n):
    """The digits of 1, 2, ..., n written out, together: 11 for n = 10."""
    total, largeur, debut = 0, 1, 1
    while debut <= n:
        fin = min(n, 10**largeur - 1)
        total += largeur * (fin - debut + 1)
        largeur, debut = largeur + 1, 10**largeur
    return total


@dataclasses.dataclass
class Axes:
    """The grid's replications and months, and the points that share each pair of them: a size that
    depends on the replications and the months alone sums over the grid as a product of sums."""

    replications: list
    mois: list
    autres: int

    @classmethod
    def de(cls, grille):
        replications = [entier_ou_zero(v) for v in grille.valeurs("NBREXECUTIONSPOURSTATISTIQUEFIABLE")]
        mois = [entier_ou_zero(v) for v in grille.valeurs("NBRMOISEXPERIENECE")]
        return cls(replications, mois, grille.nombre() // max(1, len(replications) * len(mois)))

    def somme(self, par_replications, par_mois):
        """The sum over the grid's points of par_replications(r) * par_mois(m)."""
        return self.autres * sum(map(par_replications, self.replications)) * sum(map(par_mois, self.mois))

    def octets_mois(self):
        """What the month rows of every point weigh (a row a month, month 0 too, of each replication), their
        numbers of replication and month written out."""
        return self.somme(
            lambda r: r, lambda m: (m + 1) * OCTETS_MOIS_SANS_NUMEROS + 1 + chiffres_jusqu_a(m)
        ) + self.somme(chiffres_jusqu_a, lambda m: m + 1)


def octets_des_sorties(grille, par_point=OCTETS_PAR_POINT, par_replication=OCTETS_PAR_REPLICATION, mois=True):
    """About what the points' outputs weigh on disk, from the grid's axes alone. The weights are those of
    lapins-experience's outputs, by default; `mois` false, no month rows (lapins itself writes none)."""
    axes = Axes.de(grille)
    return axes.somme(lambda r: par_point + par_replication * r, lambda m: 1) + (axes.octets_mois() if mois else 0)


def octets_des_tables(grille):
    """About what --replications and --trajectoires weigh for the whole grid:
    each row the point's values and key with their commas, then the row of
    its point's file."""
    axes = Axes.de(grille)
    tables = []
    for rangees in (lambda m: 1, lambda m: m + 1):
        # A value's length times the rows of the points that have it, summed by constant.
        tete = 0
        for nom in dimensions():
            if nom == "NBREXECUTIONSPOURSTATISTIQUEFIABLE":
                tete += axes.somme(lambda r: (len(str(r)) + 1) * r, rangees)
            elif nom == "NBRMOISEXPERIENECE":
                tete += axes.somme(lambda r: r, lambda m: (len(str(m)) + 1) * rangees(m))
            else:
                valeurs = grille.valeurs(nom)
                tete += axes.somme(lambda r: r, rangees) * sum(len(v) + 1 for v in valeurs) // len(valeurs)
        tables.append(tete)
    replications = axes.somme(lambda r: OCTETS_REPLICATION_SANS_NUMERO * r + chiffres_jusqu_a(r), lambda m: 1)
    return tables[0] + replications, tables[1] + axes.octets_mois()


def octets_des_exacts(grille, theorie=True, sensibilite=False):
    """About what the exact figures (theorie.csv, croissance.csv) and the
    sensitivities write in the points' folders, for the whole grid."""
    axes = Axes.de(grille)
    exacts = axes.somme(
        lambda r: 1, lambda m: OCTETS_PAR_POINT + (m + 1) * OCTETS_THEORIE_SANS_MOIS + 1 + chiffres_jusqu_a(m)
    )
    return (exacts if theorie else 0) + (OCTETS_SENSIBILITE * grille.nombre() if sensibilite else 0)


def duree(secondes):
    for unite, taille in (("years", 365 * 86400), ("days", 86400), ("h", 3600), ("min", 60)):
        if secondes >= 2 * taille:
            return f"{secondes / taille:.0f} {unite}"
    return f"{secondes:.0f} s"


def octets(nombre):
    for unite, taille in (("TB", 10**12), ("GB", 10**9), ("MB", 10**6), ("kB", 10**3)):
        if nombre >= taille:
            return f"{nombre / taille:.1f} {unite}"
    return f"{nombre} B"


class ExecutantConstruction:
    """A Release build of `lapins` with the point's constants, in the point's
    tree, run once."""

    reconstruire = True

    def __init__(self):
        self.empreintes = {}  # the digest of each point's lapins, by tree
        self.constructions = []

    def preparer(self, dossier, enfants, jobs):
        """Every point's tree is configured as DOSSIER/construction is: that
        tree, configured alone, says what their builds are."""
        description = configurer_construction(dossier, enfants)
        description["sha256"] = self.empreintes
        self.constructions = [description]
        return self.constructions

    def construire(self, enfants, jobs):
        """Each point builds its own."""

    def cout(self, nombre, coeurs=None, jobs=None, octets_sorties=0):
        """Up to what `nombre` points cost in builds (a tree already built costs
        a configure check alone): time on `coeurs` cores running `jobs` points
        at once, or core-time when the cores are not known, and disk."""
        if coeurs:
            secondes = max(
                nombre * SECONDES_COEUR_PAR_CONSTRUCTION / coeurs,
                -(-nombre // (jobs or coeurs)) * SECONDES_PAR_CONSTRUCTION,
            )
            temps = f"about {duree(secondes)} on {coeurs} cores"
        else:
            temps = f"about {duree(nombre * SECONDES_COEUR_PAR_CONSTRUCTION)} of one core"
        return f"up to {nombre} build{'s' if nombre != 1 else ''}, {temps}, {octets(nombre * OCTETS_PAR_ARBRE)} of build trees"

    def commandes(self, point, arbre, jobs_construction):
        """The steps that make the point's program, each (name, command).

        The tree is configured again each time, with all the constants, so
        that a tree reused after a change of the sources or of the defaults
        builds what is asked; an unchanged tree costs a configure check and
        no compilation."""
        return (
            (
                "configure",
                ["cmake", "-S", str(RACINE), "-B", str(arbre), "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"]
                + [f"-D{nom}={point[nom]}" for nom in noms()],
            ),
            ("build", ["cmake", "--build", str(arbre), "--target", "lapins", "-j", str(jobs_construction)]),
        )

    def __call__(self, point, arbre, jobs_construction, enfants):
        arbre = Path(arbre)
        arbre.mkdir(parents=True, exist_ok=True)
        journal = arbre / "balayage-construction.txt"
        with journal.open("w") as sortie:
            for etape, commande in self.commandes(point, arbre, jobs_construction):
                statut, _, _ = enfants.executer(commande, sortie=sortie, erreurs=sortie)
                if statut != 0:
                    return Resultat.echec(f"{fin_du_programme(etape, statut)}, see {journal}")

        debut = time.monotonic()
        statut, sortie, erreurs = enfants.executer([str(arbre / "lapins")])
        secondes = time.monotonic() - debut
        if enfants.arret:
            raise Arrete()
        texte = sortie.decode("utf-8", errors="replace")
        (arbre / "rapport.txt").write_text(texte, encoding="utf-8")
        if statut != 0:
            erreur = derniere_ligne(erreurs.decode("utf-8", errors="replace"))
            return Resultat.echec(fin_du_programme("lapins", statut) + (f": {erreur}" if erreur else ""))
        self.empreintes[arbre.name] = sha256(arbre / "lapins")
        return resultat_du_rapport(texte, point, secondes)
