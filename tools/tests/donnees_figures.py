"""The rows a sweep hands the figures and the page, made once a test run from
what the session's lapins-experience writes for a few points: summary rows
as the sweep's CSV has them, replication and month rows with the point's
constants and key in front, the reports, and a manifest; with the exact
figures, each row's exact columns and the months' exact figures, as a sweep
with --theorie has them."""

import csv
import dataclasses
import functools
import os
import subprocess
import tempfile
import time
from pathlib import Path

from balayage import description
from balayage.constantes import lire_defauts, noms
from balayage.etiquettes import identite
from balayage.graine import argument_graine
from balayage.lignes import colonnes_csv
from balayage.theorie import colonnes_des_rangees, mois_des_rangees, rangees

# The sets of points: name -> [(point, key as the sweep writes it, constants)].
CLE_PAR_DEFAUT = "0x123/0x234/0x345/0x456"
JEUX = {
    # The README's sweep: a negative lower bound at 0.1, no interval at 0.05.
    "readme": [
        (f"p{p}", CLE_PAR_DEFAUT, ["NBRMOISEXPERIENECE=120", f"PROBAPROCREATION={p}"])
        for p in ("0.05", "0.1", "0.15", "0.2", "0.25")
    ],
    # Two constants' values, two keys each; it serves the summary plot, which needs no months.
    "graines": [
        (f"p{p}-g{g}", g, ["NBRMOISEXPERIENECE=120", f"PROBAPROCREATION={p}"])
        for g in ("1", "2")
        for p in ("0.1", "0.2")
    ],
    # Fourteen small points: more than a fan chart shows.
    "quatorze": [
        (
            f"p{p}",
            CLE_PAR_DEFAUT,
            ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=8", "NBRMOISEXPERIENECE=36", f"PROBAPROCREATION={p}"],
        )
        for p in ("0.1", "0.12", "0.14", "0.16", "0.18", "0.2", "0.22", "0.24", "0.26", "0.28", "0.3", "0.32")
        + ("0.34", "0.36")
    ],
}
SORTIES = {
    "resume": "csv",
    "replications": "csv",
    "mois": "csv",
    "rapport": "txt",
    "theorie": "csv",
    "croissance": "csv",
}

# A sweep's entry in a manifest, as manifeste.py writes it.
MANIFESTE = {
    "commande": ["tools/balayage.py", "NBRMOISEXPERIENECE=120", "PROBAPROCREATION=0.05:0.25:0.05", "--page", "p.html"],
    "repertoire": "/home/atelier/lapins",
    "hote": "atelier",
    "debut": "2026-12-22T11:49:47+01:00",
    "fin": "2026-12-22T11:49:48+01:00",
    "etat": "fini",
    "revision": "455dbe8c0d1e2f3a4b5c6d7e8f9012345678abcd",
    "modifications": False,
    "empreinte_modifications": None,
    "constructions": [
        {
            "compilateur": "/usr/bin/c++",
            "identifiant": "GNU",
            "version": "12.2.0",
            "type": "Release",
            "drapeaux": ["-O3", "-DNDEBUG"],
            "machine": ":",
            "hote": "atelier",
            "programme": "lapins-experience",
            "sha256": "9f2c" + "0" * 56 + "1a2b",
        }
    ],
    "points": {"grille": 5, "repris": 0, "faits": 5, "reussis": 5},
}


@dataclasses.dataclass
class Jeu:
    lignes: list  # summary rows, in the grid's order
    replications: list
    mois: list
    rapports: dict  # identite -> report
    manifeste: dict
    exacts: dict = dataclasses.field(default_factory=dict)  # identite -> MoisExacts, with theorie


def lire(chemin):
    with open(chemin, newline="", encoding="utf-8") as fichier:
        return list(csv.DictReader(fichier))


def exacts_de(base):
    """The exact columns of a point's row and its MoisExacts, from its theorie.csv and croissance.csv."""
    mois = rangees(f"{base}.theorie.csv", "theorie")
    (croissance,) = rangees(f"{base}.croissance.csv", "croissance")
    return colonnes_des_rangees(mois, croissance), mois_des_rangees(mois)


@functools.cache
def dossier():
    """The folder of what the program wrote for every point, one file an output and point, made
    at the first call with the program the session's description comes from, every point at once."""
    racine = Path(tempfile.mkdtemp(prefix="figures-", dir=os.environ.get("LAPINS_TESTS_DOSSIER")))
    programme = description.courante().programme
    lances = []
    for nom, points in JEUX.items():
        (racine / nom).mkdir()
        for point, graine, constantes in points:
            base = racine / nom / point
            sorties = [f"--sortie={s}={base}.{s}.{e}" for s, e in SORTIES.items() if s != "mois" or nom != "graines"]
            lance = subprocess.Popen(
                [programme, *constantes, "--graine", argument_graine(graine), *sorties], stderr=subprocess.PIPE
            )
            lances.append((lance, time.monotonic(), nom, point, graine, constantes))
    with open(racine / "points.csv", "w", newline="", encoding="utf-8") as fichier:
        ecrire = csv.writer(fichier)
        ecrire.writerow(["jeu", "nom", "constantes", "graine", "secondes"])
        for lance, debut, nom, point, graine, constantes in lances:
            _, erreur = lance.communicate()
            assert lance.returncode == 0, f"{programme} {' '.join(constantes)}: {erreur.decode()}"
            ecrire.writerow([nom, point, " ".join(constantes), graine, f"{time.monotonic() - debut:.3f}"])
    return racine


def jeu(nom, theorie=False):
    figures = dossier()
    defauts = lire_defauts()
    jeu = Jeu([], [], [], {}, dict(MANIFESTE))
    for point in lire(figures / "points.csv"):
        if point["jeu"] != nom:
            continue
        constantes = dict(defauts, **dict(a.split("=") for a in point["constantes"].split()))
        tete = {**{n: constantes[n] for n in noms()}, "graine": point["graine"]}
        base = figures / nom / point["nom"]
        (resume,) = lire(f"{base}.resume.csv")
        ligne = {**tete, **resume, "secondes": point["secondes"], "statut": "ok"}
        assert list(ligne) == [*colonnes_csv(), "graine"] or set(ligne) == {*colonnes_csv(), "graine"}
        jeu.lignes.append({c: ligne[c] for c in (*colonnes_csv(), "graine")})
        if theorie:
            colonnes, jeu.exacts[identite(tete)] = exacts_de(base)
            jeu.lignes[-1].update(colonnes)
        jeu.replications += [{**tete, **r} for r in lire(f"{base}.replications.csv")]
        if Path(f"{base}.mois.csv").exists():
            jeu.mois += [{**tete, **m} for m in lire(f"{base}.mois.csv")]
        jeu.rapports[identite(tete)] = Path(f"{base}.rapport.txt").read_text(encoding="utf-8")
    assert jeu.lignes, f"no point of the set {nom} in {figures / 'points.csv'}"
    return jeu
