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
        # The same option by its two spellings, and a name that names nothing.
        (
            "sans-limite = true\nsans_limite = true\n",
            "m.toml: line 2: sans-limite and sans_limite: one option, given twice",
        ),
        ('csv = ""\n', "m.toml: line 1: csv: an empty text, which names nothing"),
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
        (
            '{"balayages": [{"commande": ["b.py"], "plan": {"contenu": "jobs = 1"}}]}',
            "m.json: its plan is not recorded whole (its file's name and contents)",
        ),
        # JSON can spell a lone surrogate, which no UTF-8 text holds.
        ('{"balayages": [{"commande": ["b.py", "--csv", "r\\udcff.csv"]}]}', "'r\\udcff.csv', which is not UTF-8"),
    ],
)
def test_un_manifeste_fautif(tmp_path, monkeypatch, capsys, contenu, message):
    if contenu is not None:
        (tmp_path / "m.json").write_text(contenu)
    assert balayer(tmp_path, monkeypatch, "--rejouer", "m.json") == 2
    assert message in capsys.readouterr()[1]


# A probability as a TOML number, as a text, and on the command line: one
# value, read from the digits written (as a double first, 0.77681550383567810...
# would be 0.7768155038356781, rounded again to single precision: another
# float). TOML's underscores and '+' are no part of the number.
NOMBRES = [
    ("PROBAPROCREATION = 0.7768155038356781005859375", "0.7768155038356781005859375"),
    ('PROBAPROCREATION = "0.7768155038356781005859375"', "0.7768155038356781005859375"),
    ("PROBAPROCREATION = [0.1, 0.000_25]", "0.1,0.00025"),
    ("PROBAPROCREATION = +0.5", "0.5"),
    ("PROBAPROCREATION = 25e-2", "0.25"),
    ("NBRMOISEXPERIENECE = 1_000", "1000"),
]


@pytest.mark.parametrize("ligne, attendu", NOMBRES)
def test_un_nombre_du_plan_est_lu_dans_son_texte(tmp_path, monkeypatch, ligne, attendu):
    (tmp_path / "m.toml").write_text(f'csv = "r.csv"\n[constantes]\n{ligne}\n')
    assert balayer(tmp_path, monkeypatch, "--plan", "m.toml") == 0
    nom = ligne.split()[0]
    du_plan = [l[nom] for l in lire_lignes(tmp_path / "r.csv")]
    (tmp_path / "r.csv").unlink()
    (tmp_path / "r.csv.manifeste.json").unlink()
    assert balayer(tmp_path, monkeypatch, f"{nom}={attendu}", "--csv", "r.csv") == 0
    assert du_plan == [l[nom] for l in lire_lignes(tmp_path / "r.csv")] == attendu.split(",")


def test_un_plan_marque_d_un_bom_est_lu(tmp_path, monkeypatch):
    # Some editors begin UTF-8 with a byte order mark, which is no part of the TOML.
    (tmp_path / "m.toml").write_text("\ufeff" + PLAN, encoding="utf-8")
    assert balayer(tmp_path, monkeypatch, "--plan", "m.toml") == 0
    assert len(lire_lignes(tmp_path / "r.csv")) == 6


# Options the command line gives, over the plan's and the replayed sweep's,
# even when the command line's value is argparse's default.
DESSUS = [
    (
        'colonne-eventail = "femelles"\neventail = "e.svg"\n',
        ["--colonne-eventail", "vivants"],
        "colonne_eventail",
        "vivants",
    ),
    ('colonne-eventail = "femelles"\neventail = "e.svg"\n', [], "colonne_eventail", "femelles"),
    ("jobs = 3\n", ["-j", "5"], "jobs", 5),
    ('dossier = "ailleurs"\n', [], "dossier", "ailleurs"),
]


@pytest.mark.parametrize("plan, ligne_de_commande, option, attendu", DESSUS)
def test_la_ligne_de_commande_l_emporte_meme_par_defaut(
    tmp_path, monkeypatch, plan, ligne_de_commande, option, attendu
):
    from balayage.configuration import lire_arguments

    monkeypatch.chdir(tmp_path)
    (tmp_path / "m.toml").write_text(plan)
    arguments, _, _ = lire_arguments(["--plan", "m.toml", *ligne_de_commande])
    assert getattr(arguments, option) == attendu
    # The same command recorded in a manifest, replayed under the same command line.
    (tmp_path / "m.json").write_text(
        json.dumps(
            {"balayages": [{"commande": ["b.py", "--plan", "m.toml"], "plan": {"fichier": "m.toml", "contenu": plan}}]}
        )
    )
    arguments, _, _ = lire_arguments(["--rejouer", "m.json", *ligne_de_commande])
    assert getattr(arguments, option) == attendu


def test_rejouer_le_balayage_d_une_autre_revision_le_dit(tmp_path, monkeypatch, capsys):
    from balayage.construction import revision_locale

    (tmp_path / "m.json").write_text(
        json.dumps(
            {
                "balayages": [
                    {
                        "commande": ["b.py", "NBRMOISEXPERIENECE=20", "--csv", "r.csv"],
                        "constructions": [{"revision": "0" * 40}],
                    }
                ]
            }
        )
    )
    assert balayer(tmp_path, monkeypatch, "--rejouer", "m.json") == 0
    assert (
        f"m.json records a sweep of revision {'0' * 40}; it is replayed with this build, of revision "
        f"{revision_locale()['revision']}: its figures may differ"
    ) in capsys.readouterr().err
