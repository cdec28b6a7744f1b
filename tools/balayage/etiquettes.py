"""What the figures and the page call things: the constants by the names
users know, a point by the values that set it apart, and the identity that
ties a point's rows of every kind together."""

import collections.abc
import functools
import hashlib
import operator
from pathlib import Path

from .constantes import GRAINE, canonique, dimensions, noms
from .description import courante
from .graine import graine_defaut, nom_graine


class Noms(collections.abc.Mapping):
    """{constant or graine: (its name on an axis, its short name in a legend or a title)}: what the
    program says the constant means, and its label; the key is this tool's."""

    def __getitem__(self, nom):
        if nom == GRAINE:
            return ("generator key", "key")
        try:
            constante = courante().constante(nom)
        except StopIteration:
            raise KeyError(nom) from None
        return (constante.sens, constante.libelle)

    def __iter__(self):
        return iter(dimensions())

    def __len__(self):
        return len(dimensions())


NOMS = Noms()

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
    return ligne.get("graine") or graine_defaut()


def identite(ligne):
    """The point a row of any kind belongs to: its constants, each in one
    spelling, and its key."""
    constantes = noms()
    return _identite(constantes, _constantes(constantes)(ligne), graine(ligne))


@functools.lru_cache(maxsize=None)
def _constantes(noms_des_constantes):
    """A row's constants as a tuple, in their order: called for every replication row, tens of thousands."""
    return operator.itemgetter(*noms_des_constantes)


# A sweep's month rows are millions, of a few points: each point's spelling is
# worked out once.
@functools.lru_cache(maxsize=4096)
def _identite(constantes, valeurs, cle):
    canoniques = []
    for nom, texte in zip(constantes, valeurs):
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


# Where each point's files are: a folder of its own under one folder, named by the constants (and the
# key) it changes. With --reconstruire it is the point's build tree; otherwise it holds what
# lapins-experience wrote for it.

# The longest file name Linux's file systems take, in bytes.
LIMITE_NOM = 255


def nom_point(point, defauts):
    """The name of the point's build tree: the constants it changes. A name
    past the file-name limit (long decimals of a probability) keeps its
    beginning and ends with a digest of the whole, which tells points apart."""
    changes = [
        f"{nom}={nom_graine(point[nom]) if nom == GRAINE else point[nom]}"
        for nom in dimensions()
        if point[nom] != defauts[nom]
    ]
    nom = ",".join(changes) if changes else "defaut"
    octets = nom.encode("utf-8")
    if len(octets) <= LIMITE_NOM:
        return nom
    empreinte = hashlib.sha256(octets).hexdigest()[:16]
    return octets[: LIMITE_NOM - len(empreinte) - 1].decode("utf-8", "ignore") + "~" + empreinte


class Arbres:
    def __init__(self, dossier, defauts):
        self.dossier, self.defauts = Path(dossier), defauts

    def nom(self, point):
        return nom_point(point, self.defauts)

    def __call__(self, point):
        return self.dossier / self.nom(point)
