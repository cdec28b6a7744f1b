#!/usr/bin/python3
"""The bash completion of the three commands, at build time, from what the
programs say of themselves:

    completion.py MODELE SORTIE LAPINS LAPINS_EXPERIENCE OUTILS

MODELE is cmake/completion.bash.in; LAPINS and LAPINS_EXPERIENCE the built
programs, whose --help lists their options and lapins-experience
--description the constants, their defaults and the sorts of --sortie;
OUTILS the sweep tool's folder (tools/), whose parser lists its options, the
values each takes and their choices."""

import json
import os
import re
import shlex
import subprocess
import sys
from pathlib import Path

# An option of --help: "  -h, --help   ...", "  --graine K1,K2,...  ...", the
# value's name after a space.
OPTION = re.compile(r"^  (-[-\w]+(?:, -[-\w]+)*)( \S+)?(?:\s{2,}|$)")


def executer(*commande):
    fin = subprocess.run(list(commande), capture_output=True, text=True, env={**os.environ, "LC_ALL": "C.UTF-8"})
    if fin.returncode != 0:
        sys.exit(f"completion.py: {' '.join(commande)}: status {fin.returncode}: {fin.stderr}")
    return fin.stdout


def options_de_l_aide(aide):
    """(every option, the options that take a value) of a program's --help."""
    toutes, valeurs = [], []
    for ligne in aide.splitlines():
        if m := OPTION.match(ligne):
            noms = m[1].split(", ")
            toutes += noms
            if m[2]:
                valeurs += noms
    return toutes, valeurs


def options_du_balayage(outils, programme):
    """The sweep tool's options as its parser has them, the installed command's: every option, those that
    take a value, those that take a whole number, {option: its choices}; and its axes beside the
    constants (graine)."""
    os.environ["LAPINS_BALAYAGE_PROGRAMME"] = programme
    sys.dont_write_bytecode = True  # nothing written into the sources
    sys.path.insert(0, outils)
    from balayage.constantes import GRAINE
    from balayage.options import analyseur

    toutes, valeurs, nombres, choix = [], [], [], {}
    for action in analyseur()._actions:
        toutes += action.option_strings
        if not action.option_strings or action.nargs == 0:
            continue
        valeurs += action.option_strings
        if action.type is int:
            nombres += action.option_strings
        if action.choices:
            choix.update({o: " ".join(action.choices) for o in action.option_strings})
    return toutes, valeurs, nombres, choix, [GRAINE]


def mots(liste):
    return " ".join(shlex.quote(m) for m in liste)


def table(dictionnaire):
    return " ".join(f"[{shlex.quote(c)}]={shlex.quote(v)}" for c, v in dictionnaire.items())


def main():
    modele, sortie, lapins, experience, outils = sys.argv[1:]
    description = json.loads(executer(experience, "--description"))
    constantes = [c["nom"] for c in description["constantes"]]
    options_lapins, _ = options_de_l_aide(executer(lapins, "--help"))
    options_experience, valeurs_experience = options_de_l_aide(executer(experience, "--help"))
    options_balayage, valeurs_balayage, nombres, choix, axes = options_du_balayage(outils, experience)
    remplacements = {
        "CONSTANTES": mots(constantes),
        "DEFAUTS": table({c["nom"]: c["defaut"] for c in description["constantes"]}),
        "SORTES": mots(s["nom"] for s in description["sortes"]),
        "OPTIONS_LAPINS": mots(options_lapins),
        "OPTIONS_EXPERIENCE": mots(options_experience),
        "VALEURS_EXPERIENCE": mots(valeurs_experience),
        "OPTIONS_BALAYAGE": mots(options_balayage),
        "VALEURS_BALAYAGE": mots(valeurs_balayage),
        "NOMBRES_BALAYAGE": mots(nombres),
        "CHOIX_BALAYAGE": table(choix),
        "AXES_BALAYAGE": mots(constantes + axes),
    }
    texte = Path(modele).read_text(encoding="utf-8")
    texte = re.sub(r"@([A-Z_]+)@", lambda m: remplacements[m[1]], texte)
    Path(sortie).write_text(texte, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
