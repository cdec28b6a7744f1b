"""The table on standard output."""

from .chiffres import six_chiffres
from . import description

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
    colonnes = list(COLONNES_TABLE)
    if exacts:
        colonnes[4:4] = COLONNES_EXACTES
    entetes = list(variables) + [court for _, court in colonnes]
    cles = list(variables) + [long for long, _ in colonnes]
    # Every figure in 6 digits, as the report prints its own, so that the columns fit a terminal; the CSVs
    # have them in full.
    chiffres = set(description.colonnes("resume")) | {c for c, _ in COLONNES_EXACTES}
    cellules = [
        [six_chiffres(ligne.get(c, "")) if c in chiffres else ligne.get(c, "") for c in cles] for ligne in lignes
    ]
    largeurs = [max([len(e)] + [len(r[i]) for r in cellules]) for i, e in enumerate(entetes)]

    def rangee(valeurs):
        # Numbers right-aligned, the status (last) left-aligned.
        morceaux = [v.rjust(l) for v, l in zip(valeurs[:-1], largeurs)] + [valeurs[-1]]
        return "  ".join(morceaux).rstrip()

    return "\n".join([rangee(entetes)] + [rangee(r) for r in cellules]) + "\n"
