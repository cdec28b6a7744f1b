"""The grid of points from the command line, and the refusal of what the
configure step would refuse, before anything is built."""

import pytest
from balayage.etiquettes import nom_point
from balayage.commande import main
from balayage.constantes import lire_defauts
from balayage.grille import Grille, developper_valeurs, lire_affectations


@pytest.mark.parametrize(
    "texte, valeurs",
    [
        ("60", ["60"]),
        ("60,80,100", ["60", "80", "100"]),
        ("0.05:0.25:0.05", ["0.05", "0.1", "0.15", "0.2", "0.25"]),
        ("1:10:3", ["1", "4", "7", "10"]),
        ("1:9:3", ["1", "4", "7"]),
        ("0.1:0.1:1", ["0.1"]),
        ("20, 40:60:10 ,100", ["20", "40", "50", "60", "100"]),
        ("1e-1:3e-1:1e-1", ["0.1", "0.2", "0.3"]),
    ],
)
def test_developpe_listes_et_intervalles(texte, valeurs):
    assert developper_valeurs("PROBAPROCREATION", texte) == valeurs


def test_grille_produit_dans_l_ordre_de_la_ligne_de_commande():
    defauts = lire_defauts()
    axes = lire_affectations(["NBRMOISEXPERIENECE=40,60", "PROBAPROCREATION=0.1,0.2,0.3"])
    points = list(Grille(axes, defauts))
    assert [(p["NBRMOISEXPERIENECE"], p["PROBAPROCREATION"]) for p in points] == [
        ("40", "0.1"),
        ("40", "0.2"),
        ("40", "0.3"),
        ("60", "0.1"),
        ("60", "0.2"),
        ("60", "0.3"),
    ]
    # Constants not named keep the build system's defaults.
    autres = {n: v for n, v in points[0].items() if n not in ("NBRMOISEXPERIENECE", "PROBAPROCREATION")}
    assert autres == {
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE": "30",
        "NBRBEBESLAPINSINITIAUX": "7",
        "MINPETITS": "3",
        "MAXPETITS": "6",
        "PROBASEXEFEMININ": "0.5",
        "graine": "0x123/0x234/0x345/0x456",
        "IMMATURE": "0.8607298",
        "MATURE": "0.95832455",
        "ONZIEMEANNEE": "0.9438743",
        "DOUXIEMEANNEE": "0.9264849",
        "TREIZIEMEANNEE": "0.9045379",
        "QUATORZIEMEANNEE": "0.87448525",
        "QUINZIEMEANNEE": "0.82540417",
        "CINQMOIS": "0.15",
        "SIXMOISOUMOINS": "0.5",
        "SEPTMOISOUMOINS": "0.85",
    }


def test_une_seule_orthographe_par_point():
    defauts = lire_defauts()
    axes = lire_affectations(["NBRMOISEXPERIENECE=0180,180,60", "PROBASEXEFEMININ=0.50,1", "graine=0x10/2,16/02"])
    points = list(Grille(axes, defauts).canonique())
    assert [(p["NBRMOISEXPERIENECE"], p["PROBASEXEFEMININ"], p["graine"]) for p in points] == [
        ("180", "0.5", "16/2"),
        ("180", "1", "16/2"),
        ("60", "0.5", "16/2"),
        ("60", "1", "16/2"),
    ]
    assert nom_point(defauts, defauts) == "defaut"
    assert nom_point(points[1], defauts) == "NBRMOISEXPERIENECE=180,PROBASEXEFEMININ=1,graine=16-2"
    # The program's own key, however it is written, is the default point.
    grille = Grille(lire_affectations(["graine=0x123/0x234/0x345/0x456,1:3:1"]), defauts).canonique()
    assert [nom_point(p, defauts) for p in grille] == ["defaut", "graine=1", "graine=2", "graine=3"]


# Arguments that stop the tool with status 2 before it builds anything, and
# what its one line on standard error must say.
REFUS = [
    (["FOO=3"], "FOO is not an experiment constant (they are NBREXECUTIONSPOURSTATISTIQUEFIABLE, "),
    (["probaprocreation=0.1"], "probaprocreation is not an experiment constant: did you mean PROBAPROCREATION?"),
    (["NBRMOISEXPERIENCE=120"], "NBRMOISEXPERIENCE is not an experiment constant: did you mean NBRMOISEXPERIENECE?"),
    (
        ["PROBAPROCREATION=1e-400"],
        "PROBAPROCREATION = 1e-400: so small that it is 0 in single precision; write 0 for none",
    ),
    (["MINPETITS=2,3", "MAXPETITS=0004,2"], "MINPETITS = 3 exceeds MAXPETITS = 2"),
    (["graine=1,0x1/y"], "graine = '0x1/y': 'y' is not a word in decimal or in hexadecimal after 0x"),
    (["graine=4294967296"], "graine = '4294967296': 4294967296 is more than 2^32 - 1"),
    (
        ["graine=0x123/0x234/0x345/0x456,7", "--reconstruire"],
        "graine=7: lapins has the key 0x123/0x234/0x345/0x456 built in",
    ),
    (["--reconstruire", "--replications", "r.csv"], "--replications: written from lapins-experience's rows"),
    (["--reconstruire", "--trajectoires", "t.csv"], "--trajectoires: written from lapins-experience's rows"),
    (["--forcer", "--csv", "r.csv"], "--forcer: lets --reprendre mix builds, and no --reprendre is given"),
    (["--csv", "r.csv", "PROBAPROCREATION=0.1,1.5"], "PROBAPROCREATION = 1.5: a probability must lie in [0, 1]"),
    (["PROBASEXEFEMININ=-0.1"], "PROBASEXEFEMININ = '-0.1'"),
    (["NBRMOISEXPERIENECE=abc"], "NBRMOISEXPERIENECE = 'abc'"),
    (["NBRMOISEXPERIENECE=10:20:2.5"], "NBRMOISEXPERIENECE = '12.5'"),
    (["NBREXECUTIONSPOURSTATISTIQUEFIABLE=0,30"], "NBREXECUTIONSPOURSTATISTIQUEFIABLE = 0: too small, at least 1"),
    (["--csv", "r.csv", "MINPETITS=2,7", "MAXPETITS=6"], "MINPETITS = 7 exceeds MAXPETITS = 6"),
    (["MAXPETITS=100001"], "MAXPETITS = 100001: too large, at most 100000"),
    (["IMMATURE=0.9,1e-50"], "IMMATURE = 1e-50: so small that it is 0 in single precision; write 0 for none"),
    (["CINQMOIS=1e-400"], "CINQMOIS = 1e-400: so small that it is 0 in double precision; write 0 for none"),
    (["SEPTMOISOUMOINS=0.9,1.01"], "SEPTMOISOUMOINS = 1.01: a probability must lie in [0, 1]"),
    (
        ["CINQMOIS=0.1,0.55,0.2", "SIXMOISOUMOINS=0.6,0.50"],
        "CINQMOIS = 0.55 exceeds SIXMOISOUMOINS = 0.50: cumulative probabilities must not decrease",
    ),
    (["SIXMOISOUMOINS=0.5:0.9:0.2"], "SIXMOISOUMOINS = 0.9 exceeds SEPTMOISOUMOINS = 0.85: cumulative probabilities"),
    (["immatur=0.9"], "immatur is not an experiment constant: did you mean IMMATURE?"),
    (["--sensibilite", "t.pdf", "MATURE=0.9,0.95"], "--sensibilite: t.pdf: draws a .png or an .svg file"),
    (["--sensibilite", "t.png", "--reconstruire"], "--sensibilite and --reconstruire: --reconstruire builds lapins"),
    (["NBRMOISEXPERIENECE=60", "NBRMOISEXPERIENECE=80"], "NBRMOISEXPERIENECE is given twice"),
    (["NBRMOISEXPERIENECE"], "'NBRMOISEXPERIENECE': expected CONSTANT=VALUES"),
    (["NBRMOISEXPERIENECE=60,"], "NBRMOISEXPERIENECE: empty value"),
    (["NBRMOISEXPERIENECE=1:5"], "NBRMOISEXPERIENECE: '1:5' is not a range debut:fin:pas"),
    (["NBRMOISEXPERIENECE=5:1:1"], "NBRMOISEXPERIENECE: the range '5:1:1' needs pas > 0"),
    (["NBRMOISEXPERIENECE=0:100000:1"], "has 100001 values"),
    (["--jobs", "0", "NBRMOISEXPERIENECE=60"], "--jobs: 0"),
    (["--reprendre", "NBRMOISEXPERIENECE=60"], "--reprendre"),
    (["--graphique", "g.pdf", "NBRMOISEXPERIENECE=40,60"], "--graphique: g.pdf"),
    (["--echelle-log", "NBRMOISEXPERIENECE=40,60"], "--echelle-log: sets the scale of --graphique"),
    (["--echelle-lineaire", "NBRMOISEXPERIENECE=40,60"], "--echelle-lineaire: sets the scale of --graphique"),
    (["--graphique", "g.png", "--echelle-log", "--echelle-lineaire"], "one scale or the other"),
    (["--regroupes", "p.csv", "graine=1,2"], "--regroupes: writes the pooled rows, and no --regrouper graine"),
    (["--regrouper", "graine", "--regroupes", "p.txt"], "--regroupes: p.txt: writes a .csv file"),
    (["--regrouper", "MINPETITS"], "invalid choice: 'MINPETITS'"),
    (["--regrouper", "graine", "--reconstruire"], "--regrouper: pools lapins-experience's replications"),
    (["--facettes", "graine", "graine=1,2"], "--facettes: lays out --graphique"),
    (["--facettes", "graine", "--regrouper", "graine", "--graphique", "g.png"], "pooled, or a panel each"),
    (["--machines", "absent.txt", "NBRMOISEXPERIENECE=60"], "--machines: absent.txt: no such file"),
    (["--eventail", "e.pdf", "NBRMOISEXPERIENECE=40,60"], "--eventail: e.pdf: draws a .png or an .svg file"),
    (["--page", "p.png", "NBRMOISEXPERIENECE=40,60"], "--page: p.png: writes an .html file"),
    (
        ["--points-eventail", "1", "NBRMOISEXPERIENECE=40,60"],
        "--points-eventail: chooses the points of --eventail or --page",
    ),
    (
        ["--eventail", "e.png", "--points-eventail", "3", "NBRMOISEXPERIENECE=40,60"],
        "--points-eventail: point 3, and the grid has 2",
    ),
    (
        ["--eventail", "e.png", "--reconstruire", "NBRMOISEXPERIENECE=40,60"],
        "--eventail: drawn from lapins-experience's months",
    ),
    (["--inconnue"], "unrecognized arguments: --inconnue"),
]


@pytest.mark.parametrize("arguments, message", REFUS, ids=[" ".join(a) for a, _ in REFUS])
def test_refuse_avant_de_construire(tmp_path, monkeypatch, capsys, arguments, message):
    monkeypatch.chdir(tmp_path)
    code = main(arguments)
    sortie, erreurs = capsys.readouterr()
    assert code == 2
    assert sortie == ""
    assert erreurs.count("\n") == 1 and erreurs.startswith("balayage.py: error: ")
    assert message in erreurs
    # Not a build tree, not a CSV, nothing.
    assert list(tmp_path.iterdir()) == []
