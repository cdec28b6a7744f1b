"""What the sweep tool knows of the program it runs, it asks it (lapins-experience --description): the
constants, their kinds, defaults and names, the columns of every output it reads, the default key and
the Student quantiles. First against the real program, read here with json alone; then with a program
that describes one constant and one column more, which the tool takes as they come."""

import json
import stat
import subprocess

import pytest

from conftest import PROGRAMME
from balayage import description
from balayage.description import courante
from balayage.chiffres import table_t
from balayage.constantes import cumulees, dimensions, entieres, lire_defauts, noms, taux
from balayage.outil import ErreurEnvironnement
from balayage.etiquettes import NOMS, nom_axe
from balayage.graine import graine_defaut
from balayage.lignes import colonnes_csv, ligne_csv
from balayage.rapport import Resultat
from balayage.tables_longues import REPLICATIONS, TRAJECTOIRES


def decrite(programme=PROGRAMME):
    return json.loads(subprocess.run([str(programme), "--description"], capture_output=True, check=True).stdout)


@pytest.fixture
def autre_programme():
    """Runs a test with another program in use, and the session's again after it."""
    yield
    description.utiliser(PROGRAMME)


def test_ce_que_l_outil_sait_vient_du_programme():
    d = decrite()
    constantes = [c["nom"] for c in d["constantes"]]
    sortes = {s["nom"]: tuple(s["colonnes"]) for s in d["sortes"]}
    assert noms() == tuple(constantes) and dimensions() == (*constantes, "graine")
    assert entieres() == {c["nom"] for c in d["constantes"] if c["sorte"] == "entier"}
    assert cumulees() == tuple(c["nom"] for c in d["constantes"] if c["sorte"] == "cumulee")
    assert set(taux()) < set(constantes)
    # The CSV: the constants, the resume's figures, the run's seconds and status, the key.
    assert colonnes_csv() == (*constantes, *sortes["resume"], "secondes", "statut", "graine")
    assert REPLICATIONS.suite == sortes["replications"] and TRAJECTOIRES.suite == sortes["mois"]
    for sorte in ("theorie", "croissance", "sensibilite"):
        assert description.colonnes(sorte) == sortes[sorte]
    # The defaults and the key, in this tool's spelling of them; the quantiles the report uses.
    assert [lire_defauts()[c["nom"]] for c in d["constantes"]] == [
        c["defaut"].lstrip("0") or "0" if c["sorte"] == "entier" else c["defaut"] for c in d["constantes"]
    ]
    assert graine_defaut() == d["graine"].replace(",", "/")
    assert table_t() == tuple(d["student"]) and table_t()[0] == 12.706
    # What the figures call them.
    for c in d["constantes"]:
        assert NOMS[c["nom"]] == (c["sens"], c["libelle"])
    assert nom_axe("PROBAPROCREATION") == f"{d['constantes'][5]['sens']} (PROBAPROCREATION)"


def un_programme_de_plus(dossier):
    """The session's lapins-experience, but for a description with a constant and a month column more,
    as a table line more in each would make it."""
    d = decrite()
    d["constantes"].append(
        {
            "nom": "NOUVELLE",
            "sorte": "probabilite",
            "defaut": "0.50",
            "minimum": "0",
            "maximum": "1",
            "libelle": "novelty",
            "unite": "",
            "sens": "probability of something new",
            "champ inconnu": [1, 2],
        }
    )
    for s in d["sortes"]:
        if s["nom"] == "mois":
            s["colonnes"].append("nouveaux")
    d["plus tard"] = {"des": "champs"}
    (dossier / "description.json").write_text(json.dumps(d))
    programme = dossier / "lapins-experience"
    programme.write_text(
        f"#!/bin/sh\n[ \"$1\" = --description ] && exec cat '{dossier / 'description.json'}'\n"
        f"exec '{PROGRAMME}' \"$@\"\n"
    )
    programme.chmod(programme.stat().st_mode | stat.S_IXUSR)
    return programme


def test_une_constante_et_une_colonne_de_plus(tmp_path, autre_programme):
    description.utiliser(un_programme_de_plus(tmp_path))
    assert noms()[-1] == "NOUVELLE" and "NOUVELLE" not in entieres()
    assert lire_defauts()["NOUVELLE"] == "0.5"
    assert colonnes_csv()[: len(noms())] == noms() and colonnes_csv()[-1] == "graine"
    assert TRAJECTOIRES.suite[-1] == "nouveaux" and TRAJECTOIRES.colonnes[len(dimensions()) :] == TRAJECTOIRES.suite
    assert NOMS["NOUVELLE"] == ("probability of something new", "novelty")
    point = {**lire_defauts(), "NOUVELLE": "0.25"}
    resultat = Resultat({n: "1" for n in description.colonnes("resume")}, "0.1", "ok")
    assert ligne_csv(point, resultat)["NOUVELLE"] == "0.25"


@pytest.mark.parametrize(
    "texte, raison",
    [
        ("not json", "is not a description this tool reads"),
        ('{"version": "1"}', "is not a description this tool reads"),
        (
            '{"version": "1", "constantes": [{"nom": "X", "sorte": "complexe", "defaut": "1", "minimum": "0", '
            '"maximum": "1", "libelle": "", "unite": "", "sens": ""}], "sortes": [], "graine": "1", "student": []}',
            "constants of a kind this tool does not know: X",
        ),
    ],
)
def test_une_description_illisible_arrete_l_outil(tmp_path, texte, raison):
    programme = tmp_path / "lapins-experience"
    programme.write_text(f"#!/bin/sh\ncat <<'FIN'\n{texte}\nFIN\n")
    programme.chmod(0o755)
    with pytest.raises(ErreurEnvironnement, match=raison):
        description.demander(programme)


def test_la_description_est_demandee_une_fois(tmp_path):
    programme = un_programme_de_plus(tmp_path)
    premiere = description.demander(programme)
    (tmp_path / "description.json").write_text("changed, and not asked again")
    assert description.demander(programme) is premiere


def test_les_constantes_liees_sont_celles_que_le_programme_juge_ensemble():
    """Only the constants a rule ties together are judged together: alone, any of them may be refused
    together with the defaults of the others, and no other constant ever is."""
    assert courante().liees == (("MINPETITS", "MAXPETITS"), cumulees())
    assert description.verdict("MINPETITS=7").ensemble and description.verdict("SIXMOISOUMOINS=0.9").ensemble
    liees = {n for regle in courante().liees for n in regle}
    extremes = {"entier": ("0", "2147483647"), "probabilite": ("0", "1"), "cumulee": ("0", "1")}
    for c in courante().constantes:
        if c.nom not in liees:
            for valeur in extremes[c.sorte]:
                assert not description.verdict(f"{c.nom}={valeur}").ensemble, c.nom


def test_les_points_en_un_seul_programme():
    """--verifier answers as it reads: a hundred thousand points, one process, in order."""
    lignes = (f"NBRMOISEXPERIENECE={m} MINPETITS={m % 9}" for m in range(100000))
    verdicts = description.verdicts(lignes)
    refus = [i for i, v in enumerate(verdicts) if v.refus]
    assert refus == [m for m in range(100000) if m % 9 > 6]
    assert description.verdict("MINPETITS=8").ensemble
    assert not description.verdict("MINPETITS=-1").ensemble
