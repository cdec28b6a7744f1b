"""Several Python threads at once: the same results as one call after
another, and no thread held back while an execution runs."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy

from conftest import lapins, sans_pied

CAS = [("experience", {"graine": k, "NBRMOISEXPERIENECE": 40 + 10 * k}) for k in range(1, 9)] + [
    ("theorie", {"NBRMOISEXPERIENECE": 500}),
    ("sensibilite", {"NBRMOISEXPERIENECE": 80}),
    ("croissance", {"PROBAPROCREATION": 0.2}),
]


def empreinte(fonction, constantes):
    """Everything a call gives, as plain values."""
    r = getattr(lapins, fonction)(**constantes)
    tables = [r.resume, r.replications, r.mois] if fonction == "experience" else [r]
    texte = sans_pied(r.rapport) if fonction == "experience" else ""
    return texte, [(t.colonnes, [t[nom].tolist() for nom in t.colonnes]) for t in tables]


def test_en_meme_temps_comme_l_un_apres_l_autre():
    seuls = [empreinte(*cas) for cas in CAS]
    with ThreadPoolExecutor(max_workers=6) as fils:
        ensemble = list(fils.map(lambda cas: empreinte(*cas), CAS * 4))
    assert ensemble == seuls * 4


def test_les_autres_fils_avancent():
    """While an execution runs, without the GIL, the main thread counts."""
    fini = threading.Event()
    resultat = []

    def executer():
        resultat.append(lapins.experience(NBRMOISEXPERIENECE=150, graine=4))
        fini.set()

    fil = threading.Thread(target=executer)
    fil.start()
    tours = 0
    while not fini.is_set():
        tours += 1
    fil.join()
    assert tours > 10000, tours
    assert len(resultat[0].replications) == 30
    assert numpy.array_equal(
        resultat[0].mois["vivants"], lapins.experience(NBRMOISEXPERIENECE=150, graine=4).mois["vivants"]
    )
