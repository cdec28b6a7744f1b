"""Refusals: the program's own messages, as lapins-experience gives them."""

import math
import subprocess

import pytest

from conftest import PROGRAMME, lapins

# The package's call and the command line's words for the same refusal.
REFUS = [
    ({"PROBAPROCREATIO": 0.2}, ["PROBAPROCREATIO=0.2"]),
    ({"nbrmoisexperienece": 3}, ["nbrmoisexperienece=3"]),
    ({"NBRMOISEXPERIENECE": -1}, ["NBRMOISEXPERIENECE=-1"]),
    ({"NBRMOISEXPERIENECE": 20.0}, ["NBRMOISEXPERIENECE=20.0"]),
    ({"PROBAPROCREATION": 1.5}, ["PROBAPROCREATION=1.5"]),
    ({"PROBAPROCREATION": "un quart"}, ["PROBAPROCREATION=un quart"]),
    ({"PROBAPROCREATION": math.nan}, ["PROBAPROCREATION=nan"]),
    ({"IMMATURE": -0.5}, ["IMMATURE=-0.5"]),
    ({"MINPETITS": 7}, ["MINPETITS=7"]),
    ({"CINQMOIS": 0.6}, ["CINQMOIS=0.6"]),
    ({"NBREXECUTIONSPOURSTATISTIQUEFIABLE": 2**31}, ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=2147483648"]),
    ({"graine": "1,x"}, ["--graine", "1,x"]),
    ({"graine": [2**32]}, ["--graine", "4294967296"]),
    ({"graine": -3}, ["--graine", "-3"]),
    ({"graine": []}, ["--graine", ""]),
    ({"graine": range(625)}, ["--graine", ",".join(str(k) for k in range(625))]),
]


def message_du_programme(mots):
    fini = subprocess.run([str(PROGRAMME), *mots], capture_output=True, text=True)
    assert fini.returncode == 2, fini.stderr
    prefixe = "lapins-experience: "
    assert fini.stderr.startswith(prefixe) and fini.stderr.endswith("\n")
    return fini.stderr[len(prefixe) : -1]


@pytest.mark.parametrize("constantes, mots", REFUS, ids=lambda c: " ".join(c) if isinstance(c, list) else None)
def test_le_message_du_programme(constantes, mots):
    attendu = message_du_programme(mots)
    with pytest.raises(ValueError) as refus:
        lapins.experience(**constantes)
    assert str(refus.value) == attendu
    # The exact figures read their constants alike.
    if "graine" not in constantes:
        with pytest.raises(ValueError) as refus:
            lapins.theorie(**constantes)
        assert str(refus.value) == attendu


# Thresholds refused, as a text or a sequence, and the months past which
# quasi-extinction is not worked out.
REFUS_SEUILS = [
    ({"seuils": "1,1"}, ["--seuils", "1,1"]),
    ({"seuils": [3, -1]}, ["--seuils", "3,-1"]),
    ({"seuils": ""}, ["--seuils", ""]),
    ({"seuils": (10001,)}, ["--seuils", "10001"]),
    ({"seuils": "2, 5"}, ["--seuils", "2, 5"]),
    ({"NBRMOISEXPERIENECE": 20001}, ["NBRMOISEXPERIENECE=20001"]),
]


@pytest.mark.parametrize("options, mots", REFUS_SEUILS, ids=lambda c: " ".join(c) if isinstance(c, list) else None)
def test_les_seuils_refuses(options, mots):
    attendu = message_du_programme([*mots, "--sortie", "quasiextinction"])
    with pytest.raises(ValueError) as refus:
        lapins.quasiextinction(**options)
    assert str(refus.value) == attendu


def test_did_you_mean():
    with pytest.raises(ValueError, match="did you mean PROBAPROCREATION"):
        lapins.croissance(PROBAPROCREATIO=0.2)


@pytest.mark.parametrize(
    "constantes",
    [{"PROBAPROCREATION": None}, {"PROBAPROCREATION": [0.2]}, {"MINPETITS": True}, {"graine": 1.5}, {"graine": [1.0]}],
    ids=repr,
)
def test_ni_nombre_ni_texte(constantes):
    with pytest.raises(TypeError, match="expected"):
        lapins.experience(**constantes)


@pytest.mark.parametrize("seuils", [5, [1.0], [True], {"a": 1.5}.values()], ids=repr)
def test_des_seuils_ni_entiers_ni_texte(seuils):
    with pytest.raises(TypeError, match="seuils: expected"):
        lapins.quasiextinction(seuils)


def test_apres_un_refus():
    """A refusal runs nothing and leaves the package as it was."""
    avant = lapins.experience(NBRMOISEXPERIENECE=30).replications["vivants"].tolist()
    with pytest.raises(ValueError):
        lapins.experience(NBRMOISEXPERIENECE=30, MAXPETITS=2)
    assert lapins.experience(NBRMOISEXPERIENECE=30).replications["vivants"].tolist() == avant
