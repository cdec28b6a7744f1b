"""The package's tables and report against lapins-experience's files for the
same experiments, with every kernel set this machine runs."""

import os

import numpy
import pytest

from conftest import arguments, lapins, lancer_programme, sans_pied, sorties_du_programme, verifier_table

# The configured experiment; keys as a text, a sequence and an integer; the
# edges of tests/CMakeLists.txt's variants (no month, no rabbit, more than 121
# surviving replications with no birth, one litter size, a rate as a text);
# litters sized by uniform_int's arithmetic into the old age bands, and
# other rates of the life cycle (CI's two experiments).
EXPERIENCES = [
    {},
    {"graine": "7,8,9", "NBRMOISEXPERIENECE": 120},
    {"NBRMOISEXPERIENECE": 0, "NBREXECUTIONSPOURSTATISTIQUEFIABLE": 1},
    {"NBRBEBESLAPINSINITIAUX": 0},
    {
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE": 130,
        "NBRBEBESLAPINSINITIAUX": 50,
        "NBRMOISEXPERIENECE": 12,
        "PROBAPROCREATION": 0,
        "PROBASEXEFEMININ": 0,
    },
    {"MINPETITS": 4, "MAXPETITS": 4, "PROBASEXEFEMININ": "0.3", "NBRMOISEXPERIENECE": 50},
    {
        "graine": [5, 0xDEADBEEF],
        "NBRMOISEXPERIENECE": 170,
        "MINPETITS": 0,
        "MAXPETITS": 40,
        "PROBAPROCREATION": 0.03,
        "PROBASEXEFEMININ": 0.6,
    },
    {
        "graine": [9],
        "NBRMOISEXPERIENECE": 125,
        "IMMATURE": 0.87,
        "MATURE": 0.955,
        "ONZIEMEANNEE": 0.99,
        "DOUXIEMEANNEE": 0.5,
        "CINQMOIS": 0.1,
        "SIXMOISOUMOINS": 0.45,
    },
]
TABLES = ("resume", "replications", "mois")


def nom_du_cas(cas):
    return " ".join(arguments(**cas)) or "configured"


@pytest.mark.parametrize("cas", EXPERIENCES, ids=nom_du_cas)
def test_experience_comme_la_ligne_de_commande(cas, tmp_path, noyaux, noyaux_imposes):
    attendu = sorties_du_programme(tmp_path, arguments(**cas), ("rapport",) + TABLES)
    for noyau in noyaux:
        noyaux_imposes(noyau)
        r = lapins.experience(**cas)
        assert sans_pied(r.rapport) == sans_pied(attendu["rapport"]), noyau
        assert r.rapport.count("Le programme a donc été exécuté en ") == 1
        for sorte in TABLES:
            verifier_table(getattr(r, sorte), attendu[sorte])


@pytest.mark.parametrize("cas", EXPERIENCES[:2] + EXPERIENCES[4:], ids=nom_du_cas)
def test_chiffres_exacts_comme_la_ligne_de_commande(cas, tmp_path):
    constantes = {nom: valeur for nom, valeur in cas.items() if nom != "graine"}
    attendu = sorties_du_programme(tmp_path, arguments(**constantes), ("theorie", "croissance", "sensibilite"))
    verifier_table(lapins.theorie(**constantes), attendu["theorie"])
    verifier_table(lapins.croissance(**constantes), attendu["croissance"])
    verifier_table(lapins.sensibilite(**constantes), attendu["sensibilite"])


# The life table's sorts, the thresholds as the default, a text and a sequence.
DEMOGRAPHIES = [
    ({"NBRMOISEXPERIENECE": 30}, None, []),
    (EXPERIENCES[5], "0,3,40", ["--seuils", "0,3,40"]),
    (EXPERIENCES[7], (7, 2, 300), ["--seuils=2,7,300"]),
    (EXPERIENCES[4], [1], ["--seuils", "1"]),
]


@pytest.mark.parametrize(
    "cas, seuils, options", DEMOGRAPHIES, ids=lambda c: nom_du_cas(c) if isinstance(c, dict) else None
)
def test_demographie_comme_la_ligne_de_commande(cas, seuils, options, tmp_path):
    constantes = {nom: valeur for nom, valeur in cas.items() if nom != "graine"}
    sortes = ("structure", "quasiextinction", "extinction")
    attendu = sorties_du_programme(tmp_path, arguments(**constantes) + options, sortes)
    verifier_table(lapins.structure(**constantes), attendu["structure"])
    verifier_table(lapins.quasiextinction(seuils, **constantes), attendu["quasiextinction"])
    verifier_table(lapins.extinction(**constantes), attendu["extinction"])


def test_les_tables_se_recoupent():
    """The listing of the report, the replications' rows and the months'
    last rows say the same, and the months add up to the replications."""
    r = lapins.experience(NBRMOISEXPERIENECE=40, graine="11")
    rep, mois = r.replications, r.mois
    assert len(rep) == 30 and len(mois) == 30 * 41
    for i in range(len(rep)):
        ligne = f"Execution n°{i + 1} au bout du 40 ième mois : {rep['vivants'][i]} lapins vivants; "
        assert ligne + f"{rep['morts'][i]} lapins morts" in r.rapport
    dernier = mois["mois"] == 40
    assert numpy.array_equal(mois["vivants"][dernier], rep["vivants"])
    for colonne in ("naissances", "morts"):
        sommes = numpy.bincount(mois["replication"] - 1, weights=mois[colonne])
        assert numpy.array_equal(sommes, rep[colonne])
    assert r.resume["nombreDisparitionEspece"][0] == numpy.count_nonzero(rep["vivants"] == 0)


# A value as a Python number is the same experiment as its text, however the
# float's digits fall: a float32 is read back to itself.
MEMES_VALEURS = [
    ({"PROBAPROCREATION": 0.1}, {"PROBAPROCREATION": "0.1"}),
    ({"PROBAPROCREATION": numpy.float32(0.3)}, {"PROBAPROCREATION": "0.3"}),
    ({"MATURE": 0.95832455}, {"MATURE": "0.95832455"}),
    ({"CINQMOIS": 0.15, "SIXMOISOUMOINS": 1 / 3}, {"CINQMOIS": "0.15", "SIXMOISOUMOINS": repr(1 / 3)}),
    ({"NBRMOISEXPERIENECE": numpy.int64(30), "MINPETITS": 2}, {"NBRMOISEXPERIENECE": "30", "MINPETITS": "2"}),
    ({"graine": (1, 0x10)}, {"graine": "1,0x10"}),
    ({"graine": 5}, {"graine": "5"}),
]


@pytest.mark.parametrize("nombres, textes", MEMES_VALEURS, ids=lambda c: repr(c))
def test_un_nombre_est_lu_comme_son_texte(nombres, textes):
    a, b = lapins.experience(**nombres), lapins.experience(**textes)
    assert sans_pied(a.rapport) == sans_pied(b.rapport)
    assert numpy.array_equal(a.mois["vivants"], b.mois["vivants"])


def test_le_texte_d_un_float_est_son_repr(tmp_path):
    """1e-45, the smallest subnormal float, given as a float: the command line's 1e-45."""
    r = lapins.experience(QUINZIEMEANNEE=1e-45, NBRMOISEXPERIENECE=20)
    attendu = sorties_du_programme(tmp_path, ["QUINZIEMEANNEE=1e-45", "NBRMOISEXPERIENECE=20"], ["replications"])
    verifier_table(r.replications, attendu["replications"])


def test_une_table():
    t = lapins.experience(NBRMOISEXPERIENECE=5).mois
    entete = lancer_programme("NBRMOISEXPERIENECE=0", "--sortie", "mois").splitlines()[0]
    assert t.colonnes == tuple(entete.split(","))
    assert list(t) == list(t.colonnes) and "vivants" in t and "lapins" not in t
    assert len(t) == len(t["vivants"]) == 30 * 6
    with pytest.raises(KeyError, match="'lapins': no such column .*replication, mois, vivants"):
        t["lapins"]
    assert repr(t).startswith("<lapins.Table: 180 rows of replication, mois, vivants")


def test_to_pandas():
    try:
        import pandas
    except ImportError:
        # CI installs it (.ci/dependances).
        if os.environ.get("CI") == "true":
            pytest.fail("CI needs pandas for Table.to_pandas (apt-get install python3-pandas)")
        pytest.skip("pandas is not installed (apt-get install python3-pandas)")
    t = lapins.experience(NBRMOISEXPERIENECE=15).mois
    tableau = t.to_pandas()
    assert isinstance(tableau, pandas.DataFrame)
    assert tuple(tableau.columns) == t.colonnes and len(tableau) == len(t)
    for nom in t.colonnes:
        assert numpy.array_equal(tableau[nom].to_numpy(), t[nom])
    s = lapins.sensibilite().to_pandas()
    assert s["constante"].tolist() == lapins.sensibilite()["constante"].tolist()
