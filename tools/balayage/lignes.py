"""A row of the CSV: a point's constants, its report's figures, the run's
seconds, its status and its key; and the check of a row read back."""

import math
import re

from .constantes import CONSTANTES_SANS_TAUX, GRAINE, entieres, noms
from .graine import FORME_GRAINE
from .description import colonnes
from .rapport import NOMBRE
from .chiffres import six_chiffres


def colonnes_sans_graine():
    """The columns before there were keys: such a file's rows are of the default key."""
    return noms() + colonnes("resume") + ("secondes", "statut")


def colonnes_csv():
    """The CSV's columns: a point's constants, its resume's figures, the run's seconds and status, its key."""
    return colonnes_sans_graine() + (GRAINE,)


def colonnes_sans_taux():
    """The columns before the rates of the life cycle were constants: such a file's rows are of the
    default rates."""
    return CONSTANTES_SANS_TAUX + colonnes("resume") + ("secondes", "statut", GRAINE)


def ligne_csv(point, resultat):
    ligne = {nom: point[nom] for nom in noms()}
    ligne.update(resultat.chiffres)
    ligne["secondes"] = resultat.secondes
    ligne["statut"] = resultat.statut
    ligne[GRAINE] = point[GRAINE]
    return ligne


# A figure as the report prints it; a probability or seconds as written.
CHIFFRE = re.compile(f"(?:{NOMBRE})")
DECIMAL = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
ENTIER = re.compile(r"\d+")
# No figure, constant or message is anywhere near this long.
LIMITE_CHAMP = 4096


def fini(texte):
    """Whether a figure is a finite number: the report's never is anything else (a mean and an
    interval of counts), and an infinite one, 1e999 included, would stop the plots."""
    return math.isfinite(float(texte))


def defaut_de_ligne(ligne):
    """Why a row read back from a CSV is not one this tool writes; None when it is."""
    if None in ligne or None in ligne.values():
        return "not as many fields as the header"
    for nom, valeur in ligne.items():
        if len(valeur) > LIMITE_CHAMP:
            return f"{nom} is {len(valeur)} characters long"
    defaut = defaut_des_constantes(ligne)
    if defaut is not None:
        return defaut
    statut = ligne["statut"]
    if statut == "ok":
        for nom, motif in (
            ("moyenneLapinsVivants", CHIFFRE),
            ("proportionPerdurationEspece", CHIFFRE),
            ("secondes", DECIMAL),
        ):
            if not motif.fullmatch(ligne[nom]) or not fini(ligne[nom]):
                return f"{nom} = {ligne[nom]!r} in a row whose status is ok"
        if not ENTIER.fullmatch(ligne["nombreDisparitionEspece"]):
            return f"nombreDisparitionEspece = {ligne['nombreDisparitionEspece']!r} in a row whose status is ok"
        bornes = (ligne["borneInfConfidenceInterval"], ligne["borneSupConfidenceInterval"])
        if bornes != ("", "") and not all(CHIFFRE.fullmatch(b) and fini(b) for b in bornes):
            return f"the interval [{bornes[0]!r} ; {bornes[1]!r}] in a row whose status is ok"
    elif statut.startswith("failed: "):
        pleins = [nom for nom in colonnes("resume") + ("secondes",) if ligne[nom]]
        if pleins:
            return f"{pleins[0]} = {ligne[pleins[0]]!r} in a row whose status is failed"
    else:
        return f"statut = {statut!r}, neither ok nor failed"
    return None


def defaut_des_constantes(ligne):
    """Why a row's constants and key are not a point's, or None."""
    entiers = entieres()
    for nom in noms():
        motif = ENTIER if nom in entiers else DECIMAL
        if not motif.fullmatch(ligne[nom]):
            return f"{nom} = {ligne[nom]!r} is not a value of that constant"
    if not FORME_GRAINE.fullmatch(ligne[GRAINE]):
        return f"{GRAINE} = {ligne[GRAINE]!r} is not a key"
    return None


# The table on standard output.

# Shorter headers than the CSV's, to fit a terminal.
COLONNES_TABLE = (
    ("moyenneLapinsVivants", "moyenne"),
    ("proportionPerdurationEspece", "perduration%"),
    ("borneInfConfidenceInterval", "borneInf"),
    ("borneSupConfidenceInterval", "borneSup"),
    ("secondes", "secondes"),
    ("statut", "statut"),
)


# With the exact figures, before the seconds.
COLONNES_EXACTES = (("vivantsExacts", "exact"), ("perdurationExacte", "perdurationExacte%"), ("lambda", "lambda"))


def formater_table(lignes, variables, exacts=False):
    """The table on standard output: the constants that vary, then the figures."""
    montrees = list(COLONNES_TABLE)
    if exacts:
        montrees[4:4] = COLONNES_EXACTES
    entetes = list(variables) + [court for _, court in montrees]
    champs = list(variables) + [long for long, _ in montrees]
    # Every figure in 6 digits, as the report prints its own, so that the columns fit a terminal; the CSVs
    # have them in full.
    chiffres = set(colonnes("resume")) | {c for c, _ in COLONNES_EXACTES}
    cellules = [
        [six_chiffres(ligne.get(c, "")) if c in chiffres else ligne.get(c, "") for c in champs] for ligne in lignes
    ]
    largeurs = [max([len(e)] + [len(r[i]) for r in cellules]) for i, e in enumerate(entetes)]

    def rangee(valeurs):
        # Numbers right-aligned, the status (last) left-aligned.
        morceaux = [v.rjust(l) for v, l in zip(valeurs[:-1], largeurs)] + [valeurs[-1]]
        return "  ".join(morceaux).rstrip()

    return "\n".join([rangee(entetes)] + [rangee(r) for r in cellules]) + "\n"
