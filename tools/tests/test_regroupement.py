"""Keys pooled per setting: the figures against a hand-worked case and the
standard library's statistics, and the option end to end."""

import json
import math
import statistics

import pytest
from balayage.constantes import lire_defauts
from balayage.lignes import ligne_csv
from balayage.rapport import Resultat
from balayage.regroupement import colonnes_regroupees, regrouper
from balayage.regroupement import wilson
from balayage.theorie import COLONNES_THEORIE


def point(graine, p="0.25"):
    return dict(lire_defauts(), PROBAPROCREATION=p, graine=graine)


def rangee(graine, p="0.25", statut="ok"):
    chiffres = {
        "moyenneLapinsVivants": "2",
        "proportionPerdurationEspece": "50",
        "nombreDisparitionEspece": "1",
        "borneInfConfidenceInterval": "",
        "borneSupConfidenceInterval": "",
    }
    resultat = Resultat(chiffres, "0.1", "ok") if statut == "ok" else Resultat.echec(statut)
    return ligne_csv(point(graine, p), resultat)


def replications(graine, vivants, p="0.25"):
    return [{**point(graine, p), "replication": str(i), "vivants": str(v)} for i, v in enumerate(vivants, 1)]


def test_deux_graines_mises_en_commun():
    lignes = [rangee("1"), rangee("2"), rangee("1", "0.1"), rangee("2", "0.1", statut="exited with status 1")]
    tout = replications("1", [0, 2, 4]) + replications("2", [6, 0, 0]) + replications("1", [1, 0, 0], "0.1")
    commune, seule = regrouper(lignes, tout)
    assert list(commune)[:7] == list(colonnes_regroupees())[:7]
    valeurs = [0, 2, 4, 6, 0, 0]
    # By hand: mean 2, squared deviations 4+0+4+16+4+4 = 32 over 5.
    assert float(commune["moyenneLapinsVivants"]) == 2
    assert float(commune["ecartType"]) == pytest.approx(math.sqrt(6.4), rel=1e-15)
    assert float(commune["ecartType"]) == pytest.approx(statistics.stdev(valeurs), rel=1e-15)
    assert float(commune["erreurStandard"]) == pytest.approx(math.sqrt(6.4 / 6), rel=1e-15)
    assert float(commune["borneInfMoyenne"]) == pytest.approx(2 - 1.959963984540054 * math.sqrt(6.4 / 6), rel=1e-14)
    assert (commune["graines"], commune["replications"], commune["nombreDisparitionEspece"]) == ("2", "6", "3")
    assert (commune["minimum"], commune["maximum"]) == ("0", "6")
    assert float(commune["proportionPerdurationEspece"]) == 50
    bas, haut = wilson(3, 6)
    assert float(commune["borneInfPerduration"]) == pytest.approx(100 * bas, rel=1e-15)
    assert float(commune["borneSupPerduration"]) == pytest.approx(100 * haut, rel=1e-15)
    assert commune["statut"] == "ok"
    # A failed key is left out and said; full precision, read back exactly.
    assert (seule["graines"], seule["grainesEnEchec"]) == ("1", "1")
    # No comma: the pooled CSV, as every CSV of the sweep, needs no quoting.
    assert seule["statut"] == "ok: 1 of 2 keys failed; left out"
    assert float(seule["moyenneLapinsVivants"]) == 1 / 3 and seule["moyenneLapinsVivants"] == repr(1 / 3)


def test_un_reglage_sans_graine_reussie():
    (seule,) = regrouper([rangee("1", statut="no")], [])
    assert seule["statut"] == "failed: all 1 keys failed" and seule["moyenneLapinsVivants"] == ""


def test_une_seule_replication_n_a_pas_d_ecart():
    lignes = [dict(rangee("1"), NBREXECUTIONSPOURSTATISTIQUEFIABLE="1")]
    reps = [dict(r, NBREXECUTIONSPOURSTATISTIQUEFIABLE="1") for r in replications("1", [5])]
    (seule,) = regrouper(lignes, reps)
    assert seule["moyenneLapinsVivants"] == "5" and seule["ecartType"] == "" and seule["borneInfMoyenne"] == ""


def test_les_titres_regroupes_comptent_les_replications_mises_en_commun():
    from balayage.regroupement import fixes_regroupes

    lignes = [rangee(g, p) for p in ("0.1", "0.2") for g in ("1", "2", "3")]
    tout = [r for p in ("0.1", "0.2") for g in ("1", "2", "3") for r in replications(g, [1] * 30, p)]
    fixes = {"NBREXECUTIONSPOURSTATISTIQUEFIABLE": "30", "MINPETITS": "3", "graine": "1"}
    assert fixes_regroupes(fixes, regrouper(lignes, tout)) == {
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE": "90 (3 keys of 30)",
        "MINPETITS": "3",
    }
    # A key that failed: the settings pool 60 and 90.
    lignes[4]["statut"] = "failed: lapins-experience exited with status 1"
    assert fixes_regroupes(fixes, regrouper(lignes, tout))["NBREXECUTIONSPOURSTATISTIQUEFIABLE"] == (
        "60 to 90 (keys of 30)"
    )


def test_le_balayage_regroupe_de_bout_en_bout(tmp_path):
    """A real sweep of two settings by three keys: the pooled rows are the
    per-key rows' replications pooled, the table shows one row a setting."""
    import csv

    from conftest import lancer

    fin = lancer(
        [
            "NBREXECUTIONSPOURSTATISTIQUEFIABLE=12",
            "NBRMOISEXPERIENECE=40",
            "PROBAPROCREATION=0.2,0.3",
            "graine=1:3:1",
            "--jobs",
            "2",
            "--dossier",
            "arbres",
            "--csv",
            "r.csv",
            "--replications",
            "rep.csv",
            "--regrouper",
            "graine",
            "--regroupes",
            "p.csv",
            "--theorie",
        ],
        tmp_path,
    )
    assert fin.returncode == 0, fin.stderr
    with open(tmp_path / "p.csv", newline="") as f:
        assert f.readline().rstrip("\n").split(",") == list(colonnes_regroupees() + COLONNES_THEORIE)
        f.seek(0)
        regroupees = list(csv.DictReader(f))
    with open(tmp_path / "rep.csv", newline="") as f:
        reps = list(csv.DictReader(f))
    with open(tmp_path / "r.csv", newline="") as f:
        par_graine = list(csv.DictReader(f))
    assert len(par_graine) == 6  # the per-key rows stay
    assert [r["PROBAPROCREATION"] for r in regroupees] == ["0.2", "0.3"]
    for r in regroupees:
        vivants = [int(x["vivants"]) for x in reps if x["PROBAPROCREATION"] == r["PROBAPROCREATION"]]
        assert (r["graines"], r["replications"]) == ("3", "36")
        assert float(r["moyenneLapinsVivants"]) == pytest.approx(statistics.fmean(vivants), rel=1e-15)
        assert float(r["ecartType"]) == pytest.approx(statistics.stdev(vivants), rel=1e-12)
        # Every key's exact figures are the setting's, and the pooled row has every one of them.
        (exacts,) = {
            tuple(l[n] for n in COLONNES_THEORIE) for l in par_graine if l["PROBAPROCREATION"] == r["PROBAPROCREATION"]
        }
        assert tuple(r[n] for n in COLONNES_THEORIE) == exacts
        assert r["quasiExtinction"] and r["lambda"]
    # How the pooled rows were made: from r.csv's, by this sweep.
    manifeste = json.loads((tmp_path / "p.csv.manifeste.json").read_text())
    assert manifeste["fichier"] == "p.csv" and manifeste["regroupe"] == {"par": "graine", "depuis": "r.csv"}
    (balayage,) = manifeste["balayages"]
    assert balayage["etat"] == "fini" and "--regroupes" in balayage["commande"]
    assert balayage == json.loads((tmp_path / "r.csv.manifeste.json").read_text())["balayages"][-1]
    lignes = fin.stdout.splitlines()
    assert lignes[0].split()[:2] == ["PROBAPROCREATION", "moyenne"] and len(lignes) == 3
    # The exact figures in the table too, in 6 digits as the others.
    assert "exact" in lignes[0].split() and "lambda" in lignes[0].split()
    lambdas = [l.split()[lignes[0].split().index("lambda")] for l in lignes[1:]]
    assert lambdas == [f"{float(r['lambda']):.6g}" for r in regroupees]


def test_la_page_regroupee(tmp_path):
    from balayage.page import ecrire_page
    from donnees_figures import jeu

    donnees = jeu("graines", theorie=True)
    regroupees = regrouper(donnees.lignes, donnees.replications)
    chemin = tmp_path / "p.html"
    ecrire_page(
        chemin,
        donnees.lignes,
        ["PROBAPROCREATION", "graine"],
        {},
        replications=donnees.replications,
        mois=donnees.mois or None,
        regroupees=regroupees,
    )
    texte = chemin.read_text(encoding="utf-8")
    assert "The settings, keys pooled" in texte and "± 1.96 standard errors" in texte
    for r in regroupees:
        assert f"<td>{float(r['moyenneLapinsVivants']):.6g}</td>" in texte
        assert f"<td>{float(r['lambda']):.6g}</td>" in texte
    # Plain labels, the CSV's name under each; the exact figures too.
    # The names break between the words of their camel case only.
    pooled = texte[texte.index("The settings, keys pooled") : texte.index("<h2>The points</h2>")].replace("<wbr>", "")
    for brut in ("moyenne-1.96se", "wilsonInf%", "perduration%"):
        assert brut not in pooled
    for nom, libelle in (("borneInfMoyenne", "mean − 1.96 standard errors"), ("vivantsExacts", "exact expectation")):
        assert libelle in pooled and f"<code>{nom}</code>" in pooled
    # The per-key rows stay, after the pooled ones.
    assert texte.index("The settings, keys pooled") < texte.index("<h2>The points</h2>")
