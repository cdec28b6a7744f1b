"""Shared by the tools' tests: the package under test on the path, real reports, and one
real sweep whose builds the end-to-end tests share."""

import csv
import dataclasses
import subprocess
import sys
from pathlib import Path

import pytest

OUTILS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(OUTILS))

RAPPORTS = Path(__file__).resolve().parent / "rapports"

# A small sweep with one point of each form of report: with 1 initial rabbit
# the species survives too rarely for an interval, with 7 it gives one.
SWEEP = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=19", "NBRMOISEXPERIENECE=40", "NBRBEBESLAPINSINITIAUX=1,7"]
# What the program printed for those two points, built by hand with cmake
# -D... and read off their reports.
ATTENDUS = {
    "1": {
        "moyenneLapinsVivants": "2",
        "proportionPerdurationEspece": "10.5263",
        "nombreDisparitionEspece": "17",
        "borneInfConfidenceInterval": "",
        "borneSupConfidenceInterval": "",
    },
    "7": {
        "moyenneLapinsVivants": "81.3684",
        "proportionPerdurationEspece": "78.9474",
        "nombreDisparitionEspece": "4",
        "borneInfConfidenceInterval": "19.1498",
        "borneSupConfidenceInterval": "143.587",
    },
}


def lire_lignes(chemin):
    with open(chemin, newline="", encoding="utf-8") as fichier:
        return list(csv.DictReader(fichier))


@dataclasses.dataclass
class Execution:
    dossier: Path  # the build trees
    csv: Path
    graphique: Path
    code: int
    sortie: str
    erreurs: str

    @property
    def lignes(self):
        return lire_lignes(self.csv)


def lancer(arguments, cwd):
    """The tool as a user runs it, in a process of its own."""
    fin = subprocess.run(
        [sys.executable, str(OUTILS / "balayage.py"), *arguments],
        cwd=cwd, capture_output=True, text=True, stdin=subprocess.DEVNULL, timeout=900,
    )
    return fin


@pytest.fixture(scope="session")
def balayage_reel(tmp_path_factory):
    """SWEEP run for real once, with a CSV and a plot, for every test that needs built points."""
    ici = tmp_path_factory.mktemp("balayage_reel")
    fin = lancer([*SWEEP, "--jobs", "2", "--dossier", "arbres", "--csv", "r.csv", "--graphique", "r.png"], ici)
    return Execution(ici / "arbres", ici / "r.csv", ici / "r.png", fin.returncode, fin.stdout, fin.stderr)
