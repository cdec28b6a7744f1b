"""The Python package's speed against lapins-experience's, in interleaved
pairs pinned to one processor:

    /usr/bin/python3 bench/paquet.py BUILD_TREE [--tours 9] [--processeur 11]

- 2,000 experiments of 20 months from 7 rabbits: 2,000 processes of
  lapins-experience NBRMOISEXPERIENECE=20 --graine K --sortie replications
  from a bash loop, against one Python that imports lapins and calls
  lapins.experience(NBRMOISEXPERIENECE=20, graine=K) 2,000 times (its start
  and import included);
- the configured experiment at 180 months: one lapins-experience writing the
  four sorts an experiment's Resultat holds (rapport, resume, replications,
  mois) to files, against the call lapins.experience(NBRMOISEXPERIENECE=180)
  in a Python that has imported lapins.

Prints each pair and the medians of the times and of their ratios.
"""

import argparse
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

COURTES = """
for k in $(seq 2000); do
    "$0" NBRMOISEXPERIENECE=20 --graine "$k" --sortie replications > /dev/null || exit 1
done
"""
PAQUET_COURTES = """
import lapins
for k in range(1, 2001):
    lapins.experience(NBRMOISEXPERIENECE=20, graine=k)
"""
PAQUET_LONGUE = """
import time
import lapins
lapins.experience(NBRMOISEXPERIENECE=1)
debut = time.perf_counter()
lapins.experience(NBRMOISEXPERIENECE=180)
print(time.perf_counter() - debut)
"""


def chronometrer(commande, **options):
    debut = time.perf_counter()
    fini = subprocess.run(commande, capture_output=True, text=True, **options)
    duree = time.perf_counter() - debut
    if fini.returncode != 0:
        sys.exit(f"{commande[2:4]}: status {fini.returncode}: {fini.stderr}")
    return duree, fini.stdout


def tour(construction, epingle, dossier):
    programme = str(construction / "lapins-experience")
    env = {"PYTHONPATH": str(construction / "python"), "PATH": "/usr/bin:/bin"}
    python = epingle + ["/usr/bin/python3", "-P", "-c"]
    sortes = [f"--sortie={s}={dossier}/{s}" for s in ("rapport", "resume", "replications", "mois")]
    courtes = chronometrer(epingle + ["bash", "-c", COURTES, programme])[0]
    paquet_courtes = chronometrer(python + [PAQUET_COURTES], env=env)[0]
    longue = chronometrer(epingle + [programme, "NBRMOISEXPERIENECE=180", *sortes])[0]
    paquet_longue = float(chronometrer(python + [PAQUET_LONGUE], env=env)[1])
    return courtes, paquet_courtes, longue, paquet_longue


def main():
    lecteur = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    lecteur.add_argument("construction", type=pathlib.Path, help="the build tree")
    lecteur.add_argument("--tours", type=int, default=9, help="pairs of each measure (default 9)")
    lecteur.add_argument("--processeur", type=int, default=11, help="the processor taskset pins them to")
    arguments = lecteur.parse_args()
    epingle = ["taskset", "-c", str(arguments.processeur)]
    mesures = []
    with tempfile.TemporaryDirectory() as dossier:
        for i in range(arguments.tours):
            mesures.append(tour(arguments.construction.resolve(), epingle, dossier))
            c, pc, l, pl = mesures[-1]
            print(f"{i + 1}: 2000 x 20 months {c:.2f} s, package {pc:.3f} s ({pc / c:.3f});", end=" ")
            print(f"180 months {l:.3f} s, package {pl:.3f} s ({pl / l:.3f})", flush=True)
    for nom, a, b in (("2000 x 20 months", 0, 1), ("180 months", 2, 3)):
        ratios = [m[b] / m[a] for m in mesures]
        print(
            f"{nom}: command line {statistics.median(m[a] for m in mesures):.3f} s, "
            f"package {statistics.median(m[b] for m in mesures):.3f} s, "
            f"ratio {statistics.median(ratios):.3f} ({min(ratios):.3f} to {max(ratios):.3f})"
        )


if __name__ == "__main__":
    main()
