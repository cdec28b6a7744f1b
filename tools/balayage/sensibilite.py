"""Which rate matters most, point by point: each point's exact sensitivities,
as lapins-experience --sortie sensibilite computes them (no replication
runs), written to the point's folder beside its other outputs:

    sensibilite.csv  a row a rate: its derivatives and elasticities (the columns the program describes)

and drawn as tornado charts: for each point a panel, a bar a rate, its
elasticities (of lambda, and of the chance that the species lasts to the
last month), the rate that matters most at the top."""

import csv
from pathlib import Path

from .constantes import noms
from .description import colonnes
from .outil import ErreurEnvironnement
from .etiquettes import NOMS, decrire_fixes, distinguer, etiquette_point, graine
from .eventail import LIMITE_POINTS, OPTION_POINTS, choisir, note_selection, plages
from .graphique import RESOLUTION, TAILLE_GRAPHIQUE, enregistrer, pyplot, retourner, tenir_en_largeur
from .regroupement import fixes_regroupes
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
    """{identite_point(point): rows} for every point, `jobs` at a time."""
    return pour_chaque_point(un_point, programme, points, arbres, jobs, enfants)


def nombre(texte):
    try:
        return float(texte)
    except ValueError:
        return 0.0  # an empty elasticity: the figure is 0, nothing to compare


def dessiner_tornades(lignes, sensibilites, variables, fixes, chemin, selection=None, regroupees=None):
    """The tornado charts to a .png or .svg file: see figure_tornades."""
    enregistrer(figure_tornades(lignes, sensibilites, variables, fixes, selection, regroupees), chemin)


def reglages_montres(lignes, selection, regroupees):
    """(number, row) of each setting drawn, and what the figure says of those it leaves out. The
    elasticities do not depend on the key: a setting once, numbered as the pooled rows are
    (`regroupees`), else by its first point, in the sweep's order; `selection` names pooled rows, or
    points, whose settings are drawn."""
    if regroupees is not None:
        montres = choisir(len(regroupees), selection)
        return [(n, regroupees[n - 1]) for n in montres], note_selection(montres, len(regroupees), "settings")
    premiers = {}
    for numero, ligne in enumerate(lignes, 1):
        premiers.setdefault(constantes_de(ligne), numero)
    if selection is None and len(premiers) == len(lignes):
        montres = choisir(len(lignes))
        return [(n, lignes[n - 1]) for n in montres], note_selection(montres, len(lignes))
    numeros = range(1, len(lignes) + 1) if selection is None else choisir(len(lignes), selection)
    gardes = list(dict.fromkeys(premiers[constantes_de(lignes[n - 1])] for n in numeros))[:LIMITE_POINTS]
    note = None
    if len(gardes) < len(premiers):
        note = (
            f"{len(gardes)} of the {len(premiers)} settings shown: n° {plages(gardes)}, "
            f"each by its first point ({OPTION_POINTS} chooses them)"
        )
    return [(n, lignes[n - 1]) for n in gardes], note


def constantes_de(ligne):
    """A row's constants, without its key."""
    return tuple(ligne[nom] for nom in noms())


def figure_tornades(lignes, sensibilites, variables, fixes, selection=None, regroupees=None):
    """A panel for each setting of the constants of `lignes` (the sweep's rows, in the grid's order, which
    numbers them from 1; the settings of `regroupees`, its pooled rows, when the keys are pooled) that
    `selection` names (by default the first 12; see reglages_montres): a horizontal bar a rate, its
    elasticity of the chance that the species lasts to the last month and beside it of lambda, sorted by
    the larger of the two, the rate that matters most at the top, on one scale for every panel.
    `sensibilites`: {identite_point(point): rows of sensibilite.csv}; a row holds its point's constants and key, so
    that identite_point(row) is its point's; any key's rows are its setting's."""
    plt = pyplot()
    montres, note = reglages_montres(lignes, selection, regroupees)
    par_constantes = {k[:-1]: rangs for k, rangs in sensibilites.items()}
    plusieurs_cles = len({graine(l) for l in lignes}) > 1
    variables = [v for v in distinguer(lignes, variables) if v != "graine"]
    colonnes = 1 if len(montres) == 1 else 2 if len(montres) <= 4 else 3
    rangees = -(-len(montres) // colonnes)
    figure, axes = plt.subplots(
        rangees,
        colonnes,
        figsize=(TAILLE_GRAPHIQUE[0], max(4.5, 3.6 * rangees)),
        dpi=RESOLUTION,
        squeeze=False,
        sharex=True,
    )
    largeur = figure.bbox.width / colonnes - 160
    for case, (numero, ligne) in zip(axes.flat, montres):
        tornade(case, par_constantes.get(constantes_de(ligne), []))
        titre = case.set_title("", fontsize=9)
        nom = f"n° {numero}: {etiquette_point(ligne, variables)}"
        # A title fits its column, beside its rates' names.
        tenir_en_largeur(figure, titre, lambda n, nom=nom: retourner(nom, n), 160 // colonnes, largeur)
    for case in list(axes.flat)[len(montres) :]:
        case.set_visible(False)
    axes.flat[0].legend(fontsize=8, loc="lower right")
    if regroupees is not None:
        fixes = fixes_regroupes(fixes, regroupees)
    titre = "lapins: " + decrire_fixes(fixes, 105) if fixes else "lapins"
    titre += "\nelasticity: % change of the figure for 1 % more of the rate"
    if plusieurs_cles:
        titre += "; a chart a setting, whatever its key"
    figure.suptitle(titre + (f" · {note}" if note else ""), fontsize=10)
    figure.tight_layout()
    return figure


def tornade(case, rangs):
    """One setting's bars, the rate that matters most at the top."""
    rangs = sorted(rangs, key=lambda r: max(abs(nombre(r["elasticiteSurvie"])), abs(nombre(r["elasticiteLambda"]))))
    y = range(len(rangs))
    survie = [nombre(r["elasticiteSurvie"]) for r in rangs]
    croissance = [nombre(r["elasticiteLambda"]) for r in rangs]
    case.barh([v + 0.2 for v in y], survie, height=0.4, color=COULEUR_SURVIE, label="survival to the last month")
    case.barh([v - 0.2 for v in y], croissance, height=0.4, color=COULEUR_LAMBDA, label="monthly growth λ")
    case.set_yticks(list(y))
    case.set_yticklabels([NOMS[r["constante"]][1] for r in rangs], fontsize=8)
    case.axvline(0, color="0.3", linewidth=0.8)
    case.tick_params(axis="x", labelsize=8, labelbottom=True)
    case.grid(axis="x", alpha=0.3)
