"""The explorer page (build/explorateur.html) in a real headless Chromium,
driven through selenium and Debian's chromedriver as a user drives it:
sliders moved and values typed, its report and each sort it downloads held
against what lapins-experience writes for the same arguments, byte for byte.

CTest's test `explorateur` runs this file with LAPINS_EXPLORATEUR (the page)
and LAPINS_EXPERIENCE (the program) set; without them, as in the tools' own
run, it is skipped."""

import base64
import json
import os
import re
import subprocess
import tempfile
import time
import urllib.parse

import pytest
from balayage.constantes import noms
from navigateur import pilote_selenium

PAGE = os.environ.get("LAPINS_EXPLORATEUR")
PROGRAMME = os.environ.get("LAPINS_EXPERIENCE")
if not PAGE or not PROGRAMME:
    pytest.skip("the explorer's tests run from CTest (test explorateur), with the page built", allow_module_level=True)

try:
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    pytest.fail("python3-selenium is not installed (apt-get install python3-selenium chromium-driver)", pytrace=False)

ATTENTE = 60  # s: far more than any experiment here takes, but for the one cancelled
FIN_RAPPORT = "Compilation effectuée"


@pytest.fixture(scope="module")
def navigateur():
    pilote = pilote_selenium({"goog:loggingPrefs": {"browser": "ALL", "performance": "ALL"}})
    yield pilote
    pilote.quit()


class Page:
    """The page loaded in the browser, and what a user does there."""

    def __init__(self, pilote, fragment=""):
        self.pilote = pilote
        self.url = "file://" + os.path.abspath(PAGE)
        pilote.get_log("browser")
        pilote.get_log("performance")
        pilote.get("about:blank")  # a new document, not a move to another fragment
        pilote.get(self.url + fragment)
        self.attendre()

    def script(self, texte, *arguments):
        return self.pilote.execute_script(texte, *arguments)

    def donnee(self, nom):
        return self.script(f"return document.body.dataset.{nom} || ''")

    def executions(self):
        return int(self.donnee("executions") or 0)

    def attendre(self, etats=("fini", "refuse", "memoire"), delai=ATTENTE):
        """Until the page shows the experiment of its fields, or refused them."""
        fin = time.monotonic() + delai
        while time.monotonic() < fin:
            if (
                self.donnee("etat") in etats
                and self.donnee("attente") != "1"
                and self.donnee("fait") == self.script("return location.hash")
            ):
                return self.donnee("etat")
            time.sleep(0.02)
        raise AssertionError(f"the page is still '{self.donnee('etat')}' after {delai} s")

    def champ(self, nom):
        return self.pilote.find_element(By.CSS_SELECTOR, f'input[type=text][name="{nom}"]')

    def saisir(self, nom, valeur):
        champ = self.champ(nom)
        champ.click()
        champ.send_keys(Keys.CONTROL, "a")
        champ.send_keys(Keys.DELETE)
        champ.send_keys(valeur)

    def curseur(self, nom, *touches):
        curseur = self.pilote.find_element(By.CSS_SELECTOR, f'input[type=range][name="curseur-{nom}"]')
        curseur.send_keys(*touches)

    def texte(self, ident):
        return self.script(f"return document.getElementById('{ident}').textContent")

    def telecharger(self, sorte, dossier):
        os.makedirs(dossier, exist_ok=True)
        self.pilote.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": dossier})
        self.pilote.find_element(By.CSS_SELECTOR, f'button[data-sorte="{sorte}"]').click()
        nom = sorte + (".txt" if sorte == "rapport" else ".csv")
        chemin = os.path.join(dossier, nom)
        fin = time.monotonic() + 20
        while time.monotonic() < fin:
            if os.path.exists(chemin) and not any(f.endswith(".crdownload") for f in os.listdir(dossier)):
                with open(chemin, "rb") as fichier:
                    return fichier.read()
            time.sleep(0.02)
        raise AssertionError(f"{nom} was not downloaded")

    def journal(self):
        """What went wrong since the page was loaded: console errors and
        warnings, and requests for anything but the page itself."""
        erreurs = [e["message"] for e in self.pilote.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        requetes = []
        for entree in self.pilote.get_log("performance"):
            message = json.loads(entree["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                url = message["params"]["request"]["url"]
                if url.split("#")[0] != self.url and not url.startswith("blob:"):
                    requetes.append(url)
        return erreurs, requetes

    def propre(self):
        erreurs, requetes = self.journal()
        assert erreurs == []
        assert requetes == []


def lapins_experience(arguments, sortes=("rapport",)):
    """lapins-experience's outputs for those arguments: {sort: bytes}."""
    with tempfile.TemporaryDirectory() as dossier:
        options = [f"--sortie={s}={os.path.join(dossier, s)}" for s in sortes]
        subprocess.run([PROGRAMME, *arguments, *options], check=True, capture_output=True)
        sorties = {}
        for s in sortes:
            with open(os.path.join(dossier, s), "rb") as fichier:
                sorties[s] = fichier.read()
        return sorties


def sans_pied(rapport):
    """The report up to its footer, whose dates and times are the run's own."""
    fin = FIN_RAPPORT.encode() if isinstance(rapport, bytes) else FIN_RAPPORT
    return rapport[: rapport.index(fin)]


def refus(arguments):
    """lapins-experience's line refusing those arguments."""
    r = subprocess.run([PROGRAMME, *arguments], capture_output=True, text=True)
    assert r.returncode == 2, r
    assert r.stdout == ""
    return r.stderr.rstrip("\n")


def tirets(fragment):
    return {n: urllib.parse.unquote(v) for n, v in (p.split("=", 1) for p in fragment.lstrip("#").split("&"))}


SORTES = ["rapport", "resume", "replications", "mois", "theorie", "croissance"]

# What a user does, and the arguments of lapins-experience that make the
# same experiment.
EXPERIENCES = [
    ("defauts", [], []),
    ("zero-mois", [("curseur", "NBRMOISEXPERIENECE", Keys.HOME)], ["NBRMOISEXPERIENECE=0"]),
    (
        "une-replication",
        [("curseur", "NBREXECUTIONSPOURSTATISTIQUEFIABLE", Keys.HOME), ("saisir", "NBRMOISEXPERIENECE", "60")],
        ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=1", "NBRMOISEXPERIENECE=60"],
    ),
    (
        "portees-127-130",
        [("saisir", "MAXPETITS", "130"), ("saisir", "MINPETITS", "127"), ("saisir", "NBRMOISEXPERIENECE", "16")],
        ["MINPETITS=127", "MAXPETITS=130", "NBRMOISEXPERIENECE=16"],
    ),
    (
        "autre-graine",
        [
            ("saisir", "graine", "5,0xdeadbeef"),
            ("curseur", "NBRMOISEXPERIENECE", Keys.PAGE_UP),
            ("curseur", "PROBASEXEFEMININ", Keys.ARROW_RIGHT, Keys.ARROW_RIGHT),
        ],
        ["--graine", "5,0xdeadbeef", "NBRMOISEXPERIENECE=120", "PROBASEXEFEMININ=0.52"],
    ),
    # Old age bands, litters sized by uniform_int's arithmetic: CI's other experiment.
    (
        "ages-avances",
        [
            ("saisir", "NBRMOISEXPERIENECE", "170"),
            ("saisir", "MINPETITS", "0"),
            ("saisir", "MAXPETITS", "40"),
            ("saisir", "PROBAPROCREATION", "0.03"),
            ("saisir", "PROBASEXEFEMININ", "0.6"),
            ("saisir", "graine", "5,0xdeadbeef"),
        ],
        [
            "NBRMOISEXPERIENECE=170",
            "MINPETITS=0",
            "MAXPETITS=40",
            "PROBAPROCREATION=0.03",
            "PROBASEXEFEMININ=0.6",
            "--graine",
            "5,0xdeadbeef",
        ],
    ),
    ("mois-150", [("saisir", "NBRMOISEXPERIENECE", "150")], ["NBRMOISEXPERIENECE=150"]),
    (
        "probabilite-zero",
        [("saisir", "PROBAPROCREATION", "0"), ("saisir", "NBRBEBESLAPINSINITIAUX", "12")],
        ["PROBAPROCREATION=0", "NBRBEBESLAPINSINITIAUX=12"],
    ),
]


@pytest.mark.parametrize("nom,gestes,arguments", EXPERIENCES, ids=[e[0] for e in EXPERIENCES])
def test_le_rapport_et_chaque_sorte_sont_ceux_de_lapins_experience(navigateur, nom, gestes, arguments, tmp_path):
    page = Page(navigateur)
    for geste, champ, *valeurs in gestes:
        if geste == "saisir":
            page.saisir(champ, *valeurs)
        else:
            page.curseur(champ, *valeurs)
    assert page.attendre() == "fini"
    attendu = lapins_experience(arguments, SORTES)
    assert page.texte("erreur") == ""
    assert sans_pied(page.texte("rapport")) == sans_pied(attendu["rapport"].decode())
    for sorte in SORTES:
        obtenu = page.telecharger(sorte, str(tmp_path / sorte))
        if sorte == "rapport":
            assert sans_pied(obtenu) == sans_pied(attendu["rapport"])
        else:
            assert obtenu == attendu[sorte], sorte
    # The table shows the replications' rows.
    lignes = attendu["replications"].decode().splitlines()
    cellules = page.script(
        "return Array.from(document.querySelectorAll('#replications tbody tr'))"
        ".map(tr => Array.from(tr.cells).map(td => td.textContent).join(','))"
    )
    assert cellules == lignes[1:]
    assert page.donnee("theorie") == "1"  # the exact curves drawn over the months
    page.propre()


REFUS = [
    ("NBRMOISEXPERIENECE", "abc"),
    ("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "0"),
    ("MINPETITS", "7"),
    ("PROBAPROCREATION", "1.5"),
    ("PROBASEXEFEMININ", "1e-400"),
    ("PROBASEXEFEMININ", "0,5"),
    ("graine", "0x"),
    ("graine", "1,,2"),
]


@pytest.mark.parametrize("nom,valeur", REFUS, ids=[f"{n}={v}" for n, v in REFUS])
def test_une_valeur_refusee_dit_le_message_de_la_ligne_de_commande_et_rien_ne_tourne(navigateur, nom, valeur):
    page = Page(navigateur)
    avant = page.executions()
    page.saisir(nom, valeur)
    assert page.attendre() == "refuse"
    argument = ["--graine", valeur] if nom == "graine" else [f"{nom}={valeur}"]
    assert page.texte("erreur") == refus(argument)
    assert page.executions() == avant
    assert "refuse" in page.champ(nom).get_attribute("class")
    # Set right again, it runs.
    page.saisir(
        nom, {"graine": "1", "MINPETITS": "3", "PROBAPROCREATION": "0.25", "PROBASEXEFEMININ": "0.5"}.get(nom, "1")
    )
    assert page.attendre() == "fini"
    assert page.texte("erreur") == ""
    page.propre()


def test_le_fragment_fait_l_aller_et_retour(navigateur):
    fragment = "#NBRMOISEXPERIENECE=50&PROBAPROCREATION=.2&graine=7,0xDEADBEEF"
    page = Page(navigateur, fragment)
    arguments = ["NBRMOISEXPERIENECE=50", "PROBAPROCREATION=.2", "--graine", "7,0xDEADBEEF"]
    attendu = sans_pied(lapins_experience(arguments)["rapport"].decode())
    assert sans_pied(page.texte("rapport")) == attendu
    assert page.champ("PROBAPROCREATION").get_attribute("value") == ".2"
    ecrit = page.script("return location.hash")
    valeurs = tirets(ecrit)
    assert valeurs["NBRMOISEXPERIENECE"] == "50" and valeurs["graine"] == "7,0xDEADBEEF"
    assert ",0xDEADBEEF" in ecrit  # commas as the command line writes them
    assert len(valeurs) == len(noms()) + 1  # every constant, and the key
    # The fragment written, in a new visit, is the same experiment.
    page = Page(navigateur, ecrit)
    assert sans_pied(page.texte("rapport")) == attendu
    assert page.script("return location.hash") == ecrit
    # Kept up to date as the fields change; percent-encoded where needed.
    page.saisir("PROBAPROCREATION", "0.3")
    page.attendre()
    assert tirets(page.script("return location.hash"))["PROBAPROCREATION"] == "0.3"
    page.saisir("graine", "1 2")
    page.attendre()
    assert "graine=1%202" in page.script("return location.hash")
    assert page.texte("erreur") == refus(["--graine", "1 2"])
    # A fragment edited by hand is read again.
    page.script("location.hash = arguments[0]", "#NBRMOISEXPERIENECE=30&graine=3")
    page.attendre()
    assert sans_pied(page.texte("rapport")) == sans_pied(
        lapins_experience(["NBRMOISEXPERIENECE=30", "--graine", "3"])["rapport"].decode()
    )
    # And back to the configured experiment.
    page.pilote.find_element(By.ID, "defauts").click()
    assert page.attendre() == "fini"
    assert sans_pied(page.texte("rapport")) == sans_pied(lapins_experience([])["rapport"].decode())
    assert tirets(page.script("return location.hash"))["NBRMOISEXPERIENECE"] == "100"
    page.propre()


def test_un_nom_inconnu_du_fragment_est_refuse_comme_en_ligne_de_commande(navigateur):
    page = Page(navigateur, "#NBRMOISEXPERIENCE=120")
    assert page.donnee("etat") == "refuse"
    assert page.texte("erreur") == refus(["NBRMOISEXPERIENCE=120"])
    assert page.executions() == 0
    page.propre()


def test_annuler_arrete_une_longue_experience(navigateur):
    page = Page(navigateur)
    page.saisir("NBRMOISEXPERIENECE", "230")
    progres = "return document.getElementById('progres').value"
    fin = time.monotonic() + 30
    while not (page.donnee("etat") == "calcul" and page.script(progres) > 0) and time.monotonic() < fin:
        time.sleep(0.05)
    assert page.donnee("etat") == "calcul"
    assert 0 < page.script(progres) < 1
    page.pilote.find_element(By.ID, "annuler").click()
    assert page.donnee("etat") == "annule"
    # The worker ended: the next experiment runs at once.
    debut = time.monotonic()
    page.saisir("NBRMOISEXPERIENECE", "20")
    assert page.attendre(delai=10) == "fini"
    assert time.monotonic() - debut < 10
    assert sans_pied(page.texte("rapport")) == sans_pied(
        lapins_experience(["NBRMOISEXPERIENECE=20"])["rapport"].decode()
    )
    page.propre()


# Litters of 100,000 at every chance: a population that outgrows any memory
# within a few months, here the worker's memory cut to a table of sizes.
DEBORDE = [
    ("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "1"),
    ("NBRMOISEXPERIENECE", "40"),
    ("PROBAPROCREATION", "1"),
    ("MAXPETITS", "100000"),
    ("MINPETITS", "100000"),
]


def test_la_memoire_epuisee_finit_sur_le_message_du_programme(navigateur):
    # The program's own message, from lapins-experience under a limit of its address space.
    arguments = [f"{n}={v}" for n, v in DEBORDE]
    r = subprocess.run(
        ["bash", "-c", 'ulimit -v 200000 && exec "$@"', "limite", PROGRAMME, *arguments], capture_output=True, text=True
    )
    assert r.returncode == 1
    message = r.stderr.rstrip("\n")
    assert "not enough memory for the population" in message
    page = Page(navigateur)
    for pages in (320, 480, 800, 1600, 2400):  # 20 to 150 MB
        page.script("return window.explorateur.limiterMemoire(arguments[0])", pages)
        for nom, valeur in DEBORDE:
            page.saisir(nom, valeur)
        assert page.attendre() == "memoire", pages
        assert page.texte("erreur") == message
        # The page goes on: the configured experiment in a fresh worker.
        for nom, valeur in [
            ("MINPETITS", "3"),
            ("MAXPETITS", "6"),
            ("PROBAPROCREATION", "0.25"),
            ("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "30"),
            ("NBRMOISEXPERIENECE", "100"),
        ]:
            page.saisir(nom, valeur)
        assert page.attendre() == "fini"
        assert sans_pied(page.texte("rapport")) == sans_pied(lapins_experience([])["rapport"].decode())
    page.propre()


def test_trop_de_replications_pour_la_memoire_donne_la_cause_du_programme(navigateur):
    # Not the population's message: the outcomes to keep, how many and how large.
    arguments = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=2147483647", "NBRMOISEXPERIENECE=0"]
    r = subprocess.run(
        ["bash", "-c", 'ulimit -v 2000000 && exec "$@"', "limite", PROGRAMME, *arguments],
        capture_output=True,
        text=True,
    )
    assert r.returncode == 1 and "outcomes of 2147483647 replications" in r.stderr
    page = Page(navigateur)
    page.saisir("NBRMOISEXPERIENECE", "0")
    page.saisir("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "2147483647")
    assert page.attendre() == "memoire"
    assert page.texte("erreur") == r.stderr.rstrip("\n")
    page.propre()


def test_la_page_ne_charge_rien_et_se_dessine(navigateur, tmp_path):
    with open(PAGE, encoding="utf-8") as fichier:
        source = fichier.read()
    # Nothing to fetch: no src or href attribute, no URL of a scheme but blob.
    assert not re.search(r"<(script|link|img|iframe)[^>]*\s(src|href)=", source)
    politique = re.search(r'http-equiv="Content-Security-Policy" content="([^"]*)"', source).group(1)
    assert "default-src 'none'" in politique and "connect-src" not in politique
    page = Page(navigateur)
    # Each chart has drawn something besides its background and frame.
    for ident in ("eventail", "spaghetti"):
        couleurs = page.script(
            """
            const c = document.getElementById(arguments[0]);
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const vues = new Set();
            for (let i = 0; i < d.length; i += 4 * 7) vues.add((d[i] << 16) | (d[i + 1] << 8) | d[i + 2]);
            return vues.size;""",
            ident,
        )
        assert couleurs > 20, ident
    capture = tmp_path / "capture.png"
    page.pilote.save_screenshot(str(capture))
    import matplotlib.image

    pixels = matplotlib.image.imread(str(capture))
    assert pixels.shape[0] > 500 and pixels.shape[1] > 1000
    assert pixels[..., :3].std() > 0.1  # not a blank page
    page.propre()


def test_trop_de_mois_pour_la_page_les_laisse_a_la_ligne_de_commande(navigateur, tmp_path):
    # No rabbit, for 2^31 - 1 months: lapins-experience's report at once, but
    # billions of rows of months, which the page leaves out.
    page = Page(navigateur)
    page.saisir("NBRBEBESLAPINSINITIAUX", "0")
    page.saisir("NBRMOISEXPERIENECE", "2147483647")
    assert page.attendre() == "fini"
    arguments = ["NBRBEBESLAPINSINITIAUX=0", "NBRMOISEXPERIENECE=2147483647"]
    attendu = lapins_experience(arguments, ["rapport", "resume", "replications"])
    assert sans_pied(page.texte("rapport")) == sans_pied(attendu["rapport"].decode())
    for sorte in ("resume", "replications"):
        assert page.telecharger(sorte, str(tmp_path / sorte)) == attendu[sorte]
    bouton = page.pilote.find_element(By.CSS_SELECTOR, 'button[data-sorte="mois"]')
    assert not bouton.is_enabled()
    assert "--sortie mois" in bouton.get_attribute("title")
    # Within the page's reach again, the months are back.
    page.saisir("NBRMOISEXPERIENECE", "10")
    assert page.attendre() == "fini"
    assert (
        page.telecharger("mois", str(tmp_path / "mois"))
        == lapins_experience(["NBRBEBESLAPINSINITIAUX=0", "NBRMOISEXPERIENECE=10"], ["mois"])["mois"]
    )
    page.propre()
