"""A row of the CSV: a point's constants, its report's figures, the run's
seconds and its status."""

from .constantes import CONSTANTES
from .rapport import CHIFFRES

COLONNES = CONSTANTES + CHIFFRES + ("secondes", "statut")


def ligne_csv(point, resultat):
    ligne = {nom: point[nom] for nom in CONSTANTES}
    ligne.update(resultat.chiffres)
    ligne["secondes"] = resultat.secondes
    ligne["statut"] = resultat.statut
    return ligne
