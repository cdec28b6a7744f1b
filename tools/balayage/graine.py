"""The generator's key of a point, its `graine`: 1 to 624 words of 32 bits,
which lapins-experience takes as --graine K1,K2,... and gives to
init_by_array. On the command line and in the CSVs the words are separated
by '/' (a comma separates values): graine=1,2,3 is three one-word keys,
graine=0x123/0x234/0x345/0x456 the program's own.

A key has one spelling, so that two spellings of it are one point: its
words in decimal, without leading zeros, separated by '/' (0x10, 016 and 16
are one word, 16); but the program's own key is written as the program
writes it, 0x123/0x234/0x345/0x456, however it was given. Which keys the
program takes, and why it refuses the others, is the program's to say
(constantes.verifier_axes asks it)."""

import re

from .description import courante

# A key as written: words in decimal or in hexadecimal after 0x, separated by '/'.
MOT = r"(?:0[xX][0-9a-fA-F]+|[0-9]+)"
FORME_GRAINE = re.compile(rf"{MOT}(?:/{MOT})*")


def mots(texte):
    """The words of a key of FORME_GRAINE, as numbers."""
    return [int(m, 16) if m[:2] in ("0x", "0X") else int(m) for m in texte.split("/")]


def canonique_graine(texte):
    """The one spelling of a key of FORME_GRAINE (ValueError for any other text)."""
    if not FORME_GRAINE.fullmatch(texte):
        raise ValueError(f"graine = {texte!r} is not a key")
    lus = mots(texte)
    if lus == mots(graine_defaut()):
        return graine_defaut()
    return "/".join(str(m) for m in lus)


def argument_graine(graine):
    """The key as lapins-experience takes it after --graine."""
    return graine.replace("/", ",")


def graine_de_l_argument(argument):
    """The key as this tool writes it, from lapins-experience's spelling."""
    return argument.replace(",", "/")


def nom_graine(graine):
    """The key in a file's name, where '/' cannot be."""
    return graine.replace("/", "-")


def graine_defaut():
    """The program's own key, in its spelling: 0x123/0x234/0x345/0x456."""
    return graine_de_l_argument(courante().graine)


def message_graine(graine, refus):
    """The program's refusal of --graine ARGUMENT, said of graine=GRAINE as this tool spells it: the
    program names the key as it was given to it, "--graine '1,x': ..." or "--graine: ..."."""
    argument = argument_graine(graine)
    for debut in (f"--graine '{argument}'", "--graine"):
        if refus.startswith(debut):
            return f"graine = '{graine}'" + refus[len(debut) :]
    return f"graine = '{graine}': {refus}"
