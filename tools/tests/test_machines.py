"""--machines: the same experiments through GNU parallel, with the local
machine alone (':'), which goes through the same archive, script and folder
as a remote one, rsync aside; and over ssh to a real sshd on loopback."""

import concurrent.futures
import io
import os
import subprocess

from conftest import ATTENDUS, SWEEP, lancer, lire_lignes, port_libre
from balayage.arbres import nom_point
from balayage.constantes import CONSTANTES, lire_defauts
from balayage.machines import preparer_envoi, resultat_distant
from balayage.progression import Progression
from balayage.rapport import CHIFFRES


def test_les_machines_donnent_les_memes_chiffres(balayage_machines):
    ici, fin = balayage_machines
    assert fin.returncode == 0, fin.stderr
    lignes = lire_lignes(ici / "r.csv")
    assert [l["NBRBEBESLAPINSINITIAUX"] for l in lignes] == ["1", "7"]
    for l in lignes:
        assert {n: l[n] for n in CHIFFRES} == ATTENDUS[l["NBRBEBESLAPINSINITIAUX"]]
        assert l["statut"] == "ok" and float(l["secondes"]) >= 0
    assert len(fin.stdout.splitlines()) == 3
    assert "2/2 done" in fin.stderr


def test_chaque_machine_construit_depuis_l_archive(balayage_machines):
    ici, _ = balayage_machines
    envoi = ici / "arbres" / "machines"
    archives = list(envoi.glob("lapins-*.tar.gz"))
    assert len(archives) == 1
    revision = archives[0].name[len("lapins-"):-len(".tar.gz")]
    assert (envoi / "sources" / "REVISION").read_text().strip() == revision
    for l in lire_lignes(ici / "r.csv"):
        arbre = envoi / nom_point({n: l[n] for n in CONSTANTES}, lire_defauts())
        cache = (arbre / "CMakeCache.txt").read_text()
        assert f"CMAKE_HOME_DIRECTORY:INTERNAL={envoi / 'sources'}" in cache
        assert f"NBRBEBESLAPINSINITIAUX:STRING={l['NBRBEBESLAPINSINITIAUX']}" in cache


def test_un_point_qui_echoue_sur_une_machine():
    # What parallel brings back of a failed job: the row says where and why.
    point = dict(lire_defauts())
    resultat = resultat_distant(point, "", "cmake: not found\n", 127, 0, "calcul-3")
    assert resultat.statut == "failed: the job exited with status 127 on calcul-3: cmake: not found"
    resultat = resultat_distant(point, "", "lapins : mémoire insuffisante\nbalayage-nanosecondes 2500000000\n", 1, 0, ":")
    assert resultat.statut == "failed: lapins exited with status 1: lapins : mémoire insuffisante"


def test_des_metacaracteres_par_ssh(sshd, tmp_path):
    # A working folder with what a shell would run or split, sent over ssh to
    # a real sshd; beside it a machine nobody answers on, left out.
    temoin = tmp_path / "execute"
    dossier = tmp_path / f"w `touch {temoin}` $HOME {{1}} (a) <b> !c &d *e 'f"
    (tmp_path / "machines.txt").write_text(f"{sshd.ligne}\nssh -p {port_libre()} -o ConnectTimeout=5 127.0.0.1\n")
    maison = sorted(os.listdir(os.path.expanduser("~")))
    fin = lancer([*SWEEP, "--machines", "machines.txt", "--jobs", "2", "--dossier", str(dossier), "--csv", "r.csv"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    for l in lire_lignes(tmp_path / "r.csv"):
        assert {n: l[n] for n in CHIFFRES} == ATTENDUS[l["NBRBEBESLAPINSINITIAUX"]]
    assert "cannot be reached (ssh: connect to host 127.0.0.1 port" in fin.stderr
    assert "left out, its points run on the other machines" in fin.stderr
    assert "Accepted publickey" in sshd.journal.read_text()
    # Nothing ran, no stray folder here or in the home folder.
    assert not temoin.exists()
    assert sorted(p.name for p in tmp_path.iterdir()) == ["machines.txt", "r.csv", "w `touch "]
    assert sorted(os.listdir(os.path.expanduser("~"))) == maison
    assert (dossier / "machines" / "sources" / "REVISION").exists()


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
    contenu = subprocess.run(["tar", "-tzf", str(envoi / f"lapins-{revision}.tar.gz")], capture_output=True, text=True, check=True)
    assert "CMakeLists.txt" in contenu.stdout.split()
