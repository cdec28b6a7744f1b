"""The experiment constants: their names, which are whole numbers, which
probabilities in single precision and which cumulative probabilities in
double precision, their defaults and bounds as the table of constants
(src/parametres.def) states them, the rules a value follows, and one
spelling of each value.

The rules are those that cmake/parametres.cmake and lapins-experience
(src/parametres.cpp) apply to the same table, with the same messages, so
that a sweep refuses at once, without a CMake call per point, what the
configure step or the program would refuse; tests/parametres_cas.txt holds
the cases every reader must agree on."""

import dataclasses
import decimal
import fractions
import re
from pathlib import Path

from .erreurs import ErreurEnvironnement
from .graine import canonique_graine, graine_defaut
from .lieux import TABLE_CONSTANTES

# In the order of the CSV's columns, which is also the order of the table.
CONSTANTES = (
    "NBREXECUTIONSPOURSTATISTIQUEFIABLE",
    "NBRBEBESLAPINSINITIAUX",
    "NBRMOISEXPERIENECE",
    "MINPETITS",
    "MAXPETITS",
    "PROBAPROCREATION",
    "PROBASEXEFEMININ",
    "IMMATURE",
    "MATURE",
    "ONZIEMEANNEE",
    "DOUXIEMEANNEE",
    "TREIZIEMEANNEE",
    "QUATORZIEMEANNEE",
    "QUINZIEMEANNEE",
    "CINQMOIS",
    "SIXMOISOUMOINS",
    "SEPTMOISOUMOINS",
)
# The named set of whole numbers, which the table's LAPINS_ENTIER lines must
# state, of probabilities (LAPINS_PROBABILITE, single precision) and of
# cumulative probabilities (LAPINS_CUMULEE, double precision, not
# decreasing in this order).
ENTIERES = frozenset(
    {"NBREXECUTIONSPOURSTATISTIQUEFIABLE", "NBRBEBESLAPINSINITIAUX", "NBRMOISEXPERIENECE", "MINPETITS", "MAXPETITS"}
)
CUMULEES = ("CINQMOIS", "SIXMOISOUMOINS", "SEPTMOISOUMOINS")
PROBABILITES = frozenset(set(CONSTANTES) - ENTIERES)
assert ENTIERES | PROBABILITES == set(CONSTANTES) and not ENTIERES & PROBABILITES and set(CUMULEES) <= PROBABILITES
# The rates of the life cycle: survival by age band and the age of maturity.
TAUX = CONSTANTES[7:]
# The constants of the program before the rates of the life cycle joined
# them: a CSV of those columns holds points of the default rates.
CONSTANTES_SANS_TAUX = CONSTANTES[:7]

# The generator's key, the eighth thing a point is made of (see graine.py).
GRAINE = "graine"
DIMENSIONS = CONSTANTES + (GRAINE,)


@dataclasses.dataclass(frozen=True)
class Constante:
    nom: str
    defaut: str
    minimum: str = None  # whole numbers only, plain decimal digits
    maximum: str = None


# The lines of the table, as cmake/parametres.cmake reads them.
LIGNE_ENTIER = re.compile(r'LAPINS_ENTIER\(([A-Z]+), *([0-9]+), *([0-9]+), *([0-9]+), *(?:"[^"]*", *){2}"[^"]*"\)')
LIGNE_PROBABILITE = re.compile(r'LAPINS_PROBABILITE\(([A-Z]+), *([0-9.]+), *(?:"[^"]*", *){2}"[^"]*"\)')
LIGNE_CUMULEE = re.compile(r'LAPINS_CUMULEE\(([A-Z]+), *([0-9.]+), *(?:"[^"]*", *){2}"[^"]*"\)')


def lire_table(chemin=TABLE_CONSTANTES):
    """{name: Constante} in the table's order. A line this tool does not read as
    the build system does, or constants other than this tool's, stop it."""
    table = {}
    cumulees = []
    try:
        lignes = Path(chemin).read_text().splitlines()
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot read the table of constants {chemin}: {erreur.strerror}") from None
    for ligne in lignes:
        if not ligne.startswith("LAPINS_"):
            continue
        entier, probabilite = LIGNE_ENTIER.fullmatch(ligne), LIGNE_PROBABILITE.fullmatch(ligne)
        cumulee = LIGNE_CUMULEE.fullmatch(ligne)
        if entier:
            table[entier[1]] = Constante(*entier.groups())
        elif probabilite:
            table[probabilite[1]] = Constante(*probabilite.groups())
        elif cumulee:
            table[cumulee[1]] = Constante(*cumulee.groups())
            cumulees.append(cumulee[1])
        else:
            raise ErreurEnvironnement(f"{chemin}: a line this tool does not understand: {ligne}")
    entieres = {n for n, c in table.items() if c.minimum is not None}
    if tuple(table) != CONSTANTES or entieres != ENTIERES or tuple(cumulees) != CUMULEES:
        raise ErreurEnvironnement(
            f"{chemin} states the constants {list(table)} (whole numbers: {sorted(entieres)}; cumulative: "
            f"{cumulees}), but this tool knows {list(CONSTANTES)} (whole numbers: {sorted(ENTIERES)}; cumulative: "
            f"{list(CUMULEES)})"
        )
    return table


def lire_defauts(chemin=TABLE_CONSTANTES):
    """The defaults of the constants, from the table of constants, and the
    default key, each in its one spelling."""
    table = lire_table(chemin)
    return {**{nom: canonique(nom, table[nom].defaut) for nom in CONSTANTES}, GRAINE: graine_defaut()}


def cle(point):
    """A point as a key: its constants' values and its key, in the columns' order."""
    return tuple(point[nom] for nom in DIMENSIONS)


def canonique(nom, texte):
    """One spelling of a value the rules accepted, so that 0180 and 180 are the
    same point, and so are 0.50 and 0.5."""
    if nom == GRAINE:
        return canonique_graine(texte)
    if nom in ENTIERES:
        return texte.lstrip("0") or "0"
    valeur = decimal.Decimal(texte)
    # Every digit kept: the context's 28 would make two values one.
    valeur = valeur.normalize(decimal.Context(prec=max(28, len(valeur.as_tuple().digits))))
    return format(valeur, "f")


# ---------------------------------------------------------------- the rules

ENTIER = re.compile(r"[0-9]+")
PROBABILITE = re.compile(r"([0-9]+\.?[0-9]*|\.[0-9]+)([eE][-+]?[0-9]+)?")
# Half the smallest single-precision value: a decimal number up to it becomes
# 0 as a float (round to nearest, ties to even); and half the smallest double.
MOITIE_PLUS_PETIT_FLOAT = fractions.Fraction(1, 2**150)
MOITIE_PLUS_PETIT_DOUBLE = fractions.Fraction(1, 2**1075)


def comparer_entiers(a, b):
    """-1, 0 or 1 as the digits a (no leading zeros) are less than, equal to or
    greater than b: by length first, so that a million digits cost nothing."""
    if len(a) != len(b):
        return -1 if len(a) < len(b) else 1
    return (a > b) - (a < b)


def valeur_exacte(texte):
    """The exact value of a decimal number of the probability's form, or, far
    outside [2^-1075, 1], only which side it lies on: (Fraction, None), or
    (None, -1 for below, 1 for above). Exponents of more than six digits are
    clamped, as the configure step clamps them."""
    forme = PROBABILITE.fullmatch(texte)
    mantisse, exposant = forme[1], forme[2]
    e = 0
    if exposant:
        chiffres_exposant = exposant[1:].lstrip("+-").lstrip("0") or "0"
        e = 1000000 if len(chiffres_exposant) > 6 else int(chiffres_exposant)
        if exposant[1] == "-":
            e = -e
    entiere, _, decimales = mantisse.partition(".")
    chiffres = (entiere + decimales).lstrip("0")
    if not chiffres:
        return fractions.Fraction(0), None
    # The value is 0.D x 10^ordre, D's first digit not 0.
    ordre = e + len(entiere) - (len(entiere + decimales) - len(chiffres))
    if ordre > 1:
        return None, 1
    if ordre < -324:
        return None, -1
    return fractions.Fraction(int(entiere + decimales)) * fractions.Fraction(10) ** (e - len(decimales)), None


def verifier_valeur(nom, texte, table):
    """None when the value is one the constant takes, else the message the
    configure step and lapins-experience give for it."""
    if nom in ENTIERES:
        if not ENTIER.fullmatch(texte):
            return f"{nom} = '{texte}': expected a non-negative whole number in plain decimal"
        valeur = texte.lstrip("0") or "0"
        if comparer_entiers(valeur, table[nom].maximum) > 0:
            return f"{nom} = {valeur}: too large, at most {table[nom].maximum}"
        if comparer_entiers(valeur, table[nom].minimum) < 0:
            return f"{nom} = {valeur}: too small, at least {table[nom].minimum}"
        return None
    if not PROBABILITE.fullmatch(texte):
        return f"{nom} = '{texte}': expected a probability written as a decimal number, such as 0.25"
    valeur, cote = valeur_exacte(texte)
    if cote == 1 or (valeur is not None and valeur > 1):
        return f"{nom} = {texte}: a probability must lie in [0, 1]"
    precision, moitie = ("double", MOITIE_PLUS_PETIT_DOUBLE) if nom in CUMULEES else ("single", MOITIE_PLUS_PETIT_FLOAT)
    if cote == -1 or (valeur is not None and 0 < valeur <= moitie):
        return f"{nom} = {texte}: so small that it is 0 in {precision} precision; write 0 for none"
    return None


def verifier_cumulees(valeurs, noms=CUMULEES):
    """The rule between the cumulative probabilities, {name: text} on values
    the rules took: each, as written, at least the one before it."""
    for avant, apres in zip(noms, noms[1:]):
        if valeur_exacte(valeurs[avant])[0] > valeur_exacte(valeurs[apres])[0]:
            return (
                f"{avant} = {valeurs[avant]} exceeds {apres} = {valeurs[apres]}: "
                "cumulative probabilities must not decrease"
            )
    return None


def verifier_portees(minimum, maximum):
    """The rule between constants, on values the rules took."""
    minimum, maximum = minimum.lstrip("0") or "0", maximum.lstrip("0") or "0"
    if comparer_entiers(minimum, maximum) > 0:
        return f"MINPETITS = {minimum} exceeds MAXPETITS = {maximum}"
    return None


def verifier_point(point, table):
    """None when the configure step would take the point's constants, else its
    message; in the configure step's order: the whole numbers, the litters,
    the probabilities, then the order of the cumulative ones."""
    for nom in CONSTANTES:
        if nom in ENTIERES:
            message = verifier_valeur(nom, point[nom], table)
            if message:
                return message
    message = verifier_portees(point["MINPETITS"], point["MAXPETITS"])
    if message:
        return message
    for nom in CONSTANTES:
        if nom in PROBABILITES:
            message = verifier_valeur(nom, point[nom], table)
            if message:
                return message
    return verifier_cumulees(point)


def distance(a, b):
    """Levenshtein's distance between a and b."""
    precedente = list(range(len(b) + 1))
    for i, ca in enumerate(a):
        ligne = [i + 1]
        for j, cb in enumerate(b):
            ligne.append(min(precedente[j] + (ca != cb), precedente[j + 1] + 1, ligne[j] + 1))
        precedente = ligne
    return precedente[-1]


def constante_proche(nom):
    """For a name that is not a constant's: the constant it is a letter or three
    away from, in any case, else None. Names with anything but letters are
    never ours."""
    if nom in CONSTANTES or not re.fullmatch(r"[A-Za-z]+", nom):
        return None
    majuscules = nom.upper()
    meilleure, plus_proche = None, 4
    for constante in CONSTANTES:
        if abs(len(constante) - len(majuscules)) > 3:
            continue
        d = distance(majuscules, constante)
        if d < plus_proche:
            meilleure, plus_proche = constante, d
    return meilleure


def message_nom_proche(nom):
    proche = constante_proche(nom)
    return None if proche is None else f"{nom} is not an experiment constant: did you mean {proche}?"
