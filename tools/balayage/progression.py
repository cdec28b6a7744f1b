"""Points done, running and elapsed time, on standard error."""

import sys
import threading
import time

from .outil import PROG


def duree_courte(secondes):
    """12 s, 3 min 20 s, 1 h 05 min."""
    secondes = max(0, round(secondes))
    if secondes < 60:
        return f"{secondes} s"
    if secondes < 3600:
        return f"{secondes // 60} min {secondes % 60:02d} s"
    return f"{secondes // 3600} h {secondes % 3600 // 60:02d} min"


def etiquettes_des_points(arbres, variables):
    """A function from a point's folder name to the point by every value that
    varies (PROBAPROCREATION=0.25,graine=3 even where 0.25 is the default,
    which the folder's name leaves out), and `arbres` made to remember the
    points it names. The most recent names only are remembered."""
    import collections

    vus = collections.OrderedDict()
    nom_de = arbres.nom

    def nom(point):
        texte = nom_de(point)
        vus[texte] = point
        vus.move_to_end(texte)
        while len(vus) > 4096:
            vus.popitem(last=False)
        return texte

    arbres.nom = nom

    def etiquette(texte):
        point = vus.get(texte)
        if point is None or not variables:
            return texte
        return ",".join(f"{v}={point[v]}" for v in variables)

    return etiquette


class Progression:
    """Points done, running and elapsed time, on standard error: a bar on a
    terminal (tqdm's when it is installed), a line per finished point elsewhere."""

    def __init__(self, total, deja=0, flux=None, barre=None):
        self.flux = flux if flux is not None else sys.stderr
        self.total, self.faits, self.en_cours = total, deja, 0
        self.deja = deja
        # What names a point in a line: by default the name its engine gives (its folder's).
        self.etiquette = lambda nom: nom
        self.debut = time.monotonic()
        # When the first point started: the pace is the points', the build before them left out.
        self.premier = None
        self.verrou = threading.Lock()
        self.barre = self.flux.isatty() if barre is None else barre
        self.tqdm = None
        self.arret = threading.Event()
        if self.barre:
            try:
                from tqdm import tqdm
            except ImportError:
                tqdm = None
            if tqdm is not None:
                self.tqdm = tqdm(total=total, initial=deja, file=self.flux, unit="point", dynamic_ncols=True)
            # The elapsed time moves even while no point finishes.
            threading.Thread(target=self._battre, daemon=True).start()

    def _battre(self):
        while not self.arret.wait(1.0):
            with self.verrou:
                self._afficher_barre()

    def _ecoule(self):
        return time.monotonic() - self.debut

    def _reste(self):
        """`, about 2 min 10 s left`, from the pace of the points done by this
        sweep since the first started (the build's time is not theirs);
        nothing before the first or after the last."""
        faits_ici = self.faits - self.deja
        restants = self.total - self.faits
        if faits_ici <= 0 or restants <= 0:
            return ""
        depuis = time.monotonic() - (self.premier if self.premier is not None else self.debut)
        return f", about {duree_courte(depuis / faits_ici * restants)} left"

    def _afficher_barre(self):
        if self.tqdm is not None:
            self.tqdm.set_postfix_str(f"{self.en_cours} running", refresh=False)
            self.tqdm.refresh()
            return
        largeur = 30
        plein = largeur * self.faits // max(self.total, 1)
        self.flux.write(
            f"\r[{'#' * plein}{'.' * (largeur - plein)}] {self.faits}/{self.total} done, "
            f"{self.en_cours} running, {self._ecoule():.0f} s{self._reste()} "
        )
        self.flux.flush()

    def ecrire(self, texte):
        with self.verrou:
            if self.tqdm is not None:
                self.tqdm.write(texte, file=self.flux)
            elif self.barre:
                self.flux.write("\r\033[K" + texte + "\n")
                self._afficher_barre()
            else:
                self.flux.write(texte + "\n")
                self.flux.flush()

    def commence(self):
        with self.verrou:
            if self.premier is None:
                self.premier = time.monotonic()
            self.en_cours += 1
            if self.barre:
                self._afficher_barre()

    def termine(self, nom, resultat, reprise=False):
        with self.verrou:
            self.en_cours -= 1
            if resultat.reussi or reprise:
                self.faits += 1
            if self.tqdm is not None:
                self.tqdm.set_postfix_str(f"{self.en_cours} running", refresh=False)
                self.tqdm.update(self.faits - self.tqdm.n)
        issue = resultat.statut if resultat.reussi or reprise else resultat.statut + " (will be rerun alone)"
        nom = self.etiquette(nom)
        if self.barre:
            if not resultat.reussi:
                self.ecrire(f"{PROG}: {nom}: {issue}")
            else:
                with self.verrou:
                    self._afficher_barre()
        else:
            self.ecrire(
                f"{PROG}: {self.faits}/{self.total} done, {self.en_cours} running, "
                f"{self._ecoule():.1f} s{self._reste()}: {nom}: {issue}"
            )

    def fin(self):
        self.arret.set()
        with self.verrou:
            if self.tqdm is not None:
                self.tqdm.close()
            elif self.barre:
                self.flux.write("\n")
                self.flux.flush()
