"""The grid of points: the values the command line gives each constant and
the key, their check by lapins-experience's own rules, and their
product."""

import decimal
import difflib
import itertools
import math

from .constantes import GRAINE, canonique, dimensions, noms, refus_des_valeurs, refus_du_nom, verifier_points
from .description import courante
from .outil import ErreurUsage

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
        if any(c.isspace() for c in morceau):
            raise ErreurUsage(f"{nom}: '{morceau}' has blanks in it, which no value has")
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
        if nom not in dimensions():
            raise ErreurUsage(message_nom(nom))
        if any(nom == deja for deja, _ in axes):
            raise ErreurUsage(f"{nom} is given twice")
        axes.append((nom, developper_valeurs(nom, texte)))
    return axes


def message_nom(nom):
    """Why a name is none of a point's: the program's words for a constant's (its "did you mean"), this
    tool's for the key's."""
    proche = difflib.get_close_matches(nom, [GRAINE], n=1)
    if proche or not nom or any(c.isspace() or c == "=" for c in nom):
        aide = f": did you mean {GRAINE}?" if proche else f" (they are {', '.join(noms())}; and {GRAINE} for the key)"
        return f"{nom} is not an experiment constant{aide}"
    return refus_du_nom(nom)


def verifier_axes(axes):
    """Stops on a value lapins-experience refuses, with its message. Each value is judged once, alone,
    in the order of the program's constants, then the keys; then, for each rule between constants, the
    combinations of the values of the constants it ties together (all the constants' when the program
    does not say which), in one run of the program however many there are. A key, and a constant no
    such rule ties, is judged alone."""
    valeurs = dict(axes)
    for nom in [n for n in noms() if n in valeurs] + ([GRAINE] if GRAINE in valeurs else []):
        message = refus_des_valeurs(nom, valeurs[nom])
        if message:
            raise ErreurUsage(message)
    liees = courante().liees
    for regle in [noms()] if liees is None else liees:
        ensemble = [(nom, liste) for nom, liste in axes if nom in regle]
        if ensemble:
            noms_axes = [nom for nom, _ in ensemble]
            points = (dict(zip(noms_axes, c)) for c in itertools.product(*(liste for _, liste in ensemble)))
            verifier_points(points)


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
            for nom in dimensions()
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
