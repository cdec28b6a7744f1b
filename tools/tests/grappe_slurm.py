"""A real single-node Slurm cluster, from Debian's munge, slurmctld, slurmd
and slurm-client, for the tests of sweeps sent to a scheduler.

Everything lives in one temporary folder, but for munge's socket: the munge
key, the slurm.conf, the daemons' state, logs and the completed jobs' file. The
daemons listen on loopback ports that were free a moment before, run as root
without systemd, and every client command finds the cluster through
SLURM_CONF. There is no accounting database, so sacct has nothing to say:
states come from `scontrol -o show job` while the controller remembers the
job (MinJobAge, 300 s by default), and from the jobcomp/filetxt file after.

Where this machine cannot run the cluster (not root, packages missing,
daemons that do not start) the tests that need it are skipped and say why;
with LAPINS_SLURM_OBLIGATOIRE=1, as in CI, they fail instead.
"""

import dataclasses
import os
import secrets
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

# The sweep tool's own reading of what Slurm prints: the tests read it alike.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
from balayage.slurm import ETATS_FINAUX, champs, taches_de  # noqa: E402

SBIN = Path("/usr/sbin")
DAEMONS = ("munged", "slurmctld", "slurmd")
CLIENTS = ("sbatch", "scontrol", "squeue", "scancel", "sinfo")
PAQUETS = "munge slurmctld slurmd slurm-client"
NOEUD = "noeud"
PARTITION = "essai"


class GrappeIndisponible(Exception):
    """This machine cannot run the cluster; the message says why."""


def renoncer(raison):
    """Skips the test, or fails it where the cluster must be there."""
    if os.environ.get("LAPINS_SLURM_OBLIGATOIRE") == "1":
        pytest.fail(f"{raison} (LAPINS_SLURM_OBLIGATOIRE=1: the Slurm tests must run)", pytrace=False)
    pytest.skip(raison)


def ports_libres(nombre):
    """Loopback ports free at this moment: all bound at once, so they differ."""
    prises = [socket.socket() for _ in range(nombre)]
    try:
        for prise in prises:
            prise.bind(("127.0.0.1", 0))
        return [prise.getsockname()[1] for prise in prises]
    finally:
        for prise in prises:
            prise.close()


@dataclasses.dataclass(frozen=True)
class Tache:
    etat: str  # JobState, e.g. COMPLETED, CANCELLED, TIMEOUT
    code: str  # ExitCode, "status:signal", e.g. 3:0 or 0:15
    raison: str  # Reason, e.g. None, TimeLimit, NonZeroExitCode
    job: str  # JobId of this task's own record


def etats_de(lignes):
    """Task id -> Tache, from `scontrol -o show job` lines.

    The tasks still pending share one record, whose ArrayTaskId lists them.
    """
    etats = {}
    for ligne in lignes:
        c = champs(ligne)
        tache = Tache(c["JobState"], c["ExitCode"], c.get("Reason", ""), c["JobId"])
        for i in taches_de(c["ArrayTaskId"]) if "ArrayTaskId" in c else [0]:
            etats[i] = tache
    return etats


@dataclasses.dataclass
class Grappe:
    dossier: Path
    conf: Path
    jobcomp: Path
    cpus: int
    socket_munge: Path
    processus: dict = dataclasses.field(default_factory=dict)  # name -> Popen

    @property
    def env(self):
        """The environment in which a client command finds this cluster."""
        return {**os.environ, "SLURM_CONF": str(self.conf)}

    def commande(self, *arguments, check=True, timeout=30):
        """A client command run against this cluster; by default, its failure raises with its message."""
        fin = subprocess.run(
            arguments,
            env=self.env,
            capture_output=True,
            text=True,
            timeout=timeout,
            stdin=subprocess.DEVNULL,
        )
        if check and fin.returncode != 0:
            raise AssertionError(f"{' '.join(arguments)}: status {fin.returncode}: {fin.stderr.strip()}")
        return fin

    def soumettre(self, script, *options, dossier=None):
        """sbatch of a shell script given as text; returns the job id."""
        dossier = Path(dossier or self.dossier)
        chemin = dossier / f"script-{secrets.token_hex(4)}.sh"
        chemin.write_text(script if script.startswith("#!") else "#!/bin/sh\n" + script)
        fin = self.commande("sbatch", "--parsable", f"--chdir={dossier}", "--output=/dev/null", *options, str(chemin))
        return fin.stdout.strip().split(";")[0]

    def file(self):
        """Ids of the jobs still in the queue (pending, running, completing)."""
        return self.commande("squeue", "-h", "-o", "%i").stdout.split()

    def attendre_file_vide(self, delai=60):
        fin = time.monotonic() + delai
        while restants := self.file():
            if time.monotonic() > fin:
                raise AssertionError(f"still in the queue after {delai} s: {' '.join(restants)}")
            time.sleep(0.2)

    def lignes_job(self, job):
        """The `scontrol -o show job` lines of a job: one per task of an array."""
        return self.commande("scontrol", "-o", "show", "job", str(job)).stdout.splitlines()

    def etats_taches(self, job):
        """Task id -> Tache for the tasks of an array (task 0 for a plain job)."""
        return etats_de(self.lignes_job(job))

    def attendre_fin(self, job, delai=60):
        """Waits until every task of the job is in a final state; returns their states."""
        fin = time.monotonic() + delai
        while True:
            etats = self.etats_taches(job)
            if all(t.etat in ETATS_FINAUX for t in etats.values()):
                return etats
            if time.monotonic() > fin:
                raise AssertionError(f"job {job} not finished after {delai} s: {etats}")
            time.sleep(0.2)

    def lire_jobcomp(self):
        """The completed jobs' records, in the order they ended."""
        if not self.jobcomp.exists():
            return []
        return [champs(l) for l in self.jobcomp.read_text().splitlines() if l.strip()]


def journaux(dossier):
    """The end of each daemon's log, for a message that says why it failed."""
    textes = []
    for journal in sorted(Path(dossier).glob("*.log")):
        lignes = journal.read_text(errors="replace").splitlines()[-15:]
        textes.append(f"--- {journal.name}\n" + "\n".join(lignes))
    return "\n".join(textes)


def ecrire_conf(dossier, cpus, memoire, ports, socket_munge, reglages=None, lignes=()):
    """slurm.conf: reglages override or add settings, lignes are added as they are
    (another partition, say)."""
    hote = socket.gethostname().split(".")[0]
    tous = {
        "ClusterName": "lapins",
        "SlurmctldHost": f"{hote}(127.0.0.1)",
        "SlurmctldPort": ports[0],
        "SlurmdPort": ports[1],
        "SlurmUser": "root",
        "SlurmdUser": "root",
        "AuthType": "auth/munge",
        "CredType": "cred/munge",
        "AuthInfo": f"socket={socket_munge}",
        "StateSaveLocation": f"{dossier}/etat",
        "SlurmdSpoolDir": f"{dossier}/spool",
        "SlurmctldPidFile": f"{dossier}/slurmctld.pid",
        "SlurmdPidFile": f"{dossier}/slurmd.pid",
        "SlurmctldLogFile": f"{dossier}/slurmctld.log",
        "SlurmdLogFile": f"{dossier}/slurmd.log",
        # Slurm's cgroup plugins would make cgroups of their own, outside the
        # ones this machine puts its sessions in: processes are tracked by their
        # parents instead, and memory is not fenced.
        "ProctrackType": "proctrack/linuxproc",
        "TaskPlugin": "task/none",
        "MpiDefault": "none",
        "SelectType": "select/cons_tres",
        "SelectTypeParameters": "CR_CPU",
        "AccountingStorageType": "accounting_storage/none",
        "JobAcctGatherType": "jobacct_gather/none",
        "JobCompType": "jobcomp/filetxt",
        "JobCompLoc": f"{dossier}/jobcomp.txt",
        # A cancelled or timed-out task gets SIGKILL 2 s after SIGTERM, not 30.
        "KillWait": 2,
        # Else a task that frees a CPU waits up to 3 s for the next to start.
        "SchedulerParameters": "batch_sched_delay=0",
        **(reglages or {}),
    }
    conf = dossier / "slurm.conf"
    conf.write_text(
        "".join(f"{cle}={valeur}\n" for cle, valeur in tous.items())
        + "".join(
            f"{l}\n"
            for l in [
                *lignes,
                f"NodeName={NOEUD} NodeHostname={hote} NodeAddr=127.0.0.1 CPUs={cpus} RealMemory={memoire} State=UNKNOWN",
                f"PartitionName={PARTITION} Nodes={NOEUD} Default=YES MaxTime=INFINITE State=UP",
            ]
        )
    )
    return conf


def memoire_disponible_mo():
    for ligne in Path("/proc/meminfo").read_text().splitlines():
        if ligne.startswith("MemAvailable:"):
            return int(ligne.split()[1]) // 1024
    return 0


def attendre(condition, delai, quoi, dossier):
    fin = time.monotonic() + delai
    while not condition():
        if time.monotonic() > fin:
            raise GrappeIndisponible(f"{quoi} after {delai} s\n{journaux(dossier)}")
        time.sleep(0.05)


def lancer_daemon(grappe, nom, arguments):
    journal = open(grappe.dossier / f"{nom}.sortie.log", "w")
    grappe.processus[nom] = subprocess.Popen(
        [str(SBIN / nom), *arguments],
        env=grappe.env,
        stdin=subprocess.DEVNULL,
        stdout=journal,
        stderr=subprocess.STDOUT,
        start_new_session=True,
    )
    journal.close()


def verifier_machine():
    if os.geteuid() != 0:
        raise GrappeIndisponible("the Slurm cluster runs its daemons as root, and this is not root")
    manque = [n for n in DAEMONS if not (SBIN / n).is_file()] + [n for n in CLIENTS if not shutil.which(n)]
    if manque:
        raise GrappeIndisponible(f"missing {' '.join(manque)}: apt-get install {PAQUETS} (.ci/dependances does)")


def demarrer(dossier, cpus=2, reglages=None, lignes=(), delai=30):
    """Starts munged, slurmctld and slurmd in dossier and waits until the node is idle.

    The node has at most cpus CPUs, never more than this machine has, and
    less memory than is available: a node that claims more than it has is
    set INVAL. reglages and lignes change slurm.conf (see ecrire_conf).
    """
    verifier_machine()
    dossier = Path(dossier)
    cpus = min(cpus, len(os.sched_getaffinity(0)))
    memoire = min(1024, memoire_disponible_mo() // 2)
    for sous in ("munge", "etat", "spool"):
        (dossier / sous).mkdir(parents=True, exist_ok=True)
    cle = dossier / "munge" / "munge.key"
    cle.write_bytes(secrets.token_bytes(1024))
    os.chmod(cle, 0o400)
    # munged wants every folder above its socket open to all (0755), which
    # pytest's own (0700) are not; and a socket's path must stay short.
    socket_munge = Path(tempfile.mkdtemp(prefix="lapins-munge-")) / "munge.socket"
    os.chmod(socket_munge.parent, 0o755)
    conf = ecrire_conf(dossier, cpus, memoire, ports_libres(2), socket_munge, reglages, lignes)
    grappe = Grappe(dossier, conf, dossier / "jobcomp.txt", cpus, socket_munge)
    try:
        munged = dossier / "munge" / "munged"
        lancer_daemon(
            grappe,
            "munged",
            [
                "-F",
                f"--socket={socket_munge}",
                f"--key-file={cle}",
                f"--pid-file={munged}.pid",
                f"--seed-file={munged}.seed",
                f"--log-file={dossier}/munged.log",
            ],
        )
        attendre(
            lambda: socket_munge.exists() or grappe.processus["munged"].poll() is not None,
            delai,
            "no munge socket",
            dossier,
        )
        if grappe.processus["munged"].poll() is not None:
            raise GrappeIndisponible(
                f"munged exited with status {grappe.processus['munged'].returncode}\n" + journaux(dossier)
            )
        lancer_daemon(grappe, "slurmctld", ["-D", "-f", str(conf)])
        lancer_daemon(grappe, "slurmd", ["-D", "-N", NOEUD, "-f", str(conf)])

        def inactif():
            for nom, processus in grappe.processus.items():
                if processus.poll() is not None:
                    raise GrappeIndisponible(f"{nom} exited with status {processus.returncode}\n{journaux(dossier)}")
            etat = grappe.commande("sinfo", "-h", "-n", NOEUD, "-o", "%t", check=False).stdout.strip()
            if etat.startswith(("inval", "drain", "down")) and etat != "down*":
                noeud = grappe.commande("scontrol", "-o", "show", "node", NOEUD, check=False).stdout
                raise GrappeIndisponible(f"node {NOEUD} is {etat}: {champs(noeud).get('Reason', noeud)}")
            return etat == "idle"

        attendre(inactif, delai, f"node {NOEUD} not idle", dossier)
    except BaseException:
        arreter(grappe)
        raise
    return grappe


def processus_restants(grappe):
    """Pids of the processes that still know this cluster: daemons, job steps, jobs."""
    marque = f"SLURM_CONF={grappe.conf}".encode()
    restants = []
    for entree in Path("/proc").iterdir():
        if not entree.name.isdigit() or int(entree.name) == os.getpid():
            continue
        try:
            environ = (entree / "environ").read_bytes()
        except OSError:
            continue
        if marque in environ.split(b"\0"):
            restants.append(int(entree.name))
    return sorted(restants)


def decrire(pids):
    noms = []
    for pid in pids:
        try:
            ligne = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            noms.append(f"{pid} {ligne.strip()}")
        except OSError:
            noms.append(str(pid))
    return "; ".join(noms)


def arreter(grappe, delai=30):
    """Cancels every job, shuts the cluster down and returns what went wrong ('' if nothing).

    Running job steps outlive `scontrol shutdown`, hence the cancel and the
    empty queue first. Whatever is still alive at the end is killed and named.
    """
    problemes = []
    eteinte = False
    ctld = grappe.processus.get("slurmctld")
    if ctld and ctld.poll() is None:
        try:
            if jobs := grappe.file():
                grappe.commande("scancel", *sorted({j.split("_")[0] for j in jobs}))
            grappe.attendre_file_vide(delai)
        except (subprocess.SubprocessError, AssertionError) as erreur:
            problemes.append(f"jobs not cancelled: {erreur}")
        eteinte = grappe.commande("scontrol", "shutdown", check=False).returncode == 0
    for nom in ("slurmctld", "slurmd", "munged"):
        processus = grappe.processus.get(nom)
        if processus is None:
            continue
        # munged has no part in the shutdown, nor do daemons the controller cannot reach.
        if nom == "munged" or not eteinte:
            processus.terminate()
        try:
            processus.wait(delai)
        except subprocess.TimeoutExpired:
            problemes.append(f"{nom} still running {delai} s after the shutdown")
            processus.kill()
            processus.wait()
    fin = time.monotonic() + 5
    while (restants := processus_restants(grappe)) and time.monotonic() < fin:
        time.sleep(0.1)
    if restants:
        problemes.append(f"processes left: {decrire(restants)}")
        for pid in restants:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
    shutil.rmtree(grappe.socket_munge.parent, ignore_errors=True)
    return "\n".join(problemes)


def demarrer_ou_renoncer(dossier, **options):
    """demarrer, for a test: one that cannot have the cluster is skipped, or fails (renoncer)."""
    try:
        return demarrer(dossier, **options)
    except GrappeIndisponible as erreur:
        raison = str(erreur)
    renoncer(raison)


@pytest.fixture(scope="session")
def grappe_slurm(tmp_path_factory):
    """The cluster, started once for the session; its teardown checks it left nothing."""
    grappe = demarrer_ou_renoncer(tmp_path_factory.mktemp("slurm"))
    yield grappe
    probleme = arreter(grappe)
    assert not probleme, probleme
