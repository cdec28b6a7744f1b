"""What the figures compute themselves from the replications: quantiles of
the living, and an interval for the share of replications still alive. The
report's own figures are read, never recomputed (see rapport)."""

import math
import statistics

# The two-sided 95 % quantile of the normal law, 1.959963984540054.
Z95 = statistics.NormalDist().inv_cdf(0.975)


def quantile(tries, p):
    """The p-quantile of sorted values, linear between the order statistics
    (R's default, type 7, and numpy's): the value at rank (n - 1) p counted
    from 0. With 30 replications the 5 % quantile lies between the second and
    the third smallest."""
    if not tries:
        raise ValueError("no value to take a quantile of")
    if not 0 <= p <= 1:
        raise ValueError(f"a quantile's probability is in [0, 1], not {p}")
    rang = (len(tries) - 1) * p
    bas = math.floor(rang)
    haut = min(bas + 1, len(tries) - 1)
    return tries[bas] + (rang - bas) * (tries[haut] - tries[bas])


def quantile_rang(tries, p):
    """The p-quantile of sorted values by the nearest rank (R's type 1): the
    smallest value with at least a share p of the values at or below it. A
    quantile of counts is then a count: the median of 0, 1, 1 is 1, never
    half a rabbit."""
    if not tries:
        raise ValueError("no value to take a quantile of")
    if not 0 <= p <= 1:
        raise ValueError(f"a quantile's probability is in [0, 1], not {p}")
    return tries[max(0, math.ceil(len(tries) * p) - 1)]


def wilson(succes, n, z=Z95):
    """Wilson's score interval for a proportion, succes of n: unlike the
    normal approximation it stays in [0, 1] and keeps a width when every
    replication, or none, survived, as most months do."""
    if n <= 0 or not 0 <= succes <= n:
        raise ValueError(f"{succes} of {n}: not a proportion")
    p = succes / n
    z2 = z * z
    centre = (p + z2 / (2 * n)) / (1 + z2 / n)
    rayon = z / (1 + z2 / n) * math.sqrt(p * (1 - p) / n + z2 / (4 * n * n))
    # The bounds are exactly 0 and 1 at the ends; rounding would stray past them.
    return (0.0 if succes == 0 else centre - rayon, 1.0 if succes == n else centre + rayon)
