"""The report's figures in full precision, worked out from its listing as the
program works them out (src/simulation.cpp, resumerResultats): for a point
whose only output is the report (--reconstruire), the same row in full as
lapins-experience's resume gives. Python's floats are IEEE doubles and its
operations round as the program's do; the share of survivors, which the
program computes in single precision, is rounded to single precision after
each operation, which gives the single-precision result exactly."""

import functools
import math
import re
import struct

from .erreurs import ErreurEnvironnement
from .lieux import RACINE
from .nombres import texte_nombre

SOURCE_TABLE_T = RACINE / "src" / "general.h"


def simple(x):
    """x rounded to single precision."""
    return struct.unpack("<f", struct.pack("<f", x))[0]


@functools.lru_cache(maxsize=None)
def table_t():
    """The program's table of Student quantiles, read from its source."""
    try:
        texte = SOURCE_TABLE_T.read_text(encoding="utf-8")
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot read {SOURCE_TABLE_T}: {erreur.strerror}") from None
    trouve = re.search(r"tableOfT\[\d+\]\s*=\s*\{(.*?)\};", texte, re.S)
    if trouve is None:
        raise ErreurEnvironnement(f"{SOURCE_TABLE_T} has no tableOfT")
    sans_commentaires = re.sub(r"//[^\n]*", "", trouve[1])
    return tuple(float(v) for v in sans_commentaires.replace(",", " ").split())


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
        bornes = (texte_nombre(moyenne - rayon), texte_nombre(moyenne + rayon))
    return {
        "moyenneLapinsVivants": texte_nombre(moyenne),
        "proportionPerdurationEspece": texte_nombre(part),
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
