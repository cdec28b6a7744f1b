"""A real headless Chromium, driven over the DevTools protocol on a pair of
pipes (--remote-debugging-pipe: no port, no WebSocket, the standard library
suffices): it loads a page and tells what went wrong there (exceptions,
console errors, the browser's own error log, requests that left the file)
and what it looks like (a screenshot)."""

import base64
import dataclasses
import fcntl
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

# Nothing of the browser's own that would go out to the network or need a
# display, however it is driven.
DRAPEAUX = [
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--no-default-browser-check",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-extensions",
    "--disable-default-apps",
    "--mute-audio",
]
OPTIONS = ["--headless", *DRAPEAUX, "--hide-scrollbars", "--remote-debugging-pipe"]
# Driven by selenium (the explorer's tests and its benchmark): Debian's
# browser and driver, and a window the explorer's views fit in.
CHROMIUM = "/usr/bin/chromium"
PILOTE = "/usr/bin/chromedriver"
OPTIONS_SELENIUM = ["--headless=new", *DRAPEAUX, "--window-size=1400,1000"]
# Far longer than any page of a sweep takes: only a browser that hangs meets it.
ATTENTE = 120


def sans_bac_a_sable():
    """The sandbox cannot start as root: left out then only."""
    return ["--no-sandbox"] if os.geteuid() == 0 else []


def pilote_selenium(capacites=None):
    """A headless Chromium that selenium drives through Debian's chromedriver,
    with these capabilities besides."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for option in [*OPTIONS_SELENIUM, *sans_bac_a_sable()]:
        options.add_argument(option)
    for nom, valeur in (capacites or {}).items():
        options.set_capability(nom, valeur)
    return webdriver.Chrome(service=Service(PILOTE), options=options)


class NavigateurAbsent(Exception):
    """No chromium here, or one that does not start: the reason."""


def trouver():
    for nom in ("chromium", "chromium-browser"):
        chemin = shutil.which(nom)
        if chemin:
            return chemin
    raise NavigateurAbsent("chromium is not installed (apt-get install chromium)")


@dataclasses.dataclass
class Visite:
    erreurs: list  # what the page's console and the browser's log said as errors
    requetes: list  # URLs the page asked for, besides its own
    capture: bytes  # PNG of the whole page
    mesures: dict  # what the page's script measured (see charger)


class Chromium:
    def __init__(self):
        programme = trouver()
        self.profil = tempfile.TemporaryDirectory(prefix="chromium-")
        # Chromium reads commands on its fd 3 and writes answers on its fd 4.
        lecture_enfant, self.vers = os.pipe()
        self.depuis, ecriture_enfant = os.pipe()

        def placer():
            # Out of the way of 3 and 4 first, whatever numbers the pipes have.
            a = fcntl.fcntl(lecture_enfant, fcntl.F_DUPFD_CLOEXEC, 10)
            b = fcntl.fcntl(ecriture_enfant, fcntl.F_DUPFD_CLOEXEC, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)

        options = OPTIONS + [f"--user-data-dir={self.profil.name}", *sans_bac_a_sable()]
        self.journal = tempfile.TemporaryFile()
        try:
            self.processus = subprocess.Popen(
                [programme, *options, "about:blank"],
                stdin=subprocess.DEVNULL,
                stdout=self.journal,
                # Python's descriptors are not inherited: only 3 and 4 and the three standard ones pass.
                stderr=self.journal,
                preexec_fn=placer,
                close_fds=False,
            )
        finally:
            os.close(lecture_enfant)
            os.close(ecriture_enfant)
        self.numero = 0
        self.tampon = b""
        self.evenements = []
        try:
            self.appeler("Browser.getVersion")
        except NavigateurAbsent:
            self.fermer()
            raise

    def sortie(self):
        self.journal.seek(0)
        return self.journal.read().decode(errors="replace")[-2000:]

    def envoyer(self, methode, session=None, **parametres):
        self.numero += 1
        message = {"id": self.numero, "method": methode, "params": parametres}
        if session:
            message["sessionId"] = session
        os.write(self.vers, json.dumps(message).encode() + b"\0")
        return self.numero

    def recevoir(self, fin):
        while b"\0" not in self.tampon:
            reste = fin - time.monotonic()
            prets, _, _ = select.select([self.depuis], [], [], max(0, reste))
            if not prets:
                raise NavigateurAbsent(f"chromium did not answer in {ATTENTE} s: {self.sortie()}")
            morceau = os.read(self.depuis, 1 << 16)
            if not morceau:
                raise NavigateurAbsent(f"chromium ended (status {self.processus.wait()}): {self.sortie()}")
            self.tampon += morceau
        message, _, self.tampon = self.tampon.partition(b"\0")
        return json.loads(message)

    def appeler(self, methode, session=None, **parametres):
        """The result of a command; the events that come before it are kept."""
        numero = self.envoyer(methode, session, **parametres)
        fin = time.monotonic() + ATTENTE
        while True:
            message = self.recevoir(fin)
            if message.get("id") == numero:
                if "error" in message:
                    raise RuntimeError(f"{methode}: {message['error']}")
                return message["result"]
            self.evenements.append(message)

    def attendre(self, methode):
        """The first event of that name, kept or to come."""
        fin = time.monotonic() + ATTENTE
        for i, evenement in enumerate(self.evenements):
            if evenement.get("method") == methode:
                return self.evenements[i]
        while True:
            message = self.recevoir(fin)
            self.evenements.append(message)
            if message.get("method") == methode:
                return message

    def fermer(self):
        if self.processus.poll() is None:
            try:
                self.envoyer("Browser.close")
                self.processus.wait(timeout=20)
            except (OSError, subprocess.TimeoutExpired):
                self.processus.kill()
                self.processus.wait()
        for fd in (self.vers, self.depuis):
            try:
                os.close(fd)
            except OSError:
                pass
        self.journal.close()
        self.profil.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.fermer()


# Run in the page once loaded: how many of each thing it shows, and that
# each figure has a size.
MESURE = """JSON.stringify({
  details: document.querySelectorAll('details').length,
  svg: Array.from(document.querySelectorAll('svg')).map(s => {
    const r = s.getBoundingClientRect(); return [r.width, r.height]; }),
  lignes: document.querySelectorAll('table.lignes tbody tr').length,
  hauteur: document.documentElement.scrollHeight,
  ouvert: (() => { const d = document.querySelector('details'); if (!d) return null; d.open = true;
                   const h = d.querySelector('pre, p').getBoundingClientRect().height; d.open = false; return h; })(),
})"""


def charger(chemin, largeur=1200, avant_capture=None, mesure=None):
    """Loads a file in a new headless Chromium and tells what happened (a
    Visite); `avant_capture`, a script run before the screenshot; `mesure`,
    an expression whose JSON text's value the Visite's mesures hold too, as
    "mesure"."""
    url = "file://" + os.path.abspath(chemin)
    with Chromium() as navigateur:
        cible = navigateur.appeler("Target.createTarget", url="about:blank")["targetId"]
        session = navigateur.appeler("Target.attachToTarget", targetId=cible, flatten=True)["sessionId"]
        for domaine in ("Page", "Runtime", "Log", "Network"):
            navigateur.appeler(f"{domaine}.enable", session)
        navigateur.appeler(
            "Emulation.setDeviceMetricsOverride", session, width=largeur, height=800, deviceScaleFactor=1, mobile=False
        )
        navigateur.evenements.clear()
        navigateur.appeler("Page.navigate", session, url=url)
        navigateur.attendre("Page.loadEventFired")
        mesures = json.loads(navigateur.appeler("Runtime.evaluate", session, expression=MESURE)["result"]["value"])
        if mesure:
            texte = navigateur.appeler("Runtime.evaluate", session, expression=mesure)["result"]["value"]
            mesures["mesure"] = json.loads(texte)
        if avant_capture:
            navigateur.appeler("Runtime.evaluate", session, expression=avant_capture)
            mesures["hauteur"] = navigateur.appeler(
                "Runtime.evaluate", session, expression="document.documentElement.scrollHeight"
            )["result"]["value"]
        hauteur = min(int(mesures["hauteur"]), 16000)
        navigateur.appeler(
            "Emulation.setDeviceMetricsOverride",
            session,
            width=largeur,
            height=hauteur,
            deviceScaleFactor=1,
            mobile=False,
        )
        capture = base64.b64decode(navigateur.appeler("Page.captureScreenshot", session, format="png")["data"])
        # Whatever the page said up to the screenshot's answer, in order.
        erreurs, requetes = [], []
        for evenement in navigateur.evenements:
            methode, p = evenement.get("method"), evenement.get("params", {})
            if methode == "Runtime.exceptionThrown":
                details = p["exceptionDetails"]
                erreurs.append(details.get("exception", {}).get("description") or details["text"])
            elif methode == "Runtime.consoleAPICalled" and p["type"] in ("error", "assert", "warning"):
                erreurs.append(" ".join(str(a.get("value", a.get("description"))) for a in p["args"]))
            elif methode == "Log.entryAdded" and p["entry"]["level"] in ("error", "warning"):
                erreurs.append(p["entry"]["text"])
            elif methode == "Network.requestWillBeSent" and p["request"]["url"] != url:
                requetes.append(p["request"]["url"])
        return Visite(erreurs, requetes, capture, mesures)
