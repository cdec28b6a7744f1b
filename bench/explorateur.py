#!/usr/bin/python3
"""The explorer page's speed, measured in headless Chromium beside
lapins-experience:

  - the delay from a change of a field to the configured experiment shown
    (the page's own measure, from the input event to the views drawn);
  - the 150-month experiment run in the page's worker (every sort), in
    pairs with lapins-experience writing the same sorts, and the
    median ratio. Build lapins-experience with -DLAPINS_AVX2=OFF
    -DLAPINS_AVX512=OFF for the portable loops the page runs (its
    --version then says "kernels: portable", printed first here).

    bench/explorateur.py build/explorateur.html build-portable/lapins-experience [PAIRES]
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

# The browser as the explorer's tests start it.
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools" / "tests"))
from navigateur import pilote_selenium  # noqa: E402

# Every sort the page writes at each run.
SORTES = ("rapport", "resume", "replications", "mois", "theorie", "croissance", "sensibilite")


def attendre(pilote):
    donnee = lambda nom: pilote.execute_script(f"return document.body.dataset.{nom} || ''")
    while not (
        donnee("etat") == "fini"
        and donnee("attente") != "1"
        and donnee("fait") == pilote.execute_script("return location.hash")
    ):
        time.sleep(0.005)
    return float(donnee("delai")), float(donnee("duree"))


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


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(sys.argv[1], sys.argv[2], *(int(a) for a in sys.argv[3:]))
