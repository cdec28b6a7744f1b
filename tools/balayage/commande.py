"""The command line: its options, and a sweep from them."""

import argparse
import contextlib
import os
import sys
from pathlib import Path

from .arbres import Arbres
from .constantes import CONSTANTES, canonique, cle, lire_defauts, verifier_points
from .erreurs import PROG, ErreurEnvironnement, ErreurUsage
from .executant import ExecutantConstruction
from .fichier_csv import FichierCsv, Verrou, est_flux, lire_csv
from .graphique import dessiner_graphique, interprete_avec_matplotlib, matplotlib_disponible
from .grille import LIMITE_POINTS, Grille, lire_affectations
from .lieux import POINT_D_ENTREE
from .lignes import ligne_csv
from .local import MoteurLocal
from .machines import MoteurMachines
from .moteur import balayer
from .processus import Enfants, Interruption, signaux_interrompent
from .progression import Progression
from .sorties import verifier_sorties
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
    p.add_argument("--ecraser", action="store_true", help="replace the --csv file if it exists (without it, or --reprendre, an existing file is refused)")
    p.add_argument("--sans-limite", action="store_true", help=f"run a grid of more than {LIMITE_POINTS} points")
    p.add_argument("--graphique", help="draw the plot to this .png or .svg file (needs matplotlib)")
    p.add_argument("--echelle-log", action="store_true", help="the mean on a logarithmic scale in the plot: populations grow exponentially with the months")
    p.add_argument("--machines", help="hand the points to GNU parallel, with this --sshloginfile of machines (':' is this one)")
    return p


def main(argv=None, executant=None):
    """The tool's exit status. `executant` runs a point (tests give a stand-in)."""
    reexecutable = argv is None
    argv = sys.argv[1:] if argv is None else list(argv)
    with signaux_interrompent():
        try:
            return balayage(argv, reexecutable, executant or ExecutantConstruction())
        except ErreurUsage as erreur:
            print(f"{PROG}: error: {erreur}", file=sys.stderr)
            return 2
        except ErreurEnvironnement as erreur:
            print(f"{PROG}: {erreur}", file=sys.stderr)
            return 1
        except Interruption as interruption:
            print(f"{PROG}: stopped by {interruption}{getattr(interruption, 'bilan', '')}", file=sys.stderr)
            return interruption.statut


def verifier_arguments(arguments):
    if arguments.jobs is not None and arguments.jobs < 1:
        raise ErreurUsage(f"--jobs: {arguments.jobs}: at least one job")
    if arguments.reprendre and not arguments.csv:
        raise ErreurUsage("--reprendre: reuses the rows of --csv FILE, and no --csv is given")
    if arguments.ecraser and not arguments.csv:
        raise ErreurUsage("--ecraser: replaces the --csv FILE, and no --csv is given")
    if arguments.ecraser and arguments.reprendre:
        raise ErreurUsage("--ecraser and --reprendre: either replace the CSV or go on with its rows, not both")
    if arguments.machines and not Path(arguments.machines).is_file():
        raise ErreurUsage(f"--machines: {arguments.machines}: no such file")
    if arguments.echelle_log and not arguments.graphique:
        raise ErreurUsage("--echelle-log: sets the scale of --graphique, and no --graphique is given")
    if arguments.graphique and Path(arguments.graphique).suffix.lower() not in (".png", ".svg"):
        raise ErreurUsage(f"--graphique: {arguments.graphique}: draws a .png or an .svg file")


def balayage(argv, reexecutable, executant):
    arguments = analyseur().parse_args(argv)
    verifier_arguments(arguments)
    verifier_sorties(
        arguments.dossier, arguments.csv, arguments.graphique, arguments.reprendre, arguments.ecraser, bool(arguments.machines)
    )
    if arguments.graphique and not matplotlib_disponible():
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
    brute = Grille(axes, defauts)
    taille = brute.nombre()
    if taille > LIMITE_POINTS and not arguments.sans_limite:
        raise ErreurUsage(
            f"{brute.taille()}: {executant.cout(taille, None if arguments.machines else coeurs(), jobs)}; "
            f"a grid of more than {LIMITE_POINTS} points runs only with --sans-limite"
        )
    verifier_points(brute, jobs)
    grille = brute.canonique()
    variables = grille.variables()
    if arguments.graphique and not 1 <= len(variables) <= 2:
        raise ErreurUsage(f"--graphique: draws one or two constants that vary; this sweep varies {len(variables)}")
    fixes = {nom: valeur for nom, valeur in next(iter(grille)).items() if nom not in variables}
    if not variables:
        # Nothing varies: show the constants the command names.
        variables = [nom for nom, _ in axes]

    # One sweep at a time writes a CSV; a device or a pipe takes what comes.
    verrou = Verrou(arguments.csv) if arguments.csv and not est_flux(arguments.csv) else contextlib.nullcontext()
    with verrou:
        return executer_grille(arguments, executant, grille, variables, fixes, defauts, jobs)


def executer_grille(arguments, executant, grille, variables, fixes, defauts, jobs):
    # The rows of the CSV: those of the grid that succeeded are not run again;
    # the others of the grid are; another sweep's stay in the file as they are.
    lignes, etrangeres = {}, []
    for _, ligne in lire_csv(arguments.csv) if arguments.reprendre else []:
        point = {n: canonique(n, ligne[n]) for n in CONSTANTES}
        if point not in grille:
            etrangeres.append(ligne)
        elif ligne["statut"] == "ok":
            ligne.update(point)
            lignes[cle(point)] = ligne
    total = grille.nombre()
    a_faire = (p for p in grille if cle(p) not in lignes)
    nombre = total - len(lignes)

    enfants = Enfants()
    progression = Progression(total, deja=len(lignes))
    arbres = Arbres(arguments.dossier, defauts)
    if arguments.machines:
        moteur = MoteurMachines(arguments.machines, arguments.dossier, arguments.jobs, arbres, progression, enfants, executant)
    else:
        moteur = MoteurLocal(executant, arbres, jobs, progression, enfants, coeurs())
    fichier = None
    try:
        moteur.preparer()
        deja = f", {len(lignes)} already in {arguments.csv}" if arguments.reprendre else ""
        progression.ecrire(
            f"{PROG}: {grille.taille()}{deja}, {nombre} to run {moteur.ou(nombre)}, "
            f"built under {arguments.dossier}: {moteur.cout(nombre)}"
        )
        if arguments.csv:
            fichier = FichierCsv(arguments.csv, list(lignes.values()) + etrangeres)

        def enregistrer(point, resultat):
            ligne = ligne_csv(point, resultat)
            lignes[cle(point)] = ligne
            if fichier is not None:
                fichier.ajouter(ligne)

        try:
            balayer(a_faire, nombre, moteur, enregistrer, grille.indice)
        except Interruption as interruption:
            garde = f", kept in {arguments.csv}" if arguments.csv else ""
            interruption.bilan = f": {len(lignes)} of {total} points done{garde}"
            raise
    finally:
        enfants.arreter()
        progression.fin()
        moteur.fermer()
        if fichier is not None:
            # The grid's order, which a sweep stopped half-way keeps too. When
            # the sweep is already ending on an error, that error is the one told.
            en_erreur = sys.exc_info()[1] is not None
            try:
                fichier.fermer([lignes[cle(p)] for p in grille if cle(p) in lignes] + etrangeres)
            except ErreurEnvironnement:
                if not en_erreur:
                    raise

    ordonnees = [lignes[cle(p)] for p in grille]
    sys.stdout.write(formater_table(ordonnees, variables))
    sys.stdout.flush()
    echecs = [l for l in ordonnees if l["statut"] != "ok"]
    if arguments.graphique:
        if len(echecs) < len(ordonnees):
            try:
                dessiner_graphique(ordonnees, variables, fixes, arguments.graphique, arguments.echelle_log)
            except OSError as erreur:
                raise ErreurEnvironnement(f"cannot write {arguments.graphique}: {erreur.strerror or erreur}") from None
        else:
            print(f"{PROG}: no point succeeded, no plot drawn", file=sys.stderr)
    if echecs:
        print(f"{PROG}: {len(echecs)} of {len(ordonnees)} points failed", file=sys.stderr)
        return 1
    return 0
