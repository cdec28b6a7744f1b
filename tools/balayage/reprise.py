"""--reprendre: what the files of a sweep already hold and keep (the rows of the points done, the other
sweeps' rows, the blocks of the long tables, the manifests), and the sweeps they record that were ended
without a word."""

from pathlib import Path

from .etiquettes import Arbres
from .compression import compresse, en_clair, laisse_en_clair
from .constantes import canonique, identite_point, dimensions
from .outil import PROG
from .chemins import cible, est_flux
from .fichier_csv import lire_csv
from .manifeste import ETAT_PERDU, lire_si_present
from .options import fichiers_csv
from .tables_longues import SORTES, avertir_incomplets, lire_table_longue


def marquer_les_balayages_perdus(chemin, manifeste):
    """A sweep that its manifest says is running, when this one holds the
    file's lock, was killed before it could say how it ended (kill -9, a
    crash): said, and recorded as such."""
    avertissements = []
    for balayage in manifeste["balayages"]:
        if balayage.get("etat") == "en cours":
            balayage["etat"] = ETAT_PERDU
            avertissements.append(
                f"{PROG}: {chemin}'s manifest says the sweep started {balayage.get('debut') or '?'} on "
                f"{balayage.get('hote') or '?'} is running, and no sweep holds {chemin}: it was ended without a word "
                f"(killed, or its machine stopped); recorded as {ETAT_PERDU!r}"
            )
    return avertissements


def lire_reprise(configuration):
    """What --reprendre keeps: the rows of the grid's points that are done (ok
    in the CSV, whole in each long table), the other sweeps' rows, the blocks
    kept in each long table (with its size, and whether a .gz one's plain
    rows are those its gzip holds), and the files' manifests."""
    arguments, grille, defauts = configuration.arguments, configuration.grille, configuration.defauts
    lignes, etrangeres = {}, []
    tables = {}
    manifestes = {}
    avertissements = []
    if not arguments.reprendre:
        return lignes, etrangeres, tables, manifestes, avertissements
    for option, chemin in fichiers_csv(arguments):
        if Path(chemin).exists() and Path(chemin).stat().st_size > 0:
            manifestes[chemin] = lire_si_present(chemin)
            if manifestes[chemin] is None or not manifestes[chemin]["balayages"]:
                avertissements.append(
                    f"{PROG}: {chemin} has no manifest beside it; its rows are taken as they are, from a build nothing records"
                    if manifestes[chemin] is None
                    else f"{PROG}: {chemin}'s manifest names no sweep; its rows are taken as they are, from a build nothing records"
                )
                manifestes[chemin] = None
            else:
                avertissements += marquer_les_balayages_perdus(chemin, manifestes[chemin])
    for _, ligne in lire_csv(arguments.csv):
        point = {n: canonique(n, ligne[n]) for n in dimensions()}
        if point not in grille:
            etrangeres.append(ligne)
        elif ligne["statut"] == "ok":
            ligne.update(point)
            lignes[identite_point(point)] = ligne
    for sorte in SORTES:
        chemin = getattr(arguments, sorte.option[2:])
        if not chemin:
            continue
        if compresse(chemin) and not est_flux(chemin) and laisse_en_clair(cible(chemin)):
            avertissements.append(
                f"{PROG}: {chemin}: a sweep was killed before it compressed its rows; "
                f"goes on with the plain ones it left, {en_clair(cible(chemin))}"
            )
        # The plain rows as the gzip has them, unless a killed sweep's are taken instead.
        intacte = compresse(chemin) and not est_flux(chemin) and not laisse_en_clair(cible(chemin))
        blocs, incomplets, taille = lire_table_longue(chemin, sorte)
        avertissements += avertir_incomplets(
            chemin, incomplets, lambda k: Arbres("", defauts).nom(dict(zip(dimensions(), k)))
        )
        entiers = {b.identite for b in blocs}
        lignes = {k: l for k, l in lignes.items() if k in entiers}
        tables[sorte] = (blocs, taille, intacte)
    for sorte, (blocs, taille, intacte) in tables.items():
        gardes = [b for b in blocs if b.identite in lignes or dict(zip(dimensions(), b.identite)) not in grille]
        tables[sorte] = (gardes, taille, intacte)
    return lignes, etrangeres, tables, manifestes, avertissements
