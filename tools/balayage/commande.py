"""The command line of the sweep tool, top down: the configuration read and checked (configuration.py,
the options in options.py), the grid run (execution.py, through the backend choix_moteur.py picks),
every error mapped to its exit status here."""

import contextlib
import sys

from .configuration import configurer
from .erreurs import PROG, ErreurEnvironnement, ErreurUsage
from .execution import executer_grille
from .atomique import nettoyer_provisoires
from .compression import en_clair
from .fichier_csv import Verrou, cible, est_flux
from .manifeste import chemin_manifeste
from .options import fichiers_csv
from .processus import Interruption, signaux_interrompent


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
        except MemoryError:
            # The files were closed whole on the way out, as for any error.
            print(f"{PROG}: not enough memory; the sweep stopped", file=sys.stderr)
            return 1
        except RuntimeError as erreur:
            # threading's words when a thread's stack cannot be had (a memory limit, ulimit -u).
            if "can't start new thread" not in str(erreur):
                raise
            print(f"{PROG}: cannot start a thread: not enough memory; the sweep stopped", file=sys.stderr)
            return 1
        except Interruption as interruption:
            print(f"{PROG}: stopped by {interruption}{getattr(interruption, 'bilan', '')}", file=sys.stderr)
            return interruption.statut


def balayage(argv, reexecutable, executant=None):
    configuration = configurer(argv, reexecutable, executant)
    # One sweep at a time writes a CSV; a device or a pipe takes what comes.
    with contextlib.ExitStack() as verrous:
        for _, chemin in fichiers_csv(configuration.arguments):
            if not est_flux(chemin):
                verrous.enter_context(Verrou(chemin))
                # What a killed sweep was writing in its place, this one now owns.
                for fichier in (cible(chemin), en_clair(cible(chemin)), chemin_manifeste(chemin)):
                    nettoyer_provisoires(fichier)
        return executer_grille(configuration)
