"""The plot: a readable image of the expected size (its pixels are not checked)."""

import struct
import xml.etree.ElementTree as ET

import pytest
from balayage.commande import main
from balayage.constantes import lire_defauts, noms
from balayage.panneaux import dessiner_graphique
from balayage.lignes import ligne_csv
from balayage.rapport import Resultat

try:
    import matplotlib.image
except ImportError:
    matplotlib = None


@pytest.fixture
def sans_matplotlib_echoue():
    if matplotlib is None:
        pytest.fail(
            "python3-matplotlib is not installed (apt-get install python3-matplotlib): the plot cannot be tested"
        )


def taille_png(chemin):
    tete = chemin.read_bytes()[:24]
    assert tete[:8] == b"\x89PNG\r\n\x1a\n" and tete[12:16] == b"IHDR"
    return struct.unpack(">II", tete[16:24])


def test_le_graphique_du_balayage_reel(sans_matplotlib_echoue, balayage_reel):
    assert balayage_reel.code == 0, balayage_reel.erreurs
    assert taille_png(balayage_reel.graphique) == (1200, 800)
    assert matplotlib.image.imread(balayage_reel.graphique).shape[:2] == (800, 1200)


def ligne(statut="ok", borne=True, **constantes):
    point = dict(lire_defauts(), **constantes)
    chiffres = {
        "moyenneLapinsVivants": "1.5e+03",
        "proportionPerdurationEspece": "60",
        "nombreDisparitionEspece": "12",
        "borneInfConfidenceInterval": "-20" if borne else "",
        "borneSupConfidenceInterval": "3020" if borne else "",
    }
    resultat = Resultat(chiffres, "0.1", "ok") if statut == "ok" else Resultat.echec(statut)
    return ligne_csv(point, resultat)


def lignes_a_deux_constantes():
    # A failed point and one without an interval among them.
    lignes = [ligne(NBRMOISEXPERIENECE=m, MINPETITS=p) for m in ("40", "60", "80") for p in ("1", "2")]
    lignes[1] = ligne(statut="lapins exited with status 1", NBRMOISEXPERIENECE="40", MINPETITS="2")
    lignes[2] = ligne(borne=False, NBRMOISEXPERIENECE="60", MINPETITS="1")
    return lignes


@pytest.mark.parametrize("logarithmique", [False, True], ids=["linear", "log"])
@pytest.mark.parametrize("variables", [["NBRMOISEXPERIENECE"], ["NBRMOISEXPERIENECE", "MINPETITS"]])
@pytest.mark.parametrize("extension", [".png", ".svg"])
def test_une_ou_deux_constantes(sans_matplotlib_echoue, tmp_path, variables, extension, logarithmique):
    lignes = lignes_a_deux_constantes()
    if len(variables) == 1:
        lignes = [l for l in lignes if l["MINPETITS"] == "1"]
    fixes = {n: lignes[0][n] for n in noms() if n not in variables}
    chemin = tmp_path / f"g{extension}"
    dessiner_graphique(lignes, variables, fixes, chemin, logarithmique)
    if extension == ".png":
        assert taille_png(chemin) == (1200, 800)
        assert matplotlib.image.imread(chemin).shape[:2] == (800, 1200)
    else:
        racine = ET.parse(chemin).getroot()
        assert racine.tag == "{http://www.w3.org/2000/svg}svg"
        assert (racine.get("width"), racine.get("height")) == ("864pt", "576pt")  # 12 x 8 inches


def test_sans_matplotlib_un_message_clair(monkeypatch, tmp_path, capsys):
    monkeypatch.setitem(__import__("sys").modules, "matplotlib", None)
    code = main(["NBRMOISEXPERIENECE=40,60", "--graphique", str(tmp_path / "g.png"), "--dossier", str(tmp_path / "a")])
    erreurs = capsys.readouterr()[1]
    assert code == 1
    assert "--graphique needs matplotlib" in erreurs and "apt-get install python3-matplotlib" in erreurs
    assert list(tmp_path.iterdir()) == []


# The plot of real points: the README's sweep, 30 replications of 120 months.
from donnees_figures import jeu  # noqa: E402
from balayage.panneaux import figure_graphique  # noqa: E402


def textes(figure):
    return [t.get_text() for t in figure.findobj(matplotlib.text.Text)]


def points_traces(axe):
    """The dots of the replications: (x, y) of every scatter, in order."""
    return [tuple(xy) for c in axe.collections for xy in c.get_offsets()]


def fixes_de(lignes, variables):
    return {n: lignes[0][n] for n in noms() if n not in variables}


def panneaux(figure):
    """(counts, survival) axes pairs of the plot, and its legend."""
    axes = figure.axes
    return list(zip(axes[0::2], axes[1::2])), figure.legends[0]


@pytest.mark.parametrize("logarithmique", [False, True], ids=["linear", "log"])
def test_les_noms_que_connaissent_les_utilisateurs(sans_matplotlib_echoue, logarithmique):
    donnees = jeu("readme")
    figure = figure_graphique(
        donnees.lignes,
        ["PROBAPROCREATION"],
        fixes_de(donnees.lignes, ["PROBAPROCREATION"]),
        logarithmique,
        donnees.replications,
    )
    ((axe, axe_pourcent),), legende = panneaux(figure)
    # The program's own meaning of the constant, and its name on the command line.
    assert axe_pourcent.get_xlabel() == "probability that a mature female gives birth in a month (PROBAPROCREATION)"
    assert axe.get_ylabel().startswith("living rabbits after 120 months")
    assert axe_pourcent.get_ylabel() == "surviving (%)"
    titre = figure._suptitle.get_text()
    assert "duration 120" in titre and "replications 30" in titre
    assert [t.get_text() for t in axe_pourcent.get_xticklabels()] == ["0.05", "0.1", "0.15", "0.2", "0.25"]
    tout = " ".join(textes(figure))
    for interne in ("moyenneLapinsVivants", "proportionPerdurationEspece", "ConfidenceInterval", "NBRMOIS"):
        assert interne not in tout
    # The interval is named for what it is.
    assert any("report's 95 % interval (Student" in t.get_text() for t in legende.texts)
    matplotlib.pyplot.close(figure)


def test_l_echelle_se_choisit_sur_l_etendue_des_comptes(sans_matplotlib_echoue):
    donnees = jeu("readme")
    fixes = fixes_de(donnees.lignes, ["PROBAPROCREATION"])
    # From 2 to 44,000 rabbits: decades apart, a log scale.
    figure = figure_graphique(donnees.lignes, ["PROBAPROCREATION"], fixes, None, donnees.replications)
    assert figure.axes[0].get_yscale() == "log"
    matplotlib.pyplot.close(figure)
    proches = [
        dict(l, moyenneLapinsVivants=str(50 + i), borneInfConfidenceInterval="40", borneSupConfidenceInterval="70")
        for i, l in enumerate(donnees.lignes)
    ]
    figure = figure_graphique(proches, ["PROBAPROCREATION"], fixes, None, None)
    assert figure.axes[0].get_yscale() == "linear"
    matplotlib.pyplot.close(figure)


def test_l_echelle_log_garde_les_zeros_et_les_bornes_negatives(sans_matplotlib_echoue):
    donnees = jeu("readme")
    figure = figure_graphique(
        donnees.lignes, ["PROBAPROCREATION"], fixes_de(donnees.lignes, ["PROBAPROCREATION"]), True, donnees.replications
    )
    ((axe, _),), legende = panneaux(figure)
    bas, haut = axe.get_ylim()
    (zero,) = [t for t in axe.texts if t.get_text() == "0"]
    plancher = zero.xy[1]
    assert bas < plancher < 1
    # Each surviving replication's count, from the replication rows; the
    # extinct ones, as many as the report counts, numbered on the bottom row.
    points = points_traces(axe)
    eteintes = sum(int(l["nombreDisparitionEspece"]) for l in donnees.lignes)
    assert eteintes == 75 and len(points) == 75
    nombres = [int(t.get_text()) for t in axe.texts if t.get_text() != "0"]
    assert sum(nombres) == eteintes
    assert sorted(y for _, y in points) == sorted(
        float(r["vivants"]) for r in donnees.replications if r["vivants"] != "0"
    )
    assert max(y for _, y in points) < haut
    # At their own value: within the mark's small share of the step.
    par_valeur = sorted(float(r["PROBAPROCREATION"]) for r in donnees.replications if r["vivants"] != "0")
    for (x, _), p in zip(sorted(points), par_valeur):
        assert abs(x - p) <= 0.05 * 0.06
    # The lower bounds below 0 (at 0.1 and 0.15) end on the bottom row with a marker.
    fleches = [l for l in axe.lines if l.get_marker() == "v"]
    assert sorted(float(l.get_xdata()[0]) for l in fleches) == [0.1, 0.15]
    assert all(l.get_ydata()[0] == plancher for l in fleches)
    assert any("low bound at or below 0" in t.get_text() for t in legende.texts)
    matplotlib.pyplot.close(figure)


def test_a_l_echelle_lineaire_la_borne_negative_est_tracee(sans_matplotlib_echoue):
    donnees = jeu("readme")
    figure = figure_graphique(
        donnees.lignes,
        ["PROBAPROCREATION"],
        fixes_de(donnees.lignes, ["PROBAPROCREATION"]),
        False,
        donnees.replications,
    )
    axe = figure.axes[0]
    segments = [
        min(l.get_ydata()) for l in axe.lines if len(l.get_xdata()) == 2 and l.get_xdata()[0] == l.get_xdata()[1]
    ]
    # The bounds the points' reports print, to their 6 digits.
    assert sorted(segments)[:2] == pytest.approx([-731.157, -63.1245], rel=1e-6)
    assert not [l for l in axe.lines if l.get_marker() == "v"]
    assert axe.get_ylim()[0] < -731.157
    matplotlib.pyplot.close(figure)


def test_une_ligne_par_graine(sans_matplotlib_echoue, tmp_path):
    donnees = jeu("graines")
    variables = ["PROBAPROCREATION", "graine"]
    figure = figure_graphique(
        donnees.lignes, variables, fixes_de(donnees.lignes, variables), True, donnees.replications
    )
    _, legende = panneaux(figure)
    noms = [t.get_text() for t in legende.texts]
    assert noms[:2] == ["key 1", "key 2"]
    # Each key's dots in a place of its own, key 1's left of key 2's.
    axe = figure.axes[0]
    couleurs = {tuple(c.get_facecolor()[0][:3]) for c in axe.collections}
    assert len(couleurs) == 2 and len(points_traces(axe)) == sum(1 for r in donnees.replications if r["vivants"] != "0")
    for p in (0.1, 0.2):
        par_couleur = {}
        for c in axe.collections:
            xs = [x for x, _ in c.get_offsets() if abs(x - p) < 0.05]
            par_couleur.setdefault(tuple(c.get_facecolor()[0][:3]), []).extend(xs)
        premiere, seconde = par_couleur.values()
        assert max(premiere) < min(seconde)
    matplotlib.pyplot.close(figure)
    # Keys that vary without being named are told apart all the same.
    figure = figure_graphique(
        donnees.lignes, ["PROBAPROCREATION"], fixes_de(donnees.lignes, variables), True, donnees.replications
    )
    assert [t.get_text() for t in figure.legends[0].texts][:2] == noms[:2]
    matplotlib.pyplot.close(figure)


def lignes_de_graines(nombre_graines, valeurs=("0.1", "0.2", "0.3")):
    lignes = []
    for p in valeurs:
        for g in range(1, nombre_graines + 1):
            l = ligne(PROBAPROCREATION=p)
            l.update(graine=str(g), moyenneLapinsVivants=str(10 * g + 100 * float(p)))
            lignes.append(l)
    return lignes


@pytest.mark.parametrize("nombre_graines", [2, 40, 200])
def test_quel_que_soit_le_nombre_de_lignes(sans_matplotlib_echoue, nombre_graines):
    """Every mark within a small fixed share of the step about its value, the
    legend capped and outside the panels, every mark clipped to its axes."""
    lignes = lignes_de_graines(nombre_graines)
    variables = ["PROBAPROCREATION", "graine"]
    figure = figure_graphique(lignes, variables, fixes_de(lignes, variables), None, None)
    ((axe, survie),), legende = panneaux(figure)
    for a in (axe, survie):
        for trace in a.lines:
            assert trace.get_clip_on()
            if trace.get_transform() != a.transData:
                continue  # the line that sets the 0 row apart, across the axes
            for x in trace.get_xdata():
                assert min(abs(x - v) for v in (0.1, 0.2, 0.3)) <= 0.1 * 0.15 + 1e-12
    assert len(legende.texts) <= 12 + 5
    if nombre_graines > 12:
        assert any(f"and {nombre_graines - 11} more" in t.get_text() for t in legende.texts)
    figure.canvas.draw()
    boite = legende.get_window_extent()
    for a in (axe, survie):
        assert not boite.overlaps(a.get_window_extent())
    matplotlib.pyplot.close(figure)


def test_une_grille_de_trois_variables_en_colonnes(sans_matplotlib_echoue):
    lignes = [dict(l, MINPETITS=m) for m in ("1", "2", "3") for l in lignes_de_graines(2)]
    variables = ["PROBAPROCREATION", "MINPETITS", "graine"]
    figure = figure_graphique(
        lignes, ["MINPETITS", "PROBAPROCREATION", "graine"], fixes_de(lignes, variables), None, None
    )
    paires, legende = panneaux(figure)
    # Along x the first numeric constant, MINPETITS; by colour PROBAPROCREATION
    # and the key; a column per... none left: one panel.
    assert len(paires) == 1
    matplotlib.pyplot.close(figure)
    lignes = [dict(l, MAXPETITS=m) for m in ("6", "8") for l in lignes]
    variables = ["PROBAPROCREATION", "MINPETITS", "MAXPETITS", "graine"]
    figure = figure_graphique(lignes, variables, fixes_de(lignes, variables), None, None)
    paires, legende = panneaux(figure)
    assert [a.get_title() for a, _ in paires] == ["largest litter 6", "largest litter 8"]
    assert legende.get_title().get_text() == "smallest litter, key"
    matplotlib.pyplot.close(figure)


def test_les_cles_regroupees(sans_matplotlib_echoue):
    from balayage.regroupement import regrouper

    donnees = jeu("graines")
    regroupees = regrouper(donnees.lignes, donnees.replications)
    variables = ["PROBAPROCREATION", "graine"]
    figure = figure_graphique(
        regroupees, variables, fixes_de(donnees.lignes, variables), True, donnees.replications, regroupe=True
    )
    ((axe, _),), legende = panneaux(figure)
    assert any("mean ± 1.96 standard errors" in t.get_text() for t in legende.texts)
    titre = figure._suptitle.get_text()
    assert "keys pooled" in titre and "key " not in titre.replace("keys", "")
    # The replications pooled: the two keys' 30 each.
    assert "replications 60 (2 keys of 30)" in titre.replace("\n", " ")
    # Every replication of both keys at its setting.
    assert len(points_traces(axe)) == sum(1 for r in donnees.replications if r["vivants"] != "0")
    matplotlib.pyplot.close(figure)


@pytest.mark.parametrize(
    "grille",
    [
        ["graine=1,2", "MINPETITS=1,2"],
        ["NBRMOISEXPERIENECE=60"],
        ["MINPETITS=1,2", "MAXPETITS=7,8", "NBRMOISEXPERIENECE=40,60"],
    ],
    ids=["keys first", "nothing varies", "three constants"],
)
def test_le_graphique_prend_les_grilles_de_la_page(sans_matplotlib_echoue, tmp_path, monkeypatch, grille):
    from conftest import Experiences

    monkeypatch.chdir(tmp_path)
    assert main([*grille, "--graphique", "g.png", "--dossier", "a"], executant=Experiences(pause=0)) == 0
    assert taille_png(tmp_path / "g.png") == (1200, 800)


def test_un_panneau_par_graine(sans_matplotlib_echoue):
    lignes = lignes_de_graines(14)
    variables = ["PROBAPROCREATION", "graine"]
    figure = figure_graphique(lignes, variables, fixes_de(lignes, variables), None, None, facettes_graine=True)
    paires, legende = panneaux(figure)
    # The first 12 keys, a panel each, titled by it, and the figure says so.
    assert [a.get_title() for a, _ in paires] == [f"key {g}" for g in range(1, 13)]
    assert "the first 12 of 14 panels" in " ".join(figure._suptitle.get_text().split())
    assert all(len(a.get_lines()) >= 1 for a, _ in paires)
    matplotlib.pyplot.close(figure)


def test_les_cles_seules_en_abscisse(sans_matplotlib_echoue):
    lignes = [dict(ligne(), graine=str(g), moyenneLapinsVivants=str(10 * g)) for g in range(1, 201)]
    figure = figure_graphique(lignes, ["graine"], fixes_de(lignes, ["graine"]), None, None)
    ((_, survie),), _ = panneaux(figure)
    noms = [t.get_text() for t in survie.get_xticklabels()]
    assert 1 < len(noms) <= 12 and noms[0] == "key 1"
    matplotlib.pyplot.close(figure)


@pytest.mark.parametrize("facettes", [[], ["--facettes", "graine"]], ids=["the same plot", "the file's in facets"])
def test_la_page_montre_les_figures_des_fichiers(sans_matplotlib_echoue, tmp_path, monkeypatch, facettes):
    import re
    from pathlib import Path

    import balayage.dessins
    import balayage.page
    from conftest import Experiences

    faites = {"figure_graphique": 0, "figure_eventail": 0}
    for nom in faites:
        vraie = getattr(balayage.page, nom)

        def comptee(*arguments, vraie=vraie, nom=nom, **options):
            faites[nom] += 1
            return vraie(*arguments, **options)

        for module in (balayage.dessins, balayage.page):
            monkeypatch.setattr(module, nom, comptee)

    class AvecRapports(Experiences):
        # Every output of a point, as lapins-experience leaves them: the page and the fan chart read them.
        def __call__(self, point, arbre, *arguments):
            resultat = super().__call__(point, arbre, *arguments)
            for fichier in ("rapport.txt", "resume.csv"):
                (Path(arbre) / fichier).write_text(f"{fichier} of {point['MINPETITS']}\n")
            return resultat

    monkeypatch.chdir(tmp_path)
    sorties = ["--graphique", "g.svg", *facettes, "--eventail", "e.svg", "--page", "p.html", "--dossier", "a"]
    with matplotlib.rc_context({"svg.hashsalt": "lapins"}):
        assert main(["graine=1,2", "MINPETITS=1,2", *sorties], executant=AvecRapports(pause=0)) == 0
    # Each figure made once for its file and the page, unless the page's plot is not the file's.
    assert faites == {"figure_graphique": 2 if facettes else 1, "figure_eventail": 1}
    page = (tmp_path / "p.html").read_text(encoding="utf-8")
    graphique, eventail = re.findall(r"<figure>(<svg.*?</svg>)", page, re.S)[:2]
    fichier = balayage.page.svg_de_page((tmp_path / "g.svg").read_text(encoding="utf-8"), "graphique")
    assert (graphique == fichier) is not facettes
    assert eventail == balayage.page.svg_de_page((tmp_path / "e.svg").read_text(encoding="utf-8"), "eventail")
