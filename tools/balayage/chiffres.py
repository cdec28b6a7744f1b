"""The report's figures in full precision, worked out from its listing as the
program works them out (resumerResultats, with the Student quantiles the
program describes): for a point whose only output is the report
(--reconstruire), the same row in full as lapins-experience's resume gives. Python's floats are IEEE doubles and its
operations round as the program's do; the share of survivors, which the
program computes in single precision, is rounded to single precision after
each operation, which gives the single-precision result exactly."""

import math
import struct

from .description import courante
from .nombres import double_vers_decimal


def simple(x):
    """x rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


def table_t():
    """The program's table of Student quantiles, as it describes it."""
    return courante().student


def chiffres_complets(vivants):
    """{figure: text} of the resume for the replications' final living counts."""
    n_executions = len(vivants)
    moyenne = 0.0
    for v in vivants:
        moyenne += float(v)
    moyenne = moyenne / float(n_executions)
    disparitions = sum(1 for v in vivants if v == 0)
    part = simple(simple(1.0 - simple(float(disparitions) / float(n_executions))) * 100.0)
    n = n_executions - disparitions
    bornes = ("", "")
    if n > 9:
        estimateur = 0.0
        for v in vivants:
            if v > 0:
                ecart = float(v) - moyenne
                estimateur += ecart * ecart
        estimateur = estimateur / float(n - 1)
        table = table_t()
        t = table[n - 2] if n - 2 < len(table) else table[-1]
        rayon = t * math.sqrt(estimateur / float(n))
        bornes = (double_vers_decimal(moyenne - rayon), double_vers_decimal(moyenne + rayon))
    return {
        "moyenneLapinsVivants": double_vers_decimal(moyenne),
        "proportionPerdurationEspece": double_vers_decimal(part),
        "nombreDisparitionEspece": str(disparitions),
        "borneInfConfidenceInterval": bornes[0],
        "borneSupConfidenceInterval": bornes[1],
    }


def six_chiffres(texte):
    """A figure as the report prints it: 6 significant digits, as C++'s streams
    and C's %g write them."""
    if texte == "":
        return ""
    try:
        return format(float(texte), ".6g")
    except ValueError:
        return texte
