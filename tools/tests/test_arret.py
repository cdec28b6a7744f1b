"""Ctrl-C and SIGTERM: the sweep stops at once, ends what it started, keeps
the rows it finished and says so in one line. Real runs of lapins-experience,
stopped while a long point runs, with the build the other tests made."""

import gzip
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import OUTILS, SWEEP, lire_lignes


def lignes_de_commande(texte):
    """The processes whose command line holds the text, this test's excepted."""
    trouves = []
    for entree in os.listdir("/proc"):
        if entree.isdigit() and int(entree) != os.getpid():
            try:
                commande = Path(f"/proc/{entree}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            except OSError:
                continue
            if texte in commande:
                trouves.append((int(entree), commande))
    return trouves


# The months' table compressed too: closed whole however the sweep stops.
ARRETS = [
    ("SIGINT", "local", 130, "trajectoires.csv"),
    ("SIGTERM", "local", 143, "trajectoires.csv"),
    ("SIGINT", "machines", 130, "trajectoires.csv.gz"),
]
# A point that would run for minutes: ten million replications, whose
# outputs, were they written whole, would not fit on the disk (hence
# --sans-limite: they are stopped long before).
LONGUE = "NBREXECUTIONSPOURSTATISTIQUEFIABLE=9999999"


@pytest.mark.parametrize("nom, ou, code, mois", ARRETS, ids=[f"{n} {o}" for n, o, _, _ in ARRETS])
def test_un_signal_arrete_le_balayage(request, tmp_path, nom, ou, code, mois):
    if ou == "local":
        dossier, options = request.getfixturevalue("balayage_reel").dossier, []
    else:
        ici, _ = request.getfixturevalue("balayage_machines")
        dossier, options = ici / "arbres", ["--machines", str(ici / "machines.txt")]
    resultats = tmp_path / "r.csv"
    # The build is done; the first point is quick, the second is not.
    outil = subprocess.Popen(
        [
            sys.executable,
            str(OUTILS / "balayage.py"),
            "NBREXECUTIONSPOURSTATISTIQUEFIABLE=19,9999999,9999998,9999997",
            *SWEEP[1:2],
            "NBRBEBESLAPINSINITIAUX=1",
            "--jobs",
            "1",
            "--dossier",
            str(dossier),
            "--csv",
            str(resultats),
            "--replications",
            str(tmp_path / "replications.csv"),
            "--trajectoires",
            str(tmp_path / mois),
            "--sans-limite",
            *options,
        ],
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
    )
    try:
        # Once the first row is in the CSV and the second point runs.
        for _ in range(1200):
            if outil.poll() is not None:
                break
            if resultats.exists() and len(lire_lignes(resultats)) == 1 and lignes_de_commande(LONGUE):
                break
            time.sleep(0.05)
        assert outil.poll() is None, outil.communicate()
        os.kill(outil.pid, getattr(signal, nom))
        sortie, erreurs = outil.communicate(timeout=60)
    finally:
        if outil.poll() is None:
            outil.kill()
    assert outil.returncode == code, erreurs
    assert erreurs.splitlines()[-1] == f"balayage.py: stopped by {nom}: 1 of 4 points done, kept in {resultats}"
    assert "Traceback" not in erreurs and sortie == ""
    [ligne] = lire_lignes(resultats)
    assert (ligne["NBREXECUTIONSPOURSTATISTIQUEFIABLE"], ligne["statut"]) == ("19", "ok")
    # The finished point's rows, whole, and the manifests say how the sweep ended.
    assert len(lire_lignes(tmp_path / "replications.csv")) == 19
    octets = (tmp_path / mois).read_bytes()
    assert (gzip.decompress(octets) if mois.endswith(".gz") else octets).count(b"\n") == 1 + 19 * 41
    assert not list(tmp_path.glob(".*.en-clair"))
    for nom_csv in ("r.csv", "replications.csv", mois):
        [balayage] = json.loads((tmp_path / f"{nom_csv}.manifeste.json").read_text())["balayages"]
        assert balayage["etat"] == "interrompu" and balayage["fin"]
    # Nothing it started is left: no lapins-experience, no GNU parallel, no job.
    assert lignes_de_commande(LONGUE) == [] and lignes_de_commande(str(dossier)) == []
