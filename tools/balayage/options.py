"""The command line's options (argparse) and their checks, before anything runs: what each option
means, what it goes with and what it refuses."""

import argparse
import contextlib
import os
import re
from pathlib import Path

from . import installation
from . import description
from .constantes import GRAINE
from .outil import PROG, RACINE, ErreurEnvironnement, ErreurUsage
from .eventail import NOMS_OBSERVABLES, OPTION_POINTS
from .grille import LIMITE_POINTS
from .panneaux import FACETTES_MAX
from .slurm import verifier_options as verifier_options_slurm
from .executant import duree
from .theorie import COLONNES_THEORIE, LIMITE_SECONDES_EXACTS, SEUIL_QUASI_DEFAUT


# What the fan chart can show: the counts of the month rows it has names for.
COLONNES_EVENTAIL = tuple(NOMS_OBSERVABLES)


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


# The options whose value names a file or a folder: an empty one names none.
NOMMANT = (
    "plan",
    "rejouer",
    "dossier",
    "csv",
    "replications",
    "trajectoires",
    "regroupes",
    "graphique",
    "eventail",
    "page",
    "sensibilite",
    "machines",
)


def verifier_noms(arguments):
    """An empty name (--csv "", --csv=) would be taken for no option at all, or for the current folder."""
    for nom in NOMMANT:
        if getattr(arguments, nom, None) == "":
            quoi = "folder" if nom == "dossier" else "file"
            raise ErreurUsage(f"--{nom}: an empty name, which names no {quoi}; give the {quoi}'s name")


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
            mauvais = os.fsencode(argument[erreur.start : erreur.end])
            raise ErreurUsage(
                f"{option}: {octets!r} has the byte {mauvais[0]:#04x}, which is not UTF-8; "
                "give names in UTF-8 (the CSVs, the manifests and the page are written in it)"
            ) from None


def constantes_de_l_aide():
    """The constants for --help: those of the installed program, or of the one a sweep chose; in a
    checkout, before any is built, where the list is."""
    try:
        connue = description.connue()
    except ErreurEnvironnement:
        connue = None
    if connue is None:
        return "those of lapins-experience, which its --help lists"
    return ", ".join(connue.noms)


def depuis_les_sources(aide):
    """The help of an option that builds from the sources, which the installed command refuses: it says so
    there."""
    if installation.programme_installe():
        return f"{aide}; from a checkout's tools/balayage.py only, the installed {PROG} building nothing"
    return aide


def analyseur():
    """The command line's parser: its options in the order --help lists them, each help as this tool, from a
    checkout or installed, does it."""
    if installation.programme_installe():
        programme = f"Each point runs the lapins-experience installed beside {PROG}."
    else:
        programme = "By default lapins-experience is built once, under --dossier, and run once per point."
    p = Analyseur(
        prog=PROG,
        description="Runs one experiment of lapins per point of a grid of constants and keys, and prints the table "
        f"of their reports. {programme}",
        epilog=f"Constants: {constantes_de_l_aide()}. Values: v1,v2,... or a range debut:fin:pas (fin included). "
        "graine=K1,K2,...: the generator's keys, one point each; a key of several words has '/' between them "
        "(graine=0x123/0x234/0x345/0x456 is the program's own).",
    )
    options_de_la_grille(p)
    options_des_fichiers(p)
    options_des_figures(p)
    options_des_calculs(p)
    return p


def options_de_la_grille(p):
    """What the sweep is: the grid, where it comes from, how many points at a time, where they run."""
    p.add_argument(
        "--version", action=installation.ActionVersion, help="the version, the revision and the program the points run"
    )
    p.add_argument(
        "--plan",
        metavar="FICHIER.toml",
        help="the experiment file: its [constantes] and options (the long options' "
        "names); the command line overrides it",
    )
    p.add_argument(
        "--rejouer",
        metavar="MANIFESTE",
        help="run again the last sweep this manifest records (FILE.manifeste.json), "
        "with its command and plan; the command line overrides them",
    )
    p.add_argument(
        "affectations",
        nargs="*",
        metavar="CONSTANTE=VALEURS",
        help="values of one constant, such as PROBAPROCREATION=0.05,0.1 or NBRMOISEXPERIENECE=60:100:20, or the keys, graine=1:10:1",
    )
    p.add_argument(
        "--jobs",
        "-j",
        type=int,
        default=None,
        help="points run side by side (default: the number of cores; with --machines, each machine's)",
    )
    p.add_argument(
        "--dossier",
        help=(
            "folder of the points' outputs (default: ./build-balayage, in the current folder)"
            if installation.programme_installe()
            else "folder of the build and of the points' outputs (default: build-balayage in the "
            "checkout whose tool this is, so that two checkouts never share one)"
        ),
    )


def options_des_fichiers(p):
    """The CSV files the rows go to, and what may be done with files that exist."""
    p.add_argument("--csv", help="write every row to this CSV file, as points complete")
    p.add_argument(
        "--replications", metavar="FICHIER.csv", help="write a row per replication of each point to this CSV file"
    )
    p.add_argument(
        "--trajectoires",
        metavar="FICHIER.csv",
        help="write a row per month of each replication of each point to this CSV file",
    )
    p.add_argument(
        "--reprendre",
        action="store_true",
        help="reuse the finished rows of the CSV files instead of running their points again",
    )
    p.add_argument(
        "--ecraser",
        action="store_true",
        help="replace the outputs (the CSV files, the figures, the page) if they exist "
        "(without it, or --reprendre, an existing file is refused)",
    )
    p.add_argument(
        "--forcer",
        action="store_true",
        help="with --reprendre, add rows to files made by another build (another revision, compiler or flags)",
    )
    p.add_argument(
        "--reconstruire",
        action="store_true",
        help=depuis_les_sources(
            "build lapins itself for each point, as the specified program is built, instead of running lapins-experience; the same figures, to check it"
        ),
    )
    p.add_argument(
        "--sans-limite",
        action="store_true",
        help=f"run a grid of more than {LIMITE_POINTS} points, one whose outputs, as estimated, exceed the free disk "
        f"space, or one whose exact figures would take more than {duree(LIMITE_SECONDES_EXACTS)}",
    )


def options_des_figures(p):
    """The plots, the fan chart and the page; the keys pooled, in them and in the table."""
    p.add_argument("--graphique", help="draw the plot to this .png or .svg file (needs matplotlib)")
    p.add_argument(
        "--echelle-log",
        action="store_true",
        help="the mean on a logarithmic scale in the plot (the default when the counts span decades)",
    )
    p.add_argument(
        "--echelle-lineaire",
        action="store_true",
        help="the mean on a linear scale in the plot, whatever the counts' range",
    )
    p.add_argument(
        "--regrouper",
        choices=[GRAINE],
        help="pool the keys: one row per setting of the constants over all its keys' "
        "replications, in the table, the plots and the page (the per-key rows stay in --csv)",
    )
    p.add_argument(
        "--facettes",
        choices=[GRAINE],
        help="in the plot, a panel per key rather than a line "
        f"(the first {FACETTES_MAX}); with --regrouper, the keys are pooled instead",
    )
    p.add_argument(
        "--regroupes", metavar="FICHIER.csv", help="with --regrouper, write the pooled rows to this CSV file"
    )
    p.add_argument(
        "--eventail",
        metavar="FICHIER.png|svg",
        help="draw the months' fan chart to this file: by month, the median and the 50 %% and 90 %% bands of living rabbits across replications, and the share still alive (needs matplotlib)",
    )
    p.add_argument(
        OPTION_POINTS,
        metavar="N,N:M",
        help="the fan chart's points, numbered from 1 in the grid's order (default: the first 12)",
    )
    p.add_argument(
        "--colonne-eventail",
        default="vivants",
        choices=COLONNES_EVENTAIL,
        metavar="COLONNE",
        help=f"the month rows' column the fan chart shows (default: vivants; one of {', '.join(COLONNES_EVENTAIL)})",
    )
    p.add_argument(
        "--page",
        metavar="FICHIER.html",
        help="write the whole sweep as one self-contained HTML file: the table, the plots, the manifest and each point's report (needs matplotlib)",
    )


def options_des_calculs(p):
    """Where the points run (other machines, Slurm) and what is computed beside them (exact figures,
    sensitivities)."""
    p.add_argument(
        "--machines",
        help=depuis_les_sources(
            "hand the points to GNU parallel, with this --sshloginfile of machines (':' is this one)"
        ),
    )
    p.add_argument(
        "--theorie",
        action="store_true",
        help="add each point's exact figures to its row: "
        f"{', '.join(COLONNES_THEORIE)} (what the model implies, computed without drawing), and draw them "
        "beside the sampled ones",
    )
    p.add_argument(
        "--seuil-quasi",
        metavar="K",
        help="with --theorie or --theorie-seule, the threshold of quasiExtinction: the exact chance that at most "
        "K rabbits are alive after the last month (lapins-experience --sortie quasiextinction --seuils K, which "
        f"judges K); the fan chart draws the exact share above K by month; by default {SEUIL_QUASI_DEFAUT}, "
        "recorded in the manifest",
    )
    p.add_argument(
        "--sensibilite",
        metavar="FICHIER.png|svg",
        help="draw a tornado chart per point to this file: "
        "the exact elasticity of the growth rate and of the species' survival to the last month to each "
        "rate (lapins-experience --sortie sensibilite, kept as sensibilite.csv in each point's folder); "
        "on --page too (needs matplotlib)",
    )
    p.add_argument(
        "--theorie-seule",
        action="store_true",
        help="the exact figures alone, on this machine: no " "replication runs, the rows' sampled figures are empty",
    )
    # Slurm: the points as one job array.
    p.add_argument(
        "--slurm",
        action="store_true",
        help=depuis_les_sources(
            "build here (a login node) and submit the points to Slurm as one job array; "
            "--dossier must be on a filesystem the nodes share, at the same path, and the nodes need python3"
        ),
    )
    p.add_argument(
        "--slurm-taches",
        type=int,
        metavar="N",
        help="with --slurm, the array's tasks, among which the points are dealt "
        "(default: one a point, up to 100 and up to the partition's CPUs)",
    )
    p.add_argument(
        "--slurm-simultanees",
        type=int,
        metavar="M",
        help="with --slurm, at most M tasks running at a time (--array=...%%M)",
    )
    p.add_argument(
        "--slurm-options",
        metavar='"OPTIONS"',
        help='with --slurm, options for sbatch, such as "-p court -t 1:00:00 --mem=2G -A equipe", '
        "split as a shell splits them, never run through one",
    )


def fichiers_csv(arguments):
    """(option, path) of the CSVs given, the table of the points first."""
    return [
        (o, c)
        for o, c in (
            ("--csv", arguments.csv),
            ("--replications", arguments.replications),
            ("--trajectoires", arguments.trajectoires),
        )
        if c
    ]


def verifier_arguments(arguments):
    """Every check of the options alone, in one place: an ErreurUsage for the first one refused."""
    verifier_execution(arguments)
    verifier_figures(arguments)
    verifier_options_slurm(arguments)
    verifier_theorie(arguments)


def verifier_execution(arguments):
    """What builds, how many jobs, and what is done with the files that exist."""
    if installation.programme_installe():
        for option, donnee in (
            ("--machines", arguments.machines),
            ("--slurm", arguments.slurm),
            ("--reconstruire", arguments.reconstruire),
        ):
            if donnee:
                raise ErreurUsage(
                    f"{option} builds from the sources, which an installed {PROG} runs without: "
                    "run tools/balayage.py from a checkout"
                )
    if arguments.jobs is not None and arguments.jobs < 1:
        raise ErreurUsage(f"--jobs: {arguments.jobs}: at least one job")
    if arguments.reprendre and not arguments.csv:
        raise ErreurUsage("--reprendre: reuses the rows of --csv FILE, and no --csv is given")
    autres = (arguments.graphique, arguments.eventail, arguments.page, arguments.sensibilite, arguments.regroupes)
    if arguments.ecraser and not (fichiers_csv(arguments) or any(autres)):
        raise ErreurUsage(
            "--ecraser: replaces the outputs, and no --csv, --replications, --trajectoires, --graphique, "
            "--eventail, --page, --sensibilite or --regroupes is given"
        )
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


def verifier_figures(arguments):
    """The figures' options: each with the figure it sets, each file of its kind, and nothing drawn from
    what is not run."""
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
    for autre, pourquoi in (
        ("--reconstruire", "builds lapins, which computes no sensitivity"),
        ("--machines", "builds on other machines, and the sensitivities are this machine's"),
    ):
        if arguments.sensibilite and getattr(arguments, autre[2:]):
            raise ErreurUsage(f"--sensibilite and {autre}: {autre} {pourquoi}")
    if arguments.points_eventail and not (arguments.eventail or arguments.page or arguments.sensibilite):
        raise ErreurUsage(f"{OPTION_POINTS}: chooses the points of --eventail or --page, and neither is given")
    if arguments.colonne_eventail != "vivants" and not (arguments.eventail or arguments.page):
        raise ErreurUsage("--colonne-eventail: chooses what --eventail or --page shows, and neither is given")
    if arguments.reconstruire and arguments.eventail:
        raise ErreurUsage("--eventail: drawn from lapins-experience's months, which --reconstruire does not run")


def verifier_theorie(arguments):
    """The exact figures: this machine's, of lapins-experience; alone, with nothing that needs replications;
    their threshold of quasi-extinction a whole number, which the program judges once it is built."""
    if arguments.seuil_quasi is not None:
        if not (arguments.theorie or arguments.theorie_seule):
            raise ErreurUsage(
                "--seuil-quasi: sets the threshold of the exact figures' quasiExtinction, "
                "and no --theorie or --theorie-seule is given"
            )
        if not re.fullmatch(r"[0-9]+", arguments.seuil_quasi):
            raise ErreurUsage(f"--seuil-quasi: '{arguments.seuil_quasi}' is not a whole number in decimal digits")
    if arguments.theorie or arguments.theorie_seule:
        option = "--theorie-seule" if arguments.theorie_seule else "--theorie"
        refus = [
            ("--reconstruire", "builds lapins, which has no exact figures"),
            ("--machines", "builds on other machines, and the exact figures are this machine's"),
        ]
        if arguments.theorie_seule:
            refus += [
                (o, "needs the replications, which --theorie-seule does not run")
                for o in (
                    "--replications",
                    "--trajectoires",
                    "--graphique",
                    "--eventail",
                    "--page",
                    "--reprendre",
                    "--regrouper",
                )
            ]
        for autre, pourquoi in refus:
            if getattr(arguments, autre[2:].replace("-", "_")):
                raise ErreurUsage(f"{option} and {autre}: {autre} {pourquoi}")
        if arguments.theorie_seule and arguments.slurm:
            raise ErreurUsage("--theorie-seule and --slurm: the exact figures run here, in a few milliseconds a point")


def seuil_quasi(arguments):
    """The threshold of quasiExtinction: --seuil-quasi's, or by default SEUIL_QUASI_DEFAUT."""
    return SEUIL_QUASI_DEFAUT if arguments.seuil_quasi is None else int(arguments.seuil_quasi)
