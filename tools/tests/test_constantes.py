"""The rules of the constants and of the key, as the sweep applies them without
CMake: on the cases every reader of the table of constants shares
(tests/parametres_cas.txt), the same refusals with the same messages as the
configure step and lapins-experience, and the same values for what they take."""

import pytest

from conftest import OUTILS
from balayage.constantes import (
    CONSTANTES,
    CUMULEES,
    ENTIERES,
    canonique,
    lire_defauts,
    lire_table,
    message_nom_proche,
    valeur_exacte,
    verifier_point,
)
from balayage.graine import canonique_graine, graine_defaut, verifier_graine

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
    """What the sweep makes of CONSTANTE=valeur ...: (point, None) or (None, message)."""
    table = lire_table()
    point = lire_defauts()
    for affectation in affectations:
        nom, _, valeur = affectation.partition("=")
        if nom not in CONSTANTES:
            return None, message_nom_proche(nom) or f"{nom}: no message"
        point[nom] = valeur
    message = verifier_point(point, table)
    return (None, message) if message else (point, None)


@pytest.mark.parametrize("affectations, attendu", cas_partages())
def test_les_cas_partages(affectations, attendu):
    point, message = juger(affectations)
    if not attendu.startswith("ok"):
        assert message == attendu
        return
    assert message is None
    # The definitions the configure step makes: the value the sweep takes,
    # for a probability the float (or, cumulative, the double) literal's
    # exact decimal value.
    for definition in attendu[len("ok ") :].split(";"):
        nom, _, valeur = definition[len("LAPINS_") :].partition("=")
        if nom in ENTIERES:
            assert canonique(nom, point[nom]) == valeur
        elif nom in CUMULEES:
            assert not valeur.endswith("f")
            assert valeur_exacte(canonique(nom, point[nom])) == valeur_exacte(valeur)
        else:
            assert valeur.endswith("f")
            assert valeur_exacte(canonique(nom, point[nom])) == valeur_exacte(valeur[:-1])


def test_la_table_donne_les_defauts_et_les_bornes():
    table = lire_table()
    assert [(c.nom, c.defaut, c.minimum, c.maximum) for c in table.values()][:2] == [
        ("NBREXECUTIONSPOURSTATISTIQUEFIABLE", "30", "1", "2147483647"),
        ("NBRBEBESLAPINSINITIAUX", "7", "0", "2147483647"),
    ]
    assert table["MAXPETITS"].maximum == "100000" and table["PROBASEXEFEMININ"].defaut == "0.5"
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
    ("1,2", "graine = '1,2': '1,2' is not a word in decimal or in hexadecimal after 0x"),
    ("\u0661", "graine = '\u0661': '\u0661' is not a word in decimal or in hexadecimal after 0x"),
    ("/".join(["7"] * 625), f"graine = '{'/'.join(['7'] * 625)}': 625 words, at most 624"),
]


@pytest.mark.parametrize("texte, attendu", GRAINES, ids=[t[:20] for t, _ in GRAINES])
def test_les_graines(texte, attendu):
    erreur = verifier_graine(texte)
    if attendu.startswith("graine = "):
        assert erreur == attendu
    else:
        assert erreur is None and canonique_graine(texte) == attendu
