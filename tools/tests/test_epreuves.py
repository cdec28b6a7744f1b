"""The tool tried on real resources as a careless or hostile user would try
it: a disk that fills up, a memory limit, sweeps side by side on one
folder, kill -9, FIFOs without a reader, tables with huge lines or NUL
tails, exact figures past a double's range. Each case runs the tool in a
process of its own, under the limit it is about."""

import contextlib
import os
import resource
import signal
import stat
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import OUTILS, lancer, lire_lignes, sans_secondes
from balayage import installation
from balayage.lignes import colonnes_csv
from balayage.tables_longues import TRAJECTOIRES

TESTS = Path(__file__).resolve().parent

# The tool with the stand-in of lapins-experience (conftest.Experiences), in a
# child under resource limits: [(resource.RLIMIT_..., bytes)].
ENFANT = """
import resource, sys
sys.path[:0] = [{tests!r}, {outils!r}]
for limite, valeur in {limites!r}:
    resource.setrlimit(limite, (valeur, valeur))
from conftest import Experiences
from balayage.commande import main
sys.exit(main(sys.argv[1:], executant=Experiences(pause=0)))
"""


def balayer_en_enfant(ici, arguments, limites=()):
    code = ENFANT.format(tests=str(TESTS), outils=str(OUTILS), limites=list(limites))
    return subprocess.run(
        [sys.executable, "-c", code, *arguments],
        cwd=ici,
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
        timeout=300,
    )


def sous_limites(*limites):
    def limiter():
        for limite, valeur in limites:
            resource.setrlimit(limite, (valeur, valeur))

    return limiter


@pytest.fixture
def installe(balayage_reel, monkeypatch):
    """The program the sweeps share, run as an installed one: a sweep in a folder of its own builds nothing."""
    [programme] = (balayage_reel.dossier / "programmes").glob("lapins-experience-*")
    monkeypatch.setenv(installation.VARIABLE, str(programme))
    return programme


# ---------------------------------------------------------------- a full disk


def test_un_disque_plein_laisse_des_lignes_entieres_que_reprendre_lit(tmp_path):
    # 40 points of some 160 bytes a row, and a file size limit of 4,000 bytes:
    # the row that crosses it is cut off again, and the resume goes on.
    grille = ["NBRBEBESLAPINSINITIAUX=0:39:1", "NBRMOISEXPERIENECE=1", "--dossier", "arbres", "--jobs", "1"]
    plein = balayer_en_enfant(tmp_path, [*grille, "--csv", "r.csv"], [(resource.RLIMIT_FSIZE, 4000)])
    assert plein.returncode == 1, plein.stderr
    assert "cannot write r.csv: File too large" in plein.stderr and "Traceback" not in plein.stderr
    # Progress said the point ok as it ended: the error says its row is not there.
    assert plein.stderr.rstrip().endswith("ran, but its rows are not all written"), plein.stderr
    octets = (tmp_path / "r.csv").read_bytes()
    assert octets.endswith(b"\n") and 3000 < len(octets) <= 4000
    lignes = lire_lignes(tmp_path / "r.csv")
    assert 10 < len(lignes) < 40 and all(None not in l.values() and len(l) == len(colonnes_csv()) for l in lignes)
    repris = balayer_en_enfant(tmp_path, [*grille, "--csv", "r.csv", "--reprendre"])
    assert repris.returncode == 0, repris.stderr
    assert f"{len(lignes)} already in r.csv, {40 - len(lignes)} to run" in repris.stderr
    assert [l["NBRBEBESLAPINSINITIAUX"] for l in lire_lignes(tmp_path / "r.csv")] == [str(n) for n in range(40)]


def test_une_construction_sous_une_limite_de_taille_dit_ce_qui_l_a_arretee(tmp_path):
    # Under ulimit -f 20 the configure step is killed before it writes a word to its log.
    fin = lancer(
        ["NBRMOISEXPERIENECE=1", "--dossier", "d"],
        tmp_path,
        preexec_fn=sous_limites((resource.RLIMIT_FSIZE, 20 * 1024)),
        timeout=300,
    )
    assert fin.returncode == 1, fin.stderr
    derniere = fin.stderr.splitlines()[-1]
    assert "killed by signal 25 (SIGXFSZ)" in derniere and not derniere.endswith(":"), derniere
    assert derniere.endswith("balayage-construction.txt holds no word of it") or ".txt: " in derniere


# ---------------------------------------------------------------- sweeps side by side


def test_des_balayages_cote_a_cote_sur_un_dossier(balayage_reel, tmp_path):
    # Three sweeps of the same 120 points at once, in the folder the
    # session's sweep built (as two sweeps of one checkout share its default
    # one), twice over: every point ok in each, every table whole.
    grille = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=3", "NBRMOISEXPERIENECE=4", "NBRBEBESLAPINSINITIAUX=0:119:1"]
    for tour in range(2):
        sweeps = []
        for i in range(3):
            ici = tmp_path / f"{tour}-{i}"
            ici.mkdir()
            commande = [sys.executable, str(OUTILS / "balayage.py"), *grille, "--jobs", "4"]
            commande += ["--dossier", str(balayage_reel.dossier), "--csv", "r.csv", "--trajectoires", "t.csv"]
            sweeps.append(
                (ici, subprocess.Popen(commande, cwd=ici, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
            )
        resultats = []
        for ici, processus in sweeps:
            erreurs = processus.communicate(timeout=600)[1]
            assert processus.returncode == 0, erreurs
            lignes = lire_lignes(ici / "r.csv")
            assert [l["statut"] for l in lignes] == ["ok"] * 120, erreurs
            resultats.append((sans_secondes(lignes), (ici / "t.csv").read_bytes()))
        assert resultats[0] == resultats[1] == resultats[2]
        assert resultats[0][1].count(b"\n") == 1 + 120 * 3 * 5
    assert not list((balayage_reel.dossier / "points").glob("*/.en-cours-*"))


# ---------------------------------------------------------------- kill -9


def temporaires(dossier):
    return sorted(p.name for p in Path(dossier).rglob("*") if ".en-cours-" in p.name or p.name.endswith(".provisoire"))


def test_ce_qu_un_kill_9_laisse_est_enleve_par_le_suivant(installe, tmp_path):
    # The exact figures of a million months take seconds: killed with the
    # sweep while they run, they leave the run's folder in the point's, and
    # lapins-experience's temporary in it; the next sweep removes them.
    grille = ["NBRMOISEXPERIENECE=1000000", "--theorie-seule", "--dossier", "d", "--csv", "r.csv"]
    commande = [sys.executable, str(OUTILS / "balayage.py"), *grille]
    processus = subprocess.Popen(commande, cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    fin = time.monotonic() + 60
    while not any(n.endswith(".provisoire") for n in temporaires(tmp_path / "d")):
        assert time.monotonic() < fin and processus.poll() is None
        time.sleep(0.01)
    # The sweep, then its child, as a machine that stops leaves them.
    enfants = subprocess.run(["pgrep", "-P", str(processus.pid)], capture_output=True, text=True).stdout.split()
    processus.kill()
    processus.wait()
    for enfant in enfants:
        with contextlib.suppress(ProcessLookupError):
            os.kill(int(enfant), signal.SIGKILL)
    laisses = temporaires(tmp_path / "d")
    assert any(n.startswith(".en-cours-") for n in laisses) and any(n.endswith(".provisoire") for n in laisses)
    # Beside the CSV, what remplacer was writing when a sweep was killed; and a name not one of its.
    (tmp_path / ".r.csv.abcd1234.provisoire").write_bytes(b"half")
    (tmp_path / ".r.csv.ab.provisoire").write_bytes(b"mine")
    fin = lancer([*grille, "--ecraser"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    assert temporaires(tmp_path / "d") == []
    assert sorted(p.name for p in tmp_path.glob(".*provisoire")) == [".r.csv.ab.provisoire"]


def test_lapins_experience_enleve_les_temporaires_des_executions_tuees(installe, tmp_path):
    programme = str(installe)
    longue = subprocess.Popen([programme, "NBRMOISEXPERIENECE=3000000", "--sortie", f"theorie={tmp_path / 't.csv'}"])
    while not list(tmp_path.glob(".t.csv.*.provisoire")):
        assert longue.poll() is None
        time.sleep(0.01)
    longue.kill()
    longue.wait()
    [tuee] = tmp_path.glob(".t.csv.*.provisoire")
    # The next run of that file removes it, and makes its own.
    vivante = subprocess.Popen([programme, "NBRMOISEXPERIENECE=3000000", "--sortie", f"theorie={tmp_path / 't.csv'}"])
    while tuee.exists() or not list(tmp_path.glob(".t.csv.*.provisoire")):
        assert vivante.poll() is None
        time.sleep(0.01)
    [sienne] = tmp_path.glob(".t.csv.*.provisoire")
    # A live run's temporary stays; a file of the user's named alike is not one.
    (tmp_path / ".t.csv.backup").write_text("mine\n")
    (tmp_path / ".t.csv.abcdef").write_text("mine\n")
    breve = subprocess.run([programme, "NBRMOISEXPERIENECE=5", "--sortie", f"theorie={tmp_path / 't.csv'}"])
    assert breve.returncode == 0
    assert list(tmp_path.glob(".t.csv.*.provisoire")) == [sienne]
    assert (tmp_path / ".t.csv.backup").exists() and (tmp_path / ".t.csv.abcdef").exists()
    vivante.send_signal(signal.SIGTERM)
    vivante.wait()
    assert not list(tmp_path.glob(".t.csv.*.provisoire"))
    assert (tmp_path / "t.csv").read_text().count("\n") == 1 + 6


# ---------------------------------------------------------------- FIFOs


@pytest.mark.parametrize("option", ["--csv", "--trajectoires"])
def test_une_fifo_sans_lecteur_est_refusee(installe, tmp_path, option):
    os.mkfifo(tmp_path / "f")
    fin = lancer(["NBRMOISEXPERIENECE=2", option, "f", "--dossier", "d"], tmp_path, timeout=60)
    assert fin.returncode == 2, fin.stderr
    # Run as installed, the tool is lapins-balayage.
    assert fin.stderr.splitlines()[-1] == (
        f"lapins-balayage: error: {option}: f is a FIFO that no process reads; start its reader first"
    )
    # With its reader, the rows go through it.
    lecteur = subprocess.Popen(["cat", str(tmp_path / "f")], stdout=subprocess.PIPE)
    fin = lancer(["NBRMOISEXPERIENECE=2", option, "f", "--dossier", "d"], tmp_path, timeout=60)
    assert fin.returncode == 0, fin.stderr
    lues = lecteur.communicate(timeout=60)[0].decode()
    assert lues.splitlines()[0].startswith("NBREXECUTIONSPOURSTATISTIQUEFIABLE,") and len(lues.splitlines()) > 1


def test_lapins_experience_refuse_une_fifo_sans_lecteur(installe, tmp_path):
    os.mkfifo(tmp_path / "f")
    fin = subprocess.run(
        [str(installe), "--sortie", f"resume={tmp_path / 'f'}"], capture_output=True, text=True, timeout=60
    )
    assert fin.returncode == 1
    assert fin.stderr == (
        f"lapins-experience: cannot write the summary to {tmp_path / 'f'}: a FIFO that no process reads; "
        "start its reader first\n"
    )


# ---------------------------------------------------------------- memory


def test_la_theorie_seule_d_une_grille_immense_ne_la_tient_pas_en_memoire(installe, tmp_path):
    # 10^8 points, with 1.5 GB of address space: the grid is never held whole;
    # stopped after a few seconds, the sweep says what it did.
    grille = ["NBRMOISEXPERIENECE=1:10000:1", "NBRBEBESLAPINSINITIAUX=1:10000:1", "--theorie-seule", "--sans-limite"]
    commande = [sys.executable, str(OUTILS / "balayage.py"), *grille, "--dossier", "d", "-j", "4"]
    processus = subprocess.Popen(
        commande,
        cwd=tmp_path,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        preexec_fn=sous_limites((resource.RLIMIT_AS, 1500 * 10**6)),
    )
    time.sleep(8)
    processus.send_signal(signal.SIGINT)
    _, erreurs = processus.communicate(timeout=120)
    assert processus.returncode == 130, erreurs
    assert "MemoryError" not in erreurs and "Traceback" not in erreurs
    assert "lapins-balayage: stopped by SIGINT: " in erreurs.splitlines()[-1]
    assert len(list((tmp_path / "d" / "points").iterdir())) >= 10


def table_de_mois(*lignes):
    return (",".join(TRAJECTOIRES.colonnes) + "\n").encode() + b"".join(lignes)


# The two points the stand-in runs, 20 and 30 months, with every output asked for.
GRILLE = ["NBRMOISEXPERIENECE=20,30", "--dossier", "arbres", "--jobs", "1"]
SORTIES = ["--csv", "r.csv", "--trajectoires", "t.csv"]
DONNEES = 100 * 10**6


def test_une_ligne_immense_est_refusee_sans_etre_lue(tmp_path):
    # 300 MB without an end of line, read back under 100 MB of data: refused
    # with its line, the file as it was.
    balayer_en_enfant(tmp_path, [*GRILLE, *SORTIES])
    with open(tmp_path / "t.csv", "ab") as table:
        for _ in range(300):
            table.write(b"7" * 10**6)
    taille = (tmp_path / "t.csv").stat().st_size
    fin = balayer_en_enfant(tmp_path, [*GRILLE, *SORTIES, "--reprendre"], [(resource.RLIMIT_DATA, DONNEES)])
    assert fin.returncode == 2, fin.stderr
    ligne = (tmp_path / "t.csv").read_bytes()[: -300 * 10**6].count(b"\n") + 1
    assert f"t.csv line {ligne}: a line longer than " in fin.stderr and "Traceback" not in fin.stderr
    assert (tmp_path / "t.csv").stat().st_size == taille


def test_une_fin_de_nuls_est_nommee_et_laissee(tmp_path):
    # 1 GB of NUL bytes after the last row (a file whose end a crash left
    # unwritten; sparse here), under 100 MB of data: left out, nothing runs again.
    balayer_en_enfant(tmp_path, [*GRILLE, *SORTIES])
    entiere = (tmp_path / "t.csv").read_bytes()
    os.truncate(tmp_path / "t.csv", len(entiere) + 10**9)
    fin = balayer_en_enfant(tmp_path, [*GRILLE, *SORTIES, "--reprendre"], [(resource.RLIMIT_DATA, DONNEES)])
    assert fin.returncode == 0, fin.stderr
    ligne = entiere.count(b"\n") + 1
    assert (
        f"t.csv line {ligne}: the file ends in 1000000000 NUL bytes, as a machine that stopped "
        "before its writes reached the disk leaves them; left out"
    ) in fin.stderr
    assert "runs again" not in fin.stderr and "2 already in r.csv, 0 to run" in fin.stderr
    assert (tmp_path / "t.csv").read_bytes() == entiere


ENORME = """
import resource, sys
sys.path[:0] = [{tests!r}, {outils!r}]
resource.setrlimit(resource.RLIMIT_DATA, ({donnees}, {donnees}))
from conftest import Experiences
from balayage.commande import main
from balayage.rapport import Resultat
from balayage.tables_longues import TRAJECTOIRES
from pathlib import Path


class Enormes(Experiences):
    # A point's months, 200 replications of 10,000 months: 2,000,200 rows, written a replication at a time.
    def __call__(self, point, arbre, jobs_construction, enfants):
        arbre = Path(arbre)
        arbre.mkdir(parents=True, exist_ok=True)
        with open(arbre / "mois.csv", "w") as mois:
            mois.write(",".join(TRAJECTOIRES.suite) + "\\n")
            for r in range(1, 201):
                mois.write("".join(f"{{r}},{{m}},{{m}},1,0,{{m}},0,{{m}},0,0,0,0,0,0,0\\n" for m in range(10001)))
        chiffres = dict.fromkeys(("moyenneLapinsVivants", "proportionPerdurationEspece", "nombreDisparitionEspece"), "1")
        chiffres.update(borneInfConfidenceInterval="", borneSupConfidenceInterval="")
        return Resultat(chiffres, "0.001", "ok", sorties=arbre)


sys.exit(main(sys.argv[1:], executant=Enormes(pause=0)))
"""


def test_les_mois_d_un_point_sont_lus_par_morceaux(tmp_path):
    # 80 MB of a point's months, made into 360 MB of the table under 100 MB
    # of data: read and written a piece at a time, the point's row kept.
    code = ENORME.format(tests=str(TESTS), outils=str(OUTILS), donnees=DONNEES)
    grille = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=200", "NBRMOISEXPERIENECE=10000", "--dossier", "arbres"]
    fin = subprocess.run(
        [sys.executable, "-c", code, *grille, *SORTIES, "--sans-limite"],
        cwd=tmp_path,
        capture_output=True,
        text=True,
        timeout=600,
    )
    assert fin.returncode == 0, fin.stderr
    assert [l["statut"] for l in lire_lignes(tmp_path / "r.csv")] == ["ok"]
    with open(tmp_path / "t.csv", "rb") as table:
        assert sum(1 for _ in table) == 1 + 200 * 10001
    os.unlink(tmp_path / "t.csv")


# ---------------------------------------------------------------- exact figures past a double's range


def test_des_chiffres_exacts_infinis_se_dessinent(installe, tmp_path):
    # One rabbit, a female one time in a hundred, a thousand young a month:
    # the exact mean passes a double's range near month 2,000 (the program
    # writes inf, then nan), while the replication, whose rabbit is a male,
    # dies out at once.
    grille = [
        "NBRBEBESLAPINSINITIAUX=1",
        "PROBASEXEFEMININ=0.01",
        "PROBAPROCREATION=1",
        "MINPETITS=1000",
        "MAXPETITS=1000",
        "NBRMOISEXPERIENECE=3000",
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=1",
    ]
    figures = ["--graphique", "g.svg", "--eventail", "e.svg", "--page", "p.html"]
    fin = lancer([*grille, "--theorie", *figures, "--csv", "r.csv", "--dossier", "d"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    assert "Traceback" not in fin.stderr
    [ligne] = lire_lignes(tmp_path / "r.csv")
    assert ligne["vivantsExacts"] in ("inf", "nan")
    assert "exact mean past a double" in (tmp_path / "e.svg").read_text()
    assert "not drawn where past a double" in (tmp_path / "g.svg").read_text()
    assert (tmp_path / "p.html").read_text().count("<svg") >= 2


# ---------------------------------------------------------------- matplotlib under a memory limit


@pytest.mark.parametrize("memoire", [60, 80, 100, 120, 200])
def test_les_figures_sous_une_limite_de_memoire(installe, tmp_path, memoire):
    # Whatever the limit, the sweep ends on a message, never a traceback, and
    # never takes matplotlib that memory keeps from loading for one not installed.
    fin = lancer(
        ["NBRMOISEXPERIENECE=20,30", "--graphique", "g.png", "--csv", "r.csv", "--dossier", "d"],
        tmp_path,
        preexec_fn=sous_limites((resource.RLIMIT_AS, memoire * 10**6)),
        timeout=300,
    )
    assert "Traceback" not in fin.stderr, fin.stderr
    assert "does not have" not in fin.stderr and "apt-get install python3-matplotlib" not in fin.stderr
    if fin.returncode == 0:
        assert (tmp_path / "g.png").stat().st_size > 0
    else:
        assert fin.returncode == 1 and "memory" in fin.stderr.splitlines()[-1], fin.stderr
