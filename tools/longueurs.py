#!/usr/bin/env python3
"""Lists the functions longer than a screen (80 lines) in src/ and tools/, tests aside.

Python functions are found by ast; C++ ones by a scan of braces, good enough for this code: a body is
the block that opens at the end of a line whose brace follows a closing parenthesis, up to its
matching brace. The kernel units are left out: their loops are written for the compiler.
Exit status 1 when one is found, with its file, line, name and length."""

import argparse
import ast
import pathlib
import re
import sys

LONGUEUR_MAXIMALE = 80
RACINE = pathlib.Path(__file__).resolve().parent.parent
EXCLUS_CPP = ("noyaux_*.cpp", "population.cpp", "population.h")


def fonctions_python(chemin):
    """(line, name, length) of every function and method in a Python file."""
    arbre = ast.parse(chemin.read_text(encoding="utf-8"), str(chemin))
    for noeud in ast.walk(arbre):
        if isinstance(noeud, (ast.FunctionDef, ast.AsyncFunctionDef)):
            debut = min([noeud.lineno] + [d.lineno for d in noeud.decorator_list])
            yield debut, noeud.name, noeud.end_lineno - debut + 1


def sans_textes(ligne):
    """The line without its strings, characters and // comment, so that their braces do not count."""
    ligne = re.sub(r'"(\\.|[^"\\])*"', '""', ligne)
    ligne = re.sub(r"'(\\.|[^'\\])*'", "''", ligne)
    return ligne.split("//", 1)[0]


def fonctions_cpp(chemin):
    """(line, name, length) of every function body in a C++ file: from its signature's first line to its
    closing brace, lambdas and local classes inside a function counted with it."""
    lignes = chemin.read_text(encoding="utf-8").splitlines()
    profondeur = 0
    ouverte = None  # (depth before the body, line of the signature, name)
    brut = False
    for numero, ligne in enumerate(lignes, 1):
        if brut:  # inside a raw string literal: nothing counts until it closes
            if ')"' in ligne:
                brut = False
                ligne = ligne.split(')"', 1)[1]
            else:
                continue
        if 'R"(' in ligne and ')"' not in ligne.split('R"(', 1)[1]:
            brut = True
            ligne = ligne.split('R"(', 1)[0]
        propre = sans_textes(ligne)
        for caractere in propre:
            if caractere == "{":
                if ouverte is None and est_corps(lignes, numero, propre):
                    debut, nom = signature(lignes, numero)
                    ouverte = (profondeur, debut, nom)
                profondeur += 1
            elif caractere == "}":
                profondeur -= 1
                if ouverte is not None and profondeur == ouverte[0]:
                    yield ouverte[1], ouverte[2], numero - ouverte[1] + 1
                    ouverte = None


MOTS_DE_BLOC = re.compile(r"^\s*(if|else|for|while|do|switch|try|catch|namespace|struct|class|enum|union|extern)\b")


def est_corps(lignes, numero, propre):
    """Whether the brace on that line opens a function's body: the code before it (on the line, or on
    the line above when the brace stands alone) ends with ')' or a qualifier after it, and is no
    statement of control nor a type."""
    avant = propre.split("{", 1)[0].strip()
    if not avant and numero >= 2:
        avant = sans_textes(lignes[numero - 2]).strip()
    if MOTS_DE_BLOC.match(avant) or avant.startswith("}"):
        return False
    if "=" in avant.split("(", 1)[0]:  # an initialiser, or a lambda given a name
        return False
    return re.search(r"\)\s*(const|override|noexcept|final|\s)*(->\s*[\w:<>]+\s*)?$", avant) is not None


def signature(lignes, numero):
    """The first line and the name of the function whose body opens on that line."""
    debut = numero
    # Back to the line where the signature starts: the one after a blank line, a ';', a '}' or a comment.
    while debut > 1:
        precedente = lignes[debut - 2].strip()
        if not precedente or precedente.endswith((";", "}", "{")) or precedente.startswith(("//", "#", "}")):
            break
        debut -= 1
    texte = " ".join(lignes[debut - 1 : numero])
    nom = re.search(r"([~\w:]+)\s*\(", texte)
    return debut, nom.group(1) if nom else "?"


def fichiers(racine):
    """The files to look at: src/ less the kernel units, and tools/ less its tests."""
    for chemin in sorted((racine / "src").glob("*")):
        if chemin.suffix in (".cpp", ".h") and not any(chemin.match(motif) for motif in EXCLUS_CPP):
            yield chemin, fonctions_cpp
    for chemin in sorted((racine / "tools").rglob("*.py")):
        if "tests" not in chemin.relative_to(racine / "tools").parts:
            yield chemin, fonctions_python


def trop_longues(racine, longueur=LONGUEUR_MAXIMALE):
    """(file relative to the root, line, name, length) of every function over that many lines."""
    for chemin, lire in fichiers(racine):
        for debut, nom, lignes in lire(chemin):
            if lignes > longueur:
                yield chemin.relative_to(racine), debut, nom, lignes


def main(arguments=None):
    analyse = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    analyse.add_argument("--longueur", type=int, default=LONGUEUR_MAXIMALE, help="the most lines a function may have")
    analyse.add_argument("--racine", type=pathlib.Path, default=RACINE, help="the checkout")
    options = analyse.parse_args(arguments)
    trouvees = list(trop_longues(options.racine, options.longueur))
    for chemin, debut, nom, lignes in trouvees:
        print(f"{chemin}:{debut}: {nom}: {lignes} lines")
    return 1 if trouvees else 0


if __name__ == "__main__":
    sys.exit(main())
