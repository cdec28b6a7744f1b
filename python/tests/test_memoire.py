"""Memory exhausted: under address-space limits, a child Python's calls raise
MemoryError with the program's message, and the next call, once the limit is
lifted, gives the same figures as ever."""

import subprocess

import pytest

from conftest import PROGRAMME, enfant

# The child sets each limit, some megabytes above what it already maps
# (the package and NumPy imported, an execution's thread made once), runs
# the call, lifts the limit and runs a short experiment again.
ENFANT = """
import resource, sys
import lapins

def court():
    return lapins.experience(NBRMOISEXPERIENECE=30, graine=3).replications["vivants"].tolist()

def taille():
    with open("/proc/self/status") as etat:
        for ligne in etat:
            if ligne.startswith("VmSize:"):
                return int(ligne.split()[1]) * 1024

attendu = court()
constantes = dict(eval(sys.argv[1]))
for marge in eval(sys.argv[2]):
    resource.setrlimit(resource.RLIMIT_AS, (taille() + marge * 2**20, resource.RLIM_INFINITY))
    try:
        lapins.experience(**constantes)
        print(marge, "fini")
    except MemoryError as manque:
        print(marge, "MemoryError", manque)
    resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
    print(marge, "ensuite", court() == attendu, flush=True)
"""

MEMOIRE = "not enough memory for the population of rabbits; the run was stopped and no result is reliable"
# Populations that outgrow any of the limits; more outcomes than the report
# can keep (its message is the program's, which the command line gives
# under a limit too); more months' rows than memory holds as text (some
# 150 MB of them). Each with the margins, in MB, that tell it.
CAS = [
    ({"NBRMOISEXPERIENECE": 230}, MEMOIRE, (4, 16, 64)),
    ({"NBREXECUTIONSPOURSTATISTIQUEFIABLE": 2000000000}, None, (4, 64)),
    (
        {"NBRMOISEXPERIENECE": 10, "NBREXECUTIONSPOURSTATISTIQUEFIABLE": 400000},
        "not enough memory to hold the months' rows; the run was stopped",
        (16, 64),
    ),
]


def message_sous_limite(constantes):
    """lapins-experience's message for those constants under a 100 MB limit."""
    mots = [f"{nom}={valeur}" for nom, valeur in constantes.items()]
    ulimit = 'ulimit -v 100000 && exec "$0" "$@"'
    fini = subprocess.run(["bash", "-c", ulimit, str(PROGRAMME), *mots], capture_output=True, text=True)
    assert fini.returncode == 1, fini.stderr
    return fini.stderr.removeprefix("lapins-experience: ").rstrip("\n")


@pytest.mark.parametrize("constantes, message, marges", CAS, ids=lambda c: repr(c) if isinstance(c, dict) else "")
def test_memoire_epuisee(constantes, message, marges):
    message = message or message_sous_limite(constantes)
    processus = enfant(ENFANT, repr(constantes), repr(marges))
    sortie, erreurs = processus.communicate(timeout=300)
    assert processus.returncode == 0, erreurs
    for marge in marges:
        assert f"{marge} MemoryError {message}\n{marge} ensuite True\n" in sortie, sortie + erreurs
