"""The CSV file of a sweep: its rows read back, and written as points complete."""

import csv
import os
from pathlib import Path

from .erreurs import ErreurUsage
from .lignes import COLONNES


def lire_csv(chemin):
    """The rows of a CSV this tool wrote; none when it does not exist yet."""
    try:
        with open(chemin, newline="", encoding="utf-8") as fichier:
            lecteur = csv.DictReader(fichier)
            if lecteur.fieldnames is None:
                return []
            if tuple(lecteur.fieldnames) != COLONNES:
                raise ErreurUsage(f"--reprendre: {chemin} does not have the columns of a sweep's CSV")
            return list(lecteur)
    except FileNotFoundError:
        return []


def ecrire_csv(chemin, lignes):
    """Writes the whole file at once, so that a reader never sees half of it."""
    chemin = Path(chemin)
    provisoire = chemin.with_name(chemin.name + ".provisoire")
    with provisoire.open("w", newline="", encoding="utf-8") as fichier:
        ecrivain = csv.DictWriter(fichier, fieldnames=COLONNES, lineterminator="\n")
        ecrivain.writeheader()
        ecrivain.writerows(lignes)
    os.replace(provisoire, chemin)


class FichierCsv:
    """The CSV, extended by a row as each point completes, so that a sweep
    stopped half-way keeps what it computed; put in the grid's order at the end."""

    def __init__(self, chemin, lignes):
        self.chemin = Path(chemin)
        ecrire_csv(self.chemin, lignes)
        self.fichier = self.chemin.open("a", newline="", encoding="utf-8")
        self.ecrivain = csv.DictWriter(self.fichier, fieldnames=COLONNES, lineterminator="\n")

    def ajouter(self, ligne):
        self.ecrivain.writerow(ligne)
        self.fichier.flush()

    def fermer(self, lignes):
        self.fichier.close()
        ecrire_csv(self.chemin, lignes)
