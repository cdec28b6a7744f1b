"""--machines: the same experiments through GNU parallel, with the local
machine alone (':'), which goes through the same archive, script and folder
as a remote one, rsync aside; and over ssh to a real sshd on loopback."""

import concurrent.futures
import gzip
import io
import json
import os
import signal
import subprocess
import sys

import pytest

from conftest import (
    ATTENDUS,
    GRILLE,
    OUTILS,
    SORTIES_GZ,
    SWEEP,
    attendre,
    en_six_chiffres,
    lancer,
    les_csv,
    lire_lignes,
    port_libre,
    sans_secondes,
)
from balayage.etiquettes import nom_point
from balayage.constantes import dimensions, lire_defauts
from balayage.machines import preparer_envoi, resultat_distant
from balayage.progression import Progression


def test_les_machines_donnent_les_memes_lignes(balayage_machines, balayage_reel):
    ici, fin = balayage_machines
    assert fin.returncode == 0, fin.stderr
    lignes = lire_lignes(ici / "r.csv")
    assert [l["NBRBEBESLAPINSINITIAUX"] for l in lignes] == ["1", "7"]
    for l in lignes:
        assert en_six_chiffres(l) == ATTENDUS[l["NBRBEBESLAPINSINITIAUX"]]
        assert l["statut"] == "ok" and float(l["secondes"]) >= 0
    assert sans_secondes(lignes) == sans_secondes(balayage_reel.lignes)
    # Every replication and month, sent back from the machine's run; the
    # months compressed, as the local run's plain table.
    assert lire_lignes(ici / "replications.csv") == balayage_reel.replications
    locale = balayage_reel.csv.parent / "trajectoires.csv"
    assert gzip.decompress((ici / "trajectoires.csv.gz").read_bytes()) == locale.read_bytes()
    assert not list(ici.glob(".*.en-clair"))
    for ligne in lignes:
        dossier = ici / "arbres" / "points" / nom_point({n: ligne[n] for n in dimensions()}, lire_defauts())
        assert sorted(p.name for p in dossier.iterdir()) == [
            "mois.csv",
            "rapport.txt",
            "replications.csv",
            "resume.csv",
        ]
    assert len(fin.stdout.splitlines()) == 3
    assert "2/2 done" in fin.stderr


def test_chaque_machine_construit_une_fois_depuis_l_archive(balayage_machines):
    ici, _ = balayage_machines
    envoi = ici / "arbres" / "machines"
    archives = list(envoi.glob("lapins-*.tar.gz"))
    assert len(archives) == 1
    revision = archives[0].name[len("lapins-") : -len(".tar.gz")]
    assert (envoi / "sources" / "REVISION").read_text().strip() == revision
    cache = (envoi / "construction" / "CMakeCache.txt").read_text()
    assert f"CMAKE_HOME_DIRECTORY:INTERNAL={envoi / 'sources'}" in cache
    assert [p.name for p in (envoi / "programmes").iterdir()] == [f"lapins-experience-{revision}"]
    # The manifest says what the machine built, as it said.
    [construction] = json.loads((ici / "r.csv.manifeste.json").read_text())["balayages"][0]["constructions"]
    assert (construction["machine"], construction["revision"], construction["modifications"]) == (":", revision, False)
    assert "-ffp-contract=off" in construction["drapeaux"] and len(construction["sha256"]) == 64


def test_reconstruire_sur_les_machines(balayage_machines, tmp_path):
    ici, _ = balayage_machines
    fin = lancer(
        [
            *SWEEP,
            "--machines",
            str(ici / "machines.txt"),
            "--reconstruire",
            "--dossier",
            str(ici / "arbres"),
            "--csv",
            "r.csv",
        ],
        tmp_path,
    )
    assert fin.returncode == 0, fin.stderr
    assert sans_secondes(lire_lignes(tmp_path / "r.csv")) == sans_secondes(lire_lignes(ici / "r.csv"))
    [construction] = json.loads((tmp_path / "r.csv.manifeste.json").read_text())["balayages"][0]["constructions"]
    assert construction["programme"] == "lapins" and len(construction["sha256"]) == 2


@pytest.mark.parametrize("dossier", [None, "points/p"], ids=["--reconstruire", "lapins-experience"])
def test_un_point_qui_echoue_sur_une_machine(tmp_path, dossier):
    # What parallel brings back of a failed job: the row says where and why.
    point = dict(lire_defauts())
    dossier = dossier and tmp_path / dossier
    programme = "lapins-experience" if dossier else "lapins"
    resultat = resultat_distant(point, b"", "cmake: not found\n", 127, 0, "calcul-3", dossier)
    assert resultat.statut == "failed: the job exited with status 127 on calcul-3: cmake: not found"
    memoire = (
        f"{programme}: not enough memory for the population of rabbits; the run was stopped and no result is reliable"
    )
    resultat = resultat_distant(point, b"", f"{memoire}\nbalayage-nanosecondes 2500000000\n", 1, 0, ":", dossier)
    assert resultat.statut == f"failed: {programme} exited with status 1: {memoire}"
    # The program killed by a signal: the job's shell exits with 128 + its
    # number; a job that parallel saw killed, with the signal itself.
    resultat = resultat_distant(point, b"", "balayage-nanosecondes 2500000000\n", 128 + 25, 0, "calcul-3", dossier)
    assert resultat.statut == f"failed: {programme} was killed by signal 25 (SIGXFSZ) on calcul-3"
    resultat = resultat_distant(point, b"", "", 0, 9, "calcul-3", dossier)
    assert resultat.statut == "failed: killed by signal 9 (SIGKILL) on calcul-3"
    resultat = resultat_distant(point, b"pas un tar", "balayage-nanosecondes 2500000000\n", 0, 0, "calcul-3", dossier)
    attendu = (
        "unreadable report"
        if dossier is None
        else "the job on calcul-3 did not send back the outputs of lapins-experience whole"
    )
    assert attendu in resultat.statut


def test_des_metacaracteres_par_ssh(sshd, balayage_reel, tmp_path):
    # A working folder with what a shell would run or split, sent over ssh to
    # a real sshd; beside it a machine nobody answers on, left out.
    temoin = tmp_path / "execute"
    dossier = tmp_path / f"w `touch {temoin}` $HOME {{1}} (a) <b> !c &d *e 'f"
    (tmp_path / "machines.txt").write_text(f"{sshd.ligne}\nssh -p {port_libre()} -o ConnectTimeout=5 127.0.0.1\n")
    maison = sorted(os.listdir(os.path.expanduser("~")))
    fin = lancer(
        [*SWEEP, "--machines", "machines.txt", "--jobs", "2", "--dossier", str(dossier), *SORTIES_GZ], tmp_path
    )
    assert fin.returncode == 0, fin.stderr
    for l in lire_lignes(tmp_path / "r.csv"):
        assert en_six_chiffres(l) == ATTENDUS[l["NBRBEBESLAPINSINITIAUX"]]
    assert les_csv(tmp_path) == les_csv(balayage_reel.csv.parent)
    assert "cannot be reached (ssh: connect to host 127.0.0.1 port" in fin.stderr
    assert "left out, its points run on the other machines" in fin.stderr
    assert "Accepted publickey" in sshd.journal.read_text()
    # Nothing ran, no stray folder here or in the home folder.
    assert not temoin.exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "machines.txt",
        *sorted(
            f"{n}{m}" for n in ("r.csv", "replications.csv", "trajectoires.csv.gz") for m in ("", ".manifeste.json")
        ),
        "w `touch ",
    ]
    assert sorted(os.listdir(os.path.expanduser("~"))) == maison
    assert (dossier / "machines" / "sources" / "REVISION").exists()


def test_apres_un_kill_9_la_reprise_sur_les_machines(balayage_machines, locale, tmp_path):
    # The sweep and its jobs killed at once (a lost session) while the long
    # point runs, its compressed table not closed: --reprendre runs the others
    # alone, and the tables are the local run's.
    ici, _ = balayage_machines
    options = ["--machines", str(ici / "machines.txt"), "--jobs", "1", "--dossier", str(ici / "arbres"), *SORTIES_GZ]
    outil = subprocess.Popen(
        [sys.executable, str(OUTILS / "balayage.py"), *GRILLE, *options],
        cwd=tmp_path,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        start_new_session=True,
    )
    try:
        attendre(lambda: (tmp_path / "r.csv").exists() and len(lire_lignes(tmp_path / "r.csv")) == 1)
    finally:
        os.killpg(outil.pid, signal.SIGKILL)
        outil.wait()
    assert not (tmp_path / "trajectoires.csv.gz").exists()
    fin = lancer([*GRILLE, *options, "--reprendre"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    assert "1 already in r.csv, 5 to run" in fin.stderr
    assert "trajectoires.csv.gz: a sweep was killed before it compressed its rows" in fin.stderr
    assert les_csv(tmp_path) == locale


def test_une_machine_injoignable_laisse_ses_points_a_deux_points(balayage_machines, tmp_path):
    ici, _ = balayage_machines
    (tmp_path / "machines.txt").write_text(f":\nssh -p {port_libre()} -o ConnectTimeout=5 127.0.0.1\n")
    fin = lancer([*SWEEP, "--machines", "machines.txt", "--dossier", str(ici / "arbres"), "--csv", "r.csv"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    assert [l["statut"] for l in lire_lignes(tmp_path / "r.csv")] == ["ok", "ok"]
    assert "cannot be reached" in fin.stderr and "2/2 done" in fin.stderr


def test_l_archive_se_fait_d_un_coup(tmp_path):
    # Sweeps that start together on a new folder: each makes the archive its
    # own way, and each finds it whole.
    dossier = tmp_path / "nouveau"
    with concurrent.futures.ThreadPoolExecutor(8) as executeur:
        envois = list(executeur.map(lambda _: preparer_envoi(dossier, Progression(1, flux=io.StringIO())), range(8)))
    assert len(set(envois)) == 1
    envoi, revision = envois[0]
    assert sorted(p.name for p in envoi.iterdir()) == ["balayage_distant.sh", f"lapins-{revision}.tar.gz"]
    contenu = subprocess.run(
        ["tar", "-tzf", str(envoi / f"lapins-{revision}.tar.gz")], capture_output=True, text=True, check=True
    )
    assert "CMakeLists.txt" in contenu.stdout.split()
