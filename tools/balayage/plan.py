"""The experiment file (--plan FICHIER.toml) and the replay of a sweep from
its manifest (--rejouer MANIFESTE).

    # mois.toml
    csv = "resultats.csv"
    dossier = "build-balayage"
    eventail = "mois.png"
    regrouper = "graine"

    [constantes]
    NBRMOISEXPERIENECE = 120
    PROBAPROCREATION = [0.05, 0.1, "0.15:0.25:0.05"]
    graine = "1:10:1"

The table [constantes] gives each constant (and graine) a value or a list of
values, as the command line writes them (ranges debut:fin:pas included) or
as TOML numbers; the other keys are the long options without their dashes,
a text or a number for those that take a value, true or false for the
others. The command line overrides the file: an option it gives, or a
constant it names, replaces the file's. A bad file is refused with the line
and the key at fault: its constants once the program that judges them is
known (the plan may say where it is built)."""

import difflib
import json
import re

from .constantes import GRAINE, dimensions, refus_des_valeurs
from .outil import PROG, ErreurUsage

TABLE_CONSTANTES = "constantes"
# The attribute of parsed arguments that holds the options given (their dest).
DONNEES = "_donnees"
# Options that name a file, not what a sweep is made of.
HORS_PLAN = ("plan", "rejouer", "help")


def options_longues(analyseur):
    """{name without dashes: argparse action} of the long options a plan may give."""
    options = {}
    for action in analyseur._actions:
        for chaine in action.option_strings:
            if chaine.startswith("--") and chaine[2:] not in HORS_PLAN:
                options[chaine[2:]] = action
    return options


def ligne_de(texte, table, cle):
    """The line (from 1) where `cle` is set, at the top level (`table` None) or
    in [table]; None when it cannot be told (a key set by a dotted name)."""
    courante = None
    motif = re.compile(rf"""\s*(?:{re.escape(cle)}|"{re.escape(cle)}"|'{re.escape(cle)}')\s*=""")
    for numero, ligne in enumerate(texte.splitlines(), 1):
        entete = re.fullmatch(r"\s*\[\s*([^\]]+?)\s*\]\s*(?:#.*)?", ligne)
        if entete:
            courante = entete[1].strip("\"'")
            continue
        if courante == table and motif.match(ligne):
            return numero
    return None


class NombreToml(str):
    """A TOML float as the file writes it: read as a double, a probability would be rounded twice, to
    the double and then to its constant's single precision, where the command line's text is rounded
    once."""


def texte_valeur(valeur):
    """A constant's value from TOML as the command line writes it: a float's digits as the file has
    them, without TOML's underscores between digits and leading '+'."""
    if isinstance(valeur, bool):
        raise TypeError
    if isinstance(valeur, NombreToml):
        texte = valeur.replace("_", "")
        return texte[1:] if texte.startswith("+") else texte
    if isinstance(valeur, (int, str)):
        return str(valeur)
    raise TypeError


def lire_plan(texte, chemin, analyseur):
    """The plan's argv tokens, for `analyseur`: (constants as CONSTANT=VALUES,
    option tokens). Refuses a bad file with its line and key (status 2)."""
    import tomllib

    def refuser(ligne, message):
        ou = f"{chemin}: line {ligne}: " if ligne else f"{chemin}: "
        raise ErreurUsage(f"--plan: {ou}{message}")

    try:
        plan = tomllib.loads(texte, parse_float=NombreToml)
    except tomllib.TOMLDecodeError as erreur:
        trouve = re.search(r"\(at line (\d+), column \d+\)", str(erreur))
        message = re.sub(r"\s*\(at line \d+, column \d+\)", "", str(erreur)) or "not TOML"
        refuser(trouve[1] if trouve else None, f"not TOML: {message}")
    options = options_longues(analyseur)
    affectations, jetons = [], []
    vues = {}
    for cle, valeur in plan.items():
        ligne = ligne_de(texte, None, cle)
        if cle.replace("_", "-") in vues:
            refuser(ligne, f"{vues[cle.replace('_', '-')]} and {cle}: one option, given twice; give it once")
        vues[cle.replace("_", "-")] = cle
        if cle == TABLE_CONSTANTES:
            if not isinstance(valeur, dict):
                refuser(ligne, f"{cle}: a table [{TABLE_CONSTANTES}] of constants and their values")
            for nom, valeurs in valeur.items():
                ligne_nom = ligne_de(texte, TABLE_CONSTANTES, nom)
                liste = valeurs if isinstance(valeurs, list) else [valeurs]
                try:
                    textes = [texte_valeur(v) for v in liste]
                except TypeError:
                    refuser(
                        ligne_nom,
                        f"[{TABLE_CONSTANTES}] {nom}: a value is a number or a text such as "
                        '"0.05:0.25:0.05", or a list of them',
                    )
                if not textes:
                    refuser(ligne_nom, f"[{TABLE_CONSTANTES}] {nom}: an empty list of values")
                affectations.append(f"{nom}={','.join(textes)}")
            continue
        nom = cle.replace("_", "-")
        if nom in HORS_PLAN:
            refuser(ligne, f"{cle}: an option of the command line, not of a plan")
        action = options.get(nom)
        if action is None:
            proche = difflib.get_close_matches(nom, list(options) + [TABLE_CONSTANTES], n=1)
            # The constants' names are in capitals, the options' never.
            if cle.isupper() or cle == GRAINE:
                aide = f": constants go in the table [{TABLE_CONSTANTES}]"
            else:
                aide = f": did you mean {proche[0]}?" if proche else ""
            refuser(ligne, f"{cle} is not an option of the sweep{aide}")
        sans_valeur = action.nargs == 0
        if sans_valeur:
            if not isinstance(valeur, bool):
                refuser(ligne, f"{cle}: true or false")
            if valeur:
                jetons.append(f"--{nom}")
        else:
            if isinstance(valeur, bool) or not isinstance(valeur, (str, int, float)):
                refuser(ligne, f'{cle}: a text or a number, such as {cle} = "..."')
            if valeur == "":
                refuser(ligne, f"{cle}: an empty text, which names nothing; leave the key out instead")
            jetons.append(f"--{nom}={texte_valeur(valeur)}")
    return affectations, jetons


def verifier_constantes_du_plan(texte, chemin):
    """Refuses the plan's [constantes] that the program refuses, each name and each constant's values
    alone (the litters' bounds against each other are judged with the grid), with the line and the key
    at fault; lire_plan took the file."""
    import tomllib

    from .grille import lire_affectations

    for nom, valeurs in tomllib.loads(texte, parse_float=NombreToml).get(TABLE_CONSTANTES, {}).items():
        ligne = ligne_de(texte, TABLE_CONSTANTES, nom)
        ou = f"{chemin}: line {ligne}: " if ligne else f"{chemin}: "
        if nom not in dimensions():
            proche = difflib.get_close_matches(nom, dimensions(), n=1)
            aide = f": did you mean {proche[0]}?" if proche else f" (they are {', '.join(dimensions())})"
            raise ErreurUsage(f"--plan: {ou}[{TABLE_CONSTANTES}] {nom} is not an experiment constant{aide}")
        liste = valeurs if isinstance(valeurs, list) else [valeurs]
        try:
            ((_, lues),) = lire_affectations([f"{nom}={','.join(texte_valeur(v) for v in liste)}"])
        except ErreurUsage as erreur:
            raise ErreurUsage(f"--plan: {ou}[{TABLE_CONSTANTES}] {erreur}") from None
        message = refus_des_valeurs(nom, lues)
        if message:
            raise ErreurUsage(f"--plan: {ou}[{TABLE_CONSTANTES}] {message}")


def superposer(dessous, dessus, analyseur):
    """`dessus` (the command line) over `dessous` (the file's or the manifest's):
    each option `dessus` gives replaces the other's, each constant it names
    too; the others stay. An option is given when it is on the command line,
    even with the value it has by default (`DONNEES`: those analyser saw)."""
    donnees = getattr(dessus, DONNEES, set())
    for action in analyseur._actions:
        if action.dest in donnees and action.dest not in ("help", "affectations"):
            setattr(dessous, action.dest, getattr(dessus, action.dest))
    setattr(dessous, DONNEES, getattr(dessous, DONNEES, set()) | donnees)
    nommes = {a.partition("=")[0].strip() for a in dessus.affectations}
    dessous.affectations = [a for a in dessous.affectations if a.partition("=")[0].strip() not in nommes] + list(
        dessus.affectations
    )
    return dessous


def lire_texte(chemin, option):
    # A byte order mark, which some editors put before UTF-8, is no part of the text.
    try:
        with open(chemin, encoding="utf-8-sig") as fichier:
            return fichier.read()
    except (OSError, UnicodeDecodeError) as erreur:
        raise ErreurUsage(f"{option}: cannot read {chemin}: {getattr(erreur, 'strerror', None) or erreur}") from None


def lire_rejeu(chemin):
    """(the command line's arguments, the plan's (name, contents) or None, the threshold of quasiExtinction
    it recorded or None) of the last sweep a manifest records."""
    texte = lire_texte(chemin, "--rejouer")
    try:
        manifeste = json.loads(texte)
        balayage = manifeste["balayages"][-1]
        commande = balayage["commande"]
        if not isinstance(commande, list) or not all(isinstance(m, str) for m in commande) or not commande:
            raise ValueError
    except (ValueError, KeyError, IndexError, TypeError):
        raise ErreurUsage(
            f"--rejouer: {chemin} is not a manifest this tool writes (no sweep's command in it)"
        ) from None
    # A replayed sweep records the command it replayed: replaying it again is the same sweep.
    rejeu = balayage.get("rejeu")
    if isinstance(rejeu, dict) and isinstance(rejeu.get("commande"), list) and rejeu["commande"]:
        commande = rejeu["commande"]
    plan = balayage.get("plan")
    if plan is not None and not (
        isinstance(plan, dict) and isinstance(plan.get("contenu"), str) and isinstance(plan.get("fichier"), str)
    ):
        raise ErreurUsage(f"--rejouer: {chemin}: its plan is not recorded whole (its file's name and contents)")
    # JSON may spell a lone surrogate, which no UTF-8 text holds: the manifest was edited.
    for mot in commande + ([plan["fichier"], plan["contenu"]] if plan else []):
        try:
            mot.encode("utf-8")
        except UnicodeEncodeError:
            raise ErreurUsage(
                f"--rejouer: {chemin}: its command or plan holds {mot!r}, which is not UTF-8 text; "
                "this tool writes none such"
            ) from None
    avertir_d_une_autre_revision(chemin, balayage.get("constructions"))
    seuil = balayage.get("seuil_quasi")
    return commande[1:], plan, seuil if isinstance(seuil, int) and not isinstance(seuil, bool) else None


def avertir_d_une_autre_revision(chemin, constructions):
    """A replayed sweep runs this build, whichever the manifest records: said when it is another revision's."""
    import sys

    from . import installation
    from .construction import revision_locale

    enregistrees = sorted(
        {c["revision"] for c in constructions or () if isinstance(c, dict) and isinstance(c.get("revision"), str)}
    )
    programme = installation.programme_installe()
    ici = (installation.sources_du_programme(programme) if programme else revision_locale()).get("revision")
    if enregistrees and ici not in enregistrees:
        print(
            f"{PROG}: {chemin} records a sweep of revision {', '.join(enregistrees)}; it is replayed with this "
            f"build, of revision {ici or 'unknown'}: its figures may differ",
            file=sys.stderr,
        )


def appliquer(arguments, analyseur, analyser):
    """The arguments of the command line with the replay and the plan it asks
    for applied: (arguments, the plan as the manifest keeps it or None, the
    replayed sweep's command or None). `analyser` parses a list of tokens
    into arguments."""
    plan = rejeu = None
    fichier_plan = arguments.plan
    if arguments.rejouer:
        rejeu, plan, seuil = lire_rejeu(arguments.rejouer)
        enregistres = analyser(rejeu)
        if seuil is not None and enregistres.seuil_quasi is None:
            # Its threshold by default then, which a later version may change: the one it used.
            rejeu = [*rejeu, f"--seuil-quasi={seuil}"]
            enregistres = analyser(rejeu)
        enregistres.rejouer = enregistres.plan = None
        arguments.rejouer = None
        arguments = superposer(enregistres, arguments, analyseur)
    if fichier_plan:
        plan = {"fichier": fichier_plan, "contenu": lire_texte(fichier_plan, "--plan")}
    if plan is not None:
        affectations, jetons = lire_plan(plan["contenu"], plan["fichier"], analyseur)
        du_plan = analyser(affectations + jetons)
        arguments = superposer(du_plan, arguments, analyseur)
    arguments.plan = plan["fichier"] if plan else None
    return arguments, plan, rejeu
