"""Ctrl-C: a real SIGINT to a child Python that runs a long call stops it
within a second, as KeyboardInterrupt, and the package still works."""

import signal
import time

import pytest

from conftest import enfant

# Each child says "pret" before the long call, "interrompu T" when it has
# caught KeyboardInterrupt (T its monotonic clock, the same as this
# process's), then the outcome of what it checks afterwards.
ENFANT = """
import sys, threading, time
import lapins

def court():
    return lapins.experience(NBRMOISEXPERIENECE=30, graine=3).replications["vivants"].tolist()

attendu = court()
{avant}
print("pret", flush=True)
try:
    {long}
    print("fini", flush=True)
except KeyboardInterrupt:
    print("interrompu", time.monotonic(), flush=True)
{apres}
print("ensuite", court() == attendu, flush=True)
"""

# The replications of 240 months, minutes long; the sensitivities of 300,000
# months, which stop only when they are done: the call gives them up; a call
# waiting for the generator, which another thread's replications hold, and
# which go on (their figures checked against a call of their own afterwards).
CAS = {
    "replications": ("", "lapins.experience(NBRMOISEXPERIENECE=240)", ""),
    "chiffres exacts": (
        "",
        "lapins.sensibilite(NBRMOISEXPERIENECE=300000)",
        'print("theorie", len(lapins.theorie(NBRMOISEXPERIENECE=3)) == 4, flush=True)',
    ),
    "en attente": (
        "autre = []\n"
        "fil = threading.Thread(target=lambda: autre.append(lapins.experience(NBRMOISEXPERIENECE=180, graine=2)))\n"
        "fil.start()\ntime.sleep(0.2)",
        "lapins.experience(NBRMOISEXPERIENECE=240)",
        'print("autre en cours", fil.is_alive(), flush=True)\nfil.join()\n'
        'print("autre", autre[0].mois["vivants"].tolist() == '
        'lapins.experience(NBRMOISEXPERIENECE=180, graine=2).mois["vivants"].tolist(), flush=True)',
    ),
}


@pytest.mark.parametrize("cas", CAS)
def test_ctrl_c(cas):
    avant, long, apres = CAS[cas]
    processus = enfant(ENFANT.format(avant=avant, long=long, apres=apres))
    try:
        assert processus.stdout.readline() == "pret\n", processus.stderr.read()
        time.sleep(0.3)  # into the long call, the other thread's replications still running
        envoi = time.monotonic()
        processus.send_signal(signal.SIGINT)
        sortie, erreurs = processus.communicate(timeout=120)
    finally:
        processus.kill()
    lignes = sortie.splitlines()
    assert lignes and lignes[0].startswith("interrompu "), sortie + erreurs
    assert float(lignes[0].split()[1]) - envoi < 1.0
    attendu = {"ensuite True"}
    if cas == "chiffres exacts":
        attendu.add("theorie True")
    if cas == "en attente":
        attendu |= {"autre en cours True", "autre True"}
    assert set(lignes[1:]) == attendu, sortie + erreurs
    assert processus.returncode == 0, erreurs
