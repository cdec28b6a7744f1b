"""Measures what --slurm costs beside the local backend: the same grid of
1,000 points of 60 months, run by the local backend and as a job array on
the single-node test cluster of grappe_slurm, both on the cores this process
may use, fresh (the one build included) and again (the build reused).

Run by hand, as root where grappe_slurm starts its cluster, on 2 cores:

    taskset -c 0,1 /usr/bin/python3 tools/tests/mesurer_slurm.py [TACHES ...]

TACHES: the array's task counts to measure, or "defaut" for the tool's own
choice, one a point up to 100 and up to the cluster's CPUs (default: defaut
and 100). Prints one line a run, and checks that each gives the local
backend's CSV."""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import grappe_slurm

OUTILS = Path(__file__).resolve().parent.parent
GRILLE = ["NBRMOISEXPERIENECE=60", "graine=1:1000:1"]


def sans_secondes(chemin):
    lignes = Path(chemin).read_text().splitlines()
    colonne = lignes[0].split(",").index("secondes")
    return [l.split(",")[:colonne] + l.split(",")[colonne + 1 :] for l in lignes]


def mesurer(env, dossier, csv, options):
    debut = time.monotonic()
    fin = subprocess.run(
        [
            sys.executable,
            str(OUTILS / "balayage.py"),
            *GRILLE,
            "--dossier",
            str(dossier),
            "--csv",
            str(csv),
            "--ecraser",
            *options,
        ],
        env=env,
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
    )
    secondes = time.monotonic() - debut
    if fin.returncode != 0:
        raise SystemExit(f"{' '.join(options) or 'local'}: status {fin.returncode}\n{fin.stderr[-2000:]}")
    return secondes


def main(arguments):
    taches = arguments or ["defaut", "100"]
    coeurs = len(os.sched_getaffinity(0))
    with tempfile.TemporaryDirectory() as ici:
        ici = Path(ici)
        grappe = grappe_slurm.demarrer(ici / "grappe", cpus=coeurs)
        try:
            print(f"{coeurs} cores, a cluster of {grappe.cpus} CPUs; {' '.join(GRILLE)}")
            for etat in ("fresh", "build reused"):
                local = mesurer(grappe.env, ici / "local", ici / "local.csv", [])
                print(f"{etat}: local backend {local:.1f} s", flush=True)
                reference = sans_secondes(ici / "local.csv")
                for n in taches:
                    options = ["--slurm"] + ([] if n == "defaut" else ["--slurm-taches", n])
                    secondes = mesurer(grappe.env, ici / f"slurm-{n}", ici / "slurm.csv", options)
                    pareil = "the same CSV" if sans_secondes(ici / "slurm.csv") == reference else "ANOTHER CSV"
                    print(
                        f"{etat}: {' '.join(options)}: {secondes:.1f} s, {secondes / local:.2f} times the local "
                        f"backend, {pareil}",
                        flush=True,
                    )
        finally:
            if probleme := grappe_slurm.arreter(grappe):
                print(probleme, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
