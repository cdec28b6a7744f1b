"""The children of a sweep, and stopping them all at once.

Every program a sweep starts (a build, a run, GNU parallel) starts in a
session of its own, so that a Ctrl-C on the terminal reaches the tool alone,
which then ends each child's whole process group, and the groups of their
descendants that made groups of their own (GNU parallel puts each job in one)."""

import contextlib
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path


class Interruption(Exception):
    """SIGINT or SIGTERM: the sweep stops; status 128 + the signal's number."""

    def __init__(self, numero):
        super().__init__(signal.Signals(numero).name)
        self.numero = numero

    @property
    def statut(self):
        return 128 + self.numero


class Arrete(Exception):
    """Raised in a worker that would start a child once the sweep is stopping."""


SIGNAUX_D_ARRET = (signal.SIGINT, signal.SIGTERM)
# While a clean-up must end whole, a signal waits: (depth of the clean-ups
# under way, the signals that came meanwhile). Python runs a handler in the
# main thread whichever thread the kernel gave the signal to, so that a flag
# of its own, unlike a thread's signal mask, holds for the whole process.
_differes = {"profondeur": 0, "recus": []}


@contextlib.contextmanager
def signaux_interrompent():
    """SIGINT and SIGTERM raise Interruption in the main thread (or wait for
    the end of a clean-up, signaux_differes); a second one, while the
    children are being stopped, is ignored, so that the stopping itself is
    not cut short."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return

    def recu(numero, _cadre):
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        if _differes["profondeur"]:
            _differes["recus"].append(numero)
            return
        raise Interruption(numero)

    avant = {s: signal.signal(s, recu) for s in SIGNAUX_D_ARRET}
    try:
        yield
    finally:
        for s, gestionnaire in avant.items():
            signal.signal(s, gestionnaire)


@contextlib.contextmanager
def signaux_differes(en_erreur=False):
    """SIGINT and SIGTERM held back while the block runs (a clean-up that must
    end whole: the files closed in order, the manifests written). One that
    came meanwhile is acted on as the block ends: raised as Interruption, or,
    when the sweep is already ending on an error (`en_erreur`), dropped, so
    that the error is the one told."""
    _differes["profondeur"] += 1
    try:
        yield
    finally:
        _differes["profondeur"] -= 1
        recus = _differes["recus"]
        if recus and not _differes["profondeur"]:
            _differes["recus"] = []
            if not en_erreur and sys.exc_info()[1] is None:
                raise Interruption(recus[0])


def _etat(pid):
    """(parent, process group) of a process, from /proc; None once it is gone
    or has only its exit status left (a zombie)."""
    try:
        texte = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    champs = texte[texte.rindex(")") + 2 :].split()
    if champs[0] in ("Z", "X"):
        return None
    return int(champs[1]), int(champs[2])


def _processus():
    """{pid: (parent, group)} of every process this one can see."""
    tous = {}
    for entree in os.listdir("/proc"):
        if entree.isdigit():
            etat = _etat(int(entree))
            if etat is not None:
                tous[int(entree)] = etat
    return tous


def groupes_descendants(pid):
    """The process groups of pid's descendants, pid's own included."""
    tous = _processus()
    enfants = {}
    for p, (parent, _) in tous.items():
        enfants.setdefault(parent, []).append(p)
    groupes, a_voir = set(), [pid]
    while a_voir:
        p = a_voir.pop()
        if p in tous:
            groupes.add(tous[p][1])
        a_voir.extend(enfants.get(p, ()))
    return groupes


class Enfants:
    """The children running for a sweep; `arreter` ends them and refuses new ones."""

    def __init__(self, grace=5.0):
        self.verrou = threading.Lock()
        self.actifs = set()
        self.arret = False
        self.grace = grace

    def lancer(self, commande, **options):
        """A Popen in a session of its own, known until `oublier`."""
        with self.verrou:
            if self.arret:
                raise Arrete()
            processus = subprocess.Popen(commande, start_new_session=True, **options)
            self.actifs.add(processus)
            return processus

    def oublier(self, processus):
        with self.verrou:
            self.actifs.discard(processus)

    def executer(self, commande, entree=subprocess.DEVNULL, sortie=subprocess.PIPE, erreurs=subprocess.PIPE, **options):
        """Runs a command to its end: (status, standard output, standard error)."""
        processus = self.lancer(commande, stdin=entree, stdout=sortie, stderr=erreurs, **options)
        try:
            sorti, erreur = processus.communicate()
        finally:
            self.oublier(processus)
        return processus.returncode, sorti, erreur

    def arreter(self):
        """Ends every child and all it started: SIGTERM to their groups, then,
        after a grace period, SIGKILL to what is left of them."""
        with self.verrou:
            self.arret = True
            actifs = list(self.actifs)
        if not actifs:
            return
        groupes = set()
        for processus in actifs:
            groupes |= groupes_descendants(processus.pid) | {processus.pid}
        groupes.discard(os.getpgrp())
        for groupe in groupes:
            with contextlib.suppress(OSError):
                os.killpg(groupe, signal.SIGTERM)
        fin = time.monotonic() + self.grace
        while time.monotonic() < fin:
            restants = {g for _, g in _processus().values()} & groupes
            if not restants and all(p.poll() is not None for p in actifs):
                break
            time.sleep(0.05)
        for groupe in {g for _, g in _processus().values()} & groupes:
            with contextlib.suppress(OSError):
                os.killpg(groupe, signal.SIGKILL)
        for processus in actifs:
            with contextlib.suppress(subprocess.TimeoutExpired):
                processus.wait(timeout=self.grace)
