"""Long tables compressed by their name (.csv.gz): the same rows as plain
ones, read back by --reprendre, never left half written."""

import gzip
import os

import pytest

from conftest import Experiences
from balayage.commande import main


def balayer(ici, monkeypatch, *arguments):
    monkeypatch.chdir(ici)
    experiences = Experiences(pause=0)
    return main([*arguments, "--dossier", "a"], executant=experiences), experiences


def test_les_memes_lignes_compressees_et_la_reprise(tmp_path, monkeypatch):
    plain = tmp_path / "clair"
    plain.mkdir()
    code, _ = balayer(
        plain,
        monkeypatch,
        "NBRMOISEXPERIENECE=20,30,40",
        "--csv",
        "r.csv",
        "--replications",
        "rep.csv",
        "--trajectoires",
        "t.csv",
    )
    assert code == 0
    code, _ = balayer(
        tmp_path,
        monkeypatch,
        "NBRMOISEXPERIENECE=20,30",
        "--csv",
        "r.csv",
        "--replications",
        "rep.csv.gz",
        "--trajectoires",
        "t.csv.gz",
    )
    assert code == 0
    assert (tmp_path / "rep.csv.gz").read_bytes()[:2] == b"\x1f\x8b"
    # Resumed with one more point: only it runs, and the compressed tables
    # hold every point once, in the grid's order.
    code, experiences = balayer(
        tmp_path,
        monkeypatch,
        "NBRMOISEXPERIENECE=20,30,40",
        "--csv",
        "r.csv",
        "--replications",
        "rep.csv.gz",
        "--trajectoires",
        "t.csv.gz",
        "--reprendre",
    )
    assert code == 0 and experiences.essais == {"40": 1}
    for nom in ("rep.csv", "t.csv"):
        assert gzip.decompress((tmp_path / f"{nom}.gz").read_bytes()) == (plain / nom).read_bytes()
    assert not list(tmp_path.glob(".*en-clair"))


def test_un_fichier_qui_n_est_pas_gzip(tmp_path, monkeypatch, capsys):
    (tmp_path / "r.csv").write_text("")
    (tmp_path / "t.csv.gz").write_bytes(b"\x1f\x8b\x08\x00tronque")
    code, experiences = balayer(
        tmp_path, monkeypatch, "NBRMOISEXPERIENECE=20", "--csv", "r.csv", "--trajectoires", "t.csv.gz", "--reprendre"
    )
    assert code == 2 and "t.csv.gz is not whole gzip" in capsys.readouterr()[1]
    assert (tmp_path / "t.csv.gz").read_bytes() == b"\x1f\x8b\x08\x00tronque" and not experiences.essais


@pytest.mark.parametrize("plus_recent", [True, False], ids=["left by a killed sweep", "older than the gzip"])
def test_les_lignes_en_clair_d_un_balayage_tue(tmp_path, monkeypatch, capsys, plus_recent):
    # A sweep killed before it compressed: the CSV and the plain rows beside
    # the gzip hold three points, the gzip two (or, compressed after them, one).
    grille = "NBRMOISEXPERIENECE=20,30,40"
    code, _ = balayer(tmp_path, monkeypatch, grille, "--csv", "r.csv", "--trajectoires", "t.csv")
    assert code == 0
    complet = (tmp_path / "t.csv").read_bytes()
    code, _ = balayer(tmp_path, monkeypatch, "NBRMOISEXPERIENECE=20,30", "--trajectoires", "t.csv.gz")
    assert code == 0
    clair = tmp_path / ".t.csv.gz.en-clair"
    (tmp_path / "t.csv").rename(clair)
    horloge = (tmp_path / "t.csv.gz").stat().st_mtime_ns
    os.utime(clair, ns=(horloge, horloge + (1 if plus_recent else -1)))
    code, experiences = balayer(
        tmp_path, monkeypatch, grille, "--csv", "r.csv", "--trajectoires", "t.csv.gz", "--reprendre"
    )
    assert code == 0 and experiences.essais == ({} if plus_recent else {"40": 1})
    assert gzip.decompress((tmp_path / "t.csv.gz").read_bytes()) == complet
    assert not clair.exists()
    assert ("a sweep was killed before it compressed its rows" in capsys.readouterr()[1]) is plus_recent


def couper_le_dernier_bloc(chemin):
    """The gzip of a table whose last point's rows stop half-way, as a copy cut short would leave them."""
    clair = gzip.decompress(chemin.read_bytes())
    chemin.write_bytes(gzip.compress(clair[: len(clair) - 40]))


@pytest.mark.parametrize(
    "grille, abimer, essais",
    [
        ("NBRMOISEXPERIENECE=20,30", None, {}),
        ("NBRMOISEXPERIENECE=20,30,40", None, {"40": 1}),
        ("NBRMOISEXPERIENECE=30,20", None, {}),
        ("NBRMOISEXPERIENECE=20,30", couper_le_dernier_bloc, {"30": 1}),
    ],
    ids=["nothing new", "a point more", "the grid's order changed", "a point's rows cut short"],
)
def test_la_reprise_ne_recompresse_que_ce_qui_change(tmp_path, monkeypatch, grille, abimer, essais):
    # What the resumed sweep's tables must hold: a plain sweep of its grid.
    attendu = tmp_path / "clair"
    attendu.mkdir()
    code, _ = balayer(attendu, monkeypatch, grille, "--replications", "rep.csv", "--trajectoires", "t.csv")
    assert code == 0
    options = ("--csv", "r.csv", "--replications", "rep.csv.gz", "--trajectoires", "t.csv.gz")
    code, _ = balayer(tmp_path, monkeypatch, "NBRMOISEXPERIENECE=20,30", *options)
    assert code == 0
    if abimer:
        abimer(tmp_path / "t.csv.gz")
    avant = {nom: ((tmp_path / nom).read_bytes(), (tmp_path / nom).stat()) for nom in ("rep.csv.gz", "t.csv.gz")}
    code, experiences = balayer(tmp_path, monkeypatch, grille, *options, "--reprendre")
    assert code == 0 and experiences.essais == essais
    for nom, (octets, etat) in avant.items():
        apres = (tmp_path / nom).stat()
        assert gzip.decompress((tmp_path / nom).read_bytes()) == (attendu / nom[:-3]).read_bytes()
        # Left as it is when its rows are: the same file, never written again. (The
        # point whose months were cut short runs again: its replications too.)
        laisse = grille == "NBRMOISEXPERIENECE=20,30" and not abimer
        assert ((tmp_path / nom).read_bytes() == octets and apres.st_ino == etat.st_ino) is laisse
        assert (apres.st_mtime_ns == etat.st_mtime_ns) is laisse
    assert not list(tmp_path.glob(".*en-clair"))
