"""Figures in full: the shortest text that reads back, laid out as C++'s
std::to_chars lays it out (the answers below are what libstdc++'s printed)."""

import random
import struct

import pytest
from balayage.nombres import texte_nombre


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
        (float("nan"), ""),
        (12, "12"),
    ],
)
def test_comme_to_chars(valeur, texte):
    assert texte_nombre(valeur) == texte


def test_relu_a_l_identique():
    hasard = random.Random(7)
    for _ in range(20000):
        x = struct.unpack("<d", struct.pack("<Q", hasard.getrandbits(64)))[0]
        if x != x:
            continue
        texte = texte_nombre(x)
        assert float(texte) == x, (x, texte)
        # Never a longer form than Python's own shortest digits need.
        assert len(texte) <= len(repr(x)) + 1
