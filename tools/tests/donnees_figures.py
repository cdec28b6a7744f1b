"""The rows a sweep hands the figures and the page, made from what
lapins-experience really wrote for a few points (figures/, remade by
figures/refaire.sh): summary rows as the sweep's CSV has them, replication
and month rows with the point's constants and key in front, the reports, and
a manifest."""

import csv
import dataclasses
from pathlib import Path

from balayage.constantes import lire_defauts, noms
from balayage.etiquettes import identite
from balayage.lignes import colonnes_csv

FIGURES = Path(__file__).resolve().parent / "figures"

MANIFESTE = {
    "revision": "455dbe8c0d1e2f3a4b5c6d7e8f9012345678abcd",
    "modifie": False,
    "compilateur": "g++ (Debian 12.2.0-14) 12.2.0",
    "options": "-O3 -DNDEBUG",
    "programmes": {"localhost": {"lapins-experience": "9f2c" + "0" * 56 + "1a2b"}},
    "hote": "atelier",
    "debut": "2026-12-22T11:49:47+01:00",
    "fin": "2026-12-22T11:49:48+01:00",
    "commande": ["tools/balayage.py", "NBRMOISEXPERIENECE=120", "PROBAPROCREATION=0.05:0.25:0.05", "--page", "p.html"],
}


@dataclasses.dataclass
class Jeu:
    lignes: list  # summary rows, in the grid's order
    replications: list
    mois: list
    rapports: dict  # identite -> report
    manifeste: dict


def lire(chemin):
    with open(chemin, newline="", encoding="utf-8") as fichier:
        return list(csv.DictReader(fichier))


def jeu(nom):
    defauts = lire_defauts()
    jeu = Jeu([], [], [], {}, dict(MANIFESTE))
    for point in lire(FIGURES / "points.csv"):
        if point["jeu"] != nom:
            continue
        constantes = dict(defauts, **dict(a.split("=") for a in point["constantes"].split()))
        tete = {**{n: constantes[n] for n in noms()}, "graine": point["graine"]}
        base = FIGURES / nom / point["nom"]
        (resume,) = lire(f"{base}.resume.csv")
        ligne = {**tete, **resume, "secondes": point["secondes"], "statut": "ok"}
        assert list(ligne) == [*colonnes_csv(), "graine"] or set(ligne) == {*colonnes_csv(), "graine"}
        jeu.lignes.append({c: ligne[c] for c in (*colonnes_csv(), "graine")})
        jeu.replications += [{**tete, **r} for r in lire(f"{base}.replications.csv")]
        if Path(f"{base}.mois.csv").exists():
            jeu.mois += [{**tete, **m} for m in lire(f"{base}.mois.csv")]
        jeu.rapports[identite(tete)] = Path(f"{base}.rapport.txt").read_text(encoding="utf-8")
    assert jeu.lignes, f"no point of the set {nom} in {FIGURES / 'points.csv'}"
    return jeu
