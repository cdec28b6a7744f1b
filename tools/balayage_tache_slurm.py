#!/usr/bin/env python3
"""One task of a sweep's Slurm job array: it runs lapins-experience on its
share of the points, one after another, and leaves each point's result in a
folder of its own, filled under another name and then renamed into place,
so that a task ended by Slurm at any moment never leaves half a result.

    sbatch --array=0-K ... balayage_tache_slurm.py LOT

LOT, on a filesystem the nodes share, holds points.json, written by the
sweep before it submitted the array: the program to run, the number of
tasks, the outputs to ask for and each point's arguments. Task T
(SLURM_ARRAY_TASK_ID) of N runs points T, T + N, T + 2N...; the result of
point I is the folder LOT/resultats/I: the program's outputs and
statut.json (its exit status or signal, its seconds, the last line it wrote
on standard error, the node). LOT/taches/T.debut and T.fin say that the task
started, and that it ended of itself (each holds JOB_T, the task's own job
id and its node); Slurm writes its log to LOT/taches/T.txt.

The sweep alone writes into its points' folders: it moves each result there
as it sees it. Standard library only, so that a node needs python3 and
nothing else."""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def synchroniser(chemin):
    """A file's data, or a folder's entries, on the disk: a node that crashes
    after a rename must not leave the name on an empty file."""
    descripteur = os.open(chemin, os.O_RDONLY)
    try:
        os.fsync(descripteur)
    finally:
        os.close(descripteur)


def ecrire_entier(chemin, texte):
    """The file whole or not at all: written beside it, flushed, then renamed."""
    descripteur, provisoire = tempfile.mkstemp(dir=chemin.parent, prefix=f".{chemin.name}.")
    with os.fdopen(descripteur, "w") as fichier:
        fichier.write(texte)
        fichier.flush()
        os.fsync(fichier.fileno())
    os.replace(provisoire, chemin)
    synchroniser(chemin.parent)


def derniere_ligne(texte):
    lignes = [l.strip() for l in texte.splitlines() if l.strip()]
    return lignes[-1] if lignes else ""


def executer_point(travail, indice, resultats, hote):
    final = resultats / str(indice)
    if final.exists():
        # A task that Slurm started again (a node that failed, a preemption)
        # keeps the points it had finished.
        return
    provisoire = Path(tempfile.mkdtemp(dir=resultats, prefix=f".{indice}."))
    commande = [travail["programme"], *travail["points"][indice]]
    for sorte, fichier in travail["sorties"].items():
        commande += ["--sortie", f"{sorte}={provisoire / fichier}"]
    debut = time.monotonic()
    try:
        fin = subprocess.run(commande, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        code, erreur = fin.returncode, derniere_ligne(fin.stderr.decode("utf-8", errors="replace"))
    except OSError as probleme:
        code, erreur = None, f"cannot run {travail['programme']}: {probleme.strerror or probleme}"
    secondes = time.monotonic() - debut
    statut = {
        "statut": code if code is None or code >= 0 else None,
        "signal": -code if code is not None and code < 0 else 0,
        "secondes": secondes,
        "erreur": erreur,
        "hote": hote,
    }
    (provisoire / "statut.json").write_text(json.dumps(statut))
    try:
        # Not flushed to the disk, point by point: that made a sweep of 1,000
        # short points take 1.6 to 1.9 times as long on the test cluster. A result that a crash left with empty files is not
        # taken again (balayage/slurm.py, resultat_reussi) but run again.
        os.rename(provisoire, final)
    except OSError:
        shutil.rmtree(provisoire, ignore_errors=True)


def main(arguments):
    if len(arguments) != 1 or "SLURM_ARRAY_TASK_ID" not in os.environ:
        print(
            "balayage_tache_slurm.py: usage: balayage_tache_slurm.py LOT, as a task of a Slurm job array",
            file=sys.stderr,
        )
        return 2
    lot = Path(arguments[0])
    tache = int(os.environ["SLURM_ARRAY_TASK_ID"])
    travail = json.loads((lot / "points.json").read_text())
    hote = socket.gethostname().split(".")[0]
    taches = lot / "taches"
    # The task as scancel names it (JOB_TASK: the task's own job id may be
    # the array's, which would name them all), its own job id, its node.
    qui = f"{os.environ.get('SLURM_ARRAY_JOB_ID', '')}_{tache} {os.environ.get('SLURM_JOB_ID', '')} {hote}\n"
    ecrire_entier(taches / f"{tache}.debut", qui)
    for indice in range(tache, len(travail["points"]), travail["taches"]):
        executer_point(travail, indice, lot / "resultats", hote)
    ecrire_entier(taches / f"{tache}.fin", qui)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
