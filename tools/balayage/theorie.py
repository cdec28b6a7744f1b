"""The exact figures of each point, beside its sampled ones: what the model
implies without drawing, as lapins-experience computes it (its sorts
theorie and croissance, which run no replication, with the columns the
program describes). They are written to the point's folder, beside its
other outputs:

    theorie.csv     a row a month: the expected living, their spread, births, deaths, the chance of extinction
    croissance.csv  one row: lambda, R0, the generation time, the chance that the line ends some day,
                    then the life table's figures

and give the point's row these columns, after the others (figures as the
program wrote them, the shortest text that reads back as the same double):

    vivantsExacts                expected living at the end, one replication
    ecartTypeExact               its standard deviation
    perdurationExacte            the chance that the species lasts to the end, in percent
    lambda, R0                   the monthly growth rate and the young a newborn has over its life
    probabiliteExtinctionUltime  the chance that the initial rabbits' line ends some day"""

import collections
import concurrent.futures
import csv
import os
import subprocess
import time
from pathlib import Path

from .constantes import cle
from .erreurs import ErreurEnvironnement
from .etiquettes import identite
from .executant import Axes
from .experience import arguments_point, dossier_provisoire, verrou_point
from .construction import PROGRAMME
from .processus import Arrete
from .description import colonnes
from .rapport import Resultat, derniere_ligne

COLONNES_THEORIE = (
    "vivantsExacts",
    "ecartTypeExact",
    "perdurationExacte",
    "lambda",
    "R0",
    "probabiliteExtinctionUltime",
)
# The page's columns of them, after the sampled ones.
COLONNES_PAGE_EXACTES = (
    ("vivantsExacts", "living rabbits at the end (exact expectation)"),
    ("ecartTypeExact", "its exact standard deviation"),
    ("perdurationExacte", "exact chance of surviving (%)"),
    ("lambda", "monthly growth rate λ"),
    ("R0", "young a newborn has over its life, R0"),
    ("probabiliteExtinctionUltime", "chance that the line ever dies out"),
)
FICHIERS_THEORIE = {"theorie": "theorie.csv", "croissance": "croissance.csv"}
# What lapins-experience takes for a point's exact figures, measured on the
# development machine: a start, then a month at a time whatever the
# population, 7.4 us a month for theorie and croissance (2.2 s for 300,000
# months), 37 us for sensibilite (11 s). 2^31 - 1 months would take hours:
# past an hour, a sweep runs its exact figures only when --sans-limite says so.
SECONDES_PAR_EXACT = 0.005
SECONDES_PAR_MOIS_THEORIE = 8e-6
SECONDES_PAR_MOIS_SENSIBILITE = 40e-6
LIMITE_SECONDES_EXACTS = 3600


def duree_des_exacts(grille, jobs, theorie, sensibilite):
    """(about how long the exact figures of the grid take on `jobs` cores, the
    rows their theorie.csv files hold); `theorie`, `sensibilite`: which are computed."""
    axes = Axes.de(grille)
    par_mois = (SECONDES_PAR_MOIS_THEORIE if theorie else 0) + (SECONDES_PAR_MOIS_SENSIBILITE if sensibilite else 0)
    par_point = SECONDES_PAR_EXACT * (theorie + sensibilite)
    secondes = axes.somme(lambda r: 1, lambda m: par_point + (m + 1) * par_mois)
    plus_long = par_point + (max(axes.mois, default=0) + 1) * par_mois
    rangees = axes.somme(lambda r: 1, lambda m: m + 1) if theorie else 0
    return max(secondes / max(jobs, 1), plus_long), rangees


def rangees(chemin, sorte):
    """The rows of lapins-experience's file of that sort, as dicts of text."""
    entete = colonnes(sorte)
    with open(chemin, newline="", encoding="utf-8") as fichier:
        lecteur = csv.reader(fichier)
        # Columns the program appends after these are not this module's.
        if tuple(next(lecteur, ()))[: len(entete)] != entete:
            raise ValueError(f"{chemin} does not begin with {','.join(entete)}")
        return [dict(zip(entete, r)) for r in lecteur]


def perduration(probabilite_extinction):
    """The chance that the species lasts, in percent, from the chance that it
    dies out: in double precision, shortest text."""
    return repr(100 * (1 - float(probabilite_extinction)))


def colonnes_exactes(dossier):
    """The row's exact columns from the point's theorie.csv and croissance.csv."""
    mois = rangees(Path(dossier) / FICHIERS_THEORIE["theorie"], "theorie")
    croissance = rangees(Path(dossier) / FICHIERS_THEORIE["croissance"], "croissance")
    if not mois or len(croissance) != 1:
        raise ValueError(f"{dossier}: the exact figures are not whole")
    return colonnes_des_rangees(mois, croissance[0])


def colonnes_des_rangees(mois, c):
    """The row's exact columns from the rows of theorie.csv and the row of croissance.csv."""
    fin = mois[-1]
    return {
        "vivantsExacts": fin["vivants"],
        "ecartTypeExact": fin["ecartTypeVivants"],
        "perdurationExacte": perduration(fin["probabiliteExtinction"]),
        "lambda": c["lambda"],
        "R0": c["R0"],
        "probabiliteExtinctionUltime": c["probabiliteExtinctionUltime"],
    }


# A point's exact figures by month: the expected living, the percent alive and the living's standard
# deviation (one replication's: a mean of n has 1/sqrt(n) of it).
MoisExacts = collections.namedtuple("MoisExacts", ("mois", "vivants", "vivantes", "ecarts"))


def mois_exacts(dossier):
    """The MoisExacts of a point from its theorie.csv; None when the point has none."""
    try:
        mois = rangees(Path(dossier) / FICHIERS_THEORIE["theorie"], "theorie")
    except (OSError, ValueError):
        return None
    return mois_des_rangees(mois)


def mois_des_rangees(mois):
    """The MoisExacts of the rows of a theorie.csv."""
    return MoisExacts(
        [int(m["mois"]) for m in mois],
        [float(m["vivants"]) for m in mois],
        [100 * (1 - float(m["probabiliteExtinction"])) for m in mois],
        [float(m["ecartTypeVivants"]) for m in mois],
    )


def exacts_des_points(donnees):
    """{identite(point): mois_exacts} for the points of donnees.donnees_des_points that have them."""
    exacts = {}
    for d in donnees:
        m = mois_exacts(d.dossier)
        if m is not None:
            exacts[identite(d.point)] = m
    return exacts


def executer_sortes(programme, point, dossier, enfants, fichiers, quoi):
    """Runs lapins-experience for one point with the sorts of `fichiers`
    ({sorte: file name}) into a folder of its own in the point's, each file
    put in place only once the program ended well: the seconds it took, or
    ErreurEnvironnement with the program's words, `quoi` naming what was asked."""
    with dossier_provisoire(dossier) as provisoire:
        sorties = [a for s, f in fichiers.items() for a in ("--sortie", f"{s}={provisoire / f}")]
        # The point's constants and key, as its replications get them; the key draws nothing here.
        debut = time.monotonic()
        statut, _, erreurs = enfants.executer(
            [str(programme), *arguments_point(point), *sorties], sortie=subprocess.DEVNULL
        )
        secondes = time.monotonic() - debut
        if enfants.arret:
            raise Arrete()
        if statut != 0:
            erreur = derniere_ligne(erreurs.decode("utf-8", errors="replace"))
            raise ErreurEnvironnement(
                f"{quoi} of {dossier.name}: {PROGRAMME} exited with status {statut}" + (f": {erreur}" if erreur else "")
            )
        try:
            with verrou_point(dossier):
                for f in fichiers.values():
                    os.replace(provisoire / f, dossier / f)
        except OSError as erreur:
            raise ErreurEnvironnement(f"{quoi} of {dossier.name}: {erreur.strerror or erreur}") from None
        return secondes


def pour_chaque_point(fonction, programme, points, arbres, jobs, enfants, chaque=None):
    """fonction(programme, point, its folder, enfants) for every point of the
    iterable `points`, `jobs` at a time, each started as one ends (a grid of
    millions is never held whole): `chaque(point, result)` is told of each as
    it ends; without `chaque`, {cle(point): result}. The first failure stops
    the others."""
    resultats = {}
    restants = iter(points)
    largeur = max(1, jobs)
    with concurrent.futures.ThreadPoolExecutor(max_workers=largeur) as executeur:
        en_cours = {}
        try:
            while True:
                while len(en_cours) < largeur and not enfants.arret:
                    point = next(restants, None)
                    if point is None:
                        break
                    en_cours[executeur.submit(fonction, programme, point, arbres(point), enfants)] = point
                if not en_cours:
                    break
                finis, _ = concurrent.futures.wait(en_cours, return_when=concurrent.futures.FIRST_COMPLETED)
                for futur in finis:
                    point = en_cours.pop(futur)
                    resultat = futur.result()
                    if chaque is None:
                        resultats[cle(point)] = resultat
                    else:
                        chaque(point, resultat)
        except BaseException:
            enfants.arreter()
            for futur in en_cours:
                futur.cancel()
            raise
    return resultats


def un_point(programme, point, dossier, enfants):
    """Runs the exact figures of one point into its folder: (its columns, the
    seconds it took), or raises ErreurEnvironnement with the program's words."""
    dossier = Path(dossier)
    dossier.mkdir(parents=True, exist_ok=True)
    secondes = executer_sortes(programme, point, dossier, enfants, FICHIERS_THEORIE, "the exact figures")
    try:
        return colonnes_exactes(dossier), secondes
    except (OSError, ValueError) as erreur:
        raise ErreurEnvironnement(f"the exact figures of {dossier.name}: {erreur}") from None


def calculer_exacts(programme, points, arbres, jobs, enfants, chaque=None):
    """{cle(point): (columns, seconds)} for every point, `jobs` at a time; or,
    with `chaque`, chaque(point, columns, seconds) as each ends."""
    dire = None if chaque is None else lambda point, resultat: chaque(point, *resultat)
    return pour_chaque_point(un_point, programme, points, arbres, jobs, enfants, dire)


def resultat_theorique(secondes, dossier):
    """The Resultat of a point of --theorie-seule: no sampled figure."""
    return Resultat({nom: "" for nom in colonnes("resume")}, f"{secondes:.3f}", "ok", sorties=Path(dossier))
