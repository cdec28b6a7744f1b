"""--sensibilite: each point's exact sensitivities, as lapins-experience
writes them, kept in its folder, and drawn as a tornado chart a point, on
the page too."""

import csv
import subprocess

from conftest import lancer
from balayage.constantes import cle, lire_defauts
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
    figure = figure_tornades([dict(point, statut="ok")], {cle(point): rangees}, ["NBRMOISEXPERIENECE"], {})
    # From the bottom up: the least first, an empty elasticity as 0, a
    # negative one by its size.
    assert [t.get_text() for t in figure.axes[0].get_yticklabels()] == [
        "P(maturity 5)",
        "procreation",
        "mature survival",
        "immature survival",
    ]
    pyplot().close(figure)
