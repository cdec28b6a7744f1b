"""The figures' own statistics against answers worked out by hand or published."""

import pytest
from balayage.regroupement import Z95, quantile, wilson


@pytest.mark.parametrize(
    "valeurs, p, attendu",
    [
        # Rank (n - 1) p from 0, linear between its two neighbours.
        ([1, 2, 3, 4], 0.25, 1.75),
        ([1, 2, 3, 4], 0.5, 2.5),
        ([1, 2, 3, 4], 0.95, 3.85),
        ([0, 0, 0, 5, 100], 0.5, 0),
        ([0, 0, 0, 5, 100], 0.75, 5),
        ([0, 10], 0.05, 0.5),
        ([7], 0.05, 7),
        # 30 replications: the 5 % between the 2nd and 3rd smallest (rank 1.45),
        # the 95 % between the 28th and 29th (rank 27.55).
        (list(range(1, 31)), 0.05, 2.45),
        (list(range(1, 31)), 0.95, 28.55),
        (list(range(1, 31)), 0, 1),
        (list(range(1, 31)), 1, 30),
    ],
)
def test_quantiles(valeurs, p, attendu):
    assert quantile(valeurs, p) == pytest.approx(attendu, abs=1e-12)


@pytest.mark.parametrize(
    "succes, n, bas, haut",
    [
        # Newcombe (1998), Statistics in Medicine 17, 857-872, table I, the
        # score interval without continuity correction, to four decimals.
        (81, 263, 0.2553, 0.3662),
        (15, 148, 0.0624, 0.1605),
        (0, 20, 0.0, 0.1611),
        (1, 29, 0.0061, 0.1718),
        # None alive of 30: the upper bound is z² / (n + z²) = 3.8415 / 33.8415;
        # all of them, the lower is n / (n + z²) = 30 / 33.8415.
        (0, 30, 0.0, 0.1135),
        (30, 30, 0.8865, 1.0),
        # Half: centred on 1/2, radius z / (1 + z²/n) × √(1/4n + z²/4n²) = 0.1685.
        (15, 30, 0.3315, 0.6685),
    ],
)
def test_wilson(succes, n, bas, haut):
    assert wilson(succes, n) == (pytest.approx(bas, abs=5e-5), pytest.approx(haut, abs=5e-5))


def test_les_bornes_restent_dans_l_unite():
    assert wilson(0, 1) == (0.0, pytest.approx(Z95**2 / (1 + Z95**2)))
    assert all(0 <= b <= h <= 1 for k in range(31) for b, h in [wilson(k, 30)])


@pytest.mark.parametrize(
    "appel", [lambda: quantile([], 0.5), lambda: quantile([1], 1.5), lambda: wilson(3, 2), lambda: wilson(0, 0)]
)
def test_refus(appel):
    with pytest.raises(ValueError):
        appel()


@pytest.mark.parametrize(
    "valeurs, p, attendu",
    [
        # R's quantile(x, p, type = 1): the smallest value with at least a share p at or below it.
        ([1, 2, 3, 4], 0.25, 1),
        ([1, 2, 3, 4], 0.5, 2),
        ([1, 2, 3, 4], 0.95, 4),
        ([0, 1, 1], 0.5, 1),
        ([0, 0, 0, 5, 100], 0.75, 5),
        (list(range(1, 31)), 0.05, 2),
        (list(range(1, 31)), 0.95, 29),
        (list(range(1, 31)), 0, 1),
        (list(range(1, 31)), 1, 30),
    ],
)
def test_quantiles_au_rang_le_plus_proche(valeurs, p, attendu):
    from balayage.regroupement import quantile_rang

    assert quantile_rang(valeurs, p) == attendu
