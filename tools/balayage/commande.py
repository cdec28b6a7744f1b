"""The command line: its options, and a sweep from them."""

import argparse
import contextlib
import os
import shutil
import sys
from pathlib import Path

from . import installation
from .arbres import Arbres
from .constantes import CONSTANTES, DIMENSIONS, GRAINE, TAUX, canonique, cle, lire_defauts, lire_table
from .construction import IDENTITE_SOURCES, revision_locale
from .erreurs import PROG, ErreurEnvironnement, ErreurUsage
from .executant import (
    OCTETS_CONSTRUCTION, OCTETS_PAR_ARBRE, ExecutantConstruction, octets, octets_des_sorties, octets_des_tables,
)
from .experience import ExecutantExperience
from .fichier_csv import FichierCsv, Verrou, est_flux, lire_csv
from .donnees import donnees_des_points
from .etiquettes import identite
from .eventail import OPTION_POINTS, dessiner_eventail, lire_selection, verifier_selection
from .graphique import dessiner_graphique, interprete_avec_matplotlib, matplotlib_disponible
from .grille import LIMITE_POINTS, Grille, lire_affectations, verifier_axes
from .lieux import POINT_D_ENTREE, RACINE
from .lignes import COLONNES, ligne_csv
from .local import MoteurLocal
from .machines import MoteurMachines, sources_envoyees
from .manifeste import ETAT_PERDU, Manifestes, lire_si_present, refuser_le_melange
from .page import ecrire_page
from .moteur import balayer
from .processus import Enfants, Interruption, signaux_differes, signaux_interrompent
from .progression import Progression, etiquettes_des_points
from .rapport import Resultat
from .slurm import MoteurSlurm, options_sbatch, recoller_options, verifier_options as verifier_options_slurm
from .panneaux import FACETTES_MAX
from .plan import appliquer
from .regroupement import formater_table_regroupee, regrouper_balayage, variables_regroupees
from .sorties import verifier_sorties
from .sensibilite import calculer_sensibilites, dessiner_tornades
from .table import formater_table
from .theorie import COLONNES_THEORIE, calculer_exacts, exacts_des_points, resultat_theorique
from .tables_longues import OBSERVABLES_MOIS, SORTES, TableLongue, avertir_incomplets, bloc_du_point, lire_table_longue


# What the fan chart can show: every count of the month rows.
COLONNES_EVENTAIL = ("vivants", "naissances", "morts") + OBSERVABLES_MOIS


def coeurs():
    """The cores this process may run on, which a container or taskset may make
    fewer than the machine's."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class UneFois(argparse.Action):
    """An option given twice is refused, as a constant given twice is: which
    of the two the user meant, the tool cannot tell."""

    def __call__(self, parser, namespace, valeur, option=None):
        vues = namespace.__dict__.setdefault("_options_vues", {})
        if self.dest in vues:
            avant = vues[self.dest]
            autre = f"{avant} and {option}" if avant != option else option
            raise ErreurUsage(f"{autre}: given twice; give it once")
        vues[self.dest] = option
        self.enregistrer(namespace, valeur)

    def enregistrer(self, namespace, valeur):
        setattr(namespace, self.dest, valeur)


class UneFoisVrai(UneFois):
    def __init__(self, option_strings, dest, default=False, required=False, help=None):
        super().__init__(option_strings, dest, nargs=0, default=default, required=required, help=help)

    def enregistrer(self, namespace, valeur):
        setattr(namespace, self.dest, True)


class Analyseur(argparse.ArgumentParser):
    def __init__(self, *arguments, **options):
        super().__init__(*arguments, **options)
        self.register("action", "store", UneFois)
        self.register("action", None, UneFois)
        self.register("action", "store_true", UneFoisVrai)

    def error(self, message):
        if message.startswith("unrecognized arguments:") and "--graine" in message.split():
            # lapins-experience's option: here the keys are an axis, as the constants are.
            raise ErreurUsage("--graine: the keys are an axis of the grid here, graine=K1,K2,... (graine=1:10:1)")
        raise ErreurUsage(message)


def dossier_par_defaut():
    """build-balayage in this checkout: a folder of the current one's would be
    shared by the checkouts a user runs from there, each running the
    program the other built. Said relative to the current folder when it is
    under it, as a user would give it. Installed, there is no checkout and no
    build to share: build-balayage in the current folder."""
    if installation.programme_installe():
        return "build-balayage"
    dossier = RACINE / "build-balayage"
    with contextlib.suppress(ValueError, OSError):
        return str(dossier.relative_to(Path.cwd()))
    return str(dossier)


def verifier_utf8(argv):
    """A byte that is not UTF-8 in an argument (Python keeps it as a lone
    surrogate) would end the sweep when the path is written in a manifest or
    a page: refused before anything runs."""
    for i, argument in enumerate(argv):
        try:
            argument.encode("utf-8")
        except UnicodeEncodeError as erreur:
            octets = os.fsencode(argument)
            if argument.startswith("--") and "=" in argument:
                option, valeur = argument.split("=", 1)
                octets = os.fsencode(valeur)
            elif i > 0 and argv[i - 1].startswith("-") and "=" not in argv[i - 1]:
                option = argv[i - 1]
            else:
                option = f"argument {i + 1}"
            mauvais = os.fsencode(argument[erreur.start:erreur.end])
            raise ErreurUsage(
                f"{option}: {octets!r} has the byte {mauvais[0]:#04x}, which is not UTF-8; "
                "give names in UTF-8 (the CSVs, the manifests and the page are written in it)"
            ) from None


def analyseur():
    p = Analyseur(
        prog=PROG,
        description="Runs one experiment of lapins per point of a grid of constants and keys, and prints the table "
        "of their reports. By default lapins-experience is built once, under --dossier, and run once per point.",
        epilog=f"Constants: {', '.join(CONSTANTES)}. Values: v1,v2,... or a range debut:fin:pas (fin included). "
        "graine=K1,K2,...: the generator's keys, one point each; a key of several words has '/' between them "
        "(graine=0x123/0x234/0x345/0x456 is the program's own).",
    )
    p.add_argument("--version", action=installation.ActionVersion, help="the version, the revision and the program the points run")
    p.add_argument("--plan", metavar="FICHIER.toml", help="the experiment file: its [constantes] and options (the long options' "
                   "names); the command line overrides it")
    p.add_argument("--rejouer", metavar="MANIFESTE", help="run again the last sweep this manifest records (FILE.manifeste.json), "
                   "with its command and plan; the command line overrides them")
    p.add_argument("affectations", nargs="*", metavar="CONSTANTE=VALEURS", help="values of one constant, such as PROBAPROCREATION=0.05,0.1 or NBRMOISEXPERIENECE=60:100:20, or the keys, graine=1:10:1")
    p.add_argument("--jobs", "-j", type=int, default=None, help="points run side by side (default: the number of cores; with --machines, each machine's)")
    p.add_argument("--dossier", help="folder of the build and of the points' outputs (default: build-balayage in the "
                   "checkout whose tool this is, so that two checkouts never share one)")
    p.add_argument("--csv", help="write every row to this CSV file, as points complete")
    p.add_argument("--replications", metavar="FICHIER.csv", help="write a row per replication of each point to this CSV file")
    p.add_argument("--trajectoires", metavar="FICHIER.csv", help="write a row per month of each replication of each point to this CSV file")
    p.add_argument("--reprendre", action="store_true", help="reuse the finished rows of the CSV files instead of running their points again")
    p.add_argument("--ecraser", action="store_true", help="replace the CSV files and the page if they exist (without it, or --reprendre, an existing file is refused)")
    p.add_argument("--forcer", action="store_true", help="with --reprendre, add rows to files made by another build (another revision, compiler or flags)")
    p.add_argument("--reconstruire", action="store_true", help="build lapins itself for each point, as the specified program is built, instead of running lapins-experience; the same figures, to check it")
    p.add_argument("--sans-limite", action="store_true", help=f"run a grid of more than {LIMITE_POINTS} points, or one whose outputs, as estimated, exceed the free disk space")
    p.add_argument("--graphique", help="draw the plot to this .png or .svg file (needs matplotlib)")
    p.add_argument("--echelle-log", action="store_true", help="the mean on a logarithmic scale in the plot (the default when the counts span decades)")
    p.add_argument("--echelle-lineaire", action="store_true", help="the mean on a linear scale in the plot, whatever the counts' range")
    p.add_argument("--regrouper", choices=[GRAINE], help="pool the keys: one row per setting of the constants over all its keys' "
                   "replications, in the table, the plots and the page (the per-key rows stay in --csv)")
    p.add_argument("--facettes", choices=[GRAINE], help="in the plot, a panel per key rather than a line "
                   f"(the first {FACETTES_MAX}); with --regrouper, the keys are pooled instead")
    p.add_argument("--regroupes", metavar="FICHIER.csv", help="with --regrouper, write the pooled rows to this CSV file")
    p.add_argument("--eventail", metavar="FICHIER.png|svg", help="draw the months' fan chart to this file: by month, the median and the 50 %% and 90 %% bands of living rabbits across replications, and the share still alive (needs matplotlib)")
    p.add_argument(OPTION_POINTS, metavar="N,N:M", help="the fan chart's points, numbered from 1 in the grid's order (default: the first 12)")
    p.add_argument("--colonne-eventail", default="vivants", choices=COLONNES_EVENTAIL, metavar="COLONNE",
                   help=f"the month rows' column the fan chart shows (default: vivants; one of {', '.join(COLONNES_EVENTAIL)})")
    p.add_argument("--page", metavar="FICHIER.html", help="write the whole sweep as one self-contained HTML file: the table, the plots, the manifest and each point's report (needs matplotlib)")
    p.add_argument("--machines", help="hand the points to GNU parallel, with this --sshloginfile of machines (':' is this one)")
    p.add_argument("--theorie", action="store_true", help="add each point's exact figures to its row: "
                   f"{', '.join(COLONNES_THEORIE)} (what the model implies, computed without drawing), and draw them "
                   "beside the sampled ones")
    p.add_argument("--sensibilite", metavar="FICHIER.png|svg", help="draw a tornado chart per point to this file: "
                   "the exact elasticity of the growth rate and of the species' survival to the last month to each "
                   "rate (lapins-experience --sortie sensibilite, kept as sensibilite.csv in each point's folder); "
                   "on --page too (needs matplotlib)")
    p.add_argument("--theorie-seule", action="store_true", help="the exact figures alone, on this machine: no "
                   "replication runs, the rows' sampled figures are empty")
    # Slurm: the points as one job array.
    p.add_argument("--slurm", action="store_true", help="build here (a login node) and submit the points to Slurm as one job array; "
                   "--dossier must be on a filesystem the nodes share, at the same path, and the nodes need python3")
    p.add_argument("--slurm-taches", type=int, metavar="N", help="with --slurm, the array's tasks, among which the points are dealt "
                   "(default: one a point, up to 100 and up to the partition's CPUs)")
    p.add_argument("--slurm-simultanees", type=int, metavar="M", help="with --slurm, at most M tasks running at a time (--array=...%%M)")
    p.add_argument("--slurm-options", metavar='"OPTIONS"', help="with --slurm, options for sbatch, such as \"-p court -t 1:00:00 --mem=2G -A equipe\", "
                   "split as a shell splits them, never run through one")
    return p


def main(argv=None, executant=None):
    """The tool's exit status. `executant` runs a point (tests give a stand-in)."""
    reexecutable = argv is None
    argv = sys.argv[1:] if argv is None else list(argv)
    with signaux_interrompent():
        try:
            return balayage(argv, reexecutable, executant)
        except ErreurUsage as erreur:
            print(f"{PROG}: error: {erreur}", file=sys.stderr)
            return 2
        except ErreurEnvironnement as erreur:
            if getattr(erreur, "table", None):
                with contextlib.suppress(OSError):
                    sys.stdout.write(erreur.table)
                    sys.stdout.flush()
            print(f"{PROG}: {erreur}", file=sys.stderr)
            return 1
        except Interruption as interruption:
            print(f"{PROG}: stopped by {interruption}{getattr(interruption, 'bilan', '')}", file=sys.stderr)
            return interruption.statut


def fichiers_csv(arguments):
    """(option, path) of the CSVs given, the table of the points first."""
    return [(o, c) for o, c in (("--csv", arguments.csv), ("--replications", arguments.replications),
                                ("--trajectoires", arguments.trajectoires)) if c]


def verifier_arguments(arguments):
    if installation.programme_installe():
        for option, donnee in (("--machines", arguments.machines), ("--slurm", arguments.slurm),
                               ("--reconstruire", arguments.reconstruire)):
            if donnee:
                raise ErreurUsage(f"{option} builds from the sources, which an installed {PROG} runs without: "
                                  "run tools/balayage.py from a checkout")
    if arguments.jobs is not None and arguments.jobs < 1:
        raise ErreurUsage(f"--jobs: {arguments.jobs}: at least one job")
    if arguments.reprendre and not arguments.csv:
        raise ErreurUsage("--reprendre: reuses the rows of --csv FILE, and no --csv is given")
    if arguments.ecraser and not (fichiers_csv(arguments) or arguments.page):
        raise ErreurUsage("--ecraser: replaces the CSV files and the page, and no --csv, --replications, --trajectoires "
                          "or --page is given")
    if arguments.ecraser and arguments.reprendre:
        raise ErreurUsage("--ecraser and --reprendre: either replace the CSV or go on with its rows, not both")
    if arguments.forcer and not arguments.reprendre:
        raise ErreurUsage("--forcer: lets --reprendre mix builds, and no --reprendre is given")
    if arguments.reconstruire:
        for option in ("--replications", "--trajectoires"):
            if getattr(arguments, option[2:]):
                raise ErreurUsage(f"{option}: written from lapins-experience's rows, which --reconstruire does not run")
    if arguments.machines and not Path(arguments.machines).is_file():
        raise ErreurUsage(f"--machines: {arguments.machines}: no such file")
    for option in ("--echelle-log", "--echelle-lineaire"):
        if getattr(arguments, option[2:].replace("-", "_")) and not (arguments.graphique or arguments.page):
            raise ErreurUsage(f"{option}: sets the scale of --graphique, and no --graphique is given")
    if arguments.echelle_log and arguments.echelle_lineaire:
        raise ErreurUsage("--echelle-log and --echelle-lineaire: one scale or the other")
    if arguments.facettes and not arguments.graphique:
        raise ErreurUsage("--facettes: lays out --graphique, and no --graphique is given")
    if arguments.facettes and arguments.regrouper:
        raise ErreurUsage("--facettes graine and --regrouper graine: the keys pooled, or a panel each, not both")
    if arguments.regroupes and not arguments.regrouper:
        raise ErreurUsage("--regroupes: writes the pooled rows, and no --regrouper graine is given")
    if arguments.regroupes and Path(arguments.regroupes).suffix.lower() != ".csv":
        raise ErreurUsage(f"--regroupes: {arguments.regroupes}: writes a .csv file")
    if arguments.regrouper and arguments.reconstruire:
        raise ErreurUsage("--regrouper: pools lapins-experience's replications, which --reconstruire does not run")
    if arguments.graphique and Path(arguments.graphique).suffix.lower() not in (".png", ".svg"):
        raise ErreurUsage(f"--graphique: {arguments.graphique}: draws a .png or an .svg file")
    if arguments.eventail and Path(arguments.eventail).suffix.lower() not in (".png", ".svg"):
        raise ErreurUsage(f"--eventail: {arguments.eventail}: draws a .png or an .svg file")
    if arguments.page and Path(arguments.page).suffix.lower() not in (".html", ".htm"):
        raise ErreurUsage(f"--page: {arguments.page}: writes an .html file")
    if arguments.sensibilite and Path(arguments.sensibilite).suffix.lower() not in (".png", ".svg"):
        raise ErreurUsage(f"--sensibilite: {arguments.sensibilite}: draws a .png or an .svg file")
    for autre, pourquoi in (("--reconstruire", "builds lapins, which computes no sensitivity"),
                            ("--machines", "builds on other machines, and the sensitivities are this machine's")):
        if arguments.sensibilite and getattr(arguments, autre[2:]):
            raise ErreurUsage(f"--sensibilite and {autre}: {autre} {pourquoi}")
    if arguments.points_eventail and not (arguments.eventail or arguments.page or arguments.sensibilite):
        raise ErreurUsage(f"{OPTION_POINTS}: chooses the points of --eventail or --page, and neither is given")
    if arguments.colonne_eventail != "vivants" and not (arguments.eventail or arguments.page):
        raise ErreurUsage("--colonne-eventail: chooses what --eventail or --page shows, and neither is given")
    if arguments.reconstruire and arguments.eventail:
        raise ErreurUsage("--eventail: drawn from lapins-experience's months, which --reconstruire does not run")
    verifier_options_slurm(arguments)
    if arguments.theorie or arguments.theorie_seule:
        option = "--theorie-seule" if arguments.theorie_seule else "--theorie"
        refus = [("--reconstruire", "builds lapins, which has no exact figures"),
                 ("--machines", "builds on other machines, and the exact figures are this machine's")]
        if arguments.theorie_seule:
            refus += [(o, "needs the replications, which --theorie-seule does not run") for o in
                      ("--replications", "--trajectoires", "--graphique", "--eventail", "--page", "--reprendre",
                       "--regrouper")]
        for autre, pourquoi in refus:
            if getattr(arguments, autre[2:].replace("-", "_")):
                raise ErreurUsage(f"{option} and {autre}: {autre} {pourquoi}")
        if arguments.theorie_seule and arguments.slurm:
            raise ErreurUsage("--theorie-seule and --slurm: the exact figures run here, in a few milliseconds a point")


def balayage(argv, reexecutable, executant=None):
    verifier_utf8(argv)
    lecteur = analyseur()

    def analyser(jetons):
        # The constants may come after options, as lapins-experience takes them.
        lus = lecteur.parse_intermixed_args(recoller_options(jetons))
        lus.__dict__.pop("_options_vues", None)
        return lus

    # The experiment file and the replay, under the command line.
    arguments, plan, rejeu = appliquer(analyser(argv), lecteur, analyser)
    if arguments.dossier is None:
        arguments.dossier = dossier_par_defaut()
    verifier_arguments(arguments)
    verifier_sorties(
        arguments.dossier, fichiers_csv(arguments),
        [("--graphique", arguments.graphique), ("--eventail", arguments.eventail), ("--page", arguments.page),
         ("--sensibilite", arguments.sensibilite), ("--regroupes", arguments.regroupes)],
        arguments.reprendre, arguments.ecraser, bool(arguments.machines),
    )
    selection = lire_selection(arguments.points_eventail) if arguments.points_eventail else None
    figures = [o for o, v in (("--graphique", arguments.graphique), ("--eventail", arguments.eventail),
                              ("--page", arguments.page), ("--sensibilite", arguments.sensibilite)) if v]
    if figures and not matplotlib_disponible():
        autre = interprete_avec_matplotlib() if reexecutable else None
        if autre is None:
            raise ErreurEnvironnement(
                f"{figures[0]} needs matplotlib, which {sys.executable} does not have "
                "(on Debian: apt-get install python3-matplotlib, then run with /usr/bin/python3)"
            )
        print(f"{PROG}: {sys.executable} has no matplotlib; running under {autre}, which has it", file=sys.stderr)
        sys.stderr.flush()
        os.execv(autre, [autre, str(POINT_D_ENTREE), *argv])

    if executant is None:
        executant = ExecutantConstruction() if arguments.reconstruire else ExecutantExperience()
    axes = lire_affectations(arguments.affectations)
    table = lire_table()
    defauts = lire_defauts()
    jobs = arguments.jobs or coeurs()
    brute = Grille(axes, defauts)
    taille = brute.nombre()
    if taille > LIMITE_POINTS and not arguments.sans_limite:
        cout = executant.cout(taille, None if arguments.machines else coeurs(), jobs, octets_des_sorties(brute))
        raise ErreurUsage(f"{brute.taille()}: {cout}; a grid of more than {LIMITE_POINTS} points runs only with --sans-limite")
    verifier_axes(axes, defauts, table)
    grille = brute.canonique()
    if selection:
        verifier_selection(selection, grille.nombre())
    autres_graines = [g for g in grille.valeurs(GRAINE) if g != defauts[GRAINE]]
    if executant.reconstruire and autres_graines:
        raise ErreurUsage(
            f"graine={autres_graines[0]}: lapins has the key {defauts[GRAINE]} built in; "
            "other keys are lapins-experience's, which --reconstruire does not run"
        )
    variables = grille.variables()
    # The rates of the life cycle at their defaults are the model itself, not
    # the sweep's choice: the figures' titles leave them out.
    fixes = {nom: valeur for nom, valeur in next(iter(grille)).items()
             if nom not in variables and not (nom in TAUX and valeur == defauts[nom])}
    if not variables:
        # Nothing varies: show the constants the command names.
        variables = [nom for nom, _ in axes]

    # One sweep at a time writes a CSV; a device or a pipe takes what comes.
    with contextlib.ExitStack() as verrous:
        for _, chemin in fichiers_csv(arguments):
            if not est_flux(chemin):
                verrous.enter_context(Verrou(chemin))
        return executer_grille(arguments, argv, executant, grille, variables, fixes, defauts, jobs, selection,
                               {"plan": plan, "rejeu": rejeu and {"commande": [str(POINT_D_ENTREE), *rejeu]}})


def dessiner(arguments, ordonnees, variables, fixes, defauts, reconstruit, selection, manifeste, theorie=False,
             sensibilites=None, regroupees=None):
    """The figures and the page asked for, from the sweep's rows and what
    lapins-experience wrote for each point (kept under --dossier whether or
    not the long tables were asked for)."""
    tous = [] if reconstruit else list(donnees_des_points(arguments.dossier, ordonnees, defauts))
    donnees = [d for d in tous if d.disponible]
    exacts = exacts_des_points(tous) if theorie else None

    def replications():
        return [r for d in donnees for r in d.replications()] if donnees else None

    def mois():
        return (r for d in donnees for r in d.trajectoires()) if donnees else None

    def ecrire(chemin, faire):
        try:
            faire()
        except OSError as erreur:
            raise ErreurEnvironnement(f"cannot write {chemin}: {erreur.strerror or erreur}") from None

    echelle = True if arguments.echelle_log else False if arguments.echelle_lineaire else None
    if arguments.graphique:
        ecrire(arguments.graphique,
               lambda: dessiner_graphique(regroupees or ordonnees, variables, fixes, arguments.graphique, echelle,
                                          replications(), regroupe=regroupees is not None,
                                          facettes_graine=bool(arguments.facettes)))
    if arguments.eventail:
        ecrire(arguments.eventail,
               lambda: dessiner_eventail(regroupees or ordonnees, mois(), variables, fixes, arguments.eventail, selection,
                                         exacts, regroupe=regroupees is not None, observable=arguments.colonne_eventail))
    if arguments.sensibilite:
        ecrire(arguments.sensibilite,
               lambda: dessiner_tornades(ordonnees, sensibilites, variables, fixes, arguments.sensibilite, selection))
    if arguments.page:
        rapports = {identite(d.point): d.rapport() for d in donnees}
        ecrire(arguments.page,
               lambda: ecrire_page(arguments.page, ordonnees, variables, fixes, manifeste=manifeste, rapports=rapports,
                                   replications=replications(), mois=mois(), selection=selection, exacts=exacts,
                                   logarithmique=echelle, regroupees=regroupees, observable=arguments.colonne_eventail,
                                   sensibilites=sensibilites))


def avertir(texte):
    print(texte, file=sys.stderr, flush=True)


def marquer_les_balayages_perdus(chemin, manifeste):
    """A sweep that its manifest says is running, when this one holds the
    file's lock, was killed before it could say how it ended (kill -9, a
    crash): said, and recorded as such."""
    avertissements = []
    for balayage in manifeste["balayages"]:
        if balayage.get("etat") == "en cours":
            balayage["etat"] = ETAT_PERDU
            avertissements.append(
                f"{PROG}: {chemin}'s manifest says the sweep started {balayage.get('debut') or '?'} on "
                f"{balayage.get('hote') or '?'} is running, and no sweep holds {chemin}: it was ended without a word "
                f"(killed, or its machine stopped); recorded as {ETAT_PERDU!r}"
            )
    return avertissements


def libre_sous(chemin):
    """(the filesystem's device, the bytes free on it for this user) where the path is or would be."""
    existant = Path(os.path.abspath(chemin))
    while not existant.exists():
        existant = existant.parent
    return os.stat(existant).st_dev, shutil.disk_usage(existant).free


def verifier_la_place(arguments, executant, grille, nombre):
    """Refuses (status 2) a sweep whose outputs, as estimated, would not fit
    in the free space of the filesystems they go to, unless --sans-limite: a
    disk that fills up ends a sweep half-way, and the machine's other users
    with it. The points already done (--reprendre) have their outputs there."""
    total = max(grille.nombre(), 1)
    if executant.reconstruire:
        # A tree and a report a point; no months.
        dossier = nombre * OCTETS_PAR_ARBRE + octets_des_sorties(grille, par_mois=0) * nombre // total
    else:
        dossier = OCTETS_CONSTRUCTION + octets_des_sorties(grille) * nombre // total
    besoins = [("--dossier", arguments.dossier, dossier)]
    replications, mois = octets_des_tables(grille)
    for option, taille in (("--replications", replications), ("--trajectoires", mois)):
        chemin = getattr(arguments, option[2:])
        if chemin and not est_flux(chemin):
            besoins.append((option, chemin, taille * nombre // total))
    par_disque = {}
    for option, chemin, taille in besoins:
        try:
            disque, libre = libre_sous(chemin)
        except OSError:
            continue
        options, somme, _ = par_disque.get(disque, ([], 0, libre))
        par_disque[disque] = (options + [option], somme + taille, libre)
    for options, somme, libre in par_disque.values():
        if somme > libre:
            raise ErreurUsage(
                f"{' and '.join(options)}: the sweep's outputs there, about {octets(somme)}, do not fit in the "
                f"{octets(libre)} free; a sweep larger than its disk runs only with --sans-limite"
            )


def lire_reprise(arguments, grille, defauts):
    """What --reprendre keeps: the rows of the grid's points that are done (ok
    in the CSV, whole in each long table), the other sweeps' rows, the blocks
    kept in each long table, and the files' manifests."""
    lignes, etrangeres = {}, []
    tables = {}
    manifestes = {}
    avertissements = []
    if not arguments.reprendre:
        return lignes, etrangeres, tables, manifestes, avertissements
    for option, chemin in fichiers_csv(arguments):
        if Path(chemin).exists() and Path(chemin).stat().st_size > 0:
            manifestes[chemin] = lire_si_present(chemin)
            if manifestes[chemin] is None or not manifestes[chemin]["balayages"]:
                avertissements.append(
                    f"{PROG}: {chemin} has no manifest beside it; its rows are taken as they are, from a build nothing records"
                    if manifestes[chemin] is None else
                    f"{PROG}: {chemin}'s manifest names no sweep; its rows are taken as they are, from a build nothing records"
                )
                manifestes[chemin] = None
            else:
                avertissements += marquer_les_balayages_perdus(chemin, manifestes[chemin])
    for _, ligne in lire_csv(arguments.csv):
        point = {n: canonique(n, ligne[n]) for n in DIMENSIONS}
        if point not in grille:
            etrangeres.append(ligne)
        elif ligne["statut"] == "ok":
            ligne.update(point)
            lignes[cle(point)] = ligne
    for sorte in SORTES:
        chemin = getattr(arguments, sorte.option[2:])
        if not chemin:
            continue
        blocs, incomplets, taille = lire_table_longue(chemin, sorte)
        avertissements += avertir_incomplets(chemin, incomplets, lambda k: Arbres("", defauts).nom(dict(zip(DIMENSIONS, k))))
        entiers = {b.cle for b in blocs}
        lignes = {k: l for k, l in lignes.items() if k in entiers}
        tables[sorte] = (blocs, taille)
    for sorte, (blocs, taille) in tables.items():
        gardes = [b for b in blocs if b.cle in lignes or dict(zip(DIMENSIONS, b.cle)) not in grille]
        tables[sorte] = (gardes, taille)
    return lignes, etrangeres, tables, manifestes, avertissements


def terminer(enfants, progression, moteur, grille, lignes, etrangeres, ouverts, manifestes, etat, en_erreur):
    """The end of every sweep, however it ends: the children stopped, the files
    in the grid's order and closed, the manifests told how it ended. A file
    that cannot be written does not keep the others from being closed; the
    first such error is raised once all are, unless the sweep is already
    ending on one."""
    enfants.arreter()
    progression.fin()
    moteur.fermer()

    def rang_de(k):
        point = dict(zip(DIMENSIONS, k))
        return grille.indice(point) if point in grille else None

    erreurs = []
    for ouvert in ouverts:
        try:
            if isinstance(ouvert, FichierCsv):
                ouvert.fermer([lignes[cle(p)] for p in grille if cle(p) in lignes] + etrangeres)
            else:
                ouvert.fermer(rang_de)
        except ErreurEnvironnement as erreur:
            erreurs.append(erreur)
    if manifestes.commence:
        reussis = sum(1 for l in lignes.values() if l["statut"] == "ok")
        try:
            manifestes.finir(etat, {"faits": len(lignes), "reussis": reussis})
        except ErreurEnvironnement as erreur:
            erreurs.append(erreur)
    if erreurs and not en_erreur:
        raise erreurs[0]


def executer_grille(arguments, argv, executant, grille, variables, fixes, defauts, jobs, selection=None, origine=None):
    # The rows of the CSV: those of the grid that succeeded (and whose rows are
    # whole in the long tables) are not run again; the others of the grid are;
    # another sweep's stay in the files as they are.
    lignes, etrangeres, reprises, anciens, avertissements = lire_reprise(arguments, grille, defauts)
    theorie = arguments.theorie or arguments.theorie_seule
    if not theorie and any(COLONNES_THEORIE[0] in l for l in list(lignes.values()) + etrangeres):
        raise ErreurUsage(f"--reprendre: {arguments.csv} has the exact figures' columns: give --theorie too")
    colonnes = COLONNES + COLONNES_THEORIE if theorie else COLONNES
    fichiers = [chemin for _, chemin in fichiers_csv(arguments)]
    # What is known before building: which sources the build is of.
    sources = sources_envoyees() if arguments.machines else revision_locale()
    refuser_le_melange(fichiers, anciens, [sources], arguments.forcer, avertir, IDENTITE_SOURCES)
    for avertissement in avertissements:
        avertir(avertissement)

    total = grille.nombre()
    a_faire = (p for p in grille if cle(p) not in lignes)
    nombre = total - len(lignes)
    if not arguments.sans_limite:
        # The exact figures alone run no replication.
        verifier_la_place(arguments, executant, grille, 0 if arguments.theorie_seule else nombre)

    enfants = Enfants()
    progression = Progression(total, deja=len(lignes))
    dossier = Path(arguments.dossier)
    arbres = Arbres(dossier if executant.reconstruire else dossier / "points", defauts)
    progression.etiquette = etiquettes_des_points(arbres, grille.variables())
    if arguments.slurm:
        moteur = MoteurSlurm(executant, arbres, progression, enfants, coeurs(), arguments.dossier, arguments.slurm_taches,
                             arguments.slurm_simultanees, options_sbatch(arguments.slurm_options),
                             csv=arguments.csv, reprendre=arguments.reprendre)
    elif arguments.machines:
        moteur = MoteurMachines(arguments.machines, arguments.dossier, arguments.jobs, arbres, progression, enfants, executant)
    else:
        moteur = MoteurLocal(executant, arbres, jobs, progression, enfants, coeurs(), arguments.dossier)
    manifestes = Manifestes(fichiers, anciens, [str(POINT_D_ENTREE), *argv])
    # The experiment file's contents and the command replayed, so that the manifest alone replays the sweep.
    manifestes.balayage.update({k: v for k, v in (origine or {}).items() if v})
    ouverts = []
    tables = {}
    etat = "arrete sur une erreur"
    commence = False
    try:
        constructions = moteur.preparer()
        refuser_le_melange(fichiers, anciens, constructions, arguments.forcer, avertir)
        deja = f", {len(lignes)} already in {arguments.csv}" if arguments.reprendre else ""
        progression.ecrire(
            f"{PROG}: {grille.taille()}{deja}, {nombre} to run {moteur.ou(nombre)}, "
            f"under {arguments.dossier}: {moteur.cout(nombre, octets_des_sorties(grille) * nombre // max(total, 1))}"
        )
        moteur.construire()
        manifestes.commencer(sources, constructions, {"grille": total, "repris": len(lignes)})
        if arguments.csv:
            ouverts.append(FichierCsv(arguments.csv, list(lignes.values()) + etrangeres, colonnes))
        for sorte in SORTES:
            chemin = getattr(arguments, sorte.option[2:])
            if chemin:
                gardes, taille = reprises.get(sorte, ([], 0))
                tables[sorte] = TableLongue(chemin, sorte, gardes, taille)
                ouverts.append(tables[sorte])
        reprises.clear()
        fichier = ouverts[0] if arguments.csv else None
        exacts = {}
        sensibilites = None

        def enregistrer(point, resultat):
            blocs = {}
            if resultat.reussi:
                for sorte in tables:
                    blocs[sorte], erreur = bloc_du_point(sorte, point, resultat.sorties)
                    if erreur:
                        resultat = Resultat.echec(erreur)
                        blocs = {}
                        break
            # The long tables first: a point's row in the CSV says its rows are whole.
            for sorte, texte in blocs.items():
                tables[sorte].ajouter(cle(point), texte)
            ligne = ligne_csv(point, resultat)
            if theorie:
                ligne.update(exacts[cle(point)][0])
            lignes[cle(point)] = ligne
            if fichier is not None:
                fichier.ajouter(ligne)

        commence = True
        try:
            if theorie:
                # Every point's, those kept by --reprendre too: a few milliseconds each.
                def exact(point, colonnes_point, secondes):
                    exacts[cle(point)] = (colonnes_point, secondes)
                    if arguments.theorie_seule and cle(point) not in lignes:
                        progression.commence()
                        resultat = resultat_theorique(secondes, arbres(point))
                        progression.termine(arbres.nom(point), resultat)
                        enregistrer(point, resultat)

                calculer_exacts(executant.programme, grille, arbres, jobs, enfants, exact)
                for k, ligne in lignes.items():
                    ligne.update(exacts[k][0])
            if not arguments.theorie_seule:
                balayer(a_faire, nombre, moteur, enregistrer, grille.indice)
            if arguments.sensibilite:
                # Every point's, those kept by --reprendre too: no replication runs.
                sensibilites = calculer_sensibilites(executant.programme, grille, arbres, jobs, enfants)
        except Interruption as interruption:
            etat = "interrompu"
            garde = f", kept in {arguments.csv}" if arguments.csv else ""
            interruption.bilan = f": {len(lignes)} of {total} points done{garde}"
            raise
        etat = "fini"
    finally:
        # The grid's order, which a sweep stopped half-way keeps too. When
        # the sweep is already ending on an error, that error is the one told.
        en_erreur = sys.exc_info()[1] is not None

        def montrer_les_faits(erreur):
            # An output that cannot be written ends the sweep: the points
            # finished are still shown, before the error.
            if commence and isinstance(erreur, ErreurEnvironnement):
                erreur.table = formater_table([lignes[cle(p)] for p in grille if cle(p) in lignes], variables, theorie)

        montrer_les_faits(sys.exc_info()[1])
        # A Ctrl-C now would leave files half closed: it waits for the end of this.
        with signaux_differes(en_erreur):
            try:
                terminer(enfants, progression, moteur, grille, lignes, etrangeres, ouverts, manifestes, etat, en_erreur)
            except ErreurEnvironnement as erreur:
                montrer_les_faits(erreur)
                raise

    ordonnees = [lignes[cle(p)] for p in grille]
    regroupees = regrouper_balayage(arguments, ordonnees, defauts) if arguments.regrouper else None
    if regroupees is not None:
        # Only the keys vary: the constants the command names say what the setting is.
        colonnes = variables_regroupees(variables) or [n for n, _ in grille.axes if n != GRAINE]
        sys.stdout.write(formater_table_regroupee(regroupees, colonnes))
    else:
        sys.stdout.write(formater_table(ordonnees, variables, theorie))
    sys.stdout.flush()
    echecs = [l for l in ordonnees if l["statut"] != "ok"]
    if len(echecs) == len(ordonnees) and (arguments.graphique or arguments.eventail or arguments.page):
        print(f"{PROG}: no point succeeded, no plot drawn", file=sys.stderr)
    else:
        dessiner(arguments, ordonnees, variables, fixes, defauts, executant.reconstruire, selection, manifestes.balayage,
                 theorie, sensibilites, regroupees)
    if echecs:
        print(f"{PROG}: {len(echecs)} of {len(ordonnees)} points failed", file=sys.stderr)
        return 1
    return 0

