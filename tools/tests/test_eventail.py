"""The fan chart: its figures from the month rows, and its structure."""

import statistics
import struct
import xml.etree.ElementTree as ET

import pytest
from balayage.constantes import lire_defauts, noms
from balayage.outil import ErreurUsage
from balayage.eventail import dessiner_eventail, eventails, figure_eventail, lire_selection, note_selection
from balayage.etiquettes import identite
from conftest import lancer
from donnees_figures import jeu

try:
    import matplotlib
    import matplotlib.collections
    import matplotlib.pyplot
except ImportError:
    matplotlib = None


@pytest.fixture
def avec_matplotlib():
    if matplotlib is None:
        pytest.fail(
            "python3-matplotlib is not installed (apt-get install python3-matplotlib): the fan chart cannot be tested"
        )


def test_les_quantiles_et_la_survie_d_un_point():
    point = dict(lire_defauts(), graine="1")
    # Three replications of two months: one grows, one dies out in the second
    # month, one in the first.
    vivants = {1: [7, 8, 9], 2: [7, 3, 0], 3: [7, 0, 0]}
    lignes = [
        {**point, "replication": str(r), "mois": str(m), "vivants": str(v), "naissances": "0", "morts": "0"}
        for r, liste in vivants.items()
        for m, v in enumerate(liste)
    ]
    autre = dict(point, graine="2")
    lignes.append({**autre, "replication": "1", "mois": "0", "vivants": "1000", "naissances": "0", "morts": "0"})
    (eventail,) = eventails(lignes, {identite(point)}).values()
    assert eventail.mois == [0, 1, 2]
    assert eventail.mediane == [7, 3, 0]
    # Nearest ranks, counts as counts. Month 1, sorted 0, 3, 8: the 25 % is the
    # first (ceil(0.75) = 1), the 95 % the third (ceil(2.85) = 3).
    assert eventail.q25[1] == 0 and eventail.q75[1] == 8 and eventail.q95[1] == 8
    assert eventail.q05[2] == 0 and eventail.q95[2] == 9
    assert eventail.vivantes == [3, 2, 1] and eventail.replications == [3, 3, 3]
    parts, bas, haut = eventail.survie()
    assert parts == pytest.approx([100, 200 / 3, 100 / 3])
    assert haut[0] == 100 and bas[0] == pytest.approx(100 * 3 / (3 + 1.959964**2), abs=1e-4)


@pytest.mark.parametrize(
    "texte, numeros",
    [("1,4,7:9", [1, 4, 7, 8, 9]), ("2:24:2", list(range(2, 25, 2))), ("3, 3,1", [3, 1]), ("12", [12])],
)
def test_la_selection(texte, numeros):
    assert lire_selection(texte) == numeros


@pytest.mark.parametrize(
    "texte, message",
    [
        ("0", "numbered from 1"),
        ("a", "'a' is not a point's number"),
        ("5:3", "numbered from 1"),
        ("1,,2", "'' is not"),
        ("1:13", "more than 12 points"),
        ("1:3:0", "at least 1"),
        ("-1", "'-1' is not"),
    ],
)
def test_la_selection_refusee(texte, message):
    with pytest.raises(ErreurUsage, match=message):
        lire_selection(texte)


def test_la_note_dit_quels_points():
    assert note_selection([1, 2, 3], 3) is None
    assert note_selection([1, 2, 3, 5, 7, 8], 9) == (
        "6 of the 9 points shown: n° 1–3, 5, 7–8 in the sweep's order (--points-eventail chooses them)"
    )


def fixes_de(lignes, variables):
    return {n: lignes[0][n] for n in noms() if n not in variables}


def panneaux(figure):
    """(fan, survival) axes, in order: each fan has a survival axis under it."""
    axes = [a for a in figure.axes if a.axison]
    return list(zip(axes[::2], axes[1::2]))


def remplissages(axe):
    return [c for c in axe.collections if isinstance(c, matplotlib.collections.PolyCollection)]


def note(figure):
    return [t.get_text() for t in figure.texts if "points shown" in t.get_text()]


def test_un_panneau_par_point_du_balayage_du_readme(avec_matplotlib):
    donnees = jeu("readme")
    figure, montres = figure_eventail(
        donnees.lignes, donnees.mois, ["PROBAPROCREATION"], fixes_de(donnees.lignes, ["PROBAPROCREATION"])
    )
    assert montres == [1, 2, 3, 4, 5] and note(figure) == []
    paires = panneaux(figure)
    assert [f.get_title(loc="left") for f, _ in paires] == [
        f"n° {i}: procreation {p}" for i, p in enumerate(("0.05", "0.1", "0.15", "0.2", "0.25"), 1)
    ]
    finales = {}
    for r in donnees.replications:
        finales.setdefault(r["PROBAPROCREATION"], []).append(int(r["vivants"]))
    for (fan, survie), ligne in zip(paires, donnees.lignes):
        # The 90 % and 50 % bands and the median; the share alive and its interval.
        assert len(remplissages(fan)) == 2 and len(fan.lines) == 1
        assert len(remplissages(survie)) == 1 and len(survie.lines) == 1
        assert fan.get_yscale() == "symlog" and fan.get_ylim()[0] == 0
        # The last month's median is the replications' final counts' lower median (a count), and
        # the share alive then is the report's percentage.
        assert fan.lines[0].get_ydata()[-1] == statistics.median_low(finales[ligne["PROBAPROCREATION"]])
        assert survie.lines[0].get_ydata()[-1] == pytest.approx(float(ligne["proportionPerdurationEspece"]), abs=1e-3)
        assert list(fan.lines[0].get_xdata()) == list(range(121))
    assert [f.get_ylabel() for f, _ in paires] == ["living rabbits", "", "", "living rabbits", ""]
    assert [s.get_ylabel() for _, s in paires] == ["alive (%)", "", "", "alive (%)", ""]
    assert {s.get_xlabel() for _, s in paires[2:]} == {"month"}
    matplotlib.pyplot.close(figure)


def test_peu_de_points_sur_un_seul_graphique(avec_matplotlib):
    donnees = jeu("readme")
    figure, montres = figure_eventail(
        donnees.lignes, donnees.mois, ["PROBAPROCREATION"], fixes_de(donnees.lignes, ["PROBAPROCREATION"]), [1, 3, 5]
    )
    assert montres == [1, 3, 5]
    ((fan, survie),) = panneaux(figure)
    # Per point: the middle 50 % filled, the 90 %'s edges dashed, the median.
    assert len(remplissages(fan)) == 3 and len(fan.lines) == 3 * 3
    assert len(remplissages(survie)) == 3 and len(survie.lines) == 3
    legende = [t.get_text() for t in fan.get_legend().texts]
    assert legende[:3] == ["n° 1: procreation 0.05", "n° 3: procreation 0.15", "n° 5: procreation 0.25"]
    assert note(figure) == ["3 of the 5 points shown: n° 1, 3, 5 in the sweep's order (--points-eventail chooses them)"]
    matplotlib.pyplot.close(figure)


@pytest.mark.parametrize(
    "selection, montres, texte",
    [
        (None, list(range(1, 13)), "12 of the 14 points shown: n° 1–12"),
        ([2, 5, 9, 14], [2, 5, 9, 14], "4 of the 14 points shown: n° 2, 5, 9, 14"),
    ],
)
def test_au_dela_d_une_douzaine(avec_matplotlib, selection, montres, texte):
    donnees = jeu("quatorze")
    figure, vus = figure_eventail(
        donnees.lignes, donnees.mois, ["PROBAPROCREATION"], fixes_de(donnees.lignes, ["PROBAPROCREATION"]), selection
    )
    assert vus == montres
    assert [f.get_title(loc="left").split(":")[0] for f, _ in panneaux(figure)] == [f"n° {n}" for n in montres]
    (dit,) = note(figure)
    assert dit.startswith(texte)
    matplotlib.pyplot.close(figure)


def test_un_point_sans_mois_le_dit(avec_matplotlib):
    donnees = jeu("readme")
    lignes = [dict(l) for l in donnees.lignes]
    lignes[1]["statut"] = "failed: lapins-experience exited with status 1"
    mois = [m for m in donnees.mois if m["PROBAPROCREATION"] != "0.1"]
    figure, _ = figure_eventail(lignes, mois, ["PROBAPROCREATION"], fixes_de(lignes, ["PROBAPROCREATION"]))
    fan, _ = panneaux(figure)[1]
    assert [t.get_text() for t in fan.texts] == ["failed: lapins-experience exited with status 1"]
    matplotlib.pyplot.close(figure)


def test_une_reprise_dont_aucun_point_n_a_plus_ses_mois(balayage_reel, tmp_path, avec_matplotlib):
    """Points whose month rows were removed from their folders each say so
    on the fan chart, even when none has them left."""
    grille = ["NBRMOISEXPERIENECE=13", "NBRBEBESLAPINSINITIAUX=3,5", "--dossier", str(balayage_reel.dossier)]
    fin = lancer([*grille, "--csv", "r.csv"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    for n in (3, 5):
        (balayage_reel.dossier / "points" / f"NBRBEBESLAPINSINITIAUX={n},NBRMOISEXPERIENECE=13" / "mois.csv").unlink()
    fin = lancer([*grille, "--csv", "r.csv", "--reprendre", "--eventail", "e.svg"], tmp_path)
    assert fin.returncode == 0, fin.stderr
    assert ET.parse(tmp_path / "e.svg").getroot().tag == "{http://www.w3.org/2000/svg}svg"


@pytest.mark.parametrize("extension", [".png", ".svg"])
def test_le_fichier(avec_matplotlib, tmp_path, extension):
    donnees = jeu("quatorze")
    chemin = tmp_path / f"e{extension}"
    dessiner_eventail(donnees.lignes, iter(donnees.mois), ["PROBAPROCREATION"], {}, chemin)
    if extension == ".png":
        tete = chemin.read_bytes()[:24]
        assert tete[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", tete[16:24]) == (1200, 800)
    else:
        assert ET.parse(chemin).getroot().tag == "{http://www.w3.org/2000/svg}svg"


def test_une_autre_colonne_et_les_cles_regroupees():
    point = dict(lire_defauts(), graine="1")
    autre = dict(point, graine="2")

    def rangees(p, femelles, vivants):
        return [
            {**p, "replication": "1", "mois": str(m), "vivants": str(v), "femelles": str(f)}
            for m, (f, v) in enumerate(zip(femelles, vivants))
        ]

    lignes = rangees(point, [3, 0], [7, 2]) + rangees(autre, [4, 5], [7, 0])
    (seul,) = eventails(lignes, {identite(point)}, observable="femelles").values()
    assert seul.mediane == [3, 0] and seul.vivantes == [1, 1]
    # Pooled: the setting's two keys are two replications of it; the share
    # alive is the living's, not the females'.
    (commun,) = eventails(lignes, {identite(point)[:-1]}, regroupe=True, observable="femelles").values()
    assert commun.replications == [2, 2] and commun.vivantes == [2, 1]
    assert commun.q05 == [3, 0] and commun.q95 == [4, 5]
