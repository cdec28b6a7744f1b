"""The exact figures of a sweep: their columns as lapins-experience computes
them, the sweep of them alone, what goes with what, and their drawing."""

import json
import subprocess

import pytest

try:
    import matplotlib.text
except ImportError:
    matplotlib = None

from conftest import lire_lignes
from balayage.commande import main
from balayage.lignes import colonnes_csv
from balayage.theorie import COLONNES_THEORIE, mois_exacts

GRILLE = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=19", "NBRMOISEXPERIENECE=33", "PROBAPROCREATION=0.2,0.3"]


def lire_csv_sorte(programme, *arguments):
    fin = subprocess.run([str(programme), *arguments], capture_output=True, text=True, check=True)
    lignes = fin.stdout.splitlines()
    entete = lignes[0].split(",")
    return [dict(zip(entete, l.split(","))) for l in lignes[1:]]


def test_les_colonnes_exactes_sont_celles_du_programme(balayage_reel, tmp_path, capsys):
    resultats = tmp_path / "r.csv"
    assert main([*GRILLE, "--theorie", "--dossier", str(balayage_reel.dossier), "--csv", str(resultats)]) == 0
    sortie = capsys.readouterr().out
    assert "perdurationExacte%" in sortie.splitlines()[0]
    with open(resultats, encoding="utf-8") as fichier:
        assert tuple(fichier.readline().rstrip("\n").split(",")) == colonnes_csv() + COLONNES_THEORIE
    programme = balayage_reel.dossier / "construction" / "lapins-experience"
    lignes = lire_lignes(resultats)
    assert [l["PROBAPROCREATION"] for l in lignes] == ["0.2", "0.3"]
    for ligne in lignes:
        assert ligne["statut"] == "ok" and ligne["moyenneLapinsVivants"]
        constantes = [
            f"{n}={ligne[n]}" for n in ("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "NBRMOISEXPERIENECE", "PROBAPROCREATION")
        ]
        [dernier] = lire_csv_sorte(programme, *constantes, "--sortie", "theorie")[-1:]
        [croissance] = lire_csv_sorte(programme, *constantes, "--sortie", "croissance")
        assert dernier["mois"] == "33"
        assert ligne["vivantsExacts"] == dernier["vivants"] and ligne["ecartTypeExact"] == dernier["ecartTypeVivants"]
        assert float(ligne["perdurationExacte"]) == 100 * (1 - float(dernier["probabiliteExtinction"]))
        for nom in ("lambda", "R0", "probabiliteExtinctionUltime"):
            assert ligne[nom] == croissance[nom]
        # The shortest text that reads back as the same double.
        for nom in COLONNES_THEORIE:
            assert repr(float(ligne[nom])) == ligne[nom] or float(ligne[nom]).is_integer()
    # More procreation, faster growth.
    assert float(lignes[0]["lambda"]) < float(lignes[1]["lambda"])


def test_la_theorie_seule_ne_lance_aucune_replication(balayage_reel, tmp_path):
    resultats = tmp_path / "r.csv"
    grille = ["NBRMOISEXPERIENECE=34", "PROBAPROCREATION=0.15,0.25", "graine=5"]
    assert main([*grille, "--theorie-seule", "--dossier", str(balayage_reel.dossier), "--csv", str(resultats)]) == 0
    lignes = lire_lignes(resultats)
    assert len(lignes) == 2
    for ligne in lignes:
        assert ligne["statut"] == "ok"
        assert all(
            ligne[n] == "" for n in ("moyenneLapinsVivants", "proportionPerdurationEspece", "nombreDisparitionEspece")
        )
        assert all(ligne[n] for n in COLONNES_THEORIE)
    dossiers = [d for d in (balayage_reel.dossier / "points").iterdir() if "NBRMOISEXPERIENECE=34" in d.name]
    assert len(dossiers) == 2
    for dossier in dossiers:
        # The exact months only: no report, no replication.
        assert sorted(f.name for f in dossier.iterdir()) == ["croissance.csv", "quasiextinction.csv", "theorie.csv"]
        exacts = mois_exacts(dossier)
        assert exacts.mois == list(range(35)) and exacts.vivants[0] == 7 and exacts.vivantes[0] == 100
        assert exacts.ecarts[0] == 0 and exacts.seuil == 10 and exacts.au_dessus[0] == 0


@pytest.mark.parametrize(
    "options, message",
    [
        (["--theorie-seule", "--page", "p.html"], "--theorie-seule and --page"),
        (["--theorie-seule", "--trajectoires", "t.csv"], "--theorie-seule and --trajectoires"),
        (["--theorie-seule", "--graphique", "g.png"], "--theorie-seule and --graphique"),
        (["--theorie-seule", "--csv", "r.csv", "--reprendre"], "--theorie-seule and --reprendre"),
        (["--theorie", "--reconstruire"], "--theorie and --reconstruire"),
        (["--theorie", "--machines", "m.txt"], "--theorie and --machines"),
    ],
)
def test_ce_qui_ne_va_pas_avec_la_theorie(tmp_path, capsys, monkeypatch, options, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "m.txt").write_text(":\n")
    assert main(["NBRMOISEXPERIENECE=20", "--dossier", str(tmp_path / "a"), *options]) == 2
    assert message in capsys.readouterr().err
    assert not (tmp_path / "a").exists()


def test_reprendre_un_csv_aux_colonnes_exactes(balayage_reel, tmp_path, capsys):
    resultats = tmp_path / "r.csv"
    grille = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=19", "NBRMOISEXPERIENECE=35", "PROBAPROCREATION=0.3"]
    assert main([*grille, "--dossier", str(balayage_reel.dossier), "--csv", str(resultats)]) == 0
    [sans] = lire_lignes(resultats)
    # A CSV without them takes them on resuming with --theorie; its rows are not run again.
    assert (
        main(
            [
                *grille[:2],
                "PROBAPROCREATION=0.3,0.2",
                "--theorie",
                "--reprendre",
                "--dossier",
                str(balayage_reel.dossier),
                "--csv",
                str(resultats),
            ]
        )
        == 0
    )
    lignes = lire_lignes(resultats)
    assert [l["PROBAPROCREATION"] for l in lignes] == ["0.3", "0.2"]
    assert lignes[0]["secondes"] == sans["secondes"] and all(l["vivantsExacts"] for l in lignes)
    capsys.readouterr()
    # One with them is not resumed without.
    assert main([*grille, "--reprendre", "--dossier", str(balayage_reel.dossier), "--csv", str(resultats)]) == 2
    assert "give --theorie too" in capsys.readouterr().err


def test_les_figures_montrent_les_chiffres_exacts(balayage_reel, tmp_path):
    from balayage.constantes import dimensions
    from balayage.donnees import donnees_des_points
    from balayage.eventail import figure_eventail
    from balayage.graphique import pyplot
    from balayage.panneaux import figure_graphique
    from balayage.theorie import exacts_des_points

    resultats = tmp_path / "r.csv"
    page = tmp_path / "p.html"
    assert (
        main(
            [
                *GRILLE,
                "--theorie",
                "--dossier",
                str(balayage_reel.dossier),
                "--csv",
                str(resultats),
                "--page",
                str(page),
                "--graphique",
                str(tmp_path / "g.svg"),
                "--eventail",
                str(tmp_path / "e.svg"),
            ]
        )
        == 0
    )
    texte = page.read_text(encoding="utf-8")
    assert "exact expectation" in texte and "monthly growth rate" in texte
    lignes = lire_lignes(resultats)
    exacts = exacts_des_points(donnees_des_points(balayage_reel.dossier, lignes))
    assert len(exacts) == 2
    mois = (r for d in donnees_des_points(balayage_reel.dossier, lignes) for r in d.trajectoires())
    figure, _ = figure_eventail(lignes, mois, ["PROBAPROCREATION"], {}, None, exacts)

    def dernieres(axe, style, largeur=None):
        return sorted(
            l.get_ydata()[-1]
            for l in axe.get_lines()
            if l.get_linestyle() == style
            and len(l.get_xdata()) == 34
            and (largeur is None or (l.get_linewidth() < 1.2) == (largeur == "fine"))
        )

    # Each point's exact mean (dashed) above, beside its sample mean (solid: at the last month, the report's
    # mean of the final counts), in the band of the exact mean ± σ/√19; its exact share alive below.
    haut, bas = figure.axes
    assert dernieres(haut, "--") == sorted(e.vivants[-1] for e in exacts.values())
    assert dernieres(haut, "-") == pytest.approx(sorted(float(l["moyenneLapinsVivants"]) for l in lignes), rel=1e-12)
    assert dernieres(bas, "--", "epaisse") == sorted(e.vivantes[-1] for e in exacts.values())
    # Beside them, thinner, the exact share with more than 10 rabbits alive, the threshold by default, and the
    # replications' share with more than 10 in the month rows.
    assert {e.seuil for e in exacts.values()} == {10}
    assert dernieres(bas, "--", "fine") == sorted(e.au_dessus[-1] for e in exacts.values())
    au_dessus = {}
    for r in (r for d in donnees_des_points(balayage_reel.dossier, lignes) for r in d.trajectoires()):
        if r["mois"] == "33":
            au_dessus.setdefault(r["PROBAPROCREATION"], []).append(int(r["vivants"]) > 10)
    assert dernieres(bas, "-", "fine") == pytest.approx(sorted(100 * sum(v) / 19 for v in au_dessus.values()))
    bandes = sorted(
        (min(y for x, y in chemin.vertices if x == 33), max(y for x, y in chemin.vertices if x == 33))
        for c in haut.collections
        if c.get_zorder() == 4
        for chemin in c.get_paths()
    )
    assert bandes == pytest.approx(
        sorted(
            (e.vivants[-1] - e.ecarts[-1] / 19**0.5, e.vivants[-1] + e.ecarts[-1] / 19**0.5)
            for e in exacts.values()
        )
    )
    assert "sample mean" in [t.get_text() for t in figure.findobj(matplotlib.text.Text)]
    pyplot().close(figure)
    figure = figure_graphique(
        lignes, ["PROBAPROCREATION"], {n: lignes[0][n] for n in dimensions() if n != "PROBAPROCREATION"}
    )
    etiquettes = [l.get_label() for a in figure.axes for l in a.get_lines()]
    assert "exact mean" in etiquettes and "exact chance of surviving (%)" in etiquettes
    # The band of each exact mean at its value: ± σ/√n, n the point's 19 replications.
    segments = sorted(
        tuple(l.get_ydata()) for l in figure.axes[0].get_lines() if l.get_solid_capstyle() == "butt" and l.get_alpha()
    )
    attendus = [(float(l["vivantsExacts"]), float(l["ecartTypeExact"]) / 19**0.5) for l in lignes]
    assert segments == pytest.approx(sorted((v - s, v + s) for v, s in attendus))
    pyplot().close(figure)


@pytest.mark.parametrize("options, seuil", [([], 10), (["--seuil-quasi", "3"], 3), (["--seuil-quasi=0"], 0)])
def test_le_risque_de_quasi_extinction_est_celui_du_programme(balayage_reel, tmp_path, options, seuil):
    resultats = tmp_path / "r.csv"
    dossier = str(balayage_reel.dossier)
    assert main([*GRILLE, "--theorie-seule", *options, "--dossier", dossier, "--csv", str(resultats)]) == 0
    programme = balayage_reel.dossier / "construction" / "lapins-experience"
    lignes = lire_lignes(resultats)
    assert len(lignes) == 2
    for ligne in lignes:
        constantes = [f"{n}={ligne[n]}" for n in ("NBRMOISEXPERIENECE", "PROBAPROCREATION")]
        quasi = lire_csv_sorte(programme, *constantes, "--seuils", str(seuil), "--sortie", "quasiextinction")
        assert (quasi[-1]["mois"], quasi[-1]["seuil"]) == ("33", str(seuil))
        assert ligne["quasiExtinction"] == quasi[-1]["probabilite"]
        if seuil == 0:
            # At most none alive: extinct, one minus the exact chance of surviving.
            [dernier] = lire_csv_sorte(programme, *constantes, "--sortie", "theorie")[-1:]
            assert ligne["quasiExtinction"] == dernier["probabiliteExtinction"]
            assert float(ligne["quasiExtinction"]) == pytest.approx(1 - float(ligne["perdurationExacte"]) / 100)
    (balayage,) = json.loads((tmp_path / "r.csv.manifeste.json").read_text())["balayages"]
    assert balayage["seuil_quasi"] == seuil


@pytest.mark.parametrize(
    "options, message",
    [
        (["--seuil-quasi", "5"], "--seuil-quasi: sets the threshold of the exact figures' quasiExtinction, and no"),
        (["--theorie", "--seuil-quasi=-1"], "--seuil-quasi: '-1' is not a whole number in decimal digits"),
        (["--theorie-seule", "--seuil-quasi", "1,2"], "--seuil-quasi: '1,2' is not a whole number"),
        (["--theorie", "--seuil-quasi", "5e1"], "--seuil-quasi: '5e1' is not a whole number"),
    ],
)
def test_un_seuil_de_quasi_extinction_refuse(tmp_path, capsys, options, message):
    assert main(["NBRMOISEXPERIENECE=20", "--dossier", str(tmp_path / "a"), *options]) == 2
    assert message in capsys.readouterr().err
    assert not (tmp_path / "a").exists()


def test_un_seuil_que_le_programme_refuse(balayage_reel, tmp_path, capsys):
    resultats = tmp_path / "r.csv"
    options = ["--theorie", "--seuil-quasi", "10001", "--dossier", str(balayage_reel.dossier), "--csv", str(resultats)]
    assert main(["NBRMOISEXPERIENECE=20", *options]) == 2
    # In the program's words, which know its bounds.
    assert "--seuil-quasi 10001: --seuils '10001': " in capsys.readouterr().err
    assert not resultats.exists()


def test_une_reprise_ou_un_rejeu_garde_le_seuil(balayage_reel, tmp_path, capsys):
    resultats = tmp_path / "r.csv"
    grille = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=5", "NBRMOISEXPERIENECE=21"]
    fichiers = ["--dossier", str(balayage_reel.dossier), "--csv", str(resultats)]
    assert main([*grille, "PROBAPROCREATION=0.3", "--theorie", "--seuil-quasi", "2", *fichiers]) == 0
    avant = resultats.read_bytes()
    capsys.readouterr()
    # Another threshold, its own by default too, would put two in one column.
    for autre in ([], ["--seuil-quasi", "3"]):
        assert main([*grille, "PROBAPROCREATION=0.3,0.2", "--theorie", "--reprendre", *autre, *fichiers]) == 2
        assert "quasiExtinction is at --seuil-quasi 2, this sweep's at" in capsys.readouterr().err
        assert resultats.read_bytes() == avant
    assert main([*grille, "PROBAPROCREATION=0.3,0.2", "--theorie", "--reprendre", "--seuil-quasi=2", *fichiers]) == 0
    lignes = lire_lignes(resultats)
    programme = balayage_reel.dossier / "construction" / "lapins-experience"
    for ligne in lignes:
        constantes = ["NBRMOISEXPERIENECE=21", f"PROBAPROCREATION={ligne['PROBAPROCREATION']}"]
        quasi = lire_csv_sorte(programme, *constantes, "--seuils", "2", "--sortie", "quasiextinction")
        assert ligne["quasiExtinction"] == quasi[-1]["probabilite"]
    # A replay takes the threshold the manifest records, even where its command gave none (a threshold
    # by default that has changed since).
    manifeste = json.loads((tmp_path / "r.csv.manifeste.json").read_text())
    manifeste["balayages"][-1].update(commande=["balayage.py", *grille, "PROBAPROCREATION=0.2", "--theorie"])
    (tmp_path / "m.json").write_text(json.dumps(manifeste))
    rejoue = tmp_path / "rejoue.csv"
    options = ["--dossier", str(balayage_reel.dossier), "--csv", str(rejoue)]
    assert main(["--rejouer", str(tmp_path / "m.json"), *options]) == 0
    [ligne] = lire_lignes(rejoue)
    assert ligne["quasiExtinction"] == next(l for l in lignes if l["PROBAPROCREATION"] == "0.2")["quasiExtinction"]
    (balayage,) = json.loads((tmp_path / "rejoue.csv.manifeste.json").read_text())["balayages"]
    assert balayage["seuil_quasi"] == 2 and balayage["rejeu"]["commande"][-1] == "--seuil-quasi=2"


def test_au_dela_des_mois_de_la_quasi_extinction(balayage_reel, tmp_path, capsys):
    """Past the last month whose quasi-extinction the program works out (it says which), the column alone is
    empty, and the sweep says why once."""
    resultats = tmp_path / "r.csv"
    grille = ["NBRMOISEXPERIENECE=20,30000", "--theorie-seule", "--dossier", str(balayage_reel.dossier)]
    assert main([*grille, "--csv", str(resultats)]) == 0
    court, long = lire_lignes(resultats)
    assert court["quasiExtinction"] and long["quasiExtinction"] == "" and long["lambda"] == court["lambda"]
    (note,) = [l for l in capsys.readouterr().err.splitlines() if "quasiExtinction" in l]
    assert note.startswith("balayage.py: the points of more than ") and "NBRMOISEXPERIENECE = 30000" in note
