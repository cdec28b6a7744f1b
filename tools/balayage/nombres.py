"""Figures a machine reads, written in full precision: the shortest text that
reads back to the same double, in the form C++'s std::to_chars gives it:
fixed or scientific, whichever is shorter, fixed on a tie, the exponent of
at least two digits. It is lapins-experience's doubleVersDecimal, by the
same rule and the same name (the tests hold the two to the program's
outputs)."""

import decimal
import math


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
