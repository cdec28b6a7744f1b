#!/usr/bin/python3
"""The explorer page's speed, measured in headless Chromium beside
lapins-experience:

  - the delay from a change of a field to the configured experiment shown
    (the page's own measure, from the input event to the views drawn);
  - the 150-month experiment run in the page's worker (every sort), in
    pairs with lapins-experience writing the same sorts, and the
    median ratio. Build lapins-experience with -DLAPINS_AVX2=OFF
    -DLAPINS_AVX512=OFF for the portable loops the page runs (its
    --version then says "kernels: portable", printed first here);
  - for links to large experiments, opened in a new tab each, the longest
    time the page's thread was held up, from the link opened to its
    experiment shown (the longest gap between two turns of a loop of
    5 ms timers, which takes in layout and painting, and the longest task
    the browser reports), with the configured experiment's for reference.

    bench/explorateur.py build/explorateur.html build-portable/lapins-experience [PAIRES]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

# The browser as the explorer's tests start it.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "tests"))
from navigateur import pilote_selenium  # noqa: E402

# Every sort the page writes at each run.
SORTES = ("rapport", "resume", "replications", "mois", "theorie", "croissance", "sensibilite")

LIENS = [
    "",
    "#NBREXECUTIONSPOURSTATISTIQUEFIABLE=100000&NBRMOISEXPERIENECE=0",
    "#NBREXECUTIONSPOURSTATISTIQUEFIABLE=300000&NBRMOISEXPERIENECE=0",
    "#NBREXECUTIONSPOURSTATISTIQUEFIABLE=1000000&NBRMOISEXPERIENECE=0",
    "#NBREXECUTIONSPOURSTATISTIQUEFIABLE=19999&NBRMOISEXPERIENECE=99",
]
LIMITE = 300  # s given to each link

# Set in the page before its own script: what holds its thread up.
SONDE = """
window.blocages = { ecart: 0, tache: 0 };
new PerformanceObserver((liste) => {
  for (const e of liste.getEntries()) window.blocages.tache = Math.max(window.blocages.tache, e.duration);
}).observe({ type: "longtask", buffered: true });
(() => {
  let avant = performance.now();
  const tour = () => {
    const maintenant = performance.now();
    window.blocages.ecart = Math.max(window.blocages.ecart, maintenant - avant);
    avant = maintenant;
    setTimeout(tour, 5);
  };
  setTimeout(tour, 5);
})();
"""


def attendre(pilote, limite=None):
    donnee = lambda nom: pilote.execute_script(f"return document.body.dataset.{nom} || ''")
    fin = time.monotonic() + limite if limite else None
    while not (
        donnee("etat") in ("fini", "memoire")
        and donnee("attente") != "1"
        and donnee("fait") == pilote.execute_script("return location.hash")
    ):
        if fin and time.monotonic() > fin:
            return None
        time.sleep(0.005)
    return float(donnee("delai") or "nan"), float(donnee("duree") or "nan")


def blocages(page):
    """Each link opened in a new browser: how long the page's thread was held up."""
    for lien in LIENS:
        pilote = pilote_selenium()
        try:
            pilote.set_script_timeout(LIMITE)
            pilote.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": SONDE})
            debut = time.monotonic()
            try:
                pilote.get("file://" + os.path.abspath(page) + lien)
                fait = attendre(pilote, LIMITE)
            except TimeoutException:
                print(f"{lien}: the page did not answer for {time.monotonic() - debut:.0f} s", flush=True)
                continue
            ecoule = time.monotonic() - debut
            time.sleep(1)  # the drawing that follows
            b = pilote.execute_script("return window.blocages")
            etat = pilote.execute_script("return document.body.dataset.etat")
            nom = lien or "the configured experiment"
            quand = f"shown after {ecoule:.1f} s" if fait else f"not shown after {LIMITE} s"
            print(
                f"{nom}: longest block {b['ecart']:.0f} ms, longest task {b['tache']:.0f} ms; {etat}, {quand}",
                flush=True,
            )
        finally:
            pilote.quit()


def saisir(pilote, nom, valeur):
    champ = pilote.find_element(By.CSS_SELECTOR, f'input[type=text][name="{nom}"]')
    champ.send_keys(Keys.CONTROL, "a")
    champ.send_keys(valeur)


def main(page, programme, paires=7):
    version = subprocess.run([programme, "--version"], capture_output=True, text=True, check=True).stdout
    print(f"{programme}: {next((l for l in version.splitlines() if l.startswith('kernels: ')), 'kernels unknown')}")
    pilote = pilote_selenium()
    try:
        pilote.get("file://" + os.path.abspath(page))
        attendre(pilote)
        delais = []
        for i in range(paires * 2):
            # Away and back: the configured experiment, after a change of its key.
            saisir(pilote, "graine", "1")
            attendre(pilote)
            saisir(pilote, "graine", "0x123,0x234,0x345,0x456")
            delais.append(attendre(pilote)[0])
        print(
            f"configured experiment, change to shown: median {statistics.median(delais):.0f} ms, "
            f"largest {max(delais):.0f} ms ({len(delais)} changes)"
        )
        rapports = []
        with tempfile.TemporaryDirectory() as dossier:
            sorties = [f"--sortie={s}={os.path.join(dossier, s)}" for s in SORTES]
            for i in range(paires):
                saisir(pilote, "NBRMOISEXPERIENECE", "149")
                attendre(pilote)
                saisir(pilote, "NBRMOISEXPERIENECE", "150")
                page_ms = attendre(pilote)[1]
                debut = time.perf_counter()
                subprocess.run([programme, "NBRMOISEXPERIENECE=150", *sorties], check=True)
                natif_ms = (time.perf_counter() - debut) * 1000
                rapports.append(page_ms / natif_ms)
                print(
                    f"150 months: page {page_ms:.0f} ms, lapins-experience {natif_ms:.0f} ms, ratio {page_ms / natif_ms:.2f}"
                )
        print(f"150 months, median ratio page / lapins-experience: {statistics.median(rapports):.2f} ({paires} pairs)")
    finally:
        pilote.quit()
    blocages(page)


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:]))
