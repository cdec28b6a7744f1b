"""The experiment constants, as the program the sweep runs describes them
(description.py): their names in the order of the CSV's columns, which are
whole numbers and which cumulative probabilities, their defaults; one
spelling of each value; and the check of values by that program
(lapins-experience --verifier), whose rules and messages are the configure
step's (tests/parametres_cas.txt holds the cases they share)."""

import collections
import contextlib
import decimal

from .description import courante, verdict, verdicts
from .outil import ErreurUsage
from .graine import argument_graine, canonique_graine, graine_defaut, message_graine

# The generator's key, the last thing a point is made of (see graine.py).
GRAINE = "graine"
# The constants of the program before the rates of the life cycle joined
# them: a CSV of those columns, from those days, holds points of the default
# rates.
CONSTANTES_SANS_TAUX = (
    "NBREXECUTIONSPOURSTATISTIQUEFIABLE",
    "NBRBEBESLAPINSINITIAUX",
    "NBRMOISEXPERIENECE",
    "MINPETITS",
    "MAXPETITS",
    "PROBAPROCREATION",
    "PROBASEXEFEMININ",
)


def noms():
    """The constants' names, in the order of the CSV's columns, which is the program's."""
    return courante().noms


def dimensions():
    """What a point is made of: the constants, then the key."""
    return noms() + (GRAINE,)


def entieres():
    """The constants that are whole numbers."""
    return courante().entieres


def cumulees():
    """The cumulative probabilities, in their order, in which they do not decrease."""
    return courante().cumulees


def taux():
    """The rates of the life cycle: the constants that came after CONSTANTES_SANS_TAUX."""
    return tuple(n for n in noms() if n not in CONSTANTES_SANS_TAUX)


def lire_defauts():
    """The program's values of the constants and its own key, each in its one spelling."""
    return {**{c.nom: canonique(c.nom, c.defaut) for c in courante().constantes}, GRAINE: graine_defaut()}


def identite_point(point):
    """A point's identity: its constants' values and its key, in the columns' order (etiquettes.identite
    gives the same of a row in any spelling)."""
    return tuple(point[nom] for nom in dimensions())


def canonique(nom, texte):
    """One spelling of a value the program took, so that 0180 and 180 are the same point, and so are
    0.50 and 0.5: the spelling lapins-experience --verifier gives it (the tests hold the two to the same
    cases), worked out here for the rows read back, which are many."""
    if nom == GRAINE:
        return canonique_graine(texte)
    if nom in entieres():
        return texte.lstrip("0") or "0"
    valeur = decimal.Decimal(texte)
    # Every digit kept: the context's 28 would make two values one.
    valeur = valeur.normalize(decimal.Context(prec=max(28, len(valeur.as_tuple().digits))))
    return format(valeur, "f")


# ---------------------------------------------------------------- the checks


def mots_du_point(valeurs):
    """A point's line for lapins-experience --verifier: {constant or graine: value} as its words."""
    return " ".join(f"--graine={argument_graine(v)}" if n == GRAINE else f"{n}={v}" for n, v in valeurs.items())


def refus(verdict, valeurs):
    """The program's refusal of a point, said as this tool says a key."""
    if GRAINE in valeurs and verdict.refus.startswith("--graine"):
        return message_graine(valeurs[GRAINE], verdict.refus)
    return verdict.refus


def refus_des_valeurs(nom, valeurs):
    """Why the program refuses one of a constant's (or the key's) values, each taken alone (the rules
    between constants aside), or None."""
    seules = [{nom: v} for v in valeurs]
    with contextlib.closing(verdicts(mots_du_point(v) for v in seules)) as suite:
        for valeur, dit in zip(seules, suite):
            if dit.refus is not None and not dit.ensemble:
                return refus(dit, valeur)
    return None


def refus_du_nom(nom):
    """The program's refusal of a name that is not a constant's, with its "did you mean"."""
    return verdict(f"{nom}=0").refus


def verifier_points(points):
    """Stops on the first point, of an iterable of {constant or graine: value}, that the program
    refuses, with its message."""
    # Each point kept until its verdict is read: the writer runs ahead of the reader by what the pipes hold.
    en_cours = collections.deque()

    def lignes():
        for point in points:
            en_cours.append(point)
            yield mots_du_point(point)

    with contextlib.closing(verdicts(lignes())) as suite:
        for dit in suite:
            point = en_cours.popleft()
            if dit.refus is not None:
                raise ErreurUsage(refus(dit, point))
