"""The grid of points: the values the command line gives each constant and
the key, their check by the rules of the table of constants, and their
product."""

import decimal
import itertools
import math

from .constantes import (
    CONSTANTES,
    CUMULEES,
    DIMENSIONS,
    ENTIERES,
    GRAINE,
    PROBABILITES,
    canonique,
    comparer_entiers,
    message_nom_proche,
    valeur_exacte,
    verifier_cumulees,
    verifier_portees,
    verifier_valeur,
)
from .erreurs import ErreurUsage
from .graine import verifier_graine

# A range much longer than this is a typing mistake, not a sweep.
LIMITE_VALEURS = 10000
# A grid larger than this runs only when --sans-limite says so.
LIMITE_POINTS = 100000


def developper_valeurs(nom, texte):
    """The values of `CONSTANT=v1,v2,debut:fin:pas,...`, in the order given.
    Values are left as written: verifier_axes judges them."""
    valeurs = []
    for morceau in texte.split(","):
        morceau = morceau.strip()
        if not morceau:
            raise ErreurUsage(f"{nom}: empty value in '{nom}={texte}'")
        if ":" not in morceau:
            valeurs.append(morceau)
            continue
        parties = morceau.split(":")
        try:
            if len(parties) != 3:
                raise decimal.InvalidOperation
            debut, fin, pas = (decimal.Decimal(p) for p in parties)
            if not all(v.is_finite() for v in (debut, fin, pas)):
                raise decimal.InvalidOperation
        except decimal.InvalidOperation:
            raise ErreurUsage(f"{nom}: '{morceau}' is not a range debut:fin:pas of three numbers") from None
        if pas <= 0 or fin < debut:
            raise ErreurUsage(f"{nom}: the range '{morceau}' needs pas > 0 and debut <= fin")
        nombre = int((fin - debut) / pas) + 1
        if nombre > LIMITE_VALEURS:
            raise ErreurUsage(f"{nom}: the range '{morceau}' has {nombre} values, more than {LIMITE_VALEURS}")
        # Decimal steps, so that 0.05:0.25:0.05 ends on 0.25 and not on 0.25000000000000006.
        valeurs.extend(format((debut + i * pas).normalize(), "f") for i in range(nombre))
    return valeurs


def lire_affectations(affectations):
    """[(constant or graine, [values]), ...] from the command line's
    CONSTANT=VALUES and graine=KEYS, in its order."""
    axes = []
    for affectation in affectations:
        nom, egal, texte = affectation.partition("=")
        nom = nom.strip()
        if not egal:
            raise ErreurUsage(f"'{affectation}': expected CONSTANT=VALUES, such as NBRMOISEXPERIENECE=60,80")
        if nom not in DIMENSIONS:
            raise ErreurUsage(
                message_nom_proche(nom)
                or f"{nom} is not an experiment constant (they are {', '.join(CONSTANTES)}; and graine for the key)"
            )
        if any(nom == deja for deja, _ in axes):
            raise ErreurUsage(f"{nom} is given twice")
        axes.append((nom, developper_valeurs(nom, texte)))
    return axes


def verifier_axes(axes, defauts, table):
    """Stops on a value the configure step or lapins-experience would refuse,
    with their message. Each value is judged once, not each point: a constant's
    rules do not depend on the others but for the litters, whose smallest
    maximum and largest minimum settle it. In the configure step's order: the
    whole numbers, the litters, the probabilities; then the keys."""
    valeurs = {nom: [defauts[nom]] for nom in DIMENSIONS}
    valeurs.update({nom: liste for nom, liste in axes})
    for nom in [n for n in CONSTANTES if n in ENTIERES] + ["portees"] + [n for n in CONSTANTES if n in PROBABILITES]:
        if nom == "portees":
            mini = [canonique("MINPETITS", v) for v in valeurs["MINPETITS"]]
            maxi = [canonique("MAXPETITS", v) for v in valeurs["MAXPETITS"]]
            plus_petit_maximum = min(maxi, key=lambda v: (len(v), v))
            for minimum in mini:
                if comparer_entiers(minimum, plus_petit_maximum) > 0:
                    raise ErreurUsage(
                        next(verifier_portees(minimum, m) for m in maxi if comparer_entiers(minimum, m) > 0)
                    )
            continue
        for valeur in valeurs[nom]:
            message = verifier_valeur(nom, valeur, table)
            if message:
                raise ErreurUsage(message)
    # The cumulative probabilities: a point decreases where the largest of
    # one exceeds the smallest of the next.
    for avant, apres in zip(CUMULEES, CUMULEES[1:]):
        plus_grande = max(valeurs[avant], key=lambda v: valeur_exacte(v)[0])
        plus_petite = min(valeurs[apres], key=lambda v: valeur_exacte(v)[0])
        message = verifier_cumulees({avant: plus_grande, apres: plus_petite}, (avant, apres))
        if message:
            raise ErreurUsage(message)
    for valeur in valeurs[GRAINE]:
        message = verifier_graine(valeur)
        if message:
            raise ErreurUsage(message)


class Grille:
    """Every point of the product of the axes, the first axis varying slowest;
    a point holds all the constants and the key. The grid is counted and walked, never
    held: 10^4 values of each of two constants make 10^8 points, which a list
    could not hold."""

    def __init__(self, axes, defauts):
        self.defauts = dict(defauts)
        # A value given twice in one axis is one point.
        self.axes = [(nom, list(dict.fromkeys(valeurs))) for nom, valeurs in axes]
        self.positions = {nom: {v: i for i, v in enumerate(valeurs)} for nom, valeurs in self.axes}

    def nombre(self):
        return math.prod(len(valeurs) for _, valeurs in self.axes)

    def __iter__(self):
        noms = [nom for nom, _ in self.axes]
        for combinaison in itertools.product(*(valeurs for _, valeurs in self.axes)):
            point = dict(self.defauts)
            point.update(zip(noms, combinaison))
            yield point

    def __contains__(self, point):
        return all(
            point[nom] in self.positions[nom] if nom in self.positions else point[nom] == self.defauts[nom]
            for nom in DIMENSIONS
        )

    def indice(self, point):
        """The point's rank in the grid's order."""
        rang = 0
        for nom, valeurs in self.axes:
            rang = rang * len(valeurs) + self.positions[nom][point[nom]]
        return rang

    def canonique(self):
        """The same grid in one spelling a value, so that 0180 and 180 are one
        point. Only for values the rules took."""
        return Grille([(nom, [canonique(nom, v) for v in valeurs]) for nom, valeurs in self.axes], self.defauts)

    def variables(self):
        """The constants (and the key) that take more than one value."""
        return [nom for nom, valeurs in self.axes if len(valeurs) > 1]

    def valeurs(self, nom):
        """The values the grid gives a constant or the key."""
        for axe, valeurs in self.axes:
            if axe == nom:
                return valeurs
        return [self.defauts[nom]]

    def taille(self):
        """Its size, spelt out: 15 points (3 NBRMOISEXPERIENECE x 5 PROBAPROCREATION)."""
        nombre = self.nombre()
        facteurs = " x ".join(f"{len(valeurs)} {nom}" for nom, valeurs in self.axes if len(valeurs) > 1)
        return f"{nombre} point{'s' if nombre != 1 else ''}" + (f" ({facteurs})" if facteurs else "")
