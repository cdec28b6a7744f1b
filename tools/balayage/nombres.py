"""Figures a machine reads, written in full precision: the shortest text that
reads back to the same double (Python's repr), whole numbers as integers."""

import math


def texte_nombre(valeur):
    """A figure's text for a CSV; an undefined one (nan: no spread of a single
    replication) is empty, as the report's missing bounds are."""
    if isinstance(valeur, bool):
        raise TypeError("a truth value is not a figure")
    if isinstance(valeur, int):
        return str(valeur)
    if math.isnan(valeur):
        return ""
    return repr(float(valeur))
