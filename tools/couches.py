#!/usr/bin/env python3
"""Checks that src/'s includes go the way doc/architecture.md draws them.

Its list of units, top down, names every file of src/ (a name without an extension is the unit's .h and
.cpp; an indented entry is a part of the entry above it, of the same rank), and each file includes only
files of its own rank or above. Its table of layers names every file too, and each file includes only
files of its own layer or of a layer above. Exit status 1 when a file is missing from either or an
include goes the wrong way, with the file, the include and the rule."""

import argparse
import pathlib
import re
import sys

RACINE = pathlib.Path(__file__).resolve().parent.parent
INCLUSION = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
FAITS_A_LA_CONSTRUCTION = {"revision.h"}


def section(texte, titre):
    """The lines of a section of the page, from its heading to the next one."""
    debut = texte.index(f"## {titre}")
    fin = texte.find("\n## ", debut + 1)
    return texte[debut : fin if fin >= 0 else len(texte)].splitlines()[1:]


def rangs_de_la_liste(texte):
    """{file or unit name: rank} from the list of units, an indented entry taking its parent's rank."""
    rangs, rang = {}, -1
    for ligne in section(texte, "The units, top down"):
        if not ligne.startswith("    ") or not ligne.strip():
            continue
        if not ligne.startswith("      "):
            rang += 1
        noms = re.match(r"\s*([\w.]+(?:, [\w.]+)*)", ligne).group(1)
        for nom in noms.split(", "):
            rangs[nom] = rang
    return rangs


def couches_du_tableau(texte):
    """{file or unit name: layer number} from the table of layers, top down."""
    couches = {}
    lignes = [
        ligne for ligne in section(texte, "The layers, and why the units stay side by side") if ligne.startswith("| ")
    ]
    for numero, ligne in enumerate(lignes[1:]):  # the header row aside
        for nom in re.findall(r"`([\w.]+)`(?:/`(\.\w+)`)?", ligne.split("|")[2]):
            couches[nom[0]] = numero
            if nom[1]:
                couches[nom[0].rsplit(".", 1)[0] + nom[1]] = numero
    return couches


def place(noms, fichier):
    """The rank or layer of a file of src/: its own entry, else its unit's."""
    if fichier in noms:
        return noms[fichier]
    return noms.get(fichier.rsplit(".", 1)[0])


def ecarts(racine):
    """Every disagreement between src/'s includes and the page, as lines to print."""
    texte = (racine / "doc" / "architecture.md").read_text(encoding="utf-8")
    regles = (("the list of units", rangs_de_la_liste(texte)), ("the table of layers", couches_du_tableau(texte)))
    sources = sorted(c for c in (racine / "src").iterdir() if c.suffix in (".h", ".cpp", ".def"))
    for chemin in sources:
        inclus = dict.fromkeys(INCLUSION.findall(chemin.read_text(encoding="utf-8")))
        for regle, noms in regles:
            ici = place(noms, chemin.name)
            if ici is None:
                yield f"src/{chemin.name}: not in {regle}"
                continue
            for nom in inclus:
                la = place(noms, nom)
                if nom not in FAITS_A_LA_CONSTRUCTION and la is not None and la > ici:
                    yield f"src/{chemin.name}: includes {nom}, which {regle} puts below it"


def main(arguments=None):
    analyse = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    analyse.add_argument("--racine", type=pathlib.Path, default=RACINE, help="the checkout")
    options = analyse.parse_args(arguments)
    trouves = list(ecarts(options.racine))
    for ecart in trouves:
        print(ecart)
    return 1 if trouves else 0


if __name__ == "__main__":
    sys.exit(main())
