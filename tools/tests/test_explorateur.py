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
from balayage.regroupement import quantile_rang, wilson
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
        # In the middle of the window, out from under the bar that stays at its top.
        self.script("arguments[0].scrollIntoView({block: 'center'})", champ)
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
    assert len(valeurs) == len(noms()) + 2  # every constant, the key and the quasi-extinction threshold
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
    for ident in ("eventail", "survie", "spaghetti"):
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


def description():
    r = subprocess.run([PROGRAMME, "--description"], capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


def test_chaque_champ_porte_le_libelle_l_unite_et_le_sens_de_la_description(navigateur):
    page = Page(navigateur)
    etiquettes = page.script(
        """return Array.from(document.querySelectorAll('#constantes label')).map(l => ({
             pour: l.htmlFor, libelle: l.querySelector('.libelle').textContent,
             nom: l.querySelector('.nom').textContent, sens: l.title}))"""
    )
    constantes = description()["constantes"]
    attendues = [
        {
            "pour": "champ-" + c["nom"],
            "libelle": c["libelle"] + (f" ({c['unite']})" if c["unite"] else ""),
            "nom": c["nom"],
            "sens": c["sens"],
        }
        for c in constantes
    ]
    assert etiquettes[:-2] == attendues
    assert etiquettes[-2]["pour"] == "champ-graine" and etiquettes[-2]["nom"] == "graine"
    assert etiquettes[-1]["pour"] == "champ-seuils" and etiquettes[-1]["nom"] == "seuils"
    # The slider and the field say what the value means too.
    for c in constantes:
        assert page.champ(c["nom"]).get_attribute("title") == c["sens"]
    page.propre()


def legende(page, figure):
    """{series: its text} of a chart's legend."""
    return page.script(
        "return Object.fromEntries(Array.from(document.querySelectorAll('#legende-' + arguments[0] + ' span'))"
        ".map(s => [s.dataset.serie, s.textContent]))",
        figure,
    )


def a_la_fin(texte):
    """The figure of a legend's "(X at the end)"."""
    return float(re.search(r"\(([0-9,.]+)(?: %)? at the end\)", texte).group(1).replace(",", ""))


def colonne(csv, nom):
    lignes = csv.decode().splitlines()
    indice = lignes[0].split(",").index(nom)
    return [float(l.split(",")[indice]) for l in lignes[1:]]


@pytest.mark.parametrize(
    "arguments",
    [[], ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=7", "NBRMOISEXPERIENECE=40", "--graine", "3"]],
    ids=["defauts", "sept-replications"],
)
def test_la_moyenne_de_l_echantillon_est_dessinee_avec_la_moyenne_exacte(navigateur, arguments):
    fragment = "#" + "&".join(a for a in arguments if "=" in a) + ("&graine=3" if "--graine" in arguments else "")
    page = Page(navigateur, fragment if arguments else "")
    attendu = lapins_experience(arguments, ["resume", "replications", "theorie"])
    theorie = attendu["theorie"].decode().splitlines()
    n = len(attendu["replications"].decode().splitlines()) - 1
    fin = dict(zip(theorie[0].split(","), map(float, theorie[-1].split(","))))
    resume = dict(zip(*(l.split(",") for l in attendu["resume"].decode().splitlines())))
    vivants = sorted(colonne(attendu["replications"], "vivants"))

    series = legende(page, "eventail")
    assert set(series) == {"mediane", "bande50", "bande90", "moyenne", "exacte", "erreurType"}
    assert series["moyenne"].startswith("sample mean") and series["exacte"].startswith("exact mean")
    assert a_la_fin(series["moyenne"]) == pytest.approx(float(resume["moyenneLapinsVivants"]), abs=0.051)
    assert a_la_fin(series["exacte"]) == pytest.approx(fin["vivants"], abs=0.051)
    # The median by the nearest rank, as the sweep's fan chart takes it.
    assert a_la_fin(series["mediane"]) == quantile_rang(vivants, 0.5)
    assert f"(n = {n} replications)" in series["erreurType"]

    survie = legende(page, "survie")
    vivantes = sum(v > 0 for v in vivants)
    assert a_la_fin(survie["survie"]) == pytest.approx(100 * vivantes / n, abs=0.051)
    bas, haut = wilson(vivantes, n)
    assert survie["wilson"].endswith(f"[{100 * bas:.1f}, {100 * haut:.1f}]")
    assert a_la_fin(survie["survieExacte"]) == pytest.approx(100 * (1 - fin["probabiliteExtinction"]), abs=0.051)
    page.propre()


LONGUE = "#NBRMOISEXPERIENECE=150&MAXPETITS=8&PROBAPROCREATION=0.7"


def attendre_que(page, condition, quoi, delai=ATTENTE):
    fin = time.monotonic() + delai
    while time.monotonic() < fin:
        if page.script(condition):
            return
        time.sleep(0.02)
    raise AssertionError(f"{quoi}: not after {delai} s (the page is '{page.donnee('etat')}')")


def test_une_longue_experience_montre_d_abord_les_courbes_exactes_et_ce_qu_elle_prendra(navigateur):
    page = Page(navigateur)
    page.script("location.hash = arguments[0]", LONGUE)
    # The exact curves, while the first replication runs.
    attendre_que(page, "return document.body.dataset.montre === location.hash", "the exact curves shown")
    assert page.donnee("etat") == "calcul"
    assert page.donnee("theorie") == "1"
    arguments = tirets(LONGUE)
    theorie = lapins_experience([f"{n}={v}" for n, v in arguments.items()], ["theorie"])["theorie"]
    plus = max(colonne(theorie, "vivants"))
    exposant = len(str(int(plus))) - 1
    population = f"{plus / 10**exposant:.1f} × 10" + "".join("⁰¹²³⁴⁵⁶⁷⁸⁹"[int(d)] for d in str(exposant))
    assert f"exact mean ({population} at the end)" == legende(page, "eventail")["exacte"]
    assert "exact chance alive" in legende(page, "survie")["survieExacte"]
    # Said before it runs long: how many rabbits, and how long.
    avis = page.texte("avis")
    assert page.script("return !document.getElementById('avis').hidden")
    assert re.match(
        rf"A long run: some [0-9,.]+ (s|min|h|days) here for 30 replications of 150 months, about {population} "
        r"rabbits by month 150 \(the exact mean\), ",
        avis,
    )
    # The replication running, drawn as it goes.
    attendre_que(
        page, "return !!document.querySelector('#legende-spaghetti [data-serie=enCours]')", "the running replication"
    )
    assert re.match(r"running… \d+ %, replication 1 of 30", page.texte("etat"))
    page.pilote.find_element(By.ID, "annuler").click()
    assert page.donnee("etat") == "annule"
    page.propre()


def test_les_replications_finies_s_ajoutent_aux_vues_pendant_que_les_autres_tournent(navigateur):
    page = Page(navigateur)
    page.script("location.hash = arguments[0]", "#NBREXECUTIONSPOURSTATISTIQUEFIABLE=600&NBRMOISEXPERIENECE=150")
    attendre_que(
        page,
        "return document.body.dataset.montre === location.hash && Number(document.body.dataset.echantillon) > 0",
        "some replications drawn",
    )
    assert page.donnee("etat") == "calcul"
    faites = int(page.donnee("echantillon"))
    assert f"(n = {faites:,} replications)" in legende(page, "eventail")["erreurType"]
    page.pilote.find_element(By.ID, "annuler").click()
    page.propre()


@pytest.mark.parametrize("fragment", ["", "#NBRMOISEXPERIENECE=60&MATURE=0.9"], ids=["defauts", "soixante-mois"])
def test_une_fois_finie_aucune_replication_ne_tourne_encore(navigateur, fragment):
    """Each month row counted once, however its text was written into the
    module's buffer: as many rows as the replications write, none left running."""
    page = Page(navigateur, fragment)
    assert page.donnee("etat") == "fini"
    assert page.donnee("echantillon") == "30"
    assert sorted(legende(page, "spaghetti")) == ["eteinte", "vivante"]
    page.propre()


def test_une_experience_trop_grande_pour_la_page_est_bornee_et_le_dit(navigateur, tmp_path):
    n = 100000
    page = Page(navigateur, f"#NBREXECUTIONSPOURSTATISTIQUEFIABLE={n}&NBRMOISEXPERIENECE=0")
    assert page.donnee("etat") == "fini"
    attendu = lapins_experience([f"NBREXECUTIONSPOURSTATISTIQUEFIABLE={n}", "NBRMOISEXPERIENECE=0"], SORTES)
    # The first rows listed, and the rest said to be in the file, which holds them all.
    lignes = attendu["replications"].decode().splitlines()
    cellules = page.script(
        "return Array.from(document.querySelectorAll('#replications tbody tr'))"
        ".map(tr => Array.from(tr.cells).map(td => td.textContent).join(','))"
    )
    assert cellules == lignes[1:501]
    assert page.texte("note-replications") == (
        f"The first 500 of {n:,} replications are listed: replications.csv holds them all."
    )
    assert page.telecharger("replications", str(tmp_path / "r")) == attendu["replications"]
    # The report's first and last lines, around the number left out.
    rapport = attendu["rapport"].decode().splitlines(keepends=True)
    montre = page.texte("rapport")
    note = f"… {len(rapport) - 130:,} lines left out here: rapport.txt holds them all …\n"
    assert montre.startswith("".join(rapport[:100]) + note)
    assert sans_pied(montre[montre.index(note) + len(note) :]) == sans_pied("".join(rapport[-30:]))
    assert sans_pied(page.telecharger("rapport", str(tmp_path / "t"))) == sans_pied(attendu["rapport"])
    # The lines drawn, a few of all.
    assert page.texte("note-spaghetti") == f"The first 200 of {n:,} replications are drawn."
    assert int(page.donnee("echantillon")) == n
    page.propre()


def test_des_mois_sans_nombre_en_dessinent_un_sur_plusieurs_et_le_disent(navigateur, tmp_path):
    arguments = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=2", "NBRMOISEXPERIENECE=4999", "PROBAPROCREATION=0.05"]
    page = Page(navigateur, "#" + "&".join(arguments))
    assert page.donnee("etat") == "fini"
    assert page.texte("note-eventail") == "One month in 5 is drawn."
    attendu = lapins_experience(arguments, ["theorie", "mois"])
    for sorte in ("theorie", "mois"):
        assert page.telecharger(sorte, str(tmp_path / sorte)) == attendu[sorte]
    assert a_la_fin(legende(page, "eventail")["exacte"]) == pytest.approx(
        colonne(attendu["theorie"], "vivants")[-1], abs=0.051
    )
    page.propre()


# Fragments that cannot be read: the field they name, and the command line
# that refuses the same (a name given twice), or else the pair whose escapes
# are no UTF-8, which the page refuses itself.
ILLISIBLES = [
    (
        "#NBRMOISEXPERIENECE=10&NBRMOISEXPERIENECE=20",
        "NBRMOISEXPERIENECE",
        ["NBRMOISEXPERIENECE=10", "NBRMOISEXPERIENECE=20"],
    ),
    (
        "#MINPETITS=4&NBRMOISEXPERIENECE=5&MINPETITS=2",
        "MINPETITS",
        ["MINPETITS=4", "NBRMOISEXPERIENECE=5", "MINPETITS=2"],
    ),
    ("#graine=1&graine=2", "graine", ["--graine", "1", "--graine", "2"]),
    ("#seuils=1&NBRMOISEXPERIENECE=5&seuils=2", "seuils", ["--seuils", "1", "NBRMOISEXPERIENECE=5", "--seuils", "2"]),
    ("#seuils=%FF%FE", "seuils", "seuils=%FF%FE"),
    ("#NBRMOISEXPERIENECE=%E0%A4%A", "NBRMOISEXPERIENECE", "NBRMOISEXPERIENECE=%E0%A4%A"),
    ("#MINPETITS=2&graine=%FF", "graine", "graine=%FF"),
    ("#%E0%A4%A=3", None, "%E0%A4%A=3"),
]


@pytest.mark.parametrize("fragment,nom,refuse", ILLISIBLES, ids=[c[0] for c in ILLISIBLES])
def test_un_fragment_qui_ne_se_lit_pas_est_refuse_et_rien_ne_tourne(navigateur, fragment, nom, refuse):
    page = Page(navigateur, fragment)
    assert page.donnee("etat") == "refuse"
    if isinstance(refuse, list):
        assert page.texte("erreur") == refus(refuse)
    else:
        assert page.texte("erreur") == f'the link\'s "{refuse}" is not percent-encoded UTF-8 text'
    assert page.executions() == 0
    if nom:
        assert "refuse" in page.champ(nom).get_attribute("class")
    # Shown, however the page is scrolled and however narrow.
    page.pilote.set_window_size(900, 900)
    try:
        page.script("window.scrollTo(0, document.documentElement.scrollHeight)")
        boite = page.script(
            "const e = document.getElementById('erreur'); const r = e.getBoundingClientRect();"
            "return [r.top, r.bottom, r.right, innerHeight, innerWidth, e.scrollWidth - e.clientWidth]"
        )
        haut, bas, droite, hauteur, largeur, debord = boite
        assert 0 <= haut < bas <= hauteur and droite <= largeur and debord <= 0, boite
    finally:
        page.pilote.set_window_size(1400, 1000)
    # A field changed, the fragment is the fields' again and it runs.
    page.saisir("NBRMOISEXPERIENECE", "20")
    assert page.attendre() == "fini"
    assert page.texte("erreur") == ""
    page.propre()


def test_chaque_autre_sorte_se_montre_sous_les_graphiques(navigateur):
    # The sorts the charts, the report and the table do not show: one row as
    # its figures, more as a table of its first rows, whatever sorts the
    # program describes.
    page = Page(navigateur)
    autres = [
        s["nom"] for s in description()["sortes"] if s["nom"] not in ("rapport", "mois", "theorie", "replications")
    ]
    # Quasi-extinction at the page's one threshold.
    attendu = lapins_experience(["--seuils", page.champ("seuils").get_attribute("value")], autres)
    for sorte in autres:
        lignes = attendu[sorte].decode().splitlines()
        if len(lignes) == 2:
            montre = page.script(
                "const t = Array.from(document.querySelectorAll('#chiffres table'))"
                ".find(t => t.caption.textContent === arguments[0]);"
                "return Array.from(t.rows).map(r => Array.from(r.cells).map(c => c.textContent))",
                sorte,
            )
            assert montre == [list(p) for p in zip(lignes[0].split(","), lignes[1].split(","))], sorte
        else:
            montre = page.script(
                "const d = document.querySelector(`details[data-sorte=${arguments[0]}]`);"
                "return [d.querySelector('summary').textContent,"
                " Array.from(d.querySelectorAll('tr')).map(r => Array.from(r.cells).map(c => c.textContent).join(','))]",
                sorte,
            )
            assert montre[0].endswith(f"({sorte}.csv, {len(lignes) - 1:,} rows)"), sorte
            assert montre[1] == lignes[:501], sorte
    page.propre()


def test_la_structure_stable_est_celle_de_lapins_experience(navigateur):
    """By age, the shares of females and males and the females' mean
    reproductive value are lapins-experience's rows summed over the ages of
    maturity, to the bit; the shares sum to 1; croissance's convergence in words."""
    arguments = ["NBRMOISEXPERIENECE=40", "PROBASEXEFEMININ=0.6", "MATURE=0.9"]
    page = Page(navigateur, "#" + "&".join(arguments))
    sorties = lapins_experience(arguments, ["structure", "croissance"])
    lignes = [l.split(",") for l in sorties["structure"].decode().splitlines()[1:]]
    parts, valeurs = {}, {}
    for sexe, age, _, part, valeur, _ in lignes:
        cle = (sexe, int(age))
        parts[cle] = parts.get(cle, 0.0) + float(part)
        if sexe == "femelle":
            valeurs[int(age)] = valeurs.get(int(age), 0.0) + float(part) * float(valeur)
    montre = page.script(
        "return Array.from(document.querySelectorAll('#structure-par-age tr'))"
        ".map(r => Array.from(r.cells).map(c => c.textContent))"
    )
    assert montre[0] == ["age", "partFemelles", "partMales", "valeurFemelles"]
    ages = sorted({age for _, age in parts})
    assert [int(r[0]) for r in montre[1:]] == ages
    for age, femelles, males, valeur in montre[1:]:
        a = int(age)
        assert float(femelles) == parts[("femelle", a)] and float(males) == parts[("male", a)], age
        assert valeur == "" if parts[("femelle", a)] == 0 else float(valeur) == valeurs[a] / parts[("femelle", a)]
    assert sum(float(r[1]) + float(r[2]) for r in montre[1:]) == pytest.approx(1, abs=1e-12)
    entrees = legende(page, "structure")
    femelles = sum(v for (s, _), v in parts.items() if s == "femelle")
    assert entrees["femelles"] == f"females' share ({100 * femelles:.1f} % in all)"
    assert entrees["males"] == f"males' share ({100 * (1 - femelles):.1f} % in all)"
    entete, rang = (l.split(",") for l in sorties["croissance"].decode().splitlines())
    croissance = dict(zip(entete, rang))
    assert page.texte("convergence") == (
        f"The expected structure's distance to the stable one shrinks about "
        f"{float(croissance['rapportAmortissement']):.3f}-fold a month (the damping ratio λ / |λ₂|): it comes "
        f"within 1 % of it (in total variation) by month {croissance['moisConvergence']}."
    )
    page.propre()


def au_dela(page):
    """The survival chart's figures at the end for the threshold: the sample's and the exact one's."""
    entrees = legende(page, "survie")
    return a_la_fin(entrees["auDela"]), a_la_fin(entrees["auDelaExacte"])


def test_le_seuil_change_la_courbe_et_fait_l_aller_et_retour(navigateur, tmp_path):
    """The exact chance of more than K alive is lapins-experience's quasi-extinction
    at K, the sample's share of replications above K its replications', both
    at the end; the threshold is kept in the fragment, read back from it."""
    arguments = ["NBRMOISEXPERIENECE=60", "NBREXECUTIONSPOURSTATISTIQUEFIABLE=40", "--graine", "4"]
    page = Page(navigateur, "#NBRMOISEXPERIENECE=60&NBREXECUTIONSPOURSTATISTIQUEFIABLE=40&graine=4&seuils=5")
    vus = {}
    for seuil in ("5", "200"):
        if seuil != "5":
            page.saisir("seuils", seuil)
            assert page.attendre() == "fini"
        assert tirets(page.script("return location.hash"))["seuils"] == seuil
        attendu = lapins_experience([*arguments, "--seuils", seuil], ["quasiextinction", "replications"])
        assert page.telecharger("quasiextinction", str(tmp_path / seuil)) == attendu["quasiextinction"]
        dernier = float(attendu["quasiextinction"].decode().splitlines()[-1].split(",")[2])
        vivants = colonne(attendu["replications"], "vivants")
        echantillon, exacte = au_dela(page)
        assert exacte == round(100 * (1 - dernier), 1)
        assert echantillon == round(100 * sum(v > int(seuil) for v in vivants) / len(vivants), 1)
        assert legende(page, "survie")["auDelaExacte"].startswith(f"exact chance of more than {seuil} alive")
        vus[seuil] = (echantillon, exacte)
    assert vus["5"] != vus["200"]
    # The fragment written, in a new visit, is the same threshold.
    ecrit = page.script("return location.hash")
    page = Page(navigateur, ecrit)
    assert page.champ("seuils").get_attribute("value") == "200"
    assert au_dela(page) == vus["200"]
    page.propre()


# Thresholds refused, as lapins-experience refuses them; more than one, the
# page itself.
SEUILS_REFUSES = [
    ("1,1", ["--seuils", "1,1", "--sortie", "quasiextinction"]),
    ("x", ["--seuils", "x", "--sortie", "quasiextinction"]),
    ("-1", ["--seuils", "-1", "--sortie", "quasiextinction"]),
    ("10001", ["--seuils", "10001", "--sortie", "quasiextinction"]),
    ("3,5", "lapins-experience: --seuils '3,5': the explorer draws one threshold"),
]


@pytest.mark.parametrize("valeur,refuse", SEUILS_REFUSES, ids=[v for v, _ in SEUILS_REFUSES])
def test_un_seuil_refuse_dit_le_message_et_rien_ne_tourne(navigateur, valeur, refuse):
    page = Page(navigateur)
    avant = page.executions()
    page.saisir("seuils", valeur)
    assert page.attendre() == "refuse"
    assert page.texte("erreur") == (refus(refuse) if isinstance(refuse, list) else refuse)
    assert page.executions() == avant
    assert "refuse" in page.champ("seuils").get_attribute("class")
    page.saisir("seuils", "10")
    assert page.attendre() == "fini"
    assert page.texte("erreur") == ""
    page.propre()


def test_un_seuil_trop_couteux_pour_la_page_est_laisse_a_la_ligne_de_commande(navigateur):
    """The rest runs; the quasi-extinction curve and file are left out, and the note says why."""
    page = Page(navigateur, "#NBRMOISEXPERIENECE=300&PROBAPROCREATION=0.05&seuils=1000")
    assert page.donnee("etat") == "fini"
    assert "auDelaExacte" not in legende(page, "survie")
    assert not page.pilote.find_element(By.CSS_SELECTOR, 'button[data-sorte="quasiextinction"]').is_enabled()
    assert page.texte("note-survie").startswith(
        "The exact chance of more than 1,000 alive is left to lapins-experience --seuils 1000 --sortie "
        "quasiextinction: quasi-extinction at 1000 over 300 months is more work than the page takes on"
    )
    page.propre()
