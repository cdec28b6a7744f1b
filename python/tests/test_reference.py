"""doc/python.md is the reference tools/reference_python.py makes from the
package's docstrings, and those take from the program's description what it
states."""

import json
import subprocess

from conftest import PAQUET, RACINE, lancer_programme, lapins


def test_doc_python_md_est_a_jour():
    fini = subprocess.run(
        ["/usr/bin/python3", "-P", str(RACINE / "tools/reference_python.py")],
        capture_output=True,
        text=True,
        env={"PYTHONPATH": str(PAQUET), "PYTHONDONTWRITEBYTECODE": "1"},
    )
    assert fini.returncode == 0, fini.stderr
    ecrite = (RACINE / "doc/python.md").read_text(encoding="utf-8")
    assert fini.stdout == ecrite, (
        "doc/python.md is not the docstrings' reference: "
        "PYTHONPATH=build/python /usr/bin/python3 tools/reference_python.py > doc/python.md"
    )


def test_la_description_du_programme():
    attendue = json.loads(lancer_programme("--description"))
    assert lapins.description() == attendue
    assert lapins.__version__ == attendue["version"]
    lapins.description()["sortes"].clear()
    assert lapins.description() == attendue, "a new dict at each call"


def aplati(texte):
    return " ".join(texte.split())


def test_l_aide_vient_de_la_description():
    """help() gives each constant's meaning and each sort's help as the program states them."""
    d = lapins.description()
    experience = aplati(lapins.experience.__doc__)
    for c in d["constantes"]:
        assert f"{c['nom']}: {aplati(c['sens'])} (" in experience, c["nom"]
    fonctions = {"resume": lapins.experience, "replications": lapins.experience, "mois": lapins.experience}
    fonctions.update(theorie=lapins.theorie, croissance=lapins.croissance, sensibilite=lapins.sensibilite)
    for s in d["sortes"]:
        if s["nom"] in fonctions:
            assert aplati(f"--sortie {s['nom']}: {s['aide']}.") in aplati(fonctions[s["nom"]].__doc__), s["nom"]
