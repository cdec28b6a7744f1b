"""Layouts that cannot be misread: every kind of figure (the plot, the fan
chart, the tornado charts, and the page's figures), drawn at 1, 4 and 12
panels and with long names, is checked on what matplotlib really draws: no
two texts overlap, no text lies over a panel it is not part of, and none
leaves the figure. Pixels alone would not tell a legend over an axis label
from a picture that reads."""

import itertools

import pytest
from balayage.constantes import identite_point, lire_defauts, noms, taux
from balayage.description import colonnes
from balayage.etiquettes import identite
from balayage.regroupement import regrouper
from donnees_figures import jeu

try:
    import matplotlib
    import matplotlib.text
    from balayage.eventail import figure_eventail
    from balayage.graphique import pyplot
    from balayage.panneaux import figure_graphique
    from balayage.sensibilite import figure_tornades
except ImportError:
    matplotlib = None

# Overlaps of a pixel or less are antialiasing, not texts over one another.
MARGE = 1.0
# A value and a key as long as the command line takes them.
LONGUE = "0.250000000000000000001"
CLE_LONGUE = "4294967295/4294967294/4294967293/4294967292/4294967291/4294967290"


@pytest.fixture(autouse=True)
def avec_matplotlib():
    if matplotlib is None:
        pytest.fail("python3-matplotlib is not installed (apt-get install python3-matplotlib): no figure to lay out")


def textes_dessines(figure):
    """[(text, its box in pixels)] of every text the figure draws: the hidden ones (tick labels turned
    off, panels left empty, marks clipped out of their axes) are not drawn, and so not counted."""
    dessines = []
    vrai = matplotlib.text.Text.draw

    def draw(texte, renderer):
        vrai(texte, renderer)
        annotation = isinstance(texte, matplotlib.text.Annotation)
        if texte.get_visible() and texte.get_text().strip() and (not annotation or texte._check_xy(renderer)):
            dessines.append((texte, texte.get_window_extent(renderer)))

    matplotlib.text.Text.draw = draw
    try:
        figure.canvas.draw()
    finally:
        matplotlib.text.Text.draw = vrai
    return dessines


def chevauche(a, b):
    largeur = min(a.x1, b.x1) - max(a.x0, b.x0)
    hauteur = min(a.y1, b.y1) - max(a.y0, b.y0)
    return largeur > MARGE and hauteur > MARGE


def nom(texte):
    return repr(texte.get_text()[:50])


def defauts_de_disposition(figure):
    """What is wrong with the figure's layout, in words: texts out of it, over one another, or over a
    panel they are not part of."""
    textes = textes_dessines(figure)
    cadre = figure.bbox
    defauts = []
    for texte, boite in textes:
        if boite.x0 < cadre.x0 - MARGE or boite.y0 < cadre.y0 - MARGE or boite.x1 > cadre.x1 + MARGE:
            defauts.append(f"{nom(texte)} leaves the figure: {boite.bounds}")
        elif boite.y1 > cadre.y1 + MARGE:
            defauts.append(f"{nom(texte)} leaves the figure at the top: {boite.bounds}")
    for (a, boite_a), (b, boite_b) in itertools.combinations(textes, 2):
        if chevauche(boite_a, boite_b):
            defauts.append(f"{nom(a)} and {nom(b)} overlap: {boite_a.bounds}, {boite_b.bounds}")
    panneaux = [axe for axe in figure.axes if axe.get_visible() and axe.axison]
    for texte, boite in textes:
        for axe in panneaux:
            if texte.axes is not axe and chevauche(boite, axe.bbox):
                defauts.append(f"{nom(texte)} lies over a panel it is not of: {boite.bounds}, {axe.bbox.bounds}")
    return defauts


def verifier(figure):
    try:
        defauts = defauts_de_disposition(figure)
    finally:
        pyplot().close(figure)
    assert defauts == []


def fixes_de(lignes, variables):
    return {n: lignes[0][n] for n in noms() if n not in variables}


def cloner(donnees, **axes):
    """The set's points again for every combination of the values of `axes` ({name: values}; graine
    for keys), their replications, months and exact figures with them, in the grid's order (the set's
    points varying slowest)."""
    noms = list(axes)
    lignes, replications, mois, exacts = [], [], [], {}
    combinaisons = list(itertools.product(*axes.values()))
    par_point = {}
    for r in donnees.replications:
        par_point.setdefault(identite(r), []).append(r)
    mois_par_point = {}
    for m in donnees.mois:
        mois_par_point.setdefault(identite(m), []).append(m)
    for ligne in donnees.lignes:
        for valeurs in combinaisons:
            changes = dict(zip(noms, valeurs))
            nouvelle = dict(ligne, **changes)
            lignes.append(nouvelle)
            replications += [dict(r, **changes) for r in par_point.get(identite(ligne), [])]
            mois += [dict(m, **changes) for m in mois_par_point.get(identite(ligne), [])]
            if identite(ligne) in donnees.exacts:
                exacts[identite(nouvelle)] = donnees.exacts[identite(ligne)]
    donnees.lignes, donnees.replications, donnees.mois, donnees.exacts = lignes, replications, mois, exacts
    return donnees


# The plot.


def plot_un_panneau(theorie=True):
    donnees = jeu("readme", theorie=theorie)
    variables = ["PROBAPROCREATION"]
    return figure_graphique(donnees.lignes, variables, fixes_de(donnees.lignes, variables), None, donnees.replications)


def plot_trois_lignes():
    # Three keys' lines at each value, with as many replications that died out at each.
    donnees = cloner(jeu("readme", theorie=True), graine=["1", "2", "3"])
    variables = ["PROBAPROCREATION", "graine"]
    return figure_graphique(donnees.lignes, variables, fixes_de(donnees.lignes, variables), None, donnees.replications)


def plot_quatre_panneaux():
    donnees = cloner(jeu("readme", theorie=True), MINPETITS=["2", "3"], MAXPETITS=["6", "7", "8", "9"])
    variables = ["PROBAPROCREATION", "MINPETITS", "MAXPETITS"]
    return figure_graphique(donnees.lignes, variables, fixes_de(donnees.lignes, variables), None, donnees.replications)


def plot_douze_panneaux():
    donnees = cloner(jeu("readme", theorie=True), graine=[str(g) for g in range(1, 15)])
    variables = ["PROBAPROCREATION", "graine"]
    return figure_graphique(
        donnees.lignes,
        variables,
        fixes_de(donnees.lignes, variables),
        None,
        donnees.replications,
        facettes_graine=True,
    )


def plot_noms_longs():
    donnees = cloner(jeu("readme", theorie=True), MATURE=[LONGUE, "0.9"], graine=[CLE_LONGUE, "1"])
    variables = ["PROBAPROCREATION", "MATURE", "graine"]
    fixes = dict(fixes_de(donnees.lignes, variables), IMMATURE=LONGUE)
    return figure_graphique(donnees.lignes, variables, fixes, None, donnees.replications)


def plot_regroupe():
    donnees = cloner(jeu("readme", theorie=True), graine=["1", "2", "3"])
    regroupees = regrouper(donnees.lignes, donnees.replications)
    variables = ["PROBAPROCREATION", "graine"]
    fixes = fixes_de(donnees.lignes, variables)
    return figure_graphique(regroupees, variables, fixes, None, donnees.replications, regroupe=True)


# The fan chart.


def avec_quasi(donnees, seuil):
    """The set's exact figures with shares above a threshold of quasi-extinction, rising from 0 to the share
    alive, as where the initial rabbits are fewer than the threshold."""
    for k, m in donnees.exacts.items():
        au_dessus = [v * i / max(len(m.mois) - 1, 1) for i, v in enumerate(m.vivantes)]
        donnees.exacts[k] = m._replace(seuil=seuil, au_dessus=au_dessus)
    return donnees


def eventail(nom, selection=None, longs=False, theorie=True, quasi=None, **axes):
    donnees = jeu(nom, theorie=theorie)
    if quasi is not None:
        donnees = avec_quasi(donnees, quasi)
    if axes:
        donnees = cloner(donnees, **axes)
    variables = ["PROBAPROCREATION", *axes]
    fixes = fixes_de(donnees.lignes, variables)
    if longs:
        fixes["IMMATURE"] = LONGUE
    figure, _ = figure_eventail(donnees.lignes, donnees.mois, variables, fixes, selection, donnees.exacts or None)
    return figure


def eventail_regroupe():
    donnees = cloner(jeu("readme", theorie=True), graine=["1", "2", "3"])
    regroupees = regrouper(donnees.lignes, donnees.replications)
    variables = ["PROBAPROCREATION", "graine"]
    figure, _ = figure_eventail(
        regroupees, donnees.mois, variables, fixes_de(donnees.lignes, variables), None, donnees.exacts, regroupe=True
    )
    return figure


# The tornado charts.


def sensibilites_de(lignes):
    """Each point's sensitivities, of every rate, growing with its number."""
    return {
        identite_point(l): [
            dict(
                zip(
                    colonnes("sensibilite"),
                    (nom, "0.5", "0", str(0.1 * (i + 1) * (k + 1)), "0", str(-0.2 * (i + 1) + k)),
                )
            )
            for k, nom in enumerate(taux())
        ]
        for i, l in enumerate(lignes)
    }


def tornades(nombre, longs=False):
    valeurs = [f"0.{10 + i}" if not longs else f"0.{10 + i}00000000000000000001" for i in range(nombre)]
    lignes = [dict(lire_defauts(), PROBAPROCREATION=v, MATURE=LONGUE if longs else "0.9", statut="ok") for v in valeurs]
    variables = ["PROBAPROCREATION", "MATURE"] if longs else ["PROBAPROCREATION"]
    fixes = fixes_de(lignes, variables)
    if longs:
        fixes["graine"] = CLE_LONGUE
    return figure_tornades(lignes, sensibilites_de(lignes), variables, fixes)


FIGURES = {
    "plot, 1 panel": plot_un_panneau,
    "plot, 1 panel, no exact figures": lambda: plot_un_panneau(theorie=False),
    "plot, 3 lines a value": plot_trois_lignes,
    "plot, 4 panels": plot_quatre_panneaux,
    "plot, 12 panels": plot_douze_panneaux,
    "plot, long names": plot_noms_longs,
    "plot, keys pooled": plot_regroupe,
    "fan chart, 1 point": lambda: eventail("readme", [4]),
    "fan chart, 3 points": lambda: eventail("readme", [1, 3, 5]),
    "fan chart, 4 panels": lambda: eventail("readme", [1, 2, 3, 4]),
    "fan chart, 4 panels, no exact figures": lambda: eventail("readme", [1, 2, 3, 4], theorie=False),
    "fan chart, 3 points, no exact figures": lambda: eventail("readme", [1, 3, 5], theorie=False),
    "fan chart, 5 panels": lambda: eventail("readme"),
    "fan chart, 12 panels": lambda: eventail("quatorze"),
    "fan chart, 12 panels of 14, long names": lambda: eventail(
        "quatorze", longs=True, MATURE=[LONGUE], graine=[CLE_LONGUE]
    ),
    "fan chart, keys pooled": eventail_regroupe,
    "fan chart, 3 points, above 10 rabbits": lambda: eventail("readme", [1, 3, 5], quasi=10),
    "fan chart, 5 panels, above 10 rabbits": lambda: eventail("readme", quasi=10),
    "fan chart, 12 panels of 14, long names, above 10000 rabbits": lambda: eventail(
        "quatorze", longs=True, quasi=10000, MATURE=[LONGUE], graine=[CLE_LONGUE]
    ),
    "tornado, 1 panel": lambda: tornades(1),
    "tornado, 4 panels": lambda: tornades(4),
    "tornado, 12 panels": lambda: tornades(12),
    "tornado, 14 settings, long names": lambda: tornades(14, longs=True),
}


@pytest.mark.parametrize("faire", FIGURES.values(), ids=FIGURES.keys())
def test_aucun_texte_n_en_cache_un_autre(faire):
    verifier(faire())


@pytest.mark.parametrize("regroupe", [False, True], ids=["points", "keys pooled"])
def test_les_figures_de_la_page(monkeypatch, tmp_path, regroupe):
    """The page's own figures, as it makes them: the plot, the fan chart and the tornado charts."""
    import balayage.page

    faites = []
    vraie = balayage.page.svg_en_ligne

    def retenir(figure, prefixe):
        faites.append((prefixe, defauts_de_disposition(figure)))
        return vraie(figure, prefixe)

    monkeypatch.setattr(balayage.page, "svg_en_ligne", retenir)
    donnees = cloner(jeu("readme", theorie=True), graine=["1", "2", "3"])
    variables = ["PROBAPROCREATION", "graine"]
    balayage.page.ecrire_page(
        tmp_path / "p.html",
        donnees.lignes,
        variables,
        fixes_de(donnees.lignes, variables),
        replications=donnees.replications,
        mois=donnees.mois,
        exacts=donnees.exacts,
        regroupees=regrouper(donnees.lignes, donnees.replications) if regroupe else None,
        sensibilites=sensibilites_de(donnees.lignes),
    )
    assert [p for p, _ in faites] == ["graphique", "eventail", "sensibilite"]
    assert {p: d for p, d in faites} == {p: [] for p, _ in faites}
