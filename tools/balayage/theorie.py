"""The exact figures of each point, beside its sampled ones: what the model
implies without drawing, as lapins-experience computes it (its sorts
theorie and croissance, which run no replication, with the columns the
program describes). They are written to the point's folder, beside its
other outputs:

    theorie.csv          a row a month: the expected living, their spread, births, deaths, the chance of
                         extinction
    croissance.csv       one row: lambda, R0, the generation time, the chance that the line ends some day,
                         then the life table's figures
    quasiextinction.csv  a row a month: the chance that at most K rabbits are alive, K the sweep's
                         threshold (--seuil-quasi)

and give the point's row these columns, after the others (figures as the
program wrote them, the shortest text that reads back as the same double):

    vivantsExacts                expected living at the end, one replication
    ecartTypeExact               its standard deviation
    perdurationExacte            the chance that the species lasts to the end, in percent
    lambda, R0                   the monthly growth rate and the young a newborn has over its life
    probabiliteExtinctionUltime  the chance that the initial rabbits' line ends some day
    quasiExtinction              the chance that at most K rabbits are alive at the end, empty past the
                                 last month whose quasi-extinction the program works out"""

import collections
import concurrent.futures
import csv
import functools
import os
import re
import subprocess
import tempfile
import time
from pathlib import Path

from .constantes import identite_point
from .outil import ErreurEnvironnement, ErreurUsage
from .etiquettes import identite
from .executant import Axes
from .experience import arguments_point, dossier_provisoire, verrou_point
from .construction import PROGRAMME
from .processus import Arrete
from .description import colonnes, courante
from .rapport import Resultat, derniere_ligne

COLONNES_THEORIE = (
    "vivantsExacts",
    "ecartTypeExact",
    "perdurationExacte",
    "lambda",
    "R0",
    "probabiliteExtinctionUltime",
    "quasiExtinction",
)
# Those of the CSVs written before quasiExtinction was one, which --reprendre takes.
COLONNES_THEORIE_SANS_QUASI = COLONNES_THEORIE[:-1]
# The page's columns of them, after the sampled ones.
COLONNES_PAGE_EXACTES = (
    ("vivantsExacts", "living rabbits at the end (exact expectation)"),
    ("ecartTypeExact", "its exact standard deviation"),
    ("perdurationExacte", "exact chance of surviving (%)"),
    ("lambda", "monthly growth rate λ"),
    ("R0", "young a newborn has over its life, R0"),
    ("probabiliteExtinctionUltime", "chance that the line ever dies out"),
    ("quasiExtinction", "exact chance of at most {seuil} rabbits at the end"),
)
FICHIERS_THEORIE = {"theorie": "theorie.csv", "croissance": "croissance.csv"}
FICHIER_QUASI = "quasiextinction.csv"
# The threshold of quasiExtinction when --seuil-quasi gives none: a handful of rabbits, too few to
# count on, and cheap (the program's work grows with its square).
SEUIL_QUASI_DEFAUT = 10
# What lapins-experience takes for a point's exact figures, measured on the
# development machine: a start, then a month at a time whatever the
# population, 7.4 us a month for theorie and croissance (2.2 s for 300,000
# months), 37 us for sensibilite (11 s). 2^31 - 1 months would take hours:
# past an hour, a sweep runs its exact figures only when --sans-limite says so.
SECONDES_PAR_EXACT = 0.005
SECONDES_PAR_MOIS_THEORIE = 8e-6
SECONDES_PAR_MOIS_SENSIBILITE = 40e-6
# quasiextinction: 25 us a month at the threshold 10 (0.5 s for 20,000 months), and 17 ns a month
# more for the square of the threshold (17 s for 1,000 months at 1,000).
SECONDES_PAR_MOIS_QUASI = 25e-6
SECONDES_PAR_MOIS_SEUIL_CARRE = 1.7e-8
LIMITE_SECONDES_EXACTS = 3600


def duree_des_exacts(grille, jobs, theorie, sensibilite, seuil=SEUIL_QUASI_DEFAUT, mois_quasi=None):
    """(about how long the exact figures of the grid take on `jobs` cores, the
    rows their theorie.csv files hold); `theorie`, `sensibilite`: which are computed,
    `seuil`: the threshold of quasiExtinction, worked out for the points of at most
    `mois_quasi` months (None: all)."""
    axes = Axes.de(grille)
    quasi = SECONDES_PAR_MOIS_QUASI + SECONDES_PAR_MOIS_SEUIL_CARRE * seuil * seuil
    par_mois = (SECONDES_PAR_MOIS_THEORIE if theorie else 0) + (SECONDES_PAR_MOIS_SENSIBILITE if sensibilite else 0)
    par_point = SECONDES_PAR_EXACT * (theorie + sensibilite)

    def duree(m):
        avec_quasi = theorie and (mois_quasi is None or m <= mois_quasi)
        return par_point + (m + 1) * (par_mois + (quasi if avec_quasi else 0))

    secondes = axes.somme(lambda r: 1, duree)
    plus_long = max(map(duree, axes.mois), default=duree(0))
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


def colonnes_exactes(dossier, seuil):
    """The row's exact columns from the point's theorie.csv, croissance.csv and, when the program
    worked it out, quasiextinction.csv at the threshold `seuil`."""
    mois = rangees(Path(dossier) / FICHIERS_THEORIE["theorie"], "theorie")
    croissance = rangees(Path(dossier) / FICHIERS_THEORIE["croissance"], "croissance")
    quasi = rangees_quasi(dossier)
    if not mois or len(croissance) != 1 or (quasi is not None and rangees_au_seuil(quasi, seuil) is None):
        raise ValueError(f"{dossier}: the exact figures are not whole")
    return colonnes_des_rangees(mois, croissance[0], quasi)


def rangees_quasi(dossier):
    """The rows of a point's quasiextinction.csv, None when it has none."""
    try:
        return rangees(Path(dossier) / FICHIER_QUASI, "quasiextinction")
    except FileNotFoundError:
        return None


def rangees_au_seuil(quasi, seuil=None):
    """The rows of quasiextinction.csv of its one threshold, a row a month; None when it holds another
    threshold than `seuil` (None: any), or more than one."""
    seuils = {r["seuil"] for r in quasi}
    if len(seuils) != 1 or (seuil is not None and seuils != {str(seuil)}):
        return None
    return quasi


def colonnes_des_rangees(mois, c, quasi=None):
    """The row's exact columns from the rows of theorie.csv, the row of croissance.csv and the rows of
    quasiextinction.csv (None: not worked out, the column is empty)."""
    fin = mois[-1]
    return {
        "vivantsExacts": fin["vivants"],
        "ecartTypeExact": fin["ecartTypeVivants"],
        "perdurationExacte": perduration(fin["probabiliteExtinction"]),
        "lambda": c["lambda"],
        "R0": c["R0"],
        "probabiliteExtinctionUltime": c["probabiliteExtinctionUltime"],
        "quasiExtinction": quasi[-1]["probabilite"] if quasi else "",
    }


def colonnes_page_exactes(seuil=None):
    """The page's exact columns, the threshold of quasiExtinction named when it is known."""
    quoi = "K" if seuil is None else str(seuil)
    return tuple((n, titre.format(seuil=quoi)) for n, titre in COLONNES_PAGE_EXACTES)


# A point's exact figures by month: the expected living, the percent alive and the living's standard
# deviation (one replication's: a mean of n has 1/sqrt(n) of it); then the threshold of quasiextinction.csv
# and the percent with more than that many alive, None without it.
MoisExacts = collections.namedtuple(
    "MoisExacts", ("mois", "vivants", "vivantes", "ecarts", "seuil", "au_dessus"), defaults=(None, None)
)


def mois_exacts(dossier):
    """The MoisExacts of a point from its theorie.csv and quasiextinction.csv; None when the point has
    no theorie.csv."""
    try:
        mois = rangees(Path(dossier) / FICHIERS_THEORIE["theorie"], "theorie")
        quasi = rangees_quasi(dossier)
    except (OSError, ValueError):
        return None
    return mois_des_rangees(mois, quasi)


def mois_des_rangees(mois, quasi=None):
    """The MoisExacts of the rows of a theorie.csv and of a quasiextinction.csv (or None)."""
    exacts = MoisExacts(
        [int(m["mois"]) for m in mois],
        [float(m["vivants"]) for m in mois],
        [100 * (1 - float(m["probabiliteExtinction"])) for m in mois],
        [float(m["ecartTypeVivants"]) for m in mois],
    )
    quasi = rangees_au_seuil(quasi) if quasi else None
    if quasi is None or [int(q["mois"]) for q in quasi] != exacts.mois:
        return exacts
    return exacts._replace(seuil=int(quasi[0]["seuil"]), au_dessus=[100 * (1 - float(q["probabilite"])) for q in quasi])


def exacts_des_points(donnees):
    """{identite(point): mois_exacts} for the points of donnees.donnees_des_points that have them."""
    exacts = {}
    for d in donnees:
        m = mois_exacts(d.dossier)
        if m is not None:
            exacts[identite(d.point)] = m
    return exacts


def executer_sortes(programme, point, dossier, enfants, fichiers, quoi, options=()):
    """Runs lapins-experience for one point with the sorts of `fichiers`
    ({sorte: file name}) and the `options` that go with them into a folder of its own in the point's,
    each file put in place only once the program ended well: the seconds it took, or
    ErreurEnvironnement with the program's words, `quoi` naming what was asked."""
    with dossier_provisoire(dossier) as provisoire:
        sorties = [a for s, f in fichiers.items() for a in ("--sortie", f"{s}={provisoire / f}")]
        # The point's constants and key, as its replications get them; the key draws nothing here.
        debut = time.monotonic()
        statut, _, erreurs = enfants.executer(
            [str(programme), *arguments_point(point), *options, *sorties], sortie=subprocess.DEVNULL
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
    it ends; without `chaque`, {identite_point(point): result}. The first failure stops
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
                        resultats[identite_point(point)] = resultat
                    else:
                        chaque(point, resultat)
        except BaseException:
            enfants.arreter()
            for futur in en_cours:
                futur.cancel()
            raise
    return resultats


def sans_nom(erreur):
    """A message of lapins-experience without the program's name before it."""
    return re.sub(rf"^{re.escape(PROGRAMME)}: ", "", erreur or "")


def un_point(programme, point, dossier, enfants, seuil=SEUIL_QUASI_DEFAUT, mois_quasi=None):
    """Runs the exact figures of one point into its folder, quasi-extinction at `seuil` with them when the
    point has at most `mois_quasi` months (None: any; past them its quasiExtinction is empty): (its
    columns, the seconds it took), or raises ErreurEnvironnement with the program's words."""
    dossier = Path(dossier)
    dossier.mkdir(parents=True, exist_ok=True)
    fichiers, options = FICHIERS_THEORIE, ()
    if mois_quasi is None or int(point["NBRMOISEXPERIENECE"]) <= mois_quasi:
        fichiers, options = dict(FICHIERS_THEORIE, quasiextinction=FICHIER_QUASI), ("--seuils", str(seuil))
    secondes = executer_sortes(programme, point, dossier, enfants, fichiers, "the exact figures", options)
    if not options:
        # Another sweep's, of a program that went further.
        with verrou_point(dossier):
            (dossier / FICHIER_QUASI).unlink(missing_ok=True)
    try:
        return colonnes_exactes(dossier, seuil), secondes
    except (OSError, ValueError) as erreur:
        raise ErreurEnvironnement(f"the exact figures of {dossier.name}: {erreur}") from None


def calculer_exacts(programme, points, arbres, jobs, enfants, chaque=None, seuil=SEUIL_QUASI_DEFAUT, mois_quasi=None):
    """{identite_point(point): (columns, seconds)} for every point (see un_point), `jobs` at a time; or,
    with `chaque`, chaque(point, columns, seconds) as each ends."""
    dire = None if chaque is None else lambda point, resultat: chaque(point, *resultat)
    fonction = functools.partial(un_point, seuil=seuil, mois_quasi=mois_quasi)
    return pour_chaque_point(fonction, programme, points, arbres, jobs, enfants, dire)


def refus_de_quasi(programme, seuil, mois):
    """The program's words when it refuses quasi-extinction at `seuil` after `mois` months, else None.
    It judges its arguments before it opens its outputs: with one it cannot open, it answers at once,
    computing nothing."""
    with tempfile.TemporaryDirectory(prefix=".balayage-seuil-") as dossier:
        commande = [str(programme), f"NBRMOISEXPERIENECE={mois}", "--seuils", str(seuil)]
        try:
            fin = subprocess.run(
                [*commande, "--sortie", f"quasiextinction={Path(dossier) / 'absent' / 'q.csv'}"],
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
                timeout=60,
            )
        except (OSError, subprocess.TimeoutExpired) as erreur:
            raise ErreurEnvironnement(f"cannot ask {programme} of --seuil-quasi {seuil}: {erreur}") from None
    return sans_nom(derniere_ligne(fin.stderr.decode("utf-8", errors="replace"))) if fin.returncode == 2 else None


def verifier_seuil(programme, seuil, mois):
    """Refuses (status 2) a threshold of --seuil-quasi that the program does not take, in its words; then
    (the most months, of `mois` at most, whose quasi-extinction the program works out, as its description
    says, and its words when that is fewer than `mois`, else None): the points past those months have an
    empty quasiExtinction."""
    erreur = refus_de_quasi(programme, seuil, 0)
    if erreur is not None:
        raise ErreurUsage(f"--seuil-quasi {seuil}: {erreur}")
    plus = courante().mois_quasi
    if plus is None or mois <= plus:
        return mois, None
    return plus, refus_de_quasi(programme, seuil, mois)


def resultat_theorique(secondes, dossier):
    """The Resultat of a point of --theorie-seule: no sampled figure."""
    return Resultat({nom: "" for nom in colonnes("resume")}, f"{secondes:.3f}", "ok", sorties=Path(dossier))
