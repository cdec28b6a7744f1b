"""--sensibilite: each point's exact sensitivities, as lapins-experience
writes them, kept in its folder, and drawn as a tornado chart a point, on
the page too."""

import csv
import subprocess

from conftest import lancer
from balayage.constantes import identite_point, lire_defauts
from balayage.graphique import pyplot
from balayage.description import colonnes
from balayage.sensibilite import figure_tornades

TAUX = [
    "IMMATURE",
    "MATURE",
    "ONZIEMEANNEE",
    "DOUXIEMEANNEE",
    "TREIZIEMEANNEE",
    "QUATORZIEMEANNEE",
    "QUINZIEMEANNEE",
    "CINQMOIS",
    "SIXMOISOUMOINS",
    "SEPTMOISOUMOINS",
    "PROBAPROCREATION",
    "PROBASEXEFEMININ",
]


def test_chaque_point_ses_sensibilites_et_sa_tornade(balayage_reel, tmp_path):
    # The session's build, reused.
    fin = lancer(
        [
            "NBRMOISEXPERIENECE=40",
            "MATURE=0.9,0.95",
            "--dossier",
            str(balayage_reel.dossier),
            "--csv",
            "s.csv",
            "--sensibilite",
            "t.svg",
            "--page",
            "p.html",
        ],
        tmp_path,
    )
    assert fin.returncode == 0, fin.stderr
    programme = next((balayage_reel.dossier / "programmes").iterdir())
    for mature in ("0.9", "0.95"):
        dossier = balayage_reel.dossier / "points" / f"NBRMOISEXPERIENECE=40,MATURE={mature}"
        texte = (dossier / "sensibilite.csv").read_text()
        rangees = list(csv.reader(texte.splitlines()))
        assert tuple(rangees[0]) == colonnes("sensibilite")
        assert [r[0] for r in rangees[1:]] == TAUX
        # What lapins-experience writes for the point's constants, as they are.
        direct = subprocess.run(
            [str(programme), "NBRMOISEXPERIENECE=40", f"MATURE={mature}", "--sortie", "sensibilite"],
            capture_output=True,
            text=True,
            check=True,
        )
        assert direct.stdout == texte
    svg = (tmp_path / "t.svg").read_text()
    assert "n° 1: mature survival 0.9" in svg and "n° 2: mature survival 0.95" in svg
    page = (tmp_path / "p.html").read_text()
    assert "<h2>Which rate matters most</h2>" in page and "n° 2: mature survival 0.95" in page


def test_la_tornade_met_en_haut_le_taux_qui_compte_le_plus():
    point = lire_defauts()
    rangees = [
        dict(zip(colonnes("sensibilite"), (nom, "0.5", "0", str(e), "0", str(s))))
        for nom, e, s in (
            ("MATURE", 0.6, 6.0),
            ("IMMATURE", 0.4, 7.5),
            ("PROBAPROCREATION", 0.07, -0.2),
            ("CINQMOIS", "", ""),
        )
    ]
    figure = figure_tornades([dict(point, statut="ok")], {identite_point(point): rangees}, ["NBRMOISEXPERIENECE"], {})
    # From the bottom up: the least first, an empty elasticity as 0, a
    # negative one by its size.
    assert [t.get_text() for t in figure.axes[0].get_yticklabels()] == [
        "P(maturity 5)",
        "procreation",
        "mature survival",
        "immature survival",
    ]
    pyplot().close(figure)


def rangees_de(echelle):
    """A setting's sensitivities: its elasticities `echelle` times a fixed set, so that settings differ."""
    return [
        dict(zip(colonnes("sensibilite"), (nom, "0.5", "0", str(echelle * e), "0", str(echelle * s))))
        for nom, e, s in (("MATURE", 0.6, 6.0), ("IMMATURE", 0.4, 7.5), ("PROBAPROCREATION", 0.07, -0.2))
    ]


def lignes_par_graine(valeurs, graines):
    """Rows of a sweep of PROBAPROCREATION and keys, the keys varying fastest, and each point's
    sensitivities: every key's the same, as the program gives them."""
    lignes, sensibilites = [], {}
    for i, p in enumerate(valeurs):
        for g in graines:
            ligne = dict(lire_defauts(), PROBAPROCREATION=p, graine=str(g), statut="ok")
            lignes.append(ligne)
            sensibilites[identite_point(ligne)] = rangees_de(i + 1)
    return lignes, sensibilites


def titres(figure):
    return [a.get_title() for a in figure.axes if a.get_visible()]


def test_une_tornade_par_reglage_quelle_que_soit_la_cle():
    from balayage.regroupement import regrouper

    lignes, sensibilites = lignes_par_graine(["0.1", "0.2", "0.3", "0.4"], range(1, 6))
    figure = figure_tornades(lignes, sensibilites, ["PROBAPROCREATION", "graine"], {})
    # Each setting once, by its first point, all four of the twenty points' settings.
    assert titres(figure) == [f"n° {n}: procreation {p}" for n, p in ((1, "0.1"), (6, "0.2"), (11, "0.3"), (16, "0.4"))]
    assert "a chart a setting, whatever its key" in figure._suptitle.get_text()
    assert "shown" not in figure._suptitle.get_text()
    # One scale: the fourth setting's longest bar, 4 × 7.5, within every panel.
    assert len({a.get_xlim() for a in figure.axes if a.get_visible()}) == 1
    assert figure.axes[0].get_xlim()[1] >= 30
    pyplot().close(figure)
    # Pooled, numbered as the pooled rows.
    regroupees = regrouper(lignes, [])
    figure = figure_tornades(lignes, sensibilites, ["PROBAPROCREATION", "graine"], {}, None, regroupees)
    assert titres(figure) == [f"n° {n}: procreation {p}" for n, p in enumerate(("0.1", "0.2", "0.3", "0.4"), 1)]
    pyplot().close(figure)


def test_plus_d_une_douzaine_de_reglages_la_figure_dit_lesquels():
    valeurs = [f"0.{i:02d}" for i in range(10, 24)]
    lignes, sensibilites = lignes_par_graine(valeurs, (1, 2))
    figure = figure_tornades(lignes, sensibilites, ["PROBAPROCREATION", "graine"], {})
    assert len(titres(figure)) == 12
    assert "12 of the 14 settings shown: n° 1, 3, 5" in figure._suptitle.get_text().replace("\n", " ")
    pyplot().close(figure)
    # Points named: their settings, each once.
    figure = figure_tornades(lignes, sensibilites, ["PROBAPROCREATION", "graine"], {}, [27, 28, 1])
    assert titres(figure) == ["n° 27: procreation 0.23", "n° 1: procreation 0.10"]
    assert "2 of the 14 settings shown: n° 27, 1" in figure._suptitle.get_text().replace("\n", " ")
    pyplot().close(figure)
