"""Figures in full: the shortest text that reads back, laid out as C++'s
std::to_chars lays it out (the answers below are what libstdc++'s printed),
as lapins-experience's doubleVersDecimal writes it."""

import csv
import io
import random
import struct
import subprocess

import pytest
from conftest import PROGRAMME
from balayage.chiffres import champ, double_vers_decimal


@pytest.mark.parametrize(
    "valeur, texte",
    [
        (70.0, "70"),
        (1e5, "1e+05"),
        (0.0, "0"),
        (1e-5, "1e-05"),
        (123456.0, "123456"),
        (1e-4, "1e-04"),
        (0.001, "0.001"),
        (1e16, "1e+16"),
        (123456789012345680.0, "123456789012345680"),
        (3661967.433333333, "3661967.433333333"),
        (56.66666793823242, "56.66666793823242"),
        (-16.933333333333337, "-16.933333333333337"),
        (1e22, "1e+22"),
        (1.5e-7, "1.5e-07"),
        (0.5, "0.5"),
        (1234567.0, "1234567"),
        (float("nan"), "nan"),
        (float("-inf"), "-inf"),
        (-0.0, "-0"),
        (2.0**60, "1152921504606846976"),
        (1e23, "1e+23"),
        (5e-324, "5e-324"),
    ],
)
def test_comme_to_chars(valeur, texte):
    assert double_vers_decimal(valeur) == texte


def test_un_champ_de_csv():
    """Whole numbers as digits, an undefined figure empty, the others in full."""
    assert [champ(v) for v in (12, float("nan"), 0.5, 2.0**60)] == ["12", "", "0.5", "1152921504606846976"]
    with pytest.raises(TypeError):
        champ(True)


# Experiments whose exact figures and sensitivities span the doubles' range: growth past 2^53 and
# up to 1e74, figures below 1e-300, negative derivatives.
EXPERIENCES = [
    ["NBRMOISEXPERIENECE=900", "PROBAPROCREATION=1"],
    ["NBRMOISEXPERIENECE=300", "PROBAPROCREATION=0.01", "IMMATURE=0.5", "MATURE=0.6"],
    ["NBRMOISEXPERIENECE=60", "PROBASEXEFEMININ=0.3", "CINQMOIS=0", "SIXMOISOUMOINS=0.1"],
]


@pytest.mark.parametrize("constantes", EXPERIENCES, ids=[" ".join(c) for c in EXPERIENCES])
def test_comme_le_programme(constantes):
    """Every figure lapins-experience writes in full is the text written here for its double."""
    fin = subprocess.run(
        [str(PROGRAMME), *constantes, "--sortie", "theorie", "--sortie", "sensibilite=/dev/stderr"],
        capture_output=True,
        text=True,
        check=True,
    )
    figures = [
        v
        for texte in (fin.stdout, fin.stderr)
        for rangee in list(csv.reader(io.StringIO(texte)))[1:]
        for v in rangee
        if v and v[0] in "-0123456789"
    ]
    assert len(figures) > 100
    assert any(abs(float(v)) > 2**53 for v in figures) or constantes != EXPERIENCES[0]
    for texte in figures:
        assert double_vers_decimal(float(texte)) == texte


def test_relu_a_l_identique():
    hasard = random.Random(7)
    for _ in range(20000):
        x = struct.unpack("<d", struct.pack("<Q", hasard.getrandbits(64)))[0]
        if x != x:
            continue
        texte = double_vers_decimal(x)
        assert float(texte) == x, (x, texte)
        # Never a longer form than Python's own shortest digits need.
        assert len(texte) <= len(repr(x)) + 1
