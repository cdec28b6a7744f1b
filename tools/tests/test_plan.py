"""The experiment file (--plan) and the replay from a manifest (--rejouer)."""

import json

import pytest
from conftest import Experiences, lire_lignes
from balayage.commande import main

PLAN = """# months and keys
csv = "r.csv"
jobs = 2
ecraser = true

[constantes]
NBRMOISEXPERIENECE = [20, "30:40:10"]
PROBAPROCREATION = 0.2
graine = "1,2"
"""


def balayer(tmp_path, monkeypatch, *arguments, experiences=None):
    monkeypatch.chdir(tmp_path)
    return main([*arguments, "--dossier", str(tmp_path / "arbres")], executant=experiences or Experiences(pause=0))


def test_le_plan_donne_la_grille_et_les_options(tmp_path, monkeypatch, capsys):
    (tmp_path / "m.toml").write_text(PLAN)
    assert balayer(tmp_path, monkeypatch, "--plan", "m.toml") == 0
    lignes = lire_lignes(tmp_path / "r.csv")
    assert [(l["NBRMOISEXPERIENECE"], l["graine"]) for l in lignes] == [
        (m, g) for m in ("20", "30", "40") for g in ("1", "2")
    ]
    assert {l["PROBAPROCREATION"] for l in lignes} == {"0.2"}
    manifeste = json.loads((tmp_path / "r.csv.manifeste.json").read_text())
    assert manifeste["balayages"][-1]["plan"] == {"fichier": "m.toml", "contenu": PLAN}


def test_la_ligne_de_commande_l_emporte(tmp_path, monkeypatch):
    (tmp_path / "m.toml").write_text(PLAN)
    assert balayer(tmp_path, monkeypatch, "--plan", "m.toml", "NBRMOISEXPERIENECE=50", "--csv", "autre.csv") == 0
    assert not (tmp_path / "r.csv").exists()
    lignes = lire_lignes(tmp_path / "autre.csv")
    assert [(l["NBRMOISEXPERIENECE"], l["graine"]) for l in lignes] == [("50", "1"), ("50", "2")]


def test_rejouer_depuis_le_manifeste_seul(tmp_path, monkeypatch):
    (tmp_path / "m.toml").write_text(PLAN)
    assert balayer(tmp_path, monkeypatch, "--plan", "m.toml", "MINPETITS=2") == 0
    avant = lire_lignes(tmp_path / "r.csv")
    (tmp_path / "m.toml").unlink()
    (tmp_path / "r.csv").rename(tmp_path / "ancien.csv")
    (tmp_path / "r.csv.manifeste.json").rename(tmp_path / "ancien.json")
    experiences = Experiences(pause=0)
    assert balayer(tmp_path, monkeypatch, "--rejouer", "ancien.json", experiences=experiences) == 0
    apres = lire_lignes(tmp_path / "r.csv")
    assert [{k: v for k, v in l.items() if k != "secondes"} for l in apres] == [
        {k: v for k, v in l.items() if k != "secondes"} for l in avant
    ]
    assert len(experiences.arbres) == 6
    # Replayed again from the replay's manifest, with a change on top.
    assert (
        balayer(
            tmp_path, monkeypatch, "--rejouer", "r.csv.manifeste.json", "--csv", "trois.csv", "NBRMOISEXPERIENECE=20"
        )
        == 0
    )
    assert [(l["NBRMOISEXPERIENECE"], l["MINPETITS"]) for l in lire_lignes(tmp_path / "trois.csv")] == [("20", "2")] * 2


@pytest.mark.parametrize(
    "texte, message",
    [
        ('csv = "r.csv"\njobs = \n', "m.toml: line 2: not TOML"),
        (
            'csv = "r.csv"\n\n[constantes]\nPROBAPROCREATON = 0.1\n',
            "line 4: [constantes] PROBAPROCREATON is not an " "experiment constant: did you mean PROBAPROCREATION?",
        ),
        ('cvs = "r.csv"\n', "line 1: cvs is not an option of the sweep: did you mean csv?"),
        (
            "\n\nNBRMOISEXPERIENECE = 40\n",
            "line 3: NBRMOISEXPERIENECE is not an option of the sweep: constants go in " "the table [constantes]",
        ),
        ('reprendre = "yes"\n', "line 1: reprendre: true or false"),
        ('csv = ["a.csv"]\n', "line 1: csv: a text or a number"),
        ("jobs = true\n", "line 1: jobs: a text or a number"),
        ("[constantes]\nMINPETITS = [1, true]\n", "line 2: [constantes] MINPETITS: a value is a number or a text"),
        ("[constantes]\nMINPETITS = []\n", "line 2: [constantes] MINPETITS: an empty list"),
        ("constantes = 3\n", "line 1: constantes: a table [constantes]"),
        ('plan = "autre.toml"\n', "line 1: plan: an option of the command line"),
        ("[constantes]\nMINPETITS = 9\nMAXPETITS = 2\n", "MINPETITS"),
        ("jobs = 0\n", "--jobs: 0: at least one job"),
        ("[constantes]\n\nPROBAPROCREATION = [0.1, 1.5]\n", "line 3: [constantes] PROBAPROCREATION = 1.5"),
        (
            '[constantes]\nNBRMOISEXPERIENECE = "10:5:1"\n',
            "line 2: [constantes] NBRMOISEXPERIENECE: the range '10:5:1'",
        ),
        ('[constantes]\ngraine = "1,x"\n', "line 2: [constantes] graine = 'x'"),
    ],
)
def test_un_plan_fautif(tmp_path, monkeypatch, capsys, texte, message):
    (tmp_path / "m.toml").write_text(texte)
    assert balayer(tmp_path, monkeypatch, "--plan", "m.toml") == 2
    erreurs = capsys.readouterr()[1]
    assert message in erreurs, erreurs
    assert not (tmp_path / "arbres").exists()


@pytest.mark.parametrize(
    "contenu, message",
    [
        (None, "cannot read"),
        ("{}", "not a manifest this tool writes"),
        ('{"balayages": [{"commande": []}]}', "not a manifest"),
    ],
)
def test_un_manifeste_fautif(tmp_path, monkeypatch, capsys, contenu, message):
    if contenu is not None:
        (tmp_path / "m.json").write_text(contenu)
    assert balayer(tmp_path, monkeypatch, "--rejouer", "m.json") == 2
    assert message in capsys.readouterr()[1]
