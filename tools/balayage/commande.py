"""The command line: its options, and a sweep from them."""

import argparse
import decimal
import os
import sys
from pathlib import Path

from .arbres import Arbres
from .constantes import CONSTANTES, canonique, cle, lire_defauts, verifier_points
from .erreurs import PROG, ErreurEnvironnement, ErreurUsage
from .executant import ExecutantConstruction
from .fichier_csv import FichierCsv, lire_csv
from .graphique import dessiner_graphique, interprete_avec_matplotlib, matplotlib_disponible
from .grille import canoniser, grille, lire_affectations
from .lieux import POINT_D_ENTREE
from .lignes import ligne_csv
from .local import MoteurLocal
from .machines import MoteurMachines
from .moteur import balayer
from .progression import Progression
from .table import formater_table


def coeurs():
    """The cores this process may run on, which a container or taskset may make
    fewer than the machine's."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Analyseur(argparse.ArgumentParser):
    def error(self, message):
        raise ErreurUsage(message)


def analyseur():
    p = Analyseur(
        prog=PROG,
        description="Runs one experiment of lapins per point of a grid of constants and prints the table of their reports.",
        epilog=f"Constants: {', '.join(CONSTANTES)}. Values: v1,v2,... or a range debut:fin:pas (fin included).",
    )
    p.add_argument("affectations", nargs="*", metavar="CONSTANTE=VALEURS", help="values of one constant, such as PROBAPROCREATION=0.05,0.1 or NBRMOISEXPERIENECE=60:100:20")
    p.add_argument("--jobs", "-j", type=int, default=None, help="points run side by side (default: the number of cores; with --machines, each machine's)")
    p.add_argument("--dossier", default="build-balayage", help="folder of the points' build trees (default: build-balayage)")
    p.add_argument("--csv", help="write every row to this CSV file, as points complete")
    p.add_argument("--reprendre", action="store_true", help="reuse the finished rows of the --csv file instead of running their points again")
    p.add_argument("--graphique", help="draw the plot to this .png or .svg file (needs matplotlib)")
    p.add_argument("--echelle-log", action="store_true", help="the mean on a logarithmic scale in the plot: populations grow exponentially with the months")
    p.add_argument("--machines", help="hand the points to GNU parallel, with this --sshloginfile of machines (':' is this one)")
    return p


def main(argv=None, executant=None):
    """The tool's exit status. `executant` runs a point (tests give a stand-in)."""
    reexecutable = argv is None
    argv = sys.argv[1:] if argv is None else list(argv)
    try:
        return balayage(argv, reexecutable, executant or ExecutantConstruction())
    except ErreurUsage as erreur:
        print(f"{PROG}: error: {erreur}", file=sys.stderr)
        return 2
    except ErreurEnvironnement as erreur:
        print(f"{PROG}: {erreur}", file=sys.stderr)
        return 1


def balayage(argv, reexecutable, executant):
    arguments = analyseur().parse_args(argv)
    if arguments.jobs is not None and arguments.jobs < 1:
        raise ErreurUsage(f"--jobs: {arguments.jobs}: at least one job")
    if arguments.reprendre and not arguments.csv:
        raise ErreurUsage("--reprendre: reuses the rows of --csv FILE, and no --csv is given")
    if arguments.machines and not Path(arguments.machines).is_file():
        raise ErreurUsage(f"--machines: {arguments.machines}: no such file")

    if arguments.echelle_log and not arguments.graphique:
        raise ErreurUsage("--echelle-log: sets the scale of --graphique, and no --graphique is given")
    if arguments.graphique:
        if Path(arguments.graphique).suffix.lower() not in (".png", ".svg"):
            raise ErreurUsage(f"--graphique: {arguments.graphique}: draws a .png or an .svg file")
        if not matplotlib_disponible():
            autre = interprete_avec_matplotlib() if reexecutable else None
            if autre is None:
                raise ErreurEnvironnement(
                    f"--graphique needs matplotlib, which {sys.executable} does not have "
                    "(on Debian: apt-get install python3-matplotlib, then run with /usr/bin/python3)"
                )
            print(f"{PROG}: {sys.executable} has no matplotlib; running under {autre}, which has it", file=sys.stderr)
            sys.stderr.flush()
            os.execv(autre, [autre, str(POINT_D_ENTREE), *argv])

    axes = lire_affectations(arguments.affectations)
    defauts = lire_defauts()
    jobs = arguments.jobs or coeurs()
    points = grille(axes, defauts)
    verifier_points(points, jobs)
    points = canoniser(points)
    variables = [nom for nom, _ in axes if len({p[nom] for p in points}) > 1]
    if arguments.graphique and not 1 <= len(variables) <= 2:
        raise ErreurUsage(f"--graphique: draws one or two constants that vary; this sweep varies {len(variables)}")
    fixes = {nom: points[0][nom] for nom in CONSTANTES if nom not in variables}
    if not variables:
        # Nothing varies: show the constants the command names.
        variables = [nom for nom, _ in axes]

    # Finished rows of the CSV: those of the grid are not run again, the
    # others (another sweep's) stay in the file.
    faits = {}
    for ligne in lire_csv(arguments.csv) if arguments.reprendre else []:
        try:
            ligne.update({n: canonique(n, ligne[n]) for n in CONSTANTES})
        except (ValueError, decimal.InvalidOperation):
            continue
        if ligne["statut"] == "ok":
            faits[cle(ligne)] = ligne
    dans_grille = {cle(p) for p in points}
    etrangeres = [ligne for c, ligne in faits.items() if c not in dans_grille]
    lignes = {cle(p): faits[cle(p)] for p in points if cle(p) in faits}
    a_faire = [p for p in points if cle(p) not in lignes]

    progression = Progression(len(points), deja=len(lignes))
    arbres = Arbres(arguments.dossier, defauts)
    if arguments.machines:
        moteur = MoteurMachines(arguments.machines, arguments.dossier, arguments.jobs, arbres, progression)
    else:
        moteur = MoteurLocal(executant, arbres, jobs, progression)
    moteur.preparer()

    ou = moteur.ou(len(a_faire))
    progression.ecrire(
        f"{PROG}: {len(points)} points, {len(lignes)} already in {arguments.csv}, {len(a_faire)} to run {ou}, "
        f"built under {arguments.dossier}"
        if arguments.reprendre
        else f"{PROG}: {len(points)} points to run {ou}, built under {arguments.dossier}"
    )
    fichier = FichierCsv(arguments.csv, list(lignes.values()) + etrangeres) if arguments.csv else None

    def enregistrer(point, resultat):
        ligne = ligne_csv(point, resultat)
        lignes[cle(point)] = ligne
        if fichier is not None:
            fichier.ajouter(ligne)

    try:
        balayer(a_faire, moteur, enregistrer)
    finally:
        progression.fin()
        if fichier is not None:
            fichier.fermer([lignes[cle(p)] for p in points if cle(p) in lignes] + etrangeres)

    ordonnees = [lignes[cle(p)] for p in points]
    sys.stdout.write(formater_table(ordonnees, variables))
    sys.stdout.flush()
    echecs = [l for l in ordonnees if l["statut"] != "ok"]
    if arguments.graphique:
        if len(echecs) < len(ordonnees):
            dessiner_graphique(ordonnees, variables, fixes, arguments.graphique, arguments.echelle_log)
        else:
            print(f"{PROG}: no point succeeded, no plot drawn", file=sys.stderr)
    if echecs:
        print(f"{PROG}: {len(echecs)} of {len(ordonnees)} points failed", file=sys.stderr)
        return 1
    return 0
