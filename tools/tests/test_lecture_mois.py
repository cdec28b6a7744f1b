"""The month rows read fast: a point's months as numbers give what its rows
as dicts give, on tables a build or a hand may leave; the fan chart reads
the points it shows and no other; a long table's block is whole only when
every row has its point's columns."""

import pytest
from balayage.constantes import dimensions, lire_defauts, noms
from balayage.donnees import DonneesPoint, MoisDesPoints
from balayage.etiquettes import identite
from balayage.eventail import eventails
from balayage.tables_longues import TRAJECTOIRES, lire_table_longue

ENTETE = ",".join(TRAJECTOIRES.suite)
NOMS = ("replication", "mois", "femelles", "vivants")


def issue(rangees):
    """What reading gives: the tuples, up to the error that ends it, and that error."""
    lues = []
    try:
        for rangee in rangees:
            lues.append(rangee)
    except (KeyError, ValueError) as erreur:
        return lues, type(erreur), str(erreur)
    return lues, None, None


@pytest.mark.parametrize(
    "texte",
    [
        ENTETE + "\n1,0,7,0,0,4,0,7,0,0,0,0,0,0,0\n1,1,9,2,0,5,1,9,0,0,0,0,0,0,0\n",
        # Windows' ends of lines, quoted cells, spaces int() takes, cells past the header's.
        ENTETE + '\r\n1,0,7,0,0,4,0,7,0,0,0,0,0,0,0\r\n"1","1"," 9 ",2,0,5,1,9,0,0,0,0,0,0,0,extra\r\n',
        # An empty cell, after a row read whole.
        ENTETE + "\n1,0,7,0,0,4,0,7,0,0,0,0,0,0,0\n1,1,9,2,0,,1,9,0,0,0,0,0,0,0\n",
        # A row too short for the column asked for, or one short of a column not asked for.
        ENTETE + "\n1,0,7,0,0,4\n1,1,9,2,0\n",
        ENTETE + "\n1,0,7,0,0,4,0,7,0,0,0,0,0,0\n",
        # A blank line, as csv reads it: no cells.
        ENTETE + "\n1,0,7,0,0,4,0,7,0,0,0,0,0,0,0\n\n",
        # An earlier build's five columns: no females.
        "replication,mois,vivants,naissances,morts\n1,0,7,0,0\n",
        "replication,mois,vivants,naissances,morts\n",
    ],
    ids=["plain", "crlf-quotes", "empty-cell", "short-rows", "one-short", "blank-line", "five-columns", "no-rows"],
)
def test_les_nombres_d_un_point_sont_ceux_de_ses_rangees(tmp_path, texte):
    (tmp_path / TRAJECTOIRES.fichier).write_bytes(texte.encode())
    donnees = DonneesPoint(dict(lire_defauts(), graine="1"), tmp_path)
    attendu = issue(tuple(int(r[n]) for n in NOMS) for r in donnees.trajectoires())
    assert issue(donnees.entiers_des_mois(NOMS)) == attendu
    assert issue(donnees.entiers_des_mois(NOMS[:2] + NOMS[3:])) == issue(
        (int(r["replication"]), int(r["mois"]), int(r["vivants"])) for r in donnees.trajectoires()
    )


def test_l_eventail_ne_lit_que_les_points_montres(tmp_path):
    defauts = lire_defauts()
    vivants = {("0.25", "1"): [[7, 8], [7, 0]], ("0.25", "2"): [[7, 3]], ("0.3", "1"): [[7, 40]]}
    donnees = []
    for (p, graine), replications in vivants.items():
        dossier = tmp_path / f"{p}-{graine}"
        dossier.mkdir()
        rangees = "".join(
            f"{r},{m},{v},0,0,{v // 2},0,{v},0,0,0,0,0,0,0\n"
            for r, liste in enumerate(replications, 1)
            for m, v in enumerate(liste)
        )
        (dossier / TRAJECTOIRES.fichier).write_text(ENTETE + "\n" + rangees)
        donnees.append(DonneesPoint(dict(defauts, PROBAPROCREATION=p, graine=graine), dossier))
    # A point not shown whose months cannot be read: they are not read.
    (tmp_path / "0.3-1" / TRAJECTOIRES.fichier).write_text("not a table\n")
    reglage = identite(donnees[0].point)[:-1]
    for regroupe, retenus, points in (
        (True, {reglage}, donnees[:2]),
        (False, {identite(donnees[1].point)}, donnees[1:2]),
    ):
        lus = eventails(MoisDesPoints(donnees), retenus, regroupe, "femelles")
        assert lus == eventails([r for d in points for r in d.trajectoires()], retenus, regroupe, "femelles")
    # The setting's three replications, every key's: in month 1, 4, 0 and 1 females, 2 of 3 alive.
    (commun,) = eventails(MoisDesPoints(donnees), {reglage}, True, "femelles").values()
    assert commun.mediane == [3, 1] and commun.q95 == [3, 4] and commun.vivantes == [3, 2]


def table(lignes):
    return (",".join(TRAJECTOIRES.colonnes) + "\n" + "".join(l + "\n" for l in lignes)).encode()


def bloc(point, mois):
    tete = ",".join(point[n] for n in dimensions())
    return [f"{tete},{r},{m},{m},1,0,{m},0,{m},0,0,0,0,0,0,0" for r in range(1, 31) for m in range(mois + 1)]


@pytest.mark.parametrize(
    "changer, entiers",
    [
        (lambda rangees, autre: rangees, [1, 2]),
        # A row of the block with another point's columns, of the same length: the block is not whole.
        (lambda rangees, autre: rangees[:5] + [autre[5]] + rangees[6:], [2]),
        (lambda rangees, autre: rangees[:-1] + [autre[-1]], [2]),
        (lambda rangees, autre: [autre[0]] + rangees[1:], [2]),
    ],
    ids=["whole", "a-middle-row", "the-last-row", "the-first-row"],
)
def test_un_bloc_n_est_entier_qu_avec_les_colonnes_de_son_point(tmp_path, changer, entiers):
    defauts = lire_defauts()
    premier, second = (dict(defauts, NBRMOISEXPERIENECE="4", graine=g) for g in ("1", "2"))
    autre = bloc(dict(premier, PROBAPROCREATION="0.35"), 4)
    (tmp_path / "t.csv").write_bytes(table(changer(bloc(premier, 4), autre) + bloc(second, 4)))
    blocs, _, _ = lire_table_longue(tmp_path / "t.csv", TRAJECTOIRES)
    assert [b.identite[len(noms())] for b in blocs] == [str(n) for n in entiers]
