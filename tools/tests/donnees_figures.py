"""The rows a sweep hands the figures and the page, made from what
lapins-experience really wrote for a few points (figures/, remade by
figures/refaire.sh): summary rows as the sweep's CSV has them, replication
and month rows with the point's constants and key in front, the reports, and
a manifest; with the exact figures, each row's exact columns and the
months' exact figures, as a sweep with --theorie has them."""

import csv
import dataclasses
from pathlib import Path

from balayage.constantes import lire_defauts, noms
from balayage.etiquettes import identite
from balayage.lignes import colonnes_csv
from balayage.theorie import colonnes_des_rangees, mois_des_rangees, rangees

FIGURES = Path(__file__).resolve().parent / "figures"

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


def jeu(nom, theorie=False):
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
        if theorie:
            colonnes, jeu.exacts[identite(tete)] = exacts_de(base)
            jeu.lignes[-1].update(colonnes)
        jeu.replications += [{**tete, **r} for r in lire(f"{base}.replications.csv")]
        if Path(f"{base}.mois.csv").exists():
            jeu.mois += [{**tete, **m} for m in lire(f"{base}.mois.csv")]
        jeu.rapports[identite(tete)] = Path(f"{base}.rapport.txt").read_text(encoding="utf-8")
    assert jeu.lignes, f"no point of the set {nom} in {FIGURES / 'points.csv'}"
    return jeu
