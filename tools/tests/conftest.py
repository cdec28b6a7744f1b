"""Shared by the tools' tests: the package under test on the path, real reports, and one
real sweep whose builds the end-to-end tests share."""

import csv
import dataclasses
import os
import shutil
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

OUTILS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(OUTILS))

from balayage.executant import ExecutantConstruction  # noqa: E402
from balayage.rapport import Resultat  # noqa: E402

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
    arbres: list  # the trees' names as the sweep left them (later tests add others)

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
    arbres = sorted(p.name for p in (ici / "arbres").iterdir()) if (ici / "arbres").is_dir() else []
    return Execution(ici / "arbres", ici / "r.csv", ici / "r.png", fin.returncode, fin.stdout, fin.stderr, arbres)


@pytest.fixture(scope="session")
def balayage_machines(tmp_path_factory):
    if shutil.which("parallel") is None:
        pytest.fail("GNU parallel is not installed (apt-get install parallel): --machines cannot be tested")
    ici = tmp_path_factory.mktemp("balayage_machines")
    (ici / "machines.txt").write_text(":\n")
    fin = lancer([*SWEEP, "--machines", "machines.txt", "--jobs", "2", "--dossier", "arbres", "--csv", "r.csv"], ici)
    return ici, fin


class Experiences(ExecutantConstruction):
    """Stands in for the executant that builds and runs a point: a made-up result per point, failures on
    demand, and the order in which attempts start and end."""

    def __init__(self, echecs=None, pause=0.05):
        self.echecs = dict(echecs or {})  # point's months -> attempts that fail
        self.pause = pause
        self.evenements = []
        self.verrou = threading.Lock()
        self.essais = {}
        self.arbres = []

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
            return Resultat.echec("lapins exited with status 1: lapins : mémoire insuffisante")
        chiffres = {"moyenneLapinsVivants": mois, "proportionPerdurationEspece": "50", "nombreDisparitionEspece": "1",
                    "borneInfConfidenceInterval": "1", "borneSupConfidenceInterval": "2"}
        return Resultat(chiffres, "0.001", "ok")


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
        absent("openssh-server and openssh-client are not installed (apt-get install openssh-server): no remote machine to test")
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
    ligne = (f"ssh -p {port} -i {ici / 'client'} -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "
             "-o BatchMode=yes -o IdentitiesOnly=yes -o LogLevel=ERROR 127.0.0.1")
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
