"""--machines: the same experiments through GNU parallel, here with the local
machine alone (':'), which goes through the same archive, script and folder
as a remote one, rsync aside."""

import shutil

import pytest

from conftest import ATTENDUS, SWEEP, lancer, lire_lignes
from balayage.arbres import nom_point
from balayage.constantes import CONSTANTES, lire_defauts
from balayage.machines import resultat_distant
from balayage.rapport import CHIFFRES


@pytest.fixture(scope="session")
def balayage_machines(tmp_path_factory):
    if shutil.which("parallel") is None:
        pytest.fail("GNU parallel is not installed (apt-get install parallel): --machines cannot be tested")
    ici = tmp_path_factory.mktemp("balayage_machines")
    (ici / "machines.txt").write_text(":\n")
    fin = lancer([*SWEEP, "--machines", "machines.txt", "--jobs", "2", "--dossier", "arbres", "--csv", "r.csv"], ici)
    return ici, fin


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
