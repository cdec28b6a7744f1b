"""The keys of a setting pooled: one row per setting of the constants over
all the keys the sweep ran it with (--regrouper graine), from every
replication of those keys.

Replications of one key follow each other on one stream, and keys are
independent streams: the replications of all keys of a setting are one
sample of independent outcomes, whose mean, standard error and spread are
those of the pooled sample. The per-key rows stay in --csv as they are."""

import csv
import math
import statistics

from .constantes import GRAINE, noms
from .etiquettes import identite
from .chiffres import champ
from .lignes import COLONNES_EXACTES
from .theorie import COLONNES_THEORIE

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


# What the page calls them.
NOMS_REGROUPES = {
    "graines": "keys",
    "replications": "replications, all keys'",
    "moyenneLapinsVivants": "living rabbits at the end (mean)",
    "erreurStandard": "standard error of the mean",
    "borneInfMoyenne": "mean − 1.96 standard errors",
    "borneSupMoyenne": "mean + 1.96 standard errors",
    "ecartType": "standard deviation",
    "minimum": "fewest living",
    "maximum": "most living",
    "proportionPerdurationEspece": "surviving replications (%)",
    "borneInfPerduration": "95 % Wilson interval, low (%)",
    "borneSupPerduration": "95 % Wilson interval, high (%)",
    "nombreDisparitionEspece": "extinct replications",
    "grainesEnEchec": "keys that failed",
    "statut": "status",
}
assert set(NOMS_REGROUPES) == set(CHIFFRES_REGROUPES)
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
        # The model's exact figures (--theorie) do not depend on the key: the setting's, every one.
        for nom in COLONNES_THEORIE:
            if groupe[0].get(nom):
                rangee[nom] = groupe[0][nom]
        if reussies:
            vivants = [v for l in reussies for v in par_point[identite(l)]]
            rangee.update({nom: champ(v) for nom, v in resumer(vivants).items()})
            rangee["statut"] = "ok" if not echecs else f"ok: {echecs} of {len(groupe)} keys failed; left out"
        else:
            rangee["statut"] = f"failed: all {len(groupe)} keys failed"
        regroupees.append(rangee)
    return regroupees


def fixes_regroupes(fixes, regroupees):
    """What the pooled rows' figures say is fixed: the key is not, and the replications are all the keys'
    (`replications 90 (3 keys of 30)`)."""
    fixes = {n: v for n, v in fixes.items() if n != GRAINE}
    nom = "NBREXECUTIONSPOURSTATISTIQUEFIABLE"
    nombres = sorted({int(r["replications"]) for r in regroupees if r.get("replications")})
    graines = sorted({int(r["graines"]) for r in regroupees if r.get("replications")})
    if nom in fixes and nombres:
        if len(nombres) == 1 and len(graines) == 1:
            fixes[nom] = f"{nombres[0]} ({graines[0]} keys of {fixes[nom]})"
        else:
            fixes[nom] = f"{nombres[0]} to {nombres[-1]} (keys of {fixes[nom]})"
    return fixes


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


def colonnes_table_regroupee(regroupees):
    """The table's (column, header): with the exact figures, the per-key table's, before the keys."""
    colonnes = list(COLONNES_TABLE_REGROUPEE)
    if avec_theorie(regroupees):
        colonnes[7:7] = COLONNES_EXACTES
    return colonnes


def avec_theorie(regroupees):
    return any(r.get("vivantsExacts") for r in regroupees)


def formater_table_regroupee(regroupees, variables):
    colonnes = colonnes_table_regroupee(regroupees)
    entetes = list(variables) + [c for _, c in colonnes]
    cellules = [
        [r[v] for v in variables]
        + [r[n] if n in ("statut", "graines", "replications") else court(r.get(n, "")) for n, _ in colonnes]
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
    from .outil import ErreurEnvironnement

    if donnees is None:
        donnees = donnees_des_points(arguments.dossier, lignes, defauts)
    replications = [r for d in donnees if d.disponible for r in d.replications()]
    regroupees = regrouper(lignes, replications)
    if arguments.regroupes:
        try:
            with remplacer(arguments.regroupes) as provisoire:
                with open(provisoire, "w", newline="", encoding="utf-8") as fichier:
                    # The exact figures after the others, as in the per-key rows.
                    colonnes = colonnes_regroupees() + (COLONNES_THEORIE if avec_theorie(regroupees) else ())
                    ecrivain = csv.DictWriter(fichier, colonnes, lineterminator="\n", extrasaction="ignore")
                    ecrivain.writeheader()
                    ecrivain.writerows(regroupees)
        except OSError as erreur:
            raise ErreurEnvironnement(f"cannot write {arguments.regroupes}: {erreur.strerror or erreur}") from None
    return regroupees


# What the figures compute themselves from the replications: quantiles of the living, and an interval
# for the share of replications still alive. The report's own figures are read, never recomputed.

# The two-sided 95 % quantile of the normal law, 1.959963984540054.
Z95 = statistics.NormalDist().inv_cdf(0.975)


def quantile(tries, p):
    """The p-quantile of sorted values, linear between the order statistics
    (R's default, type 7, and numpy's): the value at rank (n - 1) p counted
    from 0. With 30 replications the 5 % quantile lies between the second and
    the third smallest."""
    if not tries:
        raise ValueError("no value to take a quantile of")
    if not 0 <= p <= 1:
        raise ValueError(f"a quantile's probability is in [0, 1], not {p}")
    rang = (len(tries) - 1) * p
    bas = math.floor(rang)
    haut = min(bas + 1, len(tries) - 1)
    return tries[bas] + (rang - bas) * (tries[haut] - tries[bas])


def quantile_rang(tries, p):
    """The p-quantile of sorted values by the nearest rank (R's type 1): the
    smallest value with at least a share p of the values at or below it. A
    quantile of counts is then a count: the median of 0, 1, 1 is 1, never
    half a rabbit."""
    if not tries:
        raise ValueError("no value to take a quantile of")
    if not 0 <= p <= 1:
        raise ValueError(f"a quantile's probability is in [0, 1], not {p}")
    return tries[max(0, math.ceil(len(tries) * p) - 1)]


def wilson(succes, n, z=Z95):
    """Wilson's score interval for a proportion, succes of n: unlike the
    normal approximation it stays in [0, 1] and keeps a width when every
    replication, or none, survived, as most months do."""
    if n <= 0 or not 0 <= succes <= n:
        raise ValueError(f"{succes} of {n}: not a proportion")
    p = succes / n
    z2 = z * z
    centre = (p + z2 / (2 * n)) / (1 + z2 / n)
    rayon = z / (1 + z2 / n) * math.sqrt(p * (1 - p) / n + z2 / (4 * n * n))
    # The bounds are exactly 0 and 1 at the ends; rounding would stray past them.
    return (0.0 if succes == 0 else centre - rayon, 1.0 if succes == n else centre + rayon)
