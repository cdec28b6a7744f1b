"""The package of a build tree (LAPINS_CONSTRUCTION, by default build/), its
lapins-experience, and what the tests compare them with."""

import math
import os
import pathlib
import struct
import subprocess
import sys

import pytest

RACINE = pathlib.Path(__file__).resolve().parents[2]
CONSTRUCTION = pathlib.Path(os.environ.get("LAPINS_CONSTRUCTION", RACINE / "build")).resolve()
PAQUET = CONSTRUCTION / "python"
PROGRAMME = CONSTRUCTION / "lapins-experience"
sys.path.insert(0, str(PAQUET))

import lapins  # noqa: E402  (from the build tree, above)

# What the report's text is compared without: the footer's dates.
PIED = "Compilation effectuée le "


def sans_pied(rapport):
    return rapport.split(PIED)[0]


def arguments(graine=None, **constantes):
    """lapins-experience's arguments for the same experiment as the package's call."""
    mots = [f"{nom}={valeur}" for nom, valeur in constantes.items()]
    if graine is not None:
        mots += ["--graine", graine if isinstance(graine, str) else ",".join(str(k) for k in graine)]
    return mots


def lancer_programme(*mots, **options):
    """lapins-experience's run, which must succeed: its standard output."""
    fini = subprocess.run([str(PROGRAMME), *mots], capture_output=True, **options)
    assert fini.returncode == 0, fini.stderr.decode()
    return fini.stdout.decode()


def sorties_du_programme(dossier, mots, sortes):
    """The text of each sort, lapins-experience writing them all at once."""
    fichiers = {sorte: dossier / f"{sorte}.txt" for sorte in sortes}
    lancer_programme(*mots, *(f"--sortie={sorte}={fichier}" for sorte, fichier in fichiers.items()))
    return {sorte: fichier.read_text(encoding="utf-8") for sorte, fichier in fichiers.items()}


def bits(x):
    return struct.unpack("<q", struct.pack("<d", x))[0]


def verifier_table(table, csv):
    """The table has the CSV's header and, column by column, its values, the
    doubles bit for bit (Python's own reading of the digits)."""
    lignes = [ligne.split(",") for ligne in csv.splitlines()]
    entete, rangs = lignes[0], lignes[1:]
    assert table.colonnes == tuple(entete)
    assert len(table) == len(rangs)
    for j, nom in enumerate(entete):
        champs = [rang[j] for rang in rangs]
        colonne = table[nom]
        assert len(colonne) == len(champs), nom
        if all(champ.lstrip("-").isdigit() for champ in champs):
            assert colonne.dtype.kind == "i", nom
            assert colonne.tolist() == [int(champ) for champ in champs], nom
            continue
        try:
            attendus = [float(champ) if champ else math.nan for champ in champs]
        except ValueError:
            assert colonne.tolist() == champs, nom
            continue
        assert colonne.dtype.kind == "f", nom
        for i, (attendu, vu) in enumerate(zip(attendus, colonne.tolist())):
            assert (math.isnan(attendu) and math.isnan(vu)) or bits(attendu) == bits(vu), (nom, i, champs[i], vu)


@pytest.fixture(scope="session")
def noyaux():
    """Every kernel set this machine runs, the package's choice coming back after each test."""
    return lapins._coeur.noyaux()


@pytest.fixture
def noyaux_imposes():
    yield lapins._coeur.imposer_noyaux
    lapins._coeur.imposer_noyaux(None)


def enfant(script, *options, **kw):
    """A child Python, Debian's, that imports the build tree's package."""
    environnement = dict(os.environ, PYTHONPATH=str(PAQUET), PYTHONDONTWRITEBYTECODE="1")
    return subprocess.Popen(
        ["/usr/bin/python3", "-P", "-c", script, *options],
        env=environnement,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        **kw,
    )
