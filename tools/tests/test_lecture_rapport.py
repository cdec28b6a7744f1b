"""Reading the figures and the recap out of reports the program really printed."""

import pytest

from conftest import RAPPORTS
from balayage.constantes import lire_defauts, noms
from balayage.description import colonnes
from balayage.rapport import RapportIllisible, ecarts_au_point, lire_rapport

# fixture: (mean, percentage, extinct replications, lower bound, upper bound), and
# the seven constants as the recap prints them, in the CSV's order.
CAS = [
    ("configure.txt", ("6785.43", "56.6667", "13", "775.668", "12795.2"), ("30", "7", "100", "3", "6", "0.25", "0.5")),
    ("perduration_rare.txt", ("5234.16", "26.3158", "14", "", ""), ("19", "2", "120", "3", "6", "0.25", "0.5")),
    ("borne_negative.txt", ("3.2", "50", "15", "-1.44129", "7.84129"), ("30", "7", "60", "1", "2", "0.15", "0.5")),
    (
        "180_mois.txt",
        ("3.66197e+06", "60", "12", "1.48975e+06", "5.83419e+06"),
        ("30", "7", "180", "3", "6", "0.25", "0.5"),
    ),
    ("sans_lapins.txt", ("0", "0", "3", "", ""), ("3", "0", "20", "3", "6", "0.25", "0.5")),
]


@pytest.mark.parametrize("fichier, chiffres, constantes", CAS, ids=[c[0] for c in CAS])
def test_lit_les_chiffres_et_le_rappel(fichier, chiffres, constantes):
    rapport = lire_rapport((RAPPORTS / fichier).read_text(encoding="utf-8"))
    assert rapport.chiffres == dict(zip(colonnes("resume"), chiffres))
    assert rapport.constantes == dict(zip(noms(), constantes))


@pytest.mark.parametrize("fichier", [c[0] for c in CAS])
def test_le_pied_de_page_est_facultatif(fichier):
    texte = (RAPPORTS / fichier).read_text(encoding="utf-8")
    sans_pied = texte[: texte.index("\n\nCompilation effectuée")] + "\n"
    assert lire_rapport(sans_pied) == lire_rapport(texte)


def _couper_apres(texte, debut):
    return texte[: texte.index(debut)]


# What a run cut short or a different program would leave.
ABIMES = [
    ("empty", lambda t: "", "no Execution line"),
    ("stopped in the listing", lambda t: _couper_apres(t, "Execution n°7 "), "ends before the mean"),
    ("stopped before the interval", lambda t: _couper_apres(t, "Une fois que"), "ends before the interval"),
    ("no recap", lambda t: _couper_apres(t, "Résultats obtenus"), "ends before the recap"),
    (
        "a replication missing",
        lambda t: t.replace("Execution n°4 ", "Execution n°5 ", 1),
        "Execution n°5 comes after 3",
    ),
    (
        "a mean over another count",
        lambda t: t.replace("sur 30 exécutions", "sur 29 exécutions"),
        "30 Execution lines but a mean over 29",
    ),
    (
        "another length",
        lambda t: t.replace("à la fin du 100 ième mois.", "à la fin du 99 ième mois."),
        "several experiment lengths",
    ),
    ("a garbled mean", lambda t: t.replace("6785.43 lapins", "beaucoup de lapins"), "expected the mean"),
]


@pytest.mark.parametrize("abimer, message", [(a, m) for _, a, m in ABIMES], ids=[n for n, _, _ in ABIMES])
def test_refuse_ce_qui_n_est_pas_un_rapport_entier(abimer, message):
    texte = abimer((RAPPORTS / "configure.txt").read_text(encoding="utf-8"))
    with pytest.raises(RapportIllisible, match=message):
        lire_rapport(texte)


@pytest.mark.parametrize(
    "changes, ecarts",
    [
        ({}, []),
        ({"NBRMOISEXPERIENECE": "60"}, ["NBRMOISEXPERIENECE = 100 instead of 60"]),
        ({"PROBAPROCREATION": "0.250000001"}, []),  # the same float, printed to six digits
        (
            {"PROBAPROCREATION": "0.26", "MINPETITS": "2"},
            ["MINPETITS = 3 instead of 2", "PROBAPROCREATION = 0.25 instead of 0.26"],
        ),
    ],
)
def test_un_rapport_d_une_autre_construction_se_voit(changes, ecarts):
    rapport = lire_rapport((RAPPORTS / "configure.txt").read_text(encoding="utf-8"))
    point = dict(lire_defauts(), **changes)
    assert ecarts_au_point(rapport, point) == ecarts


@pytest.mark.parametrize("fichier", sorted(p.name for p in RAPPORTS.glob("*.txt")))
def test_les_chiffres_en_entier_sont_ceux_du_rapport(fichier):
    """Worked out from the listing as the program works them out, the figures
    in full print as the report printed them, and read back to themselves."""
    from balayage.chiffres import chiffres_complets, six_chiffres
    from balayage.chiffres import double_vers_decimal

    try:
        rapport = lire_rapport((RAPPORTS / fichier).read_text(encoding="utf-8"))
    except RapportIllisible:
        pytest.skip(f"{fichier} is a report this tool refuses")
    complets = chiffres_complets(rapport.vivants)
    assert {n: six_chiffres(v) for n, v in complets.items()} == rapport.chiffres
    for nom, v in complets.items():
        assert v == "" or nom == "nombreDisparitionEspece" or double_vers_decimal(float(v)) == v


def test_le_chiffre_en_simple_precision():
    from balayage.chiffres import chiffres_complets

    # One extinction in 30: the program's single-precision share prints
    # 96.6667; in full it is the float nearest (1 - 1/30) * 100, widened.
    assert chiffres_complets([0] + [5] * 29)["proportionPerdurationEspece"] == "96.66666412353516"
    # 13 of 30, the configured report: 56.666668 as a float.
    assert chiffres_complets([0] * 13 + [1] * 17)["proportionPerdurationEspece"] == "56.66666793823242"
