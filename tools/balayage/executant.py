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

import time
from pathlib import Path

from .constantes import noms
from .construction import configurer_construction, sha256
from .lieux import RACINE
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
# the replications' rows a replication, the months' rows a month of each.
OCTETS_PAR_POINT = 800
OCTETS_PAR_REPLICATION = 140
OCTETS_PAR_MOIS = 16


def entier_ou_zero(texte):
    return int(texte) if texte.isdigit() and len(texte) < 20 else 0


def octets_des_sorties(
    grille, par_point=OCTETS_PAR_POINT, par_replication=OCTETS_PAR_REPLICATION, par_mois=OCTETS_PAR_MOIS
):
    """About what the points' outputs weigh on disk, from the grid's axes alone:
    the sum over points of a weight that depends on the replications and the
    months only is that of their two axes times the size of the others. The
    weights are those of lapins-experience's outputs, by default."""
    replications = [entier_ou_zero(v) for v in grille.valeurs("NBREXECUTIONSPOURSTATISTIQUEFIABLE")]
    mois = [entier_ou_zero(v) for v in grille.valeurs("NBRMOISEXPERIENECE")]
    autres = grille.nombre() // max(1, len(replications) * len(mois))
    somme = (
        par_point * len(replications) * len(mois)
        + par_replication * sum(replications) * len(mois)
        + par_mois * sum(replications) * sum(m + 1 for m in mois)
    )
    return autres * somme


# A row of the long tables: the point's constants and key, then its figures.
OCTETS_PAR_RANGEE = 80


def octets_des_tables(grille):
    """About what --replications and --trajectoires weigh for the whole grid."""
    return (octets_des_sorties(grille, 0, OCTETS_PAR_RANGEE, 0), octets_des_sorties(grille, 0, 0, OCTETS_PAR_RANGEE))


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
