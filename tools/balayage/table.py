"""The table on standard output."""

from .chiffres import six_chiffres
from .rapport import CHIFFRES

# Shorter headers than the CSV's, to fit a terminal.
COLONNES_TABLE = (
    ("moyenneLapinsVivants", "moyenne"),
    ("proportionPerdurationEspece", "perduration%"),
    ("borneInfConfidenceInterval", "borneInf"),
    ("borneSupConfidenceInterval", "borneSup"),
    ("secondes", "secondes"),
    ("statut", "statut"),
)


def formater_table(lignes, variables):
    """The table on standard output: the constants that vary, then the figures."""
    entetes = list(variables) + [court for _, court in COLONNES_TABLE]
    cles = list(variables) + [long for long, _ in COLONNES_TABLE]
    # The figures in 6 digits, as the report prints them; the CSVs have them in full.
    cellules = [[six_chiffres(ligne[c]) if c in CHIFFRES else ligne[c] for c in cles] for ligne in lignes]
    largeurs = [max([len(e)] + [len(r[i]) for r in cellules]) for i, e in enumerate(entetes)]

    def rangee(valeurs):
        # Numbers right-aligned, the status (last) left-aligned.
        morceaux = [v.rjust(l) for v, l in zip(valeurs[:-1], largeurs)] + [valeurs[-1]]
        return "  ".join(morceaux).rstrip()

    return "\n".join([rangee(entetes)] + [rangee(r) for r in cellules]) + "\n"
