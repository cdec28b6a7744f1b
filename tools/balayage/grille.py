"""The grid of points: the values the command line gives each constant, and
their product."""

import decimal
import itertools

from .constantes import CONSTANTES, canonique, cle
from .erreurs import ErreurUsage

# A range much longer than this is a typing mistake, not a sweep.
LIMITE_VALEURS = 10000


def developper_valeurs(nom, texte):
    """The values of `CONSTANT=v1,v2,debut:fin:pas,...`, in the order given.
    Values are left as written: the configure step's check judges them."""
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
    """[(constant, [values]), ...] from the command line's CONSTANT=VALUES, in its order."""
    axes = []
    for affectation in affectations:
        nom, egal, texte = affectation.partition("=")
        nom = nom.strip()
        if not egal:
            raise ErreurUsage(f"'{affectation}': expected CONSTANT=VALUES, such as NBRMOISEXPERIENECE=60,80")
        if nom not in CONSTANTES:
            raise ErreurUsage(f"unknown constant {nom} in '{affectation}' (the constants: {', '.join(CONSTANTES)})")
        if any(nom == deja for deja, _ in axes):
            raise ErreurUsage(f"{nom} is given twice")
        axes.append((nom, developper_valeurs(nom, texte)))
    return axes


def grille(axes, defauts):
    """Every point of the product of the axes, the first axis varying slowest;
    a point holds all seven constants."""
    noms = [nom for nom, _ in axes]
    points = []
    for combinaison in itertools.product(*(valeurs for _, valeurs in axes)):
        point = dict(defauts)
        point.update(zip(noms, combinaison))
        points.append(point)
    return points


def canoniser(points):
    """The points in one spelling each, a point asked twice kept once."""
    vus = {}
    for point in points:
        propre = {nom: canonique(nom, point[nom]) for nom in CONSTANTES}
        vus.setdefault(cle(propre), propre)
    return list(vus.values())
