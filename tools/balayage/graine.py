"""The generator's key of a point, its `graine`: 1 to 624 words of 32 bits,
which lapins-experience takes as --graine K1,K2,... and gives to
init_by_array. On the command line and in the CSVs the words are separated
by '/' (a comma separates values): graine=1,2,3 is three one-word keys,
graine=0x123/0x234/0x345/0x456 the program's own.

A key has one spelling, so that two spellings of it are one point: its
words in decimal, without leading zeros, separated by '/' (0x10, 016 and 16
are one word, 16); but the program's own key is written as its sources and
its documentation write it, 0x123/0x234/0x345/0x456, however it was given."""

import functools
import re

from .erreurs import ErreurEnvironnement
from .lieux import RACINE

MOTS_MAX = 624
MOT_MAX = 2**32 - 1
# Where the program states its own key.
SOURCE_CLE = RACINE / "src" / "general.h"
LIGNE_CLE = re.compile(r"constexpr unsigned long CLEPARDEFAUT\[\] = \{([^}]*)\};")
# A key as written: words in decimal or in hexadecimal after 0x, separated by '/'.
MOT = r"(?:0[xX][0-9a-fA-F]+|[0-9]+)"
FORME_GRAINE = re.compile(rf"{MOT}(?:/{MOT})*")


def lire_graine(texte):
    """The words of a key written with '/' between them, or why they are not one
    (as lapins-experience refuses a --graine, with the spelling of this tool)."""
    mots = []
    morceaux = texte.split("/")
    if len(morceaux) > MOTS_MAX:
        return None, f"graine = '{texte}': {len(morceaux)} words, at most {MOTS_MAX}"
    for mot in morceaux:
        hexadecimal = len(mot) > 2 and mot[:2] in ("0x", "0X")
        chiffres = mot[2:] if hexadecimal else mot
        if not re.fullmatch("[0-9a-fA-F]+" if hexadecimal else "[0-9]+", chiffres):
            return None, f"graine = '{texte}': '{mot}' is not a word in decimal or in hexadecimal after 0x"
        # Past ten significant digits, any word is too large: no conversion of a
        # million digits.
        significatifs = chiffres.lstrip("0")
        valeur = int(significatifs, 16 if hexadecimal else 10) if len(significatifs) <= 10 else MOT_MAX + 1
        if valeur > MOT_MAX:
            return None, f"graine = '{texte}': {mot} is more than 2^32 - 1"
        mots.append(valeur)
    return mots, None


def verifier_graine(texte):
    return lire_graine(texte)[1]


def canonique_graine(texte):
    """The one spelling of a key the rules took."""
    mots, erreur = lire_graine(texte)
    if erreur:
        raise ValueError(erreur)
    if mots == mots_defaut():
        return graine_defaut()
    return "/".join(str(m) for m in mots)


def argument_graine(graine):
    """The key as lapins-experience takes it after --graine."""
    return graine.replace("/", ",")


def nom_graine(graine):
    """The key in a file's name, where '/' cannot be."""
    return graine.replace("/", "-")


@functools.lru_cache(maxsize=None)
def mots_defaut():
    """The program's own key, from the line of the sources that states it."""
    try:
        trouve = LIGNE_CLE.search(SOURCE_CLE.read_text())
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot read {SOURCE_CLE}: {erreur.strerror}") from None
    mots, erreur = (None, None) if trouve is None else lire_graine("/".join(m.strip() for m in trouve[1].split(",")))
    if mots is None or erreur:
        raise ErreurEnvironnement(f"{SOURCE_CLE} no longer states CLEPARDEFAUT as this tool reads it")
    return mots


def graine_defaut():
    """The program's own key, in its spelling: 0x123/0x234/0x345/0x456."""
    return "/".join(f"{m:#x}" for m in mots_defaut())
