#!/usr/bin/python3
"""One man page, compressed, by help2man from a command's --help and the
first line of its --version, at build time:

    pageMan.py --help2man H2M --page PAGE.1.gz --inclure NAME.h2m
        --description LAPINS_EXPERIENCE --date CHANGELOG --voir-aussi "A B C"
        [--sections CONSTANTS,SORTS] -- COMMAND [ARGUMENTS...]

help2man reads text laid out as GNU's --help is; this program's is laid out
for a terminal, with lists inside the options. So the text help2man is
given is --help reshaped: "Usage:" for the synopsis, "Options:" before the
first option, each paragraph and option on one line (help2man would join
words hyphenated at a line's end), the lists inside an option replaced by a
reference to the section that lists the same things from the programs'
description (lapins-experience --description: the constants, the sorts),
and "Exit status:" as a section of its own. --version gives its first line
alone: the rest names this build's revision and the kernels this machine
runs, which do not belong in a page that ships. The include file NAME.h2m
adds NAME, EXAMPLES and what --help cannot say; SEE ALSO names the other
commands. The page's date is that of the changelog's last entry, so that
the same sources make the same page."""

import argparse
import email.utils
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

# What --help's lists inside an option list: the section that lists them here.
CONSTANTES, SORTES = "CONSTANTS", "SORTS"
# The words a kind of constant is read as, by the description's "sorte".
SORTES_DE_CONSTANTE = {
    "entier": "a whole number from {minimum} to {maximum}",
    "probabilite": "a probability from {minimum} to {maximum}, read to the nearest float",
    "cumulee": "a cumulative probability from {minimum} to {maximum}, read to the nearest double; "
    "these do not decrease in this list's order",
}


def executer(commande, option):
    """The text a command prints for option, as a terminal of unbounded width would get it (argparse
    wraps at $COLUMNS)."""
    environnement = {**os.environ, "COLUMNS": "10000", "LC_ALL": "C.UTF-8", "PYTHONDONTWRITEBYTECODE": "1"}
    fin = subprocess.run([*commande, option], capture_output=True, text=True, env=environnement)
    if fin.returncode != 0:
        sys.exit(f"pageMan.py: {' '.join(commande)} {option}: status {fin.returncode}: {fin.stderr}")
    return fin.stdout


def blocs(lignes):
    """The paragraphs and options of --help after its usage: ("texte", [lines]) for a paragraph at the
    margin, ["option", tag, [(column, text)]] for an option, indented by two, and its text's lines, the
    first beside the tag or under it."""
    resultat = []
    for ligne in lignes:
        if not ligne.strip():
            resultat.append(("vide",))
        elif not ligne.startswith(" "):
            if resultat and resultat[-1][0] == "texte":
                resultat[-1][1].append(ligne)
            else:
                resultat.append(("texte", [ligne]))
        elif re.match(r"^  \S", ligne):
            etiquette, *texte = re.split(r"\s{2,}", ligne.strip(), maxsplit=1)
            texte = [(len(ligne.rstrip()) - len(texte[0]), texte[0])] if texte else []
            resultat.append(["option", etiquette, texte])
        elif resultat and resultat[-1][0] == "option":
            resultat[-1][2].append((len(ligne) - len(ligne.lstrip()), ligne.strip()))
        else:
            resultat.append(("texte", [ligne.strip()]))
    return [b for b in resultat if b[0] != "vide"]


def section_de(lignes, description):
    """The section that lists what these lines of a list inside an option list, or None."""
    noms = {c["nom"] for c in description["constantes"]}
    sortes = {s["nom"] for s in description["sortes"]}
    premiers = [re.split(r"[=\s]", l, maxsplit=1)[0] for l in lignes]
    if any(p in noms for p in premiers):
        return CONSTANTES
    if any(p in sortes for p in premiers):
        return SORTES
    return None


def texte_option(lignes, description):
    """An option's lines under its tag as one line: its own text, and each list inside it replaced by a
    reference to the section that has the same list."""
    if not lignes:
        return ""
    colonne = lignes[0][0]
    morceaux = []  # ["texte", lines] or ["liste", lines]
    for indent, texte in lignes:
        sorte = "texte" if indent <= colonne else "liste"
        if morceaux and morceaux[-1][0] == sorte:
            morceaux[-1][1].append(texte)
        else:
            morceaux.append([sorte, [texte]])
    resultat = ""
    for i, (sorte, textes) in enumerate(morceaux):
        section = section_de(textes, description) if sorte == "liste" else None
        if section is None:
            resultat = f"{resultat} {' '.join(textes)}".strip()
            continue
        suite = morceaux[i + 1][1][0] if i + 1 < len(morceaux) else ""
        fin = ";" if suite[:1].islower() else "."
        if resultat.endswith(":"):
            resultat = f"{resultat} see {section} below{fin}"
        else:
            resultat = f"{resultat} (see {section} below){fin if fin == ';' else ''}"
    return resultat


def pour_help2man(aide, description):
    """--help reshaped as help2man reads it (see above)."""
    lignes = aide.splitlines()
    usage = []
    while lignes and lignes[0].strip():
        usage.append(lignes.pop(0).strip())
    if not usage or not usage[0].startswith("usage: "):
        sys.exit(f"pageMan.py: --help does not start with its usage: {aide[:200]!r}")
    entete, options, fin = [], [], []
    for bloc in blocs(lignes):
        if bloc[0] == "option":
            options.append(f"  {bloc[1]}\n{' ' * 24}{texte_option(bloc[2], description)}".rstrip())
            continue
        texte = " ".join(bloc[1])
        if re.fullmatch(r"(positional arguments|options|optional arguments):", texte):
            continue  # argparse's headings: one section of options here
        if texte.startswith("Exit status: "):
            fin.append(f"*Exit status*\n{texte[len('Exit status: '):]}")
        elif fin:
            fin[-1] += f"\n{texte}"
        else:
            entete.append(texte)  # argparse's epilog too, which describes the command
    return "\n\n".join(
        ["Usage: " + " ".join(usage)[len("usage: ") :], *entete, "Options:\n" + "\n".join(options), *fin]
    )


def roff(texte):
    """Text as roff prints it: hyphens as hyphens, backslashes and leading dots kept."""
    texte = texte.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", texte, flags=re.M)


def constantes(description):
    """The constants, their values and how each is read, one tagged paragraph each."""
    texte = ""
    for c in description["constantes"]:
        if c["sorte"] not in SORTES_DE_CONSTANTE:
            sys.exit(f"pageMan.py: {c['nom']}: a kind of constant this page has no words for: {c['sorte']}")
        lecture = SORTES_DE_CONSTANTE[c["sorte"]].format(**c)
        texte += f".TP\n.BI {c['nom']}= {c['defaut']}\n{roff(c['sens'])}: {roff(lecture)}.\n"
    return texte


def sortes(description):
    """The sorts of --sortie, what each writes and its columns."""
    texte = ""
    for s in description["sortes"]:
        aide = s["aide"].rstrip(".") + "."
        # \% before a name: not hyphenated where the line breaks.
        colonnes = f" Columns: {', '.join(chr(92) + '%' + c for c in s['colonnes'])}." if s["colonnes"] else ""
        texte += f".TP\n.B {s['nom']}\n{roff(aide)}{colonnes.replace('-', chr(92) + '-')}\n"
    return texte


def inclusion(description, sections, voir_aussi, nom):
    """The include file of what the description lists, and SEE ALSO."""
    texte = ""
    if CONSTANTES in sections:
        texte += f"[{CONSTANTES}]\n{constantes(description)}\n"
    if SORTES in sections:
        texte += f"[{SORTES}]\n{sortes(description)}\n"
    autres = [a for a in voir_aussi if a != nom]
    texte += "[SEE ALSO]\n" + ",\n".join(f".BR {roff(a)} (1)" for a in autres) + "\n"
    return texte


def date_du_changelog(chemin):
    """The seconds since the epoch of the changelog's last entry (its first trailer line)."""
    for ligne in Path(chemin).read_text(encoding="utf-8").splitlines():
        if ligne.startswith(" -- "):
            return int(email.utils.parsedate_to_datetime(ligne.split(">", 1)[1].strip()).timestamp())
    sys.exit(f"pageMan.py: {chemin}: no entry's trailer line (' -- NAME <EMAIL>  DATE')")


def main():
    p = argparse.ArgumentParser(description="One man page by help2man, compressed.")
    p.add_argument("--help2man", required=True)
    p.add_argument("--page", required=True, type=Path)
    p.add_argument("--inclure", required=True)
    p.add_argument("--description", required=True, help="the lapins-experience to ask for its description")
    p.add_argument("--date", required=True, help="the changelog whose last entry dates the page")
    p.add_argument("--voir-aussi", required=True)
    p.add_argument("--sections", default="")
    p.add_argument("commande", nargs="+")
    arguments = p.parse_args()
    description = json.loads(executer([arguments.description], "--description"))
    aide = pour_help2man(executer(arguments.commande, "--help"), description)
    version = executer(arguments.commande, "--version").splitlines()[0]
    nom = arguments.page.name.split(".")[0]
    with tempfile.TemporaryDirectory() as dossier:
        dossier = Path(dossier)
        (dossier / "aide").write_text(aide + "\n", encoding="utf-8")
        (dossier / "version").write_text(version + "\n", encoding="utf-8")
        generees = dossier / "generees.h2m"
        generees.write_text(
            inclusion(description, arguments.sections.split(","), arguments.voir_aussi.split(), nom), encoding="utf-8"
        )
        # What help2man runs as the command: the reshaped texts.
        commande = dossier / nom
        commande.write_text(
            f"#!/bin/sh\ncase $1 in --help) exec cat '{dossier}/aide' ;; --version) exec cat '{dossier}/version' ;; "
            "esac\nexit 2\n"
        )
        commande.chmod(0o755)
        page = dossier / f"{nom}.1"
        environnement = {**os.environ, "LC_ALL": "C.UTF-8"}
        environnement.setdefault("SOURCE_DATE_EPOCH", str(date_du_changelog(arguments.date)))
        subprocess.run(
            [arguments.help2man, "--no-info", f"--include={arguments.inclure}", f"--include={generees}"]
            + [f"--output={page}", str(commande)],
            check=True,
            env=environnement,
        )
        with open(arguments.page, "wb") as sortie:
            subprocess.run(["gzip", "-9nc", str(page)], stdout=sortie, check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
