"""The keys of a setting pooled: one row per setting of the constants over
all the keys the sweep ran it with (--regrouper graine), from every
replication of those keys.

Replications of one key follow each other on one stream, and keys are
independent streams: the replications of all keys of a setting are one
sample of independent outcomes, whose mean, standard error and spread are
those of the pooled sample. The per-key rows stay in --csv as they are."""

import csv
import math

from .constantes import GRAINE, noms
from .etiquettes import identite
from .nombres import champ
from .statistiques import Z95, wilson

# The columns of a pooled row, after the constants.
CHIFFRES_REGROUPES = (
    "graines",  # keys whose point succeeded
    "replications",  # their replications, all counted
    "moyenneLapinsVivants",  # mean over those replications, extinct ones counting 0
    "erreurStandard",  # the mean's standard error, s / sqrt(n)
    "borneInfMoyenne",  # mean - 1.96 standard errors
    "borneSupMoyenne",  # mean + 1.96 standard errors
    "ecartType",  # the replications' sample standard deviation
    "minimum",
    "maximum",
    "proportionPerdurationEspece",  # surviving replications, %
    "borneInfPerduration",  # its 95 % Wilson interval, %
    "borneSupPerduration",
    "nombreDisparitionEspece",
    "grainesEnEchec",  # keys whose point failed, left out
    "statut",
)


def colonnes_regroupees():
    return noms() + CHIFFRES_REGROUPES


# What the plots and the page call the interval of a pooled mean.
NOM_INTERVALLE = "mean ± 1.96 standard errors"


def reglage(ligne):
    """A row's setting: its point's identity without its key."""
    return identite(ligne)[:-1]


def resumer(vivants):
    """The pooled figures of a setting's final living counts (every
    replication of every key): {figure: float or int}."""
    n = len(vivants)
    moyenne = math.fsum(vivants) / n
    variance = math.fsum((v - moyenne) ** 2 for v in vivants) / (n - 1) if n > 1 else float("nan")
    ecart = math.sqrt(variance) if n > 1 else float("nan")
    erreur = ecart / math.sqrt(n) if n > 1 else float("nan")
    survivantes = sum(1 for v in vivants if v > 0)
    bas, haut = wilson(survivantes, n)
    return {
        "replications": n,
        "moyenneLapinsVivants": moyenne,
        "erreurStandard": erreur,
        "borneInfMoyenne": moyenne - Z95 * erreur,
        "borneSupMoyenne": moyenne + Z95 * erreur,
        "ecartType": ecart,
        "minimum": min(vivants),
        "maximum": max(vivants),
        "proportionPerdurationEspece": 100 * survivantes / n,
        "borneInfPerduration": 100 * bas,
        "borneSupPerduration": 100 * haut,
        "nombreDisparitionEspece": n - survivantes,
    }


def regrouper(lignes, replications):
    """The pooled rows of a sweep's rows (in the grid's order, which orders
    the settings by their first row), from the replication rows of its points
    (donnees.DonneesPoint.replications()). Values are text, in full
    precision; a setting none of whose keys succeeded has empty figures and
    says so."""
    par_point = {}
    for r in replications:
        par_point.setdefault(identite(r), []).append(int(r["vivants"]))
    reglages = {}
    for ligne in lignes:
        reglages.setdefault(reglage(ligne), []).append(ligne)
    regroupees = []
    for groupe in reglages.values():
        reussies = [l for l in groupe if l["statut"] == "ok" and identite(l) in par_point]
        echecs = len(groupe) - len(reussies)
        rangee = {nom: groupe[0][nom] for nom in noms()}
        rangee.update({nom: "" for nom in CHIFFRES_REGROUPES})
        rangee["graines"] = str(len(reussies))
        rangee["grainesEnEchec"] = str(echecs)
        # The model's exact figures (--theorie) do not depend on the key: the setting's.
        for nom in ("vivantsExacts", "perdurationExacte"):
            if groupe[0].get(nom):
                rangee[nom] = groupe[0][nom]
        if reussies:
            vivants = [v for l in reussies for v in par_point[identite(l)]]
            rangee.update({nom: champ(v) for nom, v in resumer(vivants).items()})
            rangee["statut"] = "ok" if not echecs else f"ok: {echecs} of {len(groupe)} keys failed, left out"
        else:
            rangee["statut"] = f"failed: all {len(groupe)} keys failed"
        regroupees.append(rangee)
    return regroupees


def variables_regroupees(variables):
    return [v for v in variables if v != GRAINE]


# Shorter headers than the CSV's, for the table on standard output.
COLONNES_TABLE_REGROUPEE = (
    ("moyenneLapinsVivants", "moyenne"),
    ("borneInfMoyenne", "moyenne-1.96se"),
    ("borneSupMoyenne", "moyenne+1.96se"),
    ("ecartType", "ecartType"),
    ("proportionPerdurationEspece", "perduration%"),
    ("borneInfPerduration", "wilsonInf%"),
    ("borneSupPerduration", "wilsonSup%"),
    ("graines", "graines"),
    ("replications", "replications"),
    ("statut", "statut"),
)


def court(texte):
    """A full-precision figure as the table shows it: 6 significant digits."""
    try:
        return f"{float(texte):.6g}"
    except ValueError:
        return texte


def formater_table_regroupee(regroupees, variables):
    entetes = list(variables) + [c for _, c in COLONNES_TABLE_REGROUPEE]
    cellules = [
        [r[v] for v in variables]
        + [r[n] if n in ("statut", "graines", "replications") else court(r[n]) for n, _ in COLONNES_TABLE_REGROUPEE]
        for r in regroupees
    ]
    largeurs = [max([len(e)] + [len(c[i]) for c in cellules]) for i, e in enumerate(entetes)]

    def rangee(valeurs):
        return "  ".join([v.rjust(l) for v, l in zip(valeurs[:-1], largeurs)] + [valeurs[-1]]).rstrip()

    return "\n".join([rangee(entetes)] + [rangee(c) for c in cellules]) + "\n"


def regrouper_balayage(arguments, lignes, defauts, donnees=None):
    """The pooled rows of a sweep, from the replications each point left in
    its folder (`donnees`: the points' DonneesPoint, when the caller has
    them already); written to --regroupes when it is given."""
    from .atomique import remplacer
    from .donnees import donnees_des_points
    from .erreurs import ErreurEnvironnement

    if donnees is None:
        donnees = donnees_des_points(arguments.dossier, lignes, defauts)
    replications = [r for d in donnees if d.disponible for r in d.replications()]
    regroupees = regrouper(lignes, replications)
    if arguments.regroupes:
        try:
            with remplacer(arguments.regroupes) as provisoire:
                with open(provisoire, "w", newline="", encoding="utf-8") as fichier:
                    ecrivain = csv.DictWriter(
                        fichier, colonnes_regroupees(), lineterminator="\n", extrasaction="ignore"
                    )
                    ecrivain.writeheader()
                    ecrivain.writerows(regroupees)
        except OSError as erreur:
            raise ErreurEnvironnement(f"cannot write {arguments.regroupes}: {erreur.strerror or erreur}") from None
    return regroupees
