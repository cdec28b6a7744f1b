"""The plot: a readable image of the expected size (its pixels are not checked)."""

import struct
import xml.etree.ElementTree as ET

import pytest
from balayage.commande import main
from balayage.constantes import CONSTANTES, lire_defauts
from balayage.graphique import dessiner_graphique
from balayage.lignes import ligne_csv
from balayage.rapport import Resultat

try:
    import matplotlib.image
except ImportError:
    matplotlib = None


@pytest.fixture
def sans_matplotlib_echoue():
    if matplotlib is None:
        pytest.fail("python3-matplotlib is not installed (apt-get install python3-matplotlib): the plot cannot be tested")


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
    chiffres = {"moyenneLapinsVivants": "1.5e+03", "proportionPerdurationEspece": "60", "nombreDisparitionEspece": "12",
                "borneInfConfidenceInterval": "-20" if borne else "", "borneSupConfidenceInterval": "3020" if borne else ""}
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
    fixes = {n: lignes[0][n] for n in CONSTANTES if n not in variables}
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
