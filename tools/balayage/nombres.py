"""Figures a machine reads, written in full precision: the shortest text that
reads back to the same double, in the form C++'s std::to_chars gives it (as
lapins-experience writes its figures): fixed or scientific, whichever is
shorter, fixed on a tie, the exponent of at least two digits."""

import decimal
import math


def texte_nombre(valeur):
    """A figure's text for a CSV; an undefined one (nan: no spread of a single
    replication) is empty, as the report's missing bounds are."""
    if isinstance(valeur, bool):
        raise TypeError("a truth value is not a figure")
    if isinstance(valeur, int):
        return str(valeur)
    valeur = float(valeur)
    if math.isnan(valeur):
        return ""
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
        fixe = chiffres + "0" * exposant
    elif puissance >= 0:
        fixe = chiffres[: puissance + 1] + "." + chiffres[puissance + 1 :]
    else:
        fixe = "0." + "0" * (-puissance - 1) + chiffres
    fixe = moins + fixe
    return fixe if len(fixe) <= len(scientifique) else scientifique
