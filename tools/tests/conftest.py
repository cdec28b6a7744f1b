"""Shared by the tools' tests: the package under test on the path, real reports, and one
real sweep whose builds the end-to-end tests share."""

import atexit
import csv
import dataclasses
import gzip
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

OUTILS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(OUTILS))

from balayage import description  # noqa: E402
from balayage.construction import preparer_programme, revision_locale  # noqa: E402
from balayage.description import colonnes  # noqa: E402
from balayage.experience import ExecutantExperience  # noqa: E402
from balayage.rapport import Resultat  # noqa: E402
from balayage.tables_longues import TRAJECTOIRES  # noqa: E402
from grappe_slurm import grappe_slurm  # noqa: E402,F401  (one cluster for the session, whichever module asks)

RAPPORTS = Path(__file__).resolve().parent / "rapports"

# lapins-experience built once for the session as a sweep builds it, under a
# folder the real sweeps share: the program whose description and checks the
# tests' own process takes, as a sweep takes them from the program it runs.
# A child that imports this file (a stand-in's sweep under a resource limit)
# takes the session's.
SESSION = "LAPINS_TESTS_DOSSIER"
if os.environ.get(SESSION):
    DOSSIER_SESSION = Path(os.environ[SESSION])
else:
    DOSSIER_SESSION = Path(tempfile.mkdtemp(prefix="balayage-tests-"))
    atexit.register(shutil.rmtree, DOSSIER_SESSION, True)
    os.environ[SESSION] = str(DOSSIER_SESSION)
    preparer_programme(DOSSIER_SESSION, min(6, os.cpu_count() or 1))
    os.environ[SESSION + "_PROGRAMME"] = description.courante().programme
PROGRAMME = Path(os.environ[SESSION + "_PROGRAMME"])
description.utiliser(PROGRAMME)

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


def en_six_chiffres(ligne):
    """A row's figures as the report prints them (the CSV has them in full,
    which each reads back as)."""
    from balayage.chiffres import six_chiffres
    from balayage.chiffres import double_vers_decimal

    for nom in colonnes("resume"):
        assert ligne[nom] == "" or ligne[nom] == double_vers_decimal(float(ligne[nom])), (nom, ligne[nom])
    return {nom: six_chiffres(ligne[nom]) for nom in colonnes("resume")}


def lire_lignes(chemin):
    with open(chemin, newline="", encoding="utf-8") as fichier:
        return list(csv.DictReader(fichier))


@dataclasses.dataclass
class Execution:
    dossier: Path  # the build and the points' folders (the build trees with --reconstruire)
    csv: Path
    graphique: Path
    code: int
    sortie: str
    erreurs: str
    arbres: list  # the points' folders as the sweep left them (later tests add others)

    @property
    def lignes(self):
        return lire_lignes(self.csv)

    @property
    def replications(self):
        return lire_lignes(self.csv.parent / "replications.csv")

    @property
    def trajectoires(self):
        return lire_lignes(self.csv.parent / "trajectoires.csv")


def lancer(arguments, cwd, **options):
    """The tool as a user runs it, in a process of its own; `options`,
    subprocess.run's (env, preexec_fn, timeout...), over these defaults."""
    reglages = {"capture_output": True, "text": True, "stdin": subprocess.DEVNULL, "timeout": 900}
    return subprocess.run([sys.executable, str(OUTILS / "balayage.py"), *arguments], cwd=cwd, **{**reglages, **options})


def balayer_sous_limite_de_fichier(dossier, ici, *options, **reglages):
    """Two points whose first, 2000 replications' months, outgrows a file
    size limit of 1 MB that the tool and what it starts run under."""

    def limiter():
        resource.setrlimit(resource.RLIMIT_FSIZE, (10**6, 10**6))

    grille = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=2000,19", "NBRBEBESLAPINSINITIAUX=1", "NBRMOISEXPERIENECE=60"]
    return lancer(
        [*grille, "--dossier", str(dossier), "--csv", "r.csv", *options],
        ici,
        preexec_fn=limiter,
        timeout=300,
        **reglages,
    )


# Every output a sweep writes.
SORTIES = ["--csv", "r.csv", "--replications", "replications.csv", "--trajectoires", "trajectoires.csv"]
# The months' table compressed, which the tool writes here from what the
# machines or the Slurm tasks sent back, as the local backend's plain one.
SORTIES_GZ = [*SORTIES[:-1], "trajectoires.csv.gz"]
# Six points, run elsewhere than here and stopped in the middle: 7 rabbits
# over 190 months run for seconds, the other points take milliseconds.
GRILLE = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=19", "NBRBEBESLAPINSINITIAUX=7,0,2", "NBRMOISEXPERIENECE=40,190"]


def sans_secondes(lignes):
    return [{n: v for n, v in l.items() if n != "secondes"} for l in lignes]


def les_csv(ici):
    """The rows of a sweep's SORTIES, the months' as the bytes of the plain
    table (decompressed when it is trajectoires.csv.gz, whose plain rows are
    then gone)."""
    assert not list(ici.glob(".*.en-clair"))
    compresse = ici / "trajectoires.csv.gz"
    mois = gzip.decompress(compresse.read_bytes()) if compresse.exists() else (ici / "trajectoires.csv").read_bytes()
    return [sans_secondes(lire_lignes(ici / "r.csv")), lire_lignes(ici / "replications.csv"), mois]


def attendre(condition, delai=60):
    fin = time.monotonic() + delai
    while not (resultat := condition()):
        assert time.monotonic() < fin, f"waited {delai} s"
        time.sleep(0.05)
    return resultat


def balayer_pour_de_vrai(ici, options, dossier="arbres"):
    fin = lancer([*SWEEP, "--jobs", "2", "--dossier", dossier, *options], ici)
    dossier = ici / dossier
    points = dossier / "points"
    arbres = sorted(p.name for p in (points if points.is_dir() else dossier).iterdir()) if dossier.is_dir() else []
    return Execution(dossier, ici / "r.csv", ici / "r.png", fin.returncode, fin.stdout, fin.stderr, arbres)


@pytest.fixture(scope="session")
def balayage_reel(tmp_path_factory):
    """SWEEP run for real once, with every CSV and a plot, for every test that needs a build."""
    return balayer_pour_de_vrai(
        tmp_path_factory.mktemp("balayage_reel"),
        [*SORTIES, "--graphique", "r.png", "--eventail", "e.svg", "--page", "p.html"],
        DOSSIER_SESSION,
    )


@pytest.fixture(scope="session")
def locale(balayage_reel, tmp_path_factory):
    """GRILLE on this machine, with the build the other tests share: les_csv of it."""
    ici = tmp_path_factory.mktemp("locale")
    fin = lancer([*GRILLE, "--dossier", str(balayage_reel.dossier), *SORTIES], ici)
    assert fin.returncode == 0, fin.stderr
    return les_csv(ici)


@pytest.fixture(scope="session")
def balayage_reconstruit(tmp_path_factory):
    """SWEEP with --reconstruire: lapins built for each point, as the specified program is."""
    return balayer_pour_de_vrai(tmp_path_factory.mktemp("balayage_reconstruit"), ["--csv", "r.csv", "--reconstruire"])


@pytest.fixture(scope="session")
def balayage_machines(tmp_path_factory):
    if shutil.which("parallel") is None:
        pytest.fail("GNU parallel is not installed (apt-get install parallel): --machines cannot be tested")
    ici = tmp_path_factory.mktemp("balayage_machines")
    (ici / "machines.txt").write_text(":\n")
    fin = lancer([*SWEEP, "--machines", "machines.txt", "--jobs", "2", "--dossier", "arbres", *SORTIES_GZ], ici)
    return ici, fin


# What the stand-in says its build is.
CONSTRUCTION_FICTIVE = {
    "machine": ":",
    "hote": "ici",
    "programme": "lapins-experience",
    "compilateur": "/usr/bin/c++",
    "identifiant": "GNU",
    "version": "12.2.0",
    "type": "Release",
    "drapeaux": ["-O3"],
    "sha256": "0" * 64,
}


# How a point whose lapins-experience ran out of memory ends, as the program says it.
ECHEC_MEMOIRE = (
    "lapins-experience exited with status 1: lapins-experience: not enough memory for the population "
    "of rabbits; the run was stopped and no result is reliable"
)


class Experiences(ExecutantExperience):
    """Stands in for lapins-experience: a made-up result per point, with the
    files of its replications and months, failures on demand, and the order
    in which attempts start and end. Its build is `construction`'s, built
    from the sources as they are."""

    def __init__(self, echecs=None, pause=0.05, construction=None):
        super().__init__()
        self.echecs = dict(echecs or {})  # point's months -> attempts that fail
        self.pause = pause
        self.construction = construction or {}
        self.evenements = []
        self.verrou = threading.Lock()
        self.essais = {}
        self.arbres = []

    def preparer(self, dossier, enfants, jobs):
        self.constructions = [{**CONSTRUCTION_FICTIVE, **revision_locale(), **self.construction}]
        return self.constructions

    def construire(self, enfants, jobs):
        pass

    def __call__(self, point, arbre, jobs_construction, enfants):
        mois = point["NBRMOISEXPERIENECE"]
        with self.verrou:
            essai = self.essais[mois] = self.essais.get(mois, 0) + 1
            self.evenements.append(("debut", mois, essai))
            self.arbres.append(Path(arbre))
        time.sleep(self.pause)
        with self.verrou:
            self.evenements.append(("fin", mois, essai))
        if essai <= self.echecs.get(mois, 0):
            return Resultat.echec(ECHEC_MEMOIRE)
        replications = int(point["NBREXECUTIONSPOURSTATISTIQUEFIABLE"])
        arbre = Path(arbre)
        arbre.mkdir(parents=True, exist_ok=True)
        (arbre / "replications.csv").write_text(
            ",".join(colonnes("replications"))
            + "\n"
            + "".join(f"{r},{mois},1,2,3\n" for r in range(1, replications + 1))
        )
        (arbre / "mois.csv").write_text(
            ",".join(TRAJECTOIRES.suite)
            + "\n"
            + "".join(
                f"{r},{m},{m},1,0,{m},0,{m},0,0,0,0,0,0,0\n"
                for r in range(1, replications + 1)
                for m in range(int(mois) + 1)
            )
        )
        chiffres = {
            "moyenneLapinsVivants": mois,
            "proportionPerdurationEspece": "50",
            "nombreDisparitionEspece": "1",
            "borneInfConfidenceInterval": "1",
            "borneSupConfidenceInterval": "2",
        }
        return Resultat(chiffres, "0.001", "ok", sorties=arbre)


def port_libre():
    with socket.socket() as prise:
        prise.bind(("127.0.0.1", 0))
        return prise.getsockname()[1]


@dataclasses.dataclass
class Ssh:
    ligne: str  # the sshlogin line GNU parallel takes
    journal: Path  # sshd's log


@pytest.fixture(scope="session")
def sshd(tmp_path_factory):
    """A real sshd on loopback, on a free port, with a host key and a user key
    made for the tests: the remote machine of --machines. Outside CI it is
    skipped when it cannot run here; in CI it must."""

    def absent(raison):
        if os.environ.get("CI"):
            pytest.fail(raison)
        pytest.skip(raison)

    programme = shutil.which("sshd") or "/usr/sbin/sshd"
    if not os.access(programme, os.X_OK) or shutil.which("ssh") is None:
        absent(
            "openssh-server and openssh-client are not installed (apt-get install openssh-server): no remote machine to test"
        )
    if shutil.which("rsync") is None:
        absent("rsync is not installed (apt-get install rsync): GNU parallel sends files to a remote machine with it")
    ici = tmp_path_factory.mktemp("sshd")
    for cle in ("hote", "client"):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(ici / cle)], check=True)
    port = port_libre()
    (ici / "sshd_config").write_text(
        f"Port {port}\nListenAddress 127.0.0.1\nHostKey {ici / 'hote'}\nAuthorizedKeysFile {ici / 'client.pub'}\n"
        "PasswordAuthentication no\nKbdInteractiveAuthentication no\nPermitRootLogin prohibit-password\n"
        f"StrictModes no\nUsePAM no\nPidFile {ici / 'sshd.pid'}\nMaxStartups 100\nMaxSessions 100\n"
    )
    if os.geteuid() == 0:
        # Its privilege separation folder, which Debian's service would make.
        os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    journal = ici / "sshd.log"
    serveur = subprocess.Popen([programme, "-D", "-e", "-f", str(ici / "sshd_config")], stderr=journal.open("w"))
    ligne = (
        f"ssh -p {port} -i {ici / 'client'} -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
        "-o BatchMode=yes -o IdentitiesOnly=yes -o LogLevel=ERROR 127.0.0.1"
    )
    for _ in range(100):
        if serveur.poll() is not None:
            break
        if subprocess.run([*ligne.split(), "true"], capture_output=True, stdin=subprocess.DEVNULL).returncode == 0:
            break
        time.sleep(0.1)
    else:
        serveur.terminate()
        absent(f"sshd does not answer on port {port}: {journal.read_text()[-500:]}")
    if serveur.poll() is not None:
        absent(f"sshd did not start: {journal.read_text()[-500:]}")
    yield Ssh(ligne, journal)
    serveur.terminate()
    serveur.wait(timeout=10)
