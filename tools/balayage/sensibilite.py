"""Which rate matters most, point by point: each point's exact sensitivities,
as lapins-experience --sortie sensibilite computes them (no replication
runs), written to the point's folder beside its other outputs:

    sensibilite.csv  a row a rate: its derivatives and elasticities (the columns the program describes)

and drawn as tornado charts: for each point a panel, a bar a rate, its
elasticities (of lambda, and of the chance that the species lasts to the
last month), the rate that matters most at the top."""

import csv
from pathlib import Path

from .constantes import cle
from .description import colonnes
from .erreurs import ErreurEnvironnement
from .etiquettes import NOMS, decrire_fixes, distinguer, etiquette_point
from .eventail import choisir, note_selection
from .graphique import RESOLUTION, TAILLE_GRAPHIQUE, enregistrer, pyplot
from .theorie import executer_sortes, pour_chaque_point

FICHIER = "sensibilite.csv"
COULEUR_SURVIE, COULEUR_LAMBDA = "#1f77b4", "#ff7f0e"


def lire_sensibilite(chemin):
    """The rows of a sensibilite.csv, as dicts of text."""
    entete = colonnes("sensibilite")
    with open(chemin, newline="", encoding="utf-8") as fichier:
        lecteur = csv.reader(fichier)
        if tuple(next(lecteur, ())) != entete:
            raise ValueError(f"{chemin} does not begin with {','.join(entete)}")
        rangees = [dict(zip(entete, r)) for r in lecteur]
    if not rangees or any(len(r) != len(entete) for r in rangees):
        raise ValueError(f"{chemin}: the sensitivities are not whole")
    return rangees


def un_point(programme, point, dossier, enfants):
    """Runs one point's sensitivities into its folder and reads them back, or
    raises ErreurEnvironnement with the program's words."""
    dossier = Path(dossier)
    dossier.mkdir(parents=True, exist_ok=True)
    executer_sortes(programme, point, dossier, enfants, {"sensibilite": FICHIER}, "the sensitivities")
    try:
        return lire_sensibilite(dossier / FICHIER)
    except (OSError, ValueError) as erreur:
        raise ErreurEnvironnement(f"the sensitivities of {dossier.name}: {erreur}") from None


def calculer_sensibilites(programme, points, arbres, jobs, enfants):
    """{cle(point): rows} for every point, `jobs` at a time."""
    return pour_chaque_point(un_point, programme, points, arbres, jobs, enfants)


def nombre(texte):
    try:
        return float(texte)
    except ValueError:
        return 0.0  # an empty elasticity: the figure is 0, nothing to compare


def dessiner_tornades(lignes, sensibilites, variables, fixes, chemin, selection=None):
    """The tornado charts to a .png or .svg file: see figure_tornades."""
    enregistrer(figure_tornades(lignes, sensibilites, variables, fixes, selection), chemin)


def figure_tornades(lignes, sensibilites, variables, fixes, selection=None):
    """A panel for each point of `lignes` (the sweep's rows, in the grid's
    order, which numbers them from 1) that `selection` names (by default the
    first 12): a horizontal bar a rate, its elasticity of the chance that the
    species lasts to the last month and beside it of lambda, sorted by the
    larger of the two, the rate that matters most at the top.
    `sensibilites`: {cle(point): rows of sensibilite.csv}; a row holds its
    point's constants and key, so that cle(row) is its point's."""
    plt = pyplot()
    montres = choisir(len(lignes), selection)
    variables = distinguer(lignes, variables)
    colonnes = 1 if len(montres) == 1 else 2 if len(montres) <= 4 else 3
    rangees = -(-len(montres) // colonnes)
    figure, axes = plt.subplots(
        rangees, colonnes, figsize=(TAILLE_GRAPHIQUE[0], max(4.5, 3.6 * rangees)), dpi=RESOLUTION, squeeze=False
    )
    for case, numero in zip(axes.flat, montres):
        ligne = lignes[numero - 1]
        rangs = sensibilites.get(cle(ligne), [])
        rangs = sorted(rangs, key=lambda r: max(abs(nombre(r["elasticiteSurvie"])), abs(nombre(r["elasticiteLambda"]))))
        y = range(len(rangs))
        survie = [nombre(r["elasticiteSurvie"]) for r in rangs]
        croissance = [nombre(r["elasticiteLambda"]) for r in rangs]
        case.barh([v + 0.2 for v in y], survie, height=0.4, color=COULEUR_SURVIE, label="survival to the last month")
        case.barh([v - 0.2 for v in y], croissance, height=0.4, color=COULEUR_LAMBDA, label="monthly growth λ")
        case.set_yticks(list(y))
        case.set_yticklabels([NOMS[r["constante"]][1] for r in rangs], fontsize=8)
        case.axvline(0, color="0.3", linewidth=0.8)
        case.set_title(f"n° {numero}: {etiquette_point(ligne, variables)}", fontsize=9)
        case.tick_params(axis="x", labelsize=8)
        case.grid(axis="x", alpha=0.3)
    for case in list(axes.flat)[len(montres) :]:
        case.set_visible(False)
    axes.flat[0].legend(fontsize=8, loc="lower right")
    note = note_selection(montres, len(lignes))
    titre = "lapins: " + decrire_fixes(fixes, 105) if fixes else "lapins"
    figure.suptitle(
        titre + "\nelasticity: % change of the figure for 1 % more of the rate" + (f" · {note}" if note else ""),
        fontsize=10,
    )
    figure.tight_layout()
    return figure
