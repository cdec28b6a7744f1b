"""The disk space a sweep's outputs need, against what their filesystems have free."""

import os
import shutil
from pathlib import Path

from .outil import ErreurUsage
from .executant import OCTETS_PAR_ARBRE, octets, octets_des_exacts, octets_des_sorties, octets_des_tables
from .chemins import est_flux


def libre_sous(chemin):
    """(the filesystem's device, the bytes free on it for this user) where the path is or would be."""
    existant = Path(os.path.abspath(chemin))
    while not existant.exists():
        existant = existant.parent
    return os.stat(existant).st_dev, shutil.disk_usage(existant).free


# A row of the CSV: the point's constants and key, its figures in full, the
# seconds and the status (the exact figures' columns too).
OCTETS_LIGNE_CSV = 400


def besoins_des_sorties(configuration, nombre, gardes):
    """(option, path, bytes) of what the sweep adds to each output's disk: the
    points' outputs (`nombre` points run), the exact figures of every point, and
    each table with the copy that puts it in the grid's order at its end (a
    table of `gardes[option]` bytes kept, and the rows added)."""
    arguments, executant, grille = configuration.arguments, configuration.executant, configuration.grille
    total = max(grille.nombre(), 1)
    if arguments.theorie_seule:
        # No replication runs: the exact figures alone.
        dossier = executant.octets_construction()
    elif executant.reconstruire:
        # A tree and a report a point; no months.
        dossier = nombre * OCTETS_PAR_ARBRE + octets_des_sorties(grille, mois=False) * nombre // total
    else:
        # The one build's tree, unless the installed program runs: it builds nothing.
        dossier = executant.octets_construction() + octets_des_sorties(grille) * nombre // total
    theorie = arguments.theorie or arguments.theorie_seule
    if theorie or arguments.sensibilite:
        # Every point's, those kept by --reprendre too.
        dossier += octets_des_exacts(grille, theorie, bool(arguments.sensibilite))
    besoins = [("--dossier", arguments.dossier, dossier)]
    if arguments.csv and not est_flux(arguments.csv):
        # Its rows as they come, then all of them rewritten beside it.
        besoins.append(("--csv", arguments.csv, OCTETS_LIGNE_CSV * (nombre + total)))
    ajoutes = 0 if arguments.theorie_seule else nombre
    for option, taille in zip(("--replications", "--trajectoires"), octets_des_tables(grille)):
        chemin = getattr(arguments, option[2:])
        if chemin and not est_flux(chemin):
            besoins.append((option, chemin, gardes.get(option, 0) + 2 * (taille * ajoutes // total)))
    return besoins


def verifier_la_place(configuration, nombre, gardes=None):
    """Refuses (status 2) a sweep whose outputs, as estimated, would not fit
    in the free space of the filesystems they go to, unless --sans-limite: a
    disk that fills up ends a sweep half-way, and the machine's other users
    with it. The points already done (--reprendre) have their outputs there."""
    par_disque = {}
    for option, chemin, taille in besoins_des_sorties(configuration, nombre, gardes or {}):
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
