"""A sweep's configuration: the command line, with the experiment file (--plan) and the replay
(--rejouer) under it, checked and made into one value that the rest of the tool reads — the options,
the grid, what the figures name, who runs a point."""

import dataclasses
import os
import sys

from . import description
from .constantes import GRAINE, lire_defauts, taux
from .construction import preparer_programme
from .outil import POINT_D_ENTREE, PROG, ErreurEnvironnement, ErreurUsage
from .eventail import lire_selection, verifier_selection
from .executant import Axes, ExecutantConstruction, duree, octets_des_sorties
from .experience import ExecutantExperience
from .fichiers import verifier_chemins
from .graphique import interprete_avec_matplotlib, sans_matplotlib
from .grille import LIMITE_POINTS, Grille, lire_affectations, verifier_axes
from .options import (
    analyseur,
    dossier_par_defaut,
    seuil_quasi,
    verifier_arguments,
    verifier_noms,
    verifier_utf8,
)
from .plan import DONNEES, appliquer, verifier_constantes_du_plan
from .slurm import recoller_options
from .theorie import LIMITE_SECONDES_EXACTS, duree_des_exacts, verifier_seuil


@dataclasses.dataclass
class Configuration:
    arguments: object  # the options (argparse's namespace), the plan's and the replay's under the command line's
    argv: list  # the command line as given: the manifest records it
    executant: object  # what runs a point (see executant.py)
    axes: list  # (constant, its values) as the command names them
    grille: object  # the points (Grille), in the canonical form of their values
    variables: list  # the constants that vary, or those the command names when none does
    fixes: dict  # the constants that do not vary and are not the model's default rates: the figures name them
    defauts: dict  # this build's values of the constants
    jobs: int  # the points run side by side
    selection: object  # the fan chart's points (--points-eventail), or None
    origine: dict  # the experiment file's contents and the command replayed, for the manifest
    # With the exact figures: the most months whose quasi-extinction the program works out, of the grid's
    # (None without them), and its words when that is fewer than the grid's longest points (else None).
    quasi: tuple = (None, None)


def coeurs():
    """The cores this process may run on, which a container or taskset may make
    fewer than the machine's."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def lire_arguments(argv):
    """The options of the command line, with the experiment file and the replay under them, and the
    checks that need nothing else; also the plan and the replayed command, for the manifest."""
    verifier_utf8(argv)
    lecteur = analyseur()

    def analyser(jetons):
        # The constants may come after options, as lapins-experience takes them.
        lus = lecteur.parse_intermixed_args(recoller_options(jetons))
        setattr(lus, DONNEES, set(lus.__dict__.pop("_options_vues", {})))
        verifier_noms(lus)
        return lus

    arguments, plan, rejeu = appliquer(analyser(argv), lecteur, analyser)
    delattr(arguments, DONNEES)
    if arguments.dossier is None:
        arguments.dossier = dossier_par_defaut()
    verifier_arguments(arguments)
    verifier_chemins(arguments)
    return arguments, plan, rejeu


def exiger_matplotlib(arguments, argv, reexecutable):
    """The figures need matplotlib: without it, the tool runs again under an interpreter that has it, when
    there is one and the tool was started as a program."""
    figures = [
        o
        for o, v in (
            ("--graphique", arguments.graphique),
            ("--eventail", arguments.eventail),
            ("--page", arguments.page),
            ("--sensibilite", arguments.sensibilite),
        )
        if v
    ]
    raison = sans_matplotlib() if figures else None
    if raison is not None and raison != "absent":
        raise ErreurEnvironnement(f"{figures[0]} needs matplotlib, which {sys.executable} cannot load: {raison}")
    if raison is not None:
        autre = interprete_avec_matplotlib() if reexecutable else None
        if autre is None:
            raise ErreurEnvironnement(
                f"{figures[0]} needs matplotlib, which {sys.executable} does not have "
                "(on Debian: apt-get install python3-matplotlib, then run with /usr/bin/python3)"
            )
        print(f"{PROG}: {sys.executable} has no matplotlib; running under {autre}, which has it", file=sys.stderr)
        sys.stderr.flush()
        os.execv(autre, [autre, str(POINT_D_ENTREE), *argv])


def lire_grille(arguments, executant, jobs):
    """The axes as named, the grid of their points and this build's values of the constants; the grid
    refused when too large or when the program that runs it cannot."""
    axes = lire_affectations(arguments.affectations)
    defauts = lire_defauts()
    brute = Grille(axes, defauts)
    taille = brute.nombre()
    if taille > LIMITE_POINTS and not arguments.sans_limite:
        cout = executant.cout(taille, None if arguments.machines else coeurs(), jobs, octets_des_sorties(brute))
        raise ErreurUsage(
            f"{brute.taille()}: {cout}; a grid of more than {LIMITE_POINTS} points runs only with --sans-limite"
        )
    verifier_axes(axes)
    grille = brute.canonique()
    theorie = arguments.theorie or arguments.theorie_seule
    quasi = (None, None)
    if theorie:
        mois = max(Axes.de(grille).mois, default=0)
        quasi = verifier_seuil(description.courante().programme, seuil_quasi(arguments), mois)
    if (theorie or arguments.sensibilite) and not arguments.sans_limite:
        secondes, rangees = duree_des_exacts(
            grille, jobs, theorie, bool(arguments.sensibilite), seuil_quasi(arguments), quasi[0]
        )
        if secondes > LIMITE_SECONDES_EXACTS:
            option = "--theorie-seule" if arguments.theorie_seule else "--theorie" if theorie else "--sensibilite"
            quoi = "the exact figures" if theorie else "the sensitivities"
            ecrites = f"write {rangees} rows of months and " if rangees else ""
            raise ErreurUsage(
                f"{option}: {quoi} of {brute.taille()} {ecrites}take about {duree(secondes)} on {jobs} cores; "
                f"past {duree(LIMITE_SECONDES_EXACTS)} they run only with --sans-limite"
            )
    autres_graines = [g for g in grille.valeurs(GRAINE) if g != defauts[GRAINE]]
    if executant.reconstruire and autres_graines:
        raise ErreurUsage(
            f"graine={autres_graines[0]}: lapins has the key {defauts[GRAINE]} built in; "
            "other keys are lapins-experience's, which --reconstruire does not run"
        )
    return axes, grille, defauts, quasi


def configurer(argv, reexecutable, executant=None):
    """The sweep's configuration from the command line (`argv`), every check made; `reexecutable` when the
    tool may run itself again under another interpreter. `executant` runs a point (tests give a
    stand-in)."""
    arguments, plan, rejeu = lire_arguments(argv)
    selection = lire_selection(arguments.points_eventail) if arguments.points_eventail else None
    exiger_matplotlib(arguments, argv, reexecutable)
    if executant is None:
        executant = ExecutantConstruction() if arguments.reconstruire else ExecutantExperience()
    jobs = arguments.jobs or coeurs()
    # The program that describes the constants and judges the grid: built now in a checkout.
    preparer_programme(arguments.dossier, jobs, lambda texte: print(texte, file=sys.stderr, flush=True))
    if plan is not None:
        verifier_constantes_du_plan(plan["contenu"], plan["fichier"])
    axes, grille, defauts, quasi = lire_grille(arguments, executant, jobs)
    if selection:
        verifier_selection(selection, grille.nombre())
    variables = grille.variables()
    # The rates of the life cycle at their defaults are the model itself, not
    # the sweep's choice: the figures' titles leave them out.
    fixes = {
        nom: valeur
        for nom, valeur in next(iter(grille)).items()
        if nom not in variables and not (nom in taux() and valeur == defauts[nom])
    }
    if not variables:
        # Nothing varies: show the constants the command names.
        variables = [nom for nom, _ in axes]
    origine = {"plan": plan, "rejeu": rejeu and {"commande": [str(POINT_D_ENTREE), *rejeu]}}
    return Configuration(
        arguments, argv, executant, axes, grille, variables, fixes, defauts, jobs, selection, origine, quasi
    )
