"""What the figures and the page call things: the constants by the names
users know, a point by the values that set it apart, and the identity that
ties a point's rows of every kind together."""

import functools
import operator

from .constantes import CONSTANTES, canonique

# The generator's key of the program itself, the words joined by '/' as the
# sweep's CSV spells a key.
GRAINE_DEFAUT = "0x123/0x234/0x345/0x456"

# (name in an axis' label, short name in a legend or a title)
NOMS = {
    "NBREXECUTIONSPOURSTATISTIQUEFIABLE": ("replications", "replications"),
    "NBRBEBESLAPINSINITIAUX": ("newborn rabbits at the start", "initial rabbits"),
    "NBRMOISEXPERIENECE": ("months per replication", "months"),
    "MINPETITS": ("smallest litter", "min. litter"),
    "MAXPETITS": ("largest litter", "max. litter"),
    "PROBAPROCREATION": ("probability of procreation per month", "procreation"),
    "PROBASEXEFEMININ": ("probability that a newborn is female", "P(female)"),
    "IMMATURE": ("monthly survival before maturity", "immature survival"),
    "MATURE": ("monthly survival from maturity to 119 months", "mature survival"),
    "ONZIEMEANNEE": ("monthly survival at 120 to 131 months", "year 11 survival"),
    "DOUXIEMEANNEE": ("monthly survival at 132 to 143 months", "year 12 survival"),
    "TREIZIEMEANNEE": ("monthly survival at 144 to 155 months", "year 13 survival"),
    "QUATORZIEMEANNEE": ("monthly survival at 156 to 167 months", "year 14 survival"),
    "QUINZIEMEANNEE": ("monthly survival at 168 to 179 months", "year 15 survival"),
    "CINQMOIS": ("probability of maturity at 5 months", "P(maturity 5)"),
    "SIXMOISOUMOINS": ("probability of maturity at 6 months or less", "P(maturity <= 6)"),
    "SEPTMOISOUMOINS": ("probability of maturity at 7 months or less", "P(maturity <= 7)"),
    "graine": ("generator key", "key"),
}
assert set(NOMS) == set(CONSTANTES) | {"graine"}

# The summary rows' figures, by the same names.
NOMS_CHIFFRES = {
    "moyenneLapinsVivants": "living rabbits (mean)",
    "proportionPerdurationEspece": "surviving replications (%)",
    "nombreDisparitionEspece": "extinct replications",
    "borneInfConfidenceInterval": "95 % interval, low",
    "borneSupConfidenceInterval": "95 % interval, high",
    "secondes": "seconds",
    "statut": "status",
}


def nom_axe(variable):
    """An axis' label: the users' name, then the one the command line takes."""
    return f"{NOMS[variable][0]} ({variable})"


def graine(ligne):
    """A row's key; rows of a CSV made before keys were a column are the default's."""
    return ligne.get("graine") or GRAINE_DEFAUT


def identite(ligne):
    """The point a row of any kind belongs to: its constants, each in one
    spelling, and its key."""
    return _identite(_constantes(ligne), graine(ligne))


# A row's constants as a tuple, in their order: called for every replication row, tens of thousands.
_constantes = operator.itemgetter(*CONSTANTES)


# A sweep's month rows are millions, of a few points: each point's spelling is
# worked out once.
@functools.lru_cache(maxsize=4096)
def _identite(valeurs, cle):
    canoniques = []
    for nom, texte in zip(CONSTANTES, valeurs):
        try:
            canoniques.append(canonique(nom, texte))
        except (ArithmeticError, ValueError):
            canoniques.append(texte)
    return (*canoniques, cle)


def valeur(ligne, variable):
    return graine(ligne) if variable == "graine" else ligne[variable]


def distinguer(lignes, variables):
    """The variables that tell the rows apart: those of the grid, and the key
    when rows of the same constants have several."""
    variables = list(variables)
    if "graine" not in variables and len({graine(l) for l in lignes}) > 1:
        variables.append("graine")
    return variables


def etiquette_point(ligne, variables):
    """A point by what varies: `procreation 0.1, key 2`."""
    if not variables:
        return "the point"
    return ", ".join(f"{NOMS[v][1]} {valeur(ligne, v)}" for v in variables)


def decrire_fixes(fixes, largeur=110):
    """The constants that do not vary, on as many lines as they need, cut
    between constants."""
    morceaux = [f"{NOMS[nom][1]} {v}" for nom, v in fixes.items()]
    lignes = [""]
    for i, morceau in enumerate(morceaux):
        morceau += " ·" if i < len(morceaux) - 1 else ""
        if lignes[-1] and len(lignes[-1]) + 1 + len(morceau) > largeur:
            lignes.append(morceau)
        else:
            lignes[-1] = f"{lignes[-1]} {morceau}".strip()
    return "\n".join(lignes)


def mois_fixe(lignes, fixes):
    """The months of every point when they do not vary, else None."""
    if "NBRMOISEXPERIENECE" in fixes:
        return fixes["NBRMOISEXPERIENECE"]
    valeurs = {l["NBRMOISEXPERIENECE"] for l in lignes}
    return valeurs.pop() if len(valeurs) == 1 else None
