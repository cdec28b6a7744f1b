"""The rules of the constants and of the key, as a sweep applies them: by asking the lapins-experience it
runs (--verifier), on the cases every reader of the table of constants shares (tests/parametres_cas.txt),
the same refusals with the same messages as the configure step and lapins-experience, and for what they
take the same values, in the one spelling the program and this tool give each."""

import decimal

import pytest

from conftest import OUTILS
from balayage.constantes import GRAINE, canonique, cumulees, dimensions, entieres, lire_defauts, mots_du_point
from balayage.description import courante, verdict
from balayage.outil import ErreurUsage
from balayage.graine import canonique_graine, graine_de_l_argument, graine_defaut
from balayage.grille import Grille, lire_affectations, message_nom, verifier_axes

CAS = OUTILS.parent / "tests" / "parametres_cas.txt"


def cas_partages():
    cas = []
    for ligne in CAS.read_text().splitlines():
        if ligne.startswith("#"):
            continue
        affectations, _, attendu = ligne.partition("|")
        cas.append(pytest.param(affectations.split(), attendu, id=affectations or "defaults"))
    return cas


def juger(affectations):
    """What a sweep makes of CONSTANTE=valeur ..., one value each (none of the command line's own
    forms, lists or ranges): (its one point, in its one spelling, None) or (None, the message that
    refuses it)."""
    axes = [tuple(a.split("=", 1)) for a in affectations]
    axes = [(nom, [valeur]) for nom, valeur in axes]
    try:
        for nom, _ in axes:
            if nom not in dimensions():
                raise ErreurUsage(message_nom(nom))
        verifier_axes(axes)
    except ErreurUsage as erreur:
        return None, str(erreur)
    [point] = Grille(axes, lire_defauts()).canonique()
    return point, None


def exacte(texte):
    return decimal.Decimal(texte.removesuffix("f"))


@pytest.mark.parametrize("affectations, attendu", cas_partages())
def test_les_cas_partages(affectations, attendu):
    point, message = juger(affectations)
    if not attendu.startswith("ok"):
        assert message == attendu
        return
    assert message is None
    # The program's one spelling of each value given, which is this tool's.
    dit = verdict(" ".join(affectations))
    assert dit.refus is None
    assert {n: point[n] for n in dit.valeurs()} == dit.valeurs()
    # The definitions the configure step makes: the value the sweep takes, for a probability the
    # float (or, cumulative, the double) literal's exact decimal value.
    for definition in attendu[len("ok ") :].split(";"):
        nom, _, valeur = definition[len("LAPINS_") :].partition("=")
        if nom in entieres():
            assert point[nom] == valeur
        else:
            assert valeur.endswith("f") == (nom not in cumulees())
            assert exacte(point[nom]) == exacte(valeur)


def test_le_programme_donne_les_defauts_et_les_bornes():
    constantes = courante().constantes
    assert [(c.nom, c.sorte, c.defaut, c.minimum, c.maximum) for c in constantes][:2] == [
        ("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "entier", "30", "1", "2147483647"),
        ("NBRBEBESLAPINSINITIAUX", "entier", "7", "0", "2147483647"),
    ]
    assert courante().constante("MAXPETITS").maximum == "100000" and lire_defauts()["PROBASEXEFEMININ"] == "0.5"
    assert cumulees() == ("CINQMOIS", "SIXMOISOUMOINS", "SEPTMOISOUMOINS")
    # The key lapins-experience --help names as its default.
    assert graine_defaut() == canonique_graine("291/0x234/0X0345/1110") == "0x123/0x234/0x345/0x456"


# A key's words, refused as lapins-experience refuses them, or its one spelling.
GRAINES = [
    ("1", "1"),
    ("0x10/16/00016/0X10", "16/16/16/16"),
    ("291/564/837/1110", "0x123/0x234/0x345/0x456"),
    ("291/564/837", "291/564/837"),
    ("4294967295/0xffffffff", "4294967295/4294967295"),
    ("/".join(["7"] * 624), "/".join(["7"] * 624)),
    ("4294967296", "graine = '4294967296': 4294967296 is more than 2^32 - 1"),
    ("0x100000000", "graine = '0x100000000': 0x100000000 is more than 2^32 - 1"),
    ("1" * 1000, f"graine = '{'1' * 1000}': {'1' * 1000} is more than 2^32 - 1"),
    ("1//2", "graine = '1//2': '' is not a word in decimal or in hexadecimal after 0x"),
    ("0x", "graine = '0x': '0x' is not a word in decimal or in hexadecimal after 0x"),
    ("-1", "graine = '-1': '-1' is not a word in decimal or in hexadecimal after 0x"),
    ("\u0661", "graine = '\u0661': '\u0661' is not a word in decimal or in hexadecimal after 0x"),
    ("/".join(["7"] * 625), f"graine = '{'/'.join(['7'] * 625)}': 625 words, at most 624"),
]


@pytest.mark.parametrize("texte, attendu", GRAINES, ids=[t[:20] for t, _ in GRAINES])
def test_les_graines(texte, attendu):
    point, message = juger([f"graine={texte}"])
    if attendu.startswith("graine = "):
        assert message == attendu
        return
    assert message is None and point[GRAINE] == attendu
    # The program's spelling, which is this tool's with commas.
    assert graine_de_l_argument(verdict(mots_du_point({GRAINE: texte})).valeurs()["--graine"]) == attendu


def test_une_virgule_separe_les_graines():
    """graine=1,2 is two keys, of one word each: a key's words are separated by '/'."""
    assert lire_affectations(["graine=1,2"]) == [(GRAINE, ["1", "2"])]


# Values the program takes in several spellings: this tool's one spelling of each is the program's.
ORTHOGRAPHES = [
    ("NBRMOISEXPERIENECE", ["0180", "180", "000", "0000100"]),
    ("PROBAPROCREATION", [".5", "0.50", "5e-1", "1.000", "000.0010e3", "0e-400", "2.5E-3", "1e-40", "12.5e-2"]),
    ("CINQMOIS", ["1e-300", "0.15", ".150", "1.5e-1"]),
]


@pytest.mark.parametrize("nom, valeurs", ORTHOGRAPHES, ids=[n for n, _ in ORTHOGRAPHES])
def test_une_orthographe_comme_le_programme(nom, valeurs):
    for valeur in valeurs:
        dit = verdict(f"{nom}={valeur}")
        assert dit.refus is None, dit.ligne
        assert canonique(nom, valeur) == dit.valeurs()[nom]
