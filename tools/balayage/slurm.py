"""The points handed to Slurm as one job array.

The program is built once, here (a cluster's login node), under --dossier,
which must be on a filesystem the nodes share, at the same path. The points
to run are written to a folder of the sweep's own, DOSSIER/slurm/LOT, as
points.json, then submitted as one array of a few tasks (`sbatch --parsable
--array=0-K`, `%M` with --slurm-simultanees), each running its share of the
points one after another with tools/balayage_tache_slurm.py, which leaves
each point's result in LOT/resultats/I, whole. While the array runs the
tool looks for those results, moves each into its point's folder as the
other backends leave it, and asks the controller now and then how the
tasks are doing (`scontrol -o show job`; `sbatch --wait` would only say at
the end, and polls at 2, 8, then every 32 s); a point whose task ended
without its result is reported with what Slurm says of that task (`sacct`
where the cluster keeps accounting, else what `scontrol` last said, else
the task's own files): ended by Slurm (cancelled, its time limit, out of
memory, its node failed...), or never started (a task cancelled while it
waited leaves no record of its own).

A point that fails is not run again alone, as the local backend does: its
task had its own share of a node, and its failure stands (--reprendre runs
it again). A Ctrl-C cancels the array and keeps every point finished."""

import contextlib
import dataclasses
import fcntl
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from .constantes import identite_point
from .construction import PROGRAMME
from .outil import OUTILS, PROG, ErreurEnvironnement, ErreurUsage
from .chemins import cible
from .experience import FICHIERS, arguments_point, effacer, ranger, resultat_des_sorties
from .local import Moteur
from .processus import Interruption
from .rapport import Resultat, derniere_ligne, nom_du_signal

SCRIPT_TACHE = OUTILS / "balayage_tache_slurm.py"
# The tasks of an array by default: a grid of thousands of short points is
# never thousands of jobs.
TACHES_MAXIMUM = 100
# States after which a task does not change any more: those squeue(1) and
# sacct(1) say a job terminated in. Not SPECIAL_EXIT, a task requeued and held
# (scontrol release runs it again), nor REVOKED, a federation's copy of a job
# that another cluster started and runs.
ETATS_FINAUX = {
    "BOOT_FAIL",
    "CANCELLED",
    "COMPLETED",
    "DEADLINE",
    "FAILED",
    "NODE_FAIL",
    "OUT_OF_MEMORY",
    "PREEMPTED",
    "TIMEOUT",
}
# What the states that end a task from outside mean, in the points' rows.
RAISONS = {
    "TIMEOUT": "its time limit reached",
    "OUT_OF_MEMORY": "past its memory limit",
    "NODE_FAIL": "its node failed",
    "BOOT_FAIL": "its node failed to boot",
    "PREEMPTED": "preempted by another job",
    "DEADLINE": "its deadline passed",
}
# sbatch options the tool sets itself, or that would make sbatch do
# something else than submit the array and return.
REFUSEES = ("array", "wait", "wrap", "test-only")
# sbatch's options that take no value, or one given with '=' only (as its
# --help lists them): the word after them is not theirs. Every other option
# takes the next word when it is not given with '=' or, short, joined.
SANS_VALEUR_COURTES = set("HhkOQsuVvW")
SANS_VALEUR_LONGUES = (
    "contiguous",
    "exclusive",
    "export",
    "get-user-env",
    "help",
    "hold",
    "ignore-pbs",
    "nice",
    "no-kill",
    "no-requeue",
    "overcommit",
    "oversubscribe",
    "parsable",
    "propagate",
    "quiet",
    "reboot",
    "requeue",
    "spread-job",
    "test-only",
    "usage",
    "use-min-nodes",
    "verbose",
    "version",
    "wait",
    "wrap",
)


# ---------------------------------------------------------------- what Slurm says


def champs(ligne):
    """The Key=Value fields of a line of `scontrol -o`. Values are not quoted
    and some hold blanks (a command, a reason): a field runs up to the next
    blank that a key and '=' follow."""
    debuts = list(re.finditer(r"(?:^|(?<=\s))([A-Za-z][\w:/]*)=", ligne))
    resultat = {}
    for i, debut in enumerate(debuts):
        fin = debuts[i + 1].start() if i + 1 < len(debuts) else len(ligne)
        resultat[debut.group(1)] = ligne[debut.end() : fin].strip()
    return resultat


def taches_de(expression):
    """The task ids of an array's expression: 3, 0-2, 1,4-9:2, 0-99%4."""
    ids = []
    for morceau in expression.split("%")[0].split(","):
        bornes, _, pas = morceau.partition(":")
        debut, _, fin = bornes.partition("-")
        ids.extend(range(int(debut), int(fin or debut) + 1, int(pas or 1)))
    return ids


# What Slurm's code 53 means: not a signal, but slurmstepd's own failure to
# launch a task (JobLaunchFailure), most often a log file it could not open.
CODE_LANCEMENT = 53
# Why pending tasks may wait for good: said in words while the tool waits.
ATTENTES = {
    "JobHeldUser": "held by its user (scontrol release {job} lets it run)",
    "JobHeldAdmin": "held by an administrator",
    "PartitionDown": "its partition is DOWN",
    "PartitionInactive": "its partition is INACTIVE",
    "ReqNodeNotAvail": "the nodes it needs are not available (down, drained or reserved)",
    "DependencyNeverSatisfied": "it depends on a job that will never satisfy it",
    "BadConstraints": "no node has what it asks for",
    "PartitionTimeLimit": "its time limit is past its partition's",
    "PartitionNodeLimit": "it asks for more nodes than its partition has",
    "InvalidAccount": "its account is not valid",
    "InvalidQOS": "its QOS is not valid",
    "job_requeued_in_held_state": "requeued and held (scontrol release {job} lets it run again)",
}
# The states of tasks that wait, not pending, for someone to act.
ETATS_EN_ATTENTE = {
    "SPECIAL_EXIT": "requeued and held in SPECIAL_EXIT (scontrol release {job} lets it run again)",
    "REVOKED": "REVOKED here, as another cluster of the federation runs it",
}


@dataclasses.dataclass(frozen=True)
class Tache:
    etat: str  # as Slurm names it: RUNNING, COMPLETED, CANCELLED, TIMEOUT...
    code: str  # "status:signal"
    noeud: str  # where it ran; empty when it never had one
    propre: bool  # its own record: the task was started (tasks still waiting share one)
    raison: str = ""  # why it waits or ended, as scontrol's Reason says: JobHeldUser, JobLaunchFailure...

    @property
    def finie(self):
        return self.etat in ETATS_FINAUX

    @property
    def commencee(self):
        return self.propre and bool(self.noeud) and self.etat != "PENDING"

    @property
    def statut_et_signal(self):
        statut, _, numero = self.code.partition(":")
        return (int(statut) if statut.isdigit() else 0), (int(numero) if numero.isdigit() else 0)


def lire_scontrol(texte):
    """Task id -> Tache, from the `scontrol -o show job` lines of an array."""
    taches = {}
    for ligne in texte.splitlines():
        c = champs(ligne)
        if "JobState" not in c or "ArrayTaskId" not in c:
            continue
        ids = taches_de(c["ArrayTaskId"])
        propre = c["ArrayTaskId"].isdigit()
        noeud = c.get("BatchHost") or c.get("NodeList", "")
        if noeud == "(null)":
            noeud = ""
        for i in ids:
            taches[i] = Tache(
                c["JobState"].split()[0],
                c.get("ExitCode", ""),
                noeud if propre else "",
                propre,
                c.get("Reason", "").split()[0] if c.get("Reason") else "",
            )
    return taches


def lire_sacct(texte, job):
    """Task id -> Tache, from `sacct -n -P -X -o JobID,State,ExitCode,NodeList`:
    a line a task, JOB_I, and one for tasks that never ran, JOB_[3-9%2]; the
    state of a cancelled one is CANCELLED by UID."""
    taches = {}
    for ligne in texte.splitlines():
        morceaux = ligne.split("|")
        if len(morceaux) < 4:
            continue
        identifiant, etat, code, noeud = morceaux[:4]
        trouve = re.fullmatch(rf"{re.escape(str(job))}_(\d+|\[([^\]]*)\])", identifiant.strip())
        if not trouve or not etat.strip():
            continue
        propre = trouve[2] is None
        ids = [int(trouve[1])] if propre else taches_de(trouve[2])
        noeud = "" if noeud.strip() in ("", "None assigned") else noeud.strip()
        for i in ids:
            taches[i] = Tache(etat.split()[0], code.strip(), noeud if propre else "", propre)
    return taches


def raison_sans_resultat(job, indice, tache, commencee, journal):
    """Why a point of task `indice` has no result once its task is over: what
    Slurm last said of the task (`tache`, None when it no longer says),
    whether it was seen to start, and the last line of its log."""
    ou = f"job {job}, task {indice}" + (f", on {tache.noeud}" if tache is not None and tache.noeud else "")
    # Reason=JobLaunchFailure goes with other ends too (a memory kill's 0:9): the code alone tells.
    if tache is not None and tache.finie and tache.statut_et_signal[1] == CODE_LANCEMENT:
        return (
            f"not run: Slurm could not launch its task, {tache.etat} with code {tache.code} (its log, --output or "
            f"--error, or its folder could not be opened on the node) ({ou})"
        )
    if not commencee:
        if tache is not None and tache.finie:
            return f"not run: its task never started, {tache.etat} while pending ({ou})"
        return f"not run: its task never started, and Slurm has no record of it ({ou})"
    if tache is None or not tache.finie:
        return f"its task ended without this point's result, and Slurm no longer says how ({ou})"
    statut, numero = tache.statut_et_signal
    if tache.etat == "CANCELLED":
        return f"ended by Slurm: CANCELLED ({ou})"
    if tache.etat in RAISONS:
        return f"ended by Slurm: {tache.etat}, {RAISONS[tache.etat]} ({ou})"
    if numero and nom_du_signal(numero):
        return f"ended by Slurm: {tache.etat}, killed by signal {numero}{nom_du_signal(numero)} ({ou})"
    if numero:
        return f"ended by Slurm: {tache.etat} with code {tache.code} ({ou})"
    return f"its task ended, {tache.etat} with status {statut}, without this point's result ({ou})" + (
        f": {journal}" if journal else ""
    )


def resultat_de_tache(statut, dossier, indice_resultat):
    """A point's Resultat from the folder its task left (`indice_resultat`),
    moved into the point's folder `dossier` when the run succeeded."""
    hote = statut.get("hote") or "?"
    if statut.get("signal"):
        numero = statut["signal"]
        return Resultat.echec(f"{PROGRAMME} was killed by signal {numero}{nom_du_signal(numero)} on {hote}")
    if statut.get("statut") != 0:
        erreur = statut.get("erreur") or ""
        if statut.get("statut") is None:
            return Resultat.echec(f"{erreur or f'cannot run {PROGRAMME}'} on {hote}")
        return Resultat.echec(
            f"{PROGRAMME} exited with status {statut['statut']} on {hote}" + (f": {erreur}" if erreur else "")
        )
    dossier.mkdir(parents=True, exist_ok=True)
    try:
        ouverts = ranger(indice_resultat, dossier)
    except OSError as erreur:
        effacer(dossier)
        return Resultat.echec(f"the result of its task lacks an output of {PROGRAMME}: {erreur.strerror or erreur}")
    return resultat_des_sorties(dossier, float(statut.get("secondes") or 0), ouverts)


# ---------------------------------------------------------------- the command line


def options_sbatch(texte):
    """The words of --slurm-options, split as a shell would split them (they
    never reach one); those that would change what the tool submits are refused."""
    try:
        mots = shlex.split(texte or "")
    except ValueError as erreur:
        raise ErreurUsage(f"--slurm-options: {texte!r}: {erreur}") from None
    refuser_les_mots_seuls(mots)
    for mot in mots:
        if mot.startswith("--"):
            nom = mot[2:].split("=", 1)[0]
            refusee = next((r for r in REFUSEES if len(nom) >= 3 and r.startswith(nom)), None)
        else:
            refusee = {"-a": "array", "-W": "wait"}.get(mot[:2]) if mot.startswith("-") else None
        if refusee:
            raise ErreurUsage(
                f"--slurm-options: {mot}: the tool sets --{refusee} itself"
                if refusee == "array"
                else f"--slurm-options: {mot}: the tool submits the array and follows it itself"
            )
    return mots


def refuser_les_mots_seuls(mots):
    """A word that no option takes as its value would be sbatch's job script
    (the first) and its arguments: the tool's own script would run as an
    argument of that one, or not at all."""
    valeur = False  # the next word is the value of the option before it
    for mot in mots:
        if valeur:
            valeur = False
            continue
        if mot.startswith("--") and len(mot) > 2:
            nom = mot[2:]
            # getopt takes a prefix of a single option for it.
            valeur = "=" not in nom and not any(o.startswith(nom) for o in SANS_VALEUR_LONGUES)
            continue
        if mot.startswith("-") and len(mot) > 1 and mot != "--":
            # Letters that take nothing, then perhaps one that takes the rest or the next word.
            lettres = mot[1:]
            while lettres and lettres[0] in SANS_VALEUR_COURTES:
                lettres = lettres[1:]
            valeur = len(lettres) == 1
            continue
        raise ErreurUsage(
            f"--slurm-options: {mot!r} is no option of sbatch, nor the value of one: sbatch would take it for the job's "
            f"script, and the tool submits its own ({SCRIPT_TACHE.name}); give options alone"
        )


def recoller_options(argv):
    """`--slurm-options "--time=10"` as `--slurm-options=--time=10`: argparse
    would take a lone value that begins with '-' for another option."""
    argv = list(argv)
    resultat = []
    i = 0
    while i < len(argv):
        if argv[i] == "--":
            resultat += argv[i:]
            break
        if argv[i] == "--slurm-options" and i + 1 < len(argv):
            resultat.append(f"--slurm-options={argv[i + 1]}")
            i += 2
            continue
        resultat.append(argv[i])
        i += 1
    return resultat


def partition_des_options(mots):
    """The partition --slurm-options names (-p X, -pX, --partition=X,
    --partition X), else sbatch's SBATCH_PARTITION; None for the default one."""
    for i, mot in enumerate(mots):
        suivant = mots[i + 1] if i + 1 < len(mots) else None
        if mot in ("-p", "--partition"):
            return suivant
        if mot.startswith("--partition="):
            return mot.split("=", 1)[1]
        if mot.startswith("-p") and not mot.startswith("--"):
            return mot[2:]
    return os.environ.get("SBATCH_PARTITION") or None


def cpus_de(texte, partition):
    """The CPUs of the partition (its nodes', `sinfo -h -o '%P %C'`), the
    largest of several given as A,B, the default one's (marked *) when None;
    None when sinfo does not name it."""
    totaux, defaut = {}, None
    for ligne in texte.splitlines():
        nom, _, cpus = ligne.strip().partition(" ")
        if nom.endswith("*"):
            nom = defaut = nom[:-1]
        total = cpus.strip().split("/")[-1]
        if total.isdigit():
            totaux[nom] = int(total)
    voulues = partition.split(",") if partition else [defaut]
    if not voulues or not all(v in totaux for v in voulues):
        return None
    return max(totaux[v] for v in voulues)


def verifier_options(arguments):
    """The Slurm options' checks, before anything is built."""
    slurm = getattr(arguments, "slurm", False)
    for option, valeur in (
        ("--slurm-taches", arguments.slurm_taches),
        ("--slurm-simultanees", arguments.slurm_simultanees),
        ("--slurm-options", arguments.slurm_options),
    ):
        if valeur is not None and not slurm:
            raise ErreurUsage(f"{option}: goes with --slurm, which is not given")
        if isinstance(valeur, int) and valeur < 1:
            raise ErreurUsage(f"{option}: {valeur}: at least one task")
    if not slurm:
        return
    for option, donnee in (
        ("--machines", arguments.machines),
        ("--reconstruire", arguments.reconstruire),
        ("--jobs", arguments.jobs is not None),
    ):
        if donnee:
            raise ErreurUsage(
                f"--slurm and {option}: "
                + {
                    "--machines": "the points go either to Slurm or to the machines, not both",
                    "--reconstruire": "a build of lapins per point is not made on a cluster; run it without --slurm",
                    "--jobs": "on Slurm the points run as --slurm-taches tasks, --slurm-simultanees at a time",
                }[option]
            )
    if "%" in os.path.abspath(arguments.dossier):
        raise ErreurUsage(
            f"--dossier: {os.path.abspath(arguments.dossier)!r} has '%', which sbatch reads in a log's path as its own"
        )
    options_sbatch(arguments.slurm_options)


# ---------------------------------------------------------------- the backend


def appeler(commande, delai=60):
    """(status, output, errors) of a Slurm command, in a session of its own
    so that a Ctrl-C on the terminal reaches the tool alone."""
    try:
        fin = subprocess.run(
            commande, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=delai, start_new_session=True
        )
    except FileNotFoundError:
        raise ErreurEnvironnement(
            f"--slurm: {commande[0]} is not installed here: run the sweep where Slurm's commands are (a login node), "
            "or apt-get install slurm-client"
        ) from None
    except subprocess.TimeoutExpired:
        return None, "", f"{commande[0]} did not answer within {delai} s"
    return fin.returncode, fin.stdout, fin.stderr


def derniere_ligne_de(chemin):
    try:
        return derniere_ligne(Path(chemin).read_text(errors="replace"))
    except OSError:
        return ""


class MoteurSlurm(Moteur):
    """One job array for the points to run, of `taches` tasks (by default one a
    point, up to TACHES_MAXIMUM), `simultanees` of them at a time when given;
    `options`, sbatch's own, come after the tool's and may replace them (a
    job's name, its log)."""

    def __init__(
        self,
        executant,
        arbres,
        progression,
        enfants,
        coeurs,
        dossier,
        taches=None,
        simultanees=None,
        options=(),
        rythme=0.2,
        csv=None,
        reprendre=False,
    ):
        self.executant, self.arbres, self.progression, self.enfants = executant, arbres, progression, enfants
        self.coeurs, self.dossier = coeurs, Path(dossier)
        self.taches, self.simultanees, self.options = taches, simultanees, list(options)
        self.rythme = rythme
        # With --reprendre, the CSV it goes on with: the arrays that an
        # earlier sweep of that CSV left, killed, are followed again rather
        # than submitted twice.
        self.csv = str(cible(csv)) if csv else None
        self.reprendre = self.csv if reprendre else None
        self.echecs = {}
        self.cpus = None

    def preparer(self):
        # Tasks beyond the partition's CPUs would only wait for a turn, each
        # costing the scheduler a start: on a small cluster, fewer and longer.
        statut, sortie, _ = appeler(["sinfo", "-h", "-o", "%P %C"])
        self.cpus = cpus_de(sortie, partition_des_options(self.options)) if statut == 0 else None
        return self.executant.preparer(self.dossier, self.enfants, self.coeurs)

    def construire(self):
        self.executant.construire(self.enfants, self.coeurs)

    def nombre_de_taches(self, nombre):
        if self.taches:
            return max(1, min(nombre, self.taches))
        return max(1, min(nombre, TACHES_MAXIMUM, self.cpus or TACHES_MAXIMUM))

    def ou(self, nombre):
        taches = self.nombre_de_taches(nombre)
        bornee = not self.taches and self.cpus and taches == self.cpus < min(nombre, TACHES_MAXIMUM)
        pourquoi = " (the partition's CPUs)" if bornee else ""
        a_la_fois = f", {self.simultanees} at a time" if self.simultanees else ""
        return f"as one Slurm job array of {taches} task{'s' if taches != 1 else ''}{pourquoi}{a_la_fois}"

    def cout(self, nombre, octets_sorties=0):
        return self.executant.cout(nombre, self.coeurs, self.coeurs, octets_sorties)

    # -- submitting

    def ecrire_lot(self, points):
        """The sweep's folder for this array: the points, and where their results go."""
        racine = self.dossier.resolve() / "slurm"
        try:
            racine.mkdir(parents=True, exist_ok=True)
            lot = Path(tempfile.mkdtemp(prefix=time.strftime("lot-%Y%m%d-%H%M%S-"), dir=racine))
            verrou = prendre_le_lot(lot)
            (lot / "resultats").mkdir()
            (lot / "taches").mkdir()
            travail = {
                "programme": str(Path(self.executant.programme).resolve()),
                "taches": self.nombre_de_taches(len(points)),
                "sorties": FICHIERS,
                "points": [arguments_point(p) for p in points],
                # Whose rows they are: the sweep of that CSV that goes on with it may take them.
                "csv": self.csv,
            }
            (lot / "points.json").write_text(json.dumps(travail))
        except OSError as erreur:
            raise ErreurEnvironnement(f"--slurm: cannot write under {racine}: {erreur.strerror or erreur}") from None
        return lot, travail["taches"], verrou

    def commande_sbatch(self, lot, taches):
        tableau = f"--array=0-{taches - 1}" + (f"%{self.simultanees}" if self.simultanees else "")
        return [
            "sbatch",
            "--parsable",
            tableau,
            "--job-name=balayage-lapins",
            f"--chdir={lot}",
            f"--output={lot / 'taches' / '%a.txt'}",
            *self.options,
            str(SCRIPT_TACHE),
            str(lot),
        ]

    def soumettre(self, lot, taches):
        """The array's job id. A Ctrl-C while sbatch runs lets it end, and
        cancels what it submitted."""
        commande = self.commande_sbatch(lot, taches)
        try:
            processus = subprocess.Popen(
                commande,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE,
                stderr=subprocess.PIPE,
                text=True,
                start_new_session=True,
            )
        except FileNotFoundError:
            raise ErreurEnvironnement(
                "--slurm: sbatch is not installed here: run the sweep where Slurm's commands are (a login node), "
                "or apt-get install slurm-client"
            ) from None
        try:
            sortie, erreurs = processus.communicate(timeout=300)
        except subprocess.TimeoutExpired:
            processus.kill()
            processus.wait()
            raise ErreurEnvironnement(
                "--slurm: sbatch did not answer within 300 s; squeue may show a job named balayage-lapins of it, to cancel"
            ) from None
        except BaseException:
            with contextlib.suppress(BaseException):
                sortie, _ = processus.communicate(timeout=60)
                job = sortie.strip().split(";")[0]
                if job.isdigit():
                    self.annuler(job)
            processus.kill()
            raise
        job = sortie.strip().split(";")[0]
        if processus.returncode != 0 or not job.isdigit():
            # sbatch says what it refuses, then that it refused: both count.
            lignes = [l.strip() for l in (erreurs + "\n" + sortie).splitlines() if l.strip()]
            raison = " / ".join(lignes[-3:]) or f"status {processus.returncode}"
            raise ErreurEnvironnement(f"--slurm: sbatch refused the array: {raison}")
        return job

    def annuler(self, job):
        statut, _, erreurs = appeler(["scancel", str(job)])
        if statut != 0:
            self.progression.ecrire(f"{PROG}: scancel {job} failed: {derniere_ligne(erreurs)}; cancel it by hand")

    # -- following

    def etats(self, job):
        """(task id -> Tache, whether the controller no longer knows the job),
        or (None, why) when it cannot be asked now."""
        statut, sortie, erreurs = appeler(["scontrol", "-o", "show", "job", str(job)])
        if statut == 0:
            return lire_scontrol(sortie), False
        if "Invalid job id" in erreurs:
            return {}, True
        return None, derniere_ligne(erreurs) or f"scontrol exited with status {statut}"

    def etats_comptables(self, job):
        """What sacct says, where the cluster keeps accounting; {} elsewhere."""
        try:
            statut, sortie, _ = appeler(
                ["sacct", "-n", "-P", "-X", "-j", str(job), "-o", "JobID,State,ExitCode,NodeList"]
            )
        except ErreurEnvironnement:
            return {}
        if statut != 0:
            return {}
        return {i: t for i, t in lire_sacct(sortie, job).items() if t.finie}

    def lancer(self, points, nombre, reprise=False):
        if reprise:
            # The failure stands: see the module's docstring.
            for point in points:
                yield point, self.echecs.pop(identite_point(point))
            return
        points = list(points)
        if not points:
            return
        suivis = []
        try:
            if self.reprendre:
                suivis, points = self.adopter(points)
            if points:
                lot, taches, verrou = self.ecrire_lot(points)
                suivis.append(Suivi(self, None, lot, points, taches, verrou=verrou))
                job = suivis[-1].job = self.soumettre(lot, taches)
                with contextlib.suppress(OSError):
                    (lot / "job").write_text(f"{job}\n")
                self.progression.ecrire(
                    f"{PROG}: submitted as Slurm job {job}, {taches} task{'s' if taches != 1 else ''}; "
                    f"its files are under {lot}"
                )
            try:
                en_cours = list(suivis)
                while en_cours:
                    for suivi in list(en_cours):
                        if (yield from suivi.pas()):
                            en_cours.remove(suivi)
                    if en_cours:
                        time.sleep(self.rythme)
            except Interruption:
                self.annuler_les_suivis(suivis)
                # What finished before the cancel is kept.
                for suivi in suivis:
                    yield from suivi.recolter()
                raise
            except BaseException:
                self.annuler_les_suivis(suivis)
                raise
            for suivi in suivis:
                suivi.ranger_le_lot()
        finally:
            for suivi in suivis:
                suivi.lacher()

    def annuler_les_suivis(self, suivis):
        for suivi in suivis:
            if suivi.job is not None and not suivi.termine:
                self.annuler(suivi.job)

    # -- an earlier sweep's arrays

    def adopter(self, points):
        """(the arrays of earlier sweeps followed again, the points left to
        submit). A sweep killed (kill -9, its machine lost) leaves its array
        running, or its results in its folder: with --reprendre, a point to
        run that such a folder holds finished is taken from there, and one
        that its array, still running, has yet to run is waited for, rather
        than submitted a second time. Only folders that no living sweep
        follows (their lock free), of the same program, outputs and CSV."""
        racine = self.dossier.resolve() / "slurm"
        programme = str(Path(self.executant.programme).resolve())
        restants = {tuple(arguments_point(p)): p for p in points}
        suivis = []
        try:
            lots = sorted(racine.glob("lot-*"), reverse=True)
        except OSError:
            lots = []
        for lot in lots:
            if not restants:
                break
            try:
                travail = json.loads((lot / "points.json").read_text())
                indices = {tuple(a): i for i, a in enumerate(travail["points"])}
                taches = int(travail["taches"])
            except (OSError, ValueError, KeyError, TypeError):
                continue
            if (travail.get("programme"), travail.get("sorties"), travail.get("csv")) != (
                programme,
                FICHIERS,
                self.reprendre,
            ):
                continue
            communs = [k for k in restants if k in indices]
            if not communs:
                continue
            verrou = prendre_le_lot(lot)
            if verrou is None:
                continue
            job = self.job_du_lot(lot)
            actif = job is not None and self.job_actif(job)
            voulus = {}
            for k in communs:
                i = indices[k]
                resultat = lot / "resultats" / str(i)
                if resultat_reussi(resultat) or (actif and not resultat.exists()):
                    voulus[i] = restants.pop(k)
            if not voulus:
                os.close(verrou)
                continue
            suivi = Suivi(
                self,
                job,
                lot,
                [voulus.get(i) for i in range(len(travail["points"]))],
                taches,
                verrou=verrou,
                actif=actif,
            )
            suivis.append(suivi)
            nombre = f"{len(voulus)} of the points to run"
            if actif:
                self.progression.ecrire(
                    f"{PROG}: {nombre} are in Slurm job {job}, which an earlier sweep submitted and which still runs: "
                    f"waited for, not submitted again ({lot})"
                )
            else:
                self.progression.ecrire(
                    f"{PROG}: {nombre} were finished by Slurm job {job or '?'} of an earlier sweep: "
                    f"taken from {lot}"
                )
        return suivis, [p for p in points if tuple(arguments_point(p)) in restants]

    def job_du_lot(self, lot):
        """The job id of a folder's array: the file the sweep wrote, else what
        a task wrote as it began, else the queue's job whose folder it is."""
        with contextlib.suppress(OSError):
            job = (lot / "job").read_text().strip()
            if job.isdigit():
                return job
        with contextlib.suppress(OSError):
            for debut in sorted((lot / "taches").glob("*.debut")):
                job = debut.read_text().split()[0].split("_")[0]
                if job.isdigit():
                    return job
        statut, sortie, _ = appeler(["squeue", "-h", "-o", "%F|%Z"])
        if statut == 0:
            for ligne in sortie.splitlines():
                job, _, dossier = ligne.strip().partition("|")
                if job.isdigit() and os.path.realpath(dossier) == os.path.realpath(lot):
                    return job
        return None

    def job_actif(self, job):
        """Whether a task of the array has yet to end; a controller that does
        not answer may still run it."""
        etats, oublie = self.etats(job)
        if etats is None:
            return True
        return not oublie and any(not t.finie for t in etats.values())


def prendre_le_lot(lot):
    """The lock of the sweep that follows an array's folder, or None when a
    living sweep holds it."""
    try:
        descripteur = os.open(lot / "suivi.verrou", os.O_RDWR | os.O_CREAT, 0o666)
    except OSError:
        return None
    try:
        fcntl.flock(descripteur, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        os.close(descripteur)
        return None
    return descripteur


def statut_reussi(dossier):
    """Whether a task's result folder says its run succeeded (its outputs may
    have been moved to the point's folder since)."""
    try:
        statut = json.loads((Path(dossier) / "statut.json").read_text())
    except (OSError, ValueError):
        return False
    return isinstance(statut, dict) and statut.get("statut") == 0 and not statut.get("signal")


def resultat_reussi(dossier):
    """Whether a task's result folder holds a successful run, whole. Its files
    are not flushed to the disk before its rename, so that a machine that
    crashed may have left them empty: none of them is, whole."""

    def plein(chemin):
        with contextlib.suppress(OSError):
            return chemin.is_file() and chemin.stat().st_size > 0
        return False

    return statut_reussi(dossier) and all(plein(Path(dossier) / f) for f in FICHIERS.values())


class Suivi:
    """One array followed to its end: its results merged as they come, its
    tasks' states asked for now and then."""

    def __init__(self, moteur, job, lot, points, taches, verrou=None, actif=True):
        """`points`: those of the folder, in its order, None for those not
        followed (an earlier sweep's, already in the files); `verrou`: the
        folder's lock, held while it is followed; `actif`: whether the array
        may still run (else its results alone are taken)."""
        self.moteur, self.job, self.lot, self.points, self.taches = moteur, job, lot, points, taches
        self.verrou, self.actif = verrou, actif
        self.voulus = [i for i, p in enumerate(points) if p is not None]
        self.termine = False
        self.prochaine = 0.0
        self.rendus = {}  # point index -> Resultat
        self.etats = {}  # task id -> the last Tache Slurm gave
        self.commencees = set()
        self.comptees = set()  # tasks counted as running a point in the progress
        self.muet_depuis, self.averti = None, False  # since when the controller has not answered
        self.attente = None  # why the pending tasks wait, as last said
        self.debut = time.monotonic()

    def tache_de(self, indice):
        return indice % self.taches

    def indices_de(self, tache):
        return range(tache, len(self.points), self.taches)

    def rendre(self, indice, resultat):
        """A point's final result, for the progress and the sweep."""
        moteur = self.moteur
        self.rendus[indice] = resultat
        tache = self.tache_de(indice)
        if tache in self.comptees:
            self.comptees.discard(tache)
        else:
            moteur.progression.commence()
        point = self.points[indice]
        moteur.progression.termine(moteur.arbres.nom(point), resultat, reprise=not resultat.reussi)
        if not resultat.reussi:
            moteur.echecs[identite_point(point)] = resultat
        self.compter_en_cours()
        return point, resultat

    def compter_en_cours(self):
        """A task that runs counts as one point running."""
        for tache in self.commencees - self.comptees:
            etat = self.etats.get(tache)
            if (etat is None or not etat.finie) and any(
                i not in self.rendus and self.points[i] is not None for i in self.indices_de(tache)
            ):
                self.comptees.add(tache)
                self.moteur.progression.commence()

    def recolter(self):
        """The results that tasks have left since the last look."""
        dossier = self.lot / "resultats"
        try:
            entrees = sorted((int(e.name), e) for e in os.scandir(dossier) if e.name.isdigit())
        except OSError:
            return
        for indice, entree in entrees:
            if indice in self.rendus or indice >= len(self.points) or self.points[indice] is None:
                continue
            try:
                statut = json.loads((Path(entree.path) / "statut.json").read_text())
            except (OSError, ValueError):
                continue
            dossier_point = Path(self.moteur.arbres(self.points[indice]))
            # A run that fails leaves none of an earlier run's outputs.
            effacer(dossier_point)
            # Its statut.json stays: a task that Slurm starts again skips the point.
            resultat = resultat_de_tache(statut, dossier_point, Path(entree.path))
            yield self.rendre(indice, resultat)

    def voir_les_taches(self):
        """Asks the controller; True when every task is over."""
        etats, oublie = self.moteur.etats(self.job)
        if etats is None:
            # A controller busy or restarting: the results still come in.
            self.muet_depuis = self.muet_depuis or time.monotonic()
            if time.monotonic() - self.muet_depuis > 60 and not self.averti:
                self.averti = True
                self.moteur.progression.ecrire(
                    f"{PROG}: the Slurm controller has not answered for a minute ({oublie}); still waiting for job {self.job}"
                )
            return False
        self.muet_depuis = None
        for tache, etat in etats.items():
            if tache < self.taches:
                self.etats[tache] = etat
                if etat.commencee:
                    self.commencees.add(tache)
        for tache in range(self.taches):
            if (self.lot / "taches" / f"{tache}.debut").exists():
                self.commencees.add(tache)
        self.dire_l_attente()
        self.compter_en_cours()
        return oublie or all(t in etats and etats[t].finie for t in range(self.taches))

    def dire_l_attente(self):
        """A reason for which pending tasks may wait for good, said once, and
        again when it changes: the tool would wait without a word."""
        raisons = sorted(
            {e.etat for e in self.etats.values() if e.etat in ETATS_EN_ATTENTE}
            | {e.raison for e in self.etats.values() if e.etat == "PENDING" and e.raison in ATTENTES}
        )
        if raisons and raisons != self.attente:
            pourquoi = "; ".join(
                ETATS_EN_ATTENTE[r].format(job=self.job)
                if r in ETATS_EN_ATTENTE
                else f"{ATTENTES[r].format(job=self.job)} ({r})"
                for r in raisons
            )
            self.moteur.progression.ecrire(
                f"{PROG}: the tasks of Slurm job {self.job} wait: {pourquoi}; still waiting (Ctrl-C cancels the job)"
            )
        self.attente = raisons or None

    def suivre(self):
        while not (yield from self.pas()):
            time.sleep(self.moteur.rythme)

    def pas(self):
        """One look: the results left since the last, and now and then the
        tasks' states. True once the array is followed to its end."""
        yield from self.recolter()
        if len(self.rendus) == len(self.voulus):
            self.termine = True
            return True
        maintenant = time.monotonic()
        if maintenant >= self.prochaine:
            if not self.actif or self.voir_les_taches():
                yield from self.conclure()
                self.termine = True
                return True
            # Often while the array starts, less as it goes on: a
            # controller serves every user of the cluster.
            self.prochaine = maintenant + min(5.0, 0.5 + (maintenant - self.debut) / 20)
        return False

    def ranger_le_lot(self):
        """The folder goes once every point of it succeeded (this sweep's or
        an earlier one's); otherwise it stays, with the tasks' logs."""
        if all(r.reussi for r in self.rendus.values()) and all(
            statut_reussi(self.lot / "resultats" / str(i)) for i in range(len(self.points))
        ):
            shutil.rmtree(self.lot, ignore_errors=True)
        else:
            self.moteur.progression.ecrire(f"{PROG}: the tasks' logs of job {self.job} are in {self.lot / 'taches'}")

    def lacher(self):
        if self.verrou is not None:
            os.close(self.verrou)
            self.verrou = None

    def conclure(self):
        """Every task is over: the last results, then each missing point with
        what ended its task."""
        yield from self.recolter()
        # A task that ended of itself left all its results: a shared
        # filesystem may show them a little later here.
        attente = time.monotonic() + 10
        while time.monotonic() < attente and any(
            (self.lot / "taches" / f"{self.tache_de(i)}.fin").exists() for i in self.manquants()
        ):
            time.sleep(self.moteur.rythme)
            yield from self.recolter()
        if not self.manquants():
            return
        etats = dict(self.etats)
        if self.job is not None:
            etats.update(self.moteur.etats_comptables(self.job))
        for indice in self.manquants():
            tache = self.tache_de(indice)
            journal = self.lot / "taches" / f"{tache}.txt"
            ligne = derniere_ligne_de(journal)
            if not ligne and not journal.exists():
                ligne = f"its log {journal} is not here (is --dossier on a filesystem the nodes share?)"
            raison = raison_sans_resultat(self.job, tache, etats.get(tache), tache in self.commencees, ligne)
            effacer(self.moteur.arbres(self.points[indice]))
            yield self.rendre(indice, Resultat.echec(raison))

    def manquants(self):
        return [i for i in self.voulus if i not in self.rendus]
