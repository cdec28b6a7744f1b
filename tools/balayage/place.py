"""The disk space a sweep's outputs need, against what their filesystems have free."""

import os
import shutil
from pathlib import Path

from .erreurs import ErreurUsage
from .executant import OCTETS_PAR_ARBRE, octets, octets_des_sorties, octets_des_tables
from .fichier_csv import est_flux


def libre_sous(chemin):
    """(the filesystem's device, the bytes free on it for this user) where the path is or would be."""
    existant = Path(os.path.abspath(chemin))
    while not existant.exists():
        existant = existant.parent
    return os.stat(existant).st_dev, shutil.disk_usage(existant).free


def verifier_la_place(configuration, nombre):
    """Refuses (status 2) a sweep whose outputs, as estimated, would not fit
    in the free space of the filesystems they go to, unless --sans-limite: a
    disk that fills up ends a sweep half-way, and the machine's other users
    with it. The points already done (--reprendre) have their outputs there."""
    arguments, executant, grille = configuration.arguments, configuration.executant, configuration.grille
    total = max(grille.nombre(), 1)
    if executant.reconstruire:
        # A tree and a report a point; no months.
        dossier = nombre * OCTETS_PAR_ARBRE + octets_des_sorties(grille, par_mois=0) * nombre // total
    else:
        # The one build's tree, unless the installed program runs: it builds nothing.
        dossier = executant.octets_construction() + octets_des_sorties(grille) * nombre // total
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
