"""The report's figures in full precision, worked out from its listing as the
program works them out (resumerResultats, with the Student quantiles the
program describes): for a point whose only output is the report
(--reconstruire), the same row in full as lapins-experience's resume gives. Python's floats are IEEE doubles and its
operations round as the program's do; the share of survivors, which the
program computes in single precision, is rounded to single precision after
each operation, which gives the single-precision result exactly."""

import decimal
import math
import struct

from .description import courante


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


# Figures in full: the shortest text that reads back to the same double, in the form C++'s
# std::to_chars gives it (fixed or scientific, whichever is shorter, fixed on a tie, the exponent of at
# least two digits): lapins-experience's doubleVersDecimal, by the same rule and the same name.


def champ(valeur):
    """A figure's field in a CSV: a whole number's digits, a double's shortest text; an undefined one
    (nan: no spread of a single replication) is empty, as the report's missing bounds are."""
    if isinstance(valeur, bool):
        raise TypeError("a truth value is not a figure")
    if isinstance(valeur, int):
        return str(valeur)
    return "" if math.isnan(valeur) else double_vers_decimal(valeur)


def double_vers_decimal(valeur):
    """The shortest text that reads back as the double `valeur`."""
    valeur = float(valeur)
    if math.isnan(valeur):
        return "nan"
    if math.isinf(valeur):
        return "inf" if valeur > 0 else "-inf"
    if valeur == 0:
        return "-0" if math.copysign(1, valeur) < 0 else "0"
    # repr gives the shortest digits that read back; only their layout is chosen here.
    signe, chiffres, exposant = decimal.Decimal(repr(valeur)).normalize().as_tuple()
    chiffres = "".join(map(str, chiffres))
    moins = "-" if signe else ""
    puissance = exposant + len(chiffres) - 1  # of the first digit
    mantisse = chiffres[0] + ("." + chiffres[1:] if len(chiffres) > 1 else "")
    scientifique = f"{moins}{mantisse}e{'-' if puissance < 0 else '+'}{abs(puissance):02d}"
    if exposant >= 0:
        # Past 2^53, of the whole numbers of that length the closest is the double's exact value.
        fixe = chiffres + "0" * exposant if abs(valeur) < 2**53 else str(int(abs(valeur)))
    elif puissance >= 0:
        fixe = chiffres[: puissance + 1] + "." + chiffres[puissance + 1 :]
    else:
        fixe = "0." + "0" * (-puissance - 1) + chiffres
    fixe = moins + fixe
    return fixe if len(fixe) <= len(scientifique) else scientifique
