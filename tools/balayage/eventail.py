"""The fan chart: the living rabbits month by month across a point's
replications (the median, the bands of the middle 50 % and 90 %), and under
it the share of replications still alive, with its 95 % interval; with the
exact figures, the exact share alive beside it, and the exact and sampled
shares with more than the threshold of quasi-extinction alive."""

import dataclasses
import math
import re
import sys
import textwrap

from .outil import ErreurUsage
from .etiquettes import decrire_fixes, distinguer, etiquette_point, identite
from .graphique import RESOLUTION, TAILLE_GRAPHIQUE, en_pixels, enregistrer, pyplot, rendu, retourner, tenir_en_largeur
from .regroupement import fixes_regroupes
from .regroupement import quantile_rang, wilson

# The option of the command line that names the points shown, which the
# figure names when it shows some only.
OPTION_POINTS = "--points-eventail"
# More than this in one chart would be a tangle of bands: each point gets a
# panel of its own. More than LIMITE_POINTS panels are unreadable at 1200 x 800.
SUPERPOSES = 3
LIMITE_POINTS = 12
# The least height, in pixels, of a panel of the grid and the share alive under it, for their scales to read.
CASE_MIN = 150
# What the fan chart calls the month rows' columns.
NOMS_OBSERVABLES = {
    "vivants": "living rabbits",
    "naissances": "births",
    "morts": "deaths",
    "femelles": "living females",
    "femellesMatures": "mature females",
    "immatures": "immature rabbits",
    "matures": "mature rabbits under 10 years",
    "onziemeAnnee": "rabbits in their 11th year",
    "douxiemeAnnee": "rabbits in their 12th year",
    "treiziemeAnnee": "rabbits in their 13th year",
    "quatorziemeAnnee": "rabbits in their 14th year",
    "quinziemeAnnee": "rabbits in their 15th year",
    "seiziemeAnnee": "rabbits of 15 years and over",
}
# One colour a point, as many as panels.
COULEURS = (
    "#1f77b4",
    "#ff7f0e",
    "#2ca02c",
    "#d62728",
    "#9467bd",
    "#8c564b",
    "#e377c2",
    "#7f7f7f",
    "#bcbd22",
    "#17becf",
    "#393b79",
    "#8c6d31",
)
assert len(COULEURS) == LIMITE_POINTS
HACHURES = ("///", "\\\\\\", "...")
# The shares with more than the threshold of quasi-extinction alive: thinner than the shares alive, the
# exact one in short dashes.
TRAIT_AU_DESSUS = {"linewidth": 0.9, "alpha": 0.8}
TRAIT_EXACT_AU_DESSUS = {"linewidth": 1.0, "linestyle": (0, (2.5, 1.5))}


@dataclasses.dataclass
class Eventail:
    """A point's months: for each, the quantiles of the living across its
    replications, and how many of them still had rabbits."""

    mois: list
    q05: list
    q25: list
    mediane: list
    q75: list
    q95: list
    vivantes: list  # replications with living rabbits after the month
    replications: list  # replications with that month (all of them, the program writes every month)
    moyennes: list = dataclasses.field(default_factory=list)  # the sample's mean, extinct ones counting 0
    seuil: object = None  # the threshold of quasi-extinction, or None
    au_dessus: list = dataclasses.field(default_factory=list)  # replications with more than `seuil` living

    def survie(self):
        """The percentage alive by month, and its 95 % Wilson interval."""
        parts = [100 * k / n for k, n in zip(self.vivantes, self.replications)]
        bornes = [wilson(k, n) for k, n in zip(self.vivantes, self.replications)]
        return parts, [100 * b for b, _ in bornes], [100 * h for _, h in bornes]


def resumer(par_replication, vivants_par_replication=None, seuil=None):
    """The fan of one point from {replication: {month: count}}; the share
    alive from {replication: {month: living}}, by default the same counts,
    and with a threshold `seuil`, the replications with more living than it."""
    vivants_par_replication = vivants_par_replication or par_replication
    mois = sorted({m for liste in par_replication.values() for m in liste})
    eventail = Eventail(mois, [], [], [], [], [], [], [], seuil=seuil)
    for m in mois:
        valeurs = sorted(liste[m] for liste in par_replication.values() if m in liste)
        for champ, p in (("q05", 0.05), ("q25", 0.25), ("mediane", 0.5), ("q75", 0.75), ("q95", 0.95)):
            getattr(eventail, champ).append(quantile_rang(valeurs, p))
        eventail.vivantes.append(sum(1 for liste in vivants_par_replication.values() if liste.get(m, 0) > 0))
        eventail.replications.append(len(valeurs))
        eventail.moyennes.append(math.fsum(valeurs) / len(valeurs))
        if seuil is not None:
            eventail.au_dessus.append(sum(1 for liste in vivants_par_replication.values() if liste.get(m, 0) > seuil))
    return eventail


def eventails(mois, retenus, regroupe=False, observable="vivants", seuil=None):
    """{point: Eventail} for the points in `retenus`, from month rows (any
    iterable: a sweep's file read as it goes), the others' rows passed over.
    `regroupe`: the points are settings (identities without the key), and
    every key's replications are one setting's. `observable`: the month
    rows' column the fan is of. Month rows that can tell their point's
    rows apart (donnees.MoisDesPoints) are read for the points kept only.
    `seuil`: the threshold whose replications above it are counted, or None."""
    trajectoires, vivants = {}, {}
    for ligne, rangees in par_point(mois, ("replication", "mois", observable, "vivants")):
        point = identite(ligne)
        if regroupe:
            point = point[:-1]
        if point not in retenus:
            continue
        graine = ligne.get("graine")
        for numero, m, valeur, vivant in rangees:
            replication = (graine, numero)
            trajectoires.setdefault(point, {}).setdefault(replication, {})[m] = valeur
            vivants.setdefault(point, {}).setdefault(replication, {})[m] = vivant
    return {point: resumer(t, vivants[point], seuil) for point, t in trajectoires.items()}


def par_point(mois, noms):
    """(a row that names the point, an iterator of its rows' `noms` as whole
    numbers, read only when iterated): a point at a time from
    donnees.MoisDesPoints, else each row its own."""
    if hasattr(mois, "par_point"):
        yield from mois.par_point(noms)
        return
    for ligne in mois:
        yield ligne, entiers_de(ligne, noms)


def entiers_de(ligne, noms):
    yield tuple([int(ligne[nom]) for nom in noms])


def lire_selection(texte):
    """The points' numbers that OPTION_POINTS names, 1 for the grid's first:
    `1,4,7:9` or a range with a step, `2:24:2`, as the grid's values are
    written. At most LIMITE_POINTS, each once."""
    numeros = []
    for morceau in texte.split(","):
        morceau = morceau.strip()
        trouve = re.fullmatch(r"(\d+)(?::(\d+)(?::(\d+))?)?", morceau)
        if not trouve:
            raise ErreurUsage(f"{OPTION_POINTS}: '{morceau}' is not a point's number or a range debut:fin[:pas]")
        debut = int(trouve[1])
        fin = int(trouve[2]) if trouve[2] else debut
        pas = int(trouve[3]) if trouve[3] else 1
        if debut < 1 or fin < debut or pas < 1:
            raise ErreurUsage(f"{OPTION_POINTS}: '{morceau}': points are numbered from 1, ranges go up by at least 1")
        for numero in range(debut, fin + 1, pas):
            if numero not in numeros:
                numeros.append(numero)
            if len(numeros) > LIMITE_POINTS:
                raise ErreurUsage(
                    f"{OPTION_POINTS}: '{texte}' names more than {LIMITE_POINTS} points, more than a fan chart shows"
                )
    return numeros


def verifier_selection(numeros, nombre):
    """Refuses, before the sweep runs, a number past the grid's points."""
    trop = [n for n in numeros if n > nombre]
    if trop:
        raise ErreurUsage(f"{OPTION_POINTS}: point {trop[0]}, and the grid has {nombre}")


def choisir(nombre, selection=None):
    """The numbers of the points shown: those named, or the first LIMITE_POINTS."""
    if selection is None:
        return list(range(1, min(nombre, LIMITE_POINTS) + 1))
    verifier_selection(selection, nombre)
    return list(selection)


def plages(numeros):
    """1, 2, 3, 5, 7, 8 as `1–3, 5, 7–8`."""
    morceaux, suite = [], []
    for n in numeros:
        if suite and n == suite[-1] + 1:
            suite.append(n)
            continue
        if suite:
            morceaux.append(str(suite[0]) if len(suite) == 1 else f"{suite[0]}–{suite[-1]}")
        suite = [n]
    if suite:
        morceaux.append(str(suite[0]) if len(suite) == 1 else f"{suite[0]}–{suite[-1]}")
    return ", ".join(morceaux)


def note_selection(montres, nombre, quoi="points"):
    """What the figure says of the points (or the pooled rows' settings) it shows, or None when it shows
    them all."""
    if montres == list(range(1, nombre + 1)):
        return None
    return (
        f"{len(montres)} of the {nombre} {quoi} shown: n° {plages(montres)} in the sweep's order "
        f"({OPTION_POINTS} chooses them)"
    )


def dessiner_eventail(
    lignes, mois, variables, fixes, chemin, selection=None, exacts=None, regroupe=False, observable="vivants"
):
    """The fan chart of a sweep to a .png or .svg file: see figure_eventail.
    The numbers of the points shown."""
    figure, montres = figure_eventail(lignes, mois, variables, fixes, selection, exacts, regroupe, observable)
    enregistrer(figure, chemin)
    return montres


def figure_eventail(lignes, mois, variables, fixes, selection=None, exacts=None, regroupe=False, observable="vivants"):
    """The fan chart of the points of `lignes` (the sweep's rows, in the
    grid's order, which numbers them from 1) named by `selection` (numbers,
    see lire_selection; by default the first LIMITE_POINTS), from the month
    rows `mois`. Up to SUPERPOSES points share one chart; more get a panel
    each, on common scales. The living are on a logarithmic scale that keeps
    0 (linear from 0 to 1), so that a median that falls to 0, an extinction,
    stays in sight. With `exacts` ({identite(row): theorie.MoisExacts}), each
    point's exact mean, in the band its sample mean should fall in, beside
    its sample mean, and its exact share alive; with their threshold of
    quasi-extinction K above 0, the exact share with more than K alive beside
    the replications' (at 0, it is the share alive). The figure and the
    numbers shown."""
    plt = pyplot()
    montres = choisir(len(lignes), selection)
    points = [(n, lignes[n - 1]) for n in montres]
    if regroupe:
        # Pooled rows: a setting each, every key's replications in its fan.
        variables = [v for v in variables if v != "graine"]
        fixes = fixes_regroupes(fixes, lignes)

        def cle_de(ligne):
            return identite(ligne)[:-1]

    else:
        variables = distinguer(lignes, variables)
        cle_de = identite
    exacts_de = {(k[:-1] if regroupe else k): v for k, v in (exacts or {}).items()}
    seuil = seuil_des(exacts_de.values()) if observable == "vivants" else None
    donnees = eventails(mois, {cle_de(l) for _, l in points}, regroupe, observable, seuil)

    figure = plt.figure(figsize=TAILLE_GRAPHIQUE, dpi=RESOLUTION)
    disposition = Disposition(figure, len(points))
    plus_haut, dernier_mois = 1.0, 1
    for i, ((numero, ligne), cases) in enumerate(zip(points, disposition.cases)):
        # The exact figures are of the living, whatever the key.
        exact = exacts_de.get(cle_de(ligne)) if observable == "vivants" else None
        haut, fin = tracer_point(
            disposition,
            i,
            f"n° {numero}: {etiquette_point(ligne, variables)}",
            ligne,
            cases,
            donnees.get(cle_de(ligne)),
            exact,
        )
        plus_haut, dernier_mois = max(plus_haut, haut), max(dernier_mois, fin)
    habiller(disposition, plus_haut, dernier_mois, observable)
    cles = cles_des_marques(plt, disposition.superposes, exacts and observable == "vivants", seuil)
    entete = titrer(figure, disposition, observable, regroupe, fixes, note_selection(montres, len(lignes)))
    mettre_en_page(figure, disposition, entete, legende(figure, disposition, cles, seuil is not None))
    return figure, montres


def seuil_des(exacts):
    """The threshold of quasi-extinction of the exact figures, when it is above 0 (at 0 the share above it
    is the share alive, drawn already) and theirs all; else None."""
    seuils = {m.seuil for m in exacts if m.au_dessus}
    return seuils.pop() if len(seuils) == 1 and 0 not in seuils else None


def mettre_en_page(figure, disposition, entete, dessous):
    """The panels between what is around them, measured as drawn: under the title, the note (`entete`, the
    texts at the top) and the first row's titles, over the legend when it is under them (`dessous`, or
    None), each row under the titles of its own. A grid whose panels would be too short for their scales
    makes the figure taller."""
    paires = disposition.paires()
    colonne = 0.91 * figure.bbox.width / disposition.colonnes - 12
    titres = [0.0] * disposition.rangees
    for j, (axe, _) in enumerate(paires):
        nom = disposition.titres.get(j)
        if nom is not None:
            ecrire = lambda n, nom=nom: retourner(nom, n)  # noqa: E731
            tenir_en_largeur(figure, axe._left_title, ecrire, 110 // disposition.colonnes, colonne)
            rang = j // disposition.colonnes
            titres[rang] = max(titres[rang], en_pixels(figure, axe._left_title).height + 8)
    # What the lowest panels carry under them (their months and label) and the left ones beside them.
    rendu_ = rendu(figure)
    dessous_axes = max(s.bbox.y0 - s.get_tightbbox(rendu_).y0 for _, s in paires)
    gauche = max(s.bbox.x0 - s.get_tightbbox(rendu_).x0 for _, s in paires[:: disposition.colonnes])
    if figure._supylabel is not None:
        gauche += en_pixels(figure, figure._supylabel).width + 4
    bas = dessous_axes + 6 + (en_pixels(figure, dessous).height + 6 if dessous is not None else 0)
    tete = 6 + sum(en_pixels(figure, texte).height + 4 for texte in entete) + 4 + titres[0]
    # Between rows: a row's titles, under what the panels above carry (their months, over an empty place).
    sous = [4.0] * disposition.rangees
    for j, (_, s) in enumerate(paires):
        if j in disposition.avec_mois:
            rang = j // disposition.colonnes
            sous[rang] = max(sous[rang], s.bbox.y0 - s.get_tightbbox(rendu_).y0)
    ecart = max((titres[r] + sous[r - 1] for r in range(1, disposition.rangees)), default=0)
    fixe = tete + bas + ecart * (disposition.rangees - 1)
    if fixe + disposition.rangees * CASE_MIN > figure.bbox.height:
        figure.set_size_inches(figure.get_size_inches()[0], (fixe + disposition.rangees * CASE_MIN) / figure.dpi)
    hauteur = figure.bbox.height
    # The texts at the top, one under the other, from the figure's top.
    y = hauteur - 6
    for texte in entete:
        texte.set_y(y / hauteur)
        y -= en_pixels(figure, texte).height + 4
    mise = {
        "left": (gauche + 8) / figure.bbox.width,
        "right": 0.985,
        "top": 1 - tete / hauteur,
        "bottom": bas / hauteur,
    }
    if disposition.rangees > 1:
        # hspace is a share of a cell's height.
        cellule = (hauteur - fixe) / disposition.rangees
        mise["hspace"] = ecart / cellule
    disposition.grille.update(**mise)


class Disposition:
    """The chart's axes: one pair (the living over the share alive) for up to SUPERPOSES points, or a pair a
    point in a grid, on common scales; `cases` has a pair a point."""

    def __init__(self, figure, nombre):
        self.nombre = nombre
        self.superposes = nombre <= SUPERPOSES
        self.titres = {}  # a panel's number: its title's text
        self.avec_mois = set()  # the panels whose months are written under them
        self.taille = 11 if self.superposes else 9
        if self.superposes:
            self.grille = figure.add_gridspec(2, 1, height_ratios=(3, 1.15), hspace=0.08)
            haut = figure.add_subplot(self.grille[0])
            self.cases = [(haut, figure.add_subplot(self.grille[1], sharex=haut))] * nombre
            self.colonnes = self.rangees = 1
            return
        self.colonnes = 2 if nombre == 4 else 3 if nombre <= 9 else 4
        self.rangees = -(-nombre // self.colonnes)
        self.grille = figure.add_gridspec(self.rangees, self.colonnes, hspace=0.3, wspace=0.1)
        self.cases = []
        for i in range(nombre):
            sous = self.grille[i // self.colonnes, i % self.colonnes].subgridspec(
                2, 1, height_ratios=(2.3, 1), hspace=0.16
            )
            partage = self.cases[0] if self.cases else (None, None)
            haut = figure.add_subplot(sous[0], sharex=partage[0], sharey=partage[0])
            self.cases.append((haut, figure.add_subplot(sous[1], sharex=haut, sharey=partage[1])))

    def paires(self):
        """The pairs of axes, each once."""
        return self.cases[: 1 if self.superposes else self.nombre]


def tracer_point(disposition, i, nom, ligne, cases, eventail, exact):
    """One point's marks: its fan (or why it has none), its median, its share alive, and its exact figures
    beside its sample mean. The highest count and the last month drawn."""
    axe, axe_survie = cases
    couleur, superposes, taille = COULEURS[i], disposition.superposes, disposition.taille
    if not superposes:
        # A panel's title, fitted to its column by mettre_en_page.
        disposition.titres[i] = nom
    plus_haut, dernier_mois = 1.0, 1
    if exact is not None:
        plus_haut = max(plus_haut, tracer_exact(axe, axe_survie, couleur, exact, eventail, ligne, taille, i))
        dernier_mois = max(dernier_mois, exact.mois[-1])
    if eventail is None:
        pourquoi = ligne["statut"] if ligne.get("statut", "ok") != "ok" else "no month rows"
        if superposes:
            axe.plot([], [], color=couleur, linewidth=2, label=f"{nom} ({pourquoi})")
        else:
            axe.text(0.5, 0.5, pourquoi, transform=axe.transAxes, ha="center", va="center", fontsize=taille, wrap=True)
            axe.set_title(nom, fontsize=taille + 1, color=couleur, loc="left")
        return plus_haut, dernier_mois
    plus_haut = max(plus_haut, max(eventail.q95))
    dernier_mois = max(dernier_mois, eventail.mois[-1])
    tracer_bandes(axe, i, couleur, superposes, eventail)
    # Beside an exact mean, the sample's own (solid): the median (dotted then) is not what it expects.
    axe.plot(
        eventail.mois,
        eventail.mediane,
        color=couleur,
        linewidth=(2.2 if superposes else 1.6) if exact is None else 1.4,
        linestyle="-" if exact is None else ":",
        label=nom if exact is None else None,
    )
    if exact is not None:
        axe.plot(eventail.mois, eventail.moyennes, color=couleur, linewidth=1.8, zorder=6, label=nom)
    parts, bas, haut = eventail.survie()
    axe_survie.fill_between(eventail.mois, bas, haut, color=couleur, alpha=0.22, linewidth=0)
    axe_survie.plot(eventail.mois, parts, color=couleur, linewidth=1.8 if superposes else 1.3)
    if eventail.au_dessus:
        au_dessus = [100 * k / n for k, n in zip(eventail.au_dessus, eventail.replications)]
        axe_survie.plot(eventail.mois, au_dessus, color=couleur, **TRAIT_AU_DESSUS)
    if not superposes:
        axe.set_title(nom, fontsize=taille + 1, color=couleur, loc="left")
    return plus_haut, dernier_mois


def tracer_bandes(axe, i, couleur, superposes, eventail):
    """The middle 50 % and 90 % of the replications."""
    if not superposes:
        axe.fill_between(eventail.mois, eventail.q05, eventail.q95, color=couleur, alpha=0.16, linewidth=0)
        axe.fill_between(eventail.mois, eventail.q25, eventail.q75, color=couleur, alpha=0.36, linewidth=0)
        return
    # Filled, the wide bands of several points would hide one another: their edges only, dash-dotted
    # (dashes are the exact means').
    for bord in (eventail.q05, eventail.q95):
        axe.plot(eventail.mois, bord, color=couleur, linewidth=0.8, linestyle="-.", alpha=0.9)
    # The middle halves, hatched each its own way and edged: where they
    # overlap they still read apart, instead of mixing into a third colour.
    axe.fill_between(
        eventail.mois,
        eventail.q25,
        eventail.q75,
        facecolor="none",
        edgecolor=couleur,
        hatch=HACHURES[i % len(HACHURES)],
        linewidth=0.8,
        alpha=0.75,
    )


def replications_de(ligne):
    """The replications of a row: a pooled row's, all of its keys'."""
    return int(ligne.get("replications") or ligne["NBREXECUTIONSPOURSTATISTIQUEFIABLE"])


def tracer_exact(axe, axe_survie, couleur, exact, eventail, ligne, taille, i):
    """The exact mean by month (dashed) in the band where the mean of the replications drawn should fall
    (± its exact standard error, σ/√n), and the exact share alive, as far as they are finite: the program
    writes inf or nan past a double's range, which the chart says from which month. The band's top, at
    least 1."""
    tirees = dict(zip(eventail.mois, eventail.replications)) if eventail is not None else {}
    n = replications_de(ligne)
    finis = [v if math.isfinite(v) else math.nan for v in exact.vivants]
    erreurs = [
        e / math.sqrt(tirees.get(m, n) or 1) if math.isfinite(e) else math.nan for m, e in zip(exact.mois, exact.ecarts)
    ]
    haut = [v + s for v, s in zip(finis, erreurs)]
    axe.fill_between(
        exact.mois,
        [max(0.0, v - s) if not math.isnan(v - s) else math.nan for v, s in zip(finis, erreurs)],
        haut,
        facecolor=couleur,
        edgecolor="none",
        alpha=0.45,
        zorder=4,
    )
    axe.plot(exact.mois, finis, color=couleur, linewidth=1.6, linestyle="--", zorder=5)
    parts = [v if math.isfinite(v) else math.nan for v in exact.vivantes]
    axe_survie.plot(exact.mois, parts, color=couleur, linewidth=1.6, linestyle="--", zorder=5)
    if exact.au_dessus and exact.seuil:
        axe_survie.plot(exact.mois, exact.au_dessus, color=couleur, zorder=5, **TRAIT_EXACT_AU_DESSUS)
    depasse = next((m for m, v in zip(exact.mois, exact.vivants) if not math.isfinite(v)), None)
    if depasse is not None:
        axe.text(
            0.99,
            0.03 + 0.07 * i,
            f"exact mean past a double's range from month {depasse}",
            transform=axe.transAxes,
            ha="right",
            va="bottom",
            fontsize=taille - 1,
            color=couleur,
        )
    return max([1.0] + [h for h in haut if not math.isnan(h)])


def habiller(disposition, plus_haut, dernier_mois, observable):
    """Each pair of axes' scales, grid and labels, on the outer panels only."""
    superposes, taille, colonnes = disposition.superposes, disposition.taille, disposition.colonnes
    for j, (axe, axe_survie) in enumerate(disposition.paires()):
        # From 0 to 1 linear, over the height of a decade: 0 has a place, apart from 1.
        axe.set_yscale("symlog", linthresh=1, linscale=1)
        # An exact mean near a double's largest would overflow its margin.
        axe.set_ylim(0, min(plus_haut * 2.5, sys.float_info.max))
        axe.set_xlim(0, dernier_mois)
        axe_survie.set_ylim(0, 105)
        axe_survie.set_yticks((0, 50, 100))
        for a in (axe, axe_survie):
            a.grid(True, alpha=0.3)
            a.tick_params(labelsize=taille)
        axe.tick_params(labelbottom=False)
        gauche = j % colonnes == 0
        bas = superposes or j // colonnes == disposition.rangees - 1 or j + colonnes >= disposition.nombre
        if gauche and disposition.rangees < 3:
            axe.set_ylabel(
                NOMS_OBSERVABLES.get(observable, observable) + (" (log scale above 1)" if superposes else ""),
                fontsize=taille + 1,
            )
            axe_survie.set_ylabel("alive (%)", fontsize=taille + 1)
        elif not gauche:
            axe.tick_params(labelleft=False)
            axe_survie.tick_params(labelleft=False)
        if bas:
            axe_survie.set_xlabel("month", fontsize=taille + 1)
            disposition.avec_mois.add(j)
        else:
            axe_survie.tick_params(labelbottom=False)
    if disposition.rangees >= 3:
        # Rows of panels too short for their own labels: one for the figure.
        axe.figure.supylabel(
            f"{NOMS_OBSERVABLES.get(observable, observable)} (log scale above 1); under each, alive (%)",
            fontsize=taille + 1,
            x=0.005,
            ha="left",
        )


def cles_des_marques(plt, superposes, avec_exacts, seuil=None):
    """What the shades and lines mean, once for the chart: (handle, name) pairs; `seuil`: the threshold of
    quasi-extinction whose shares are drawn, or None."""
    from matplotlib.patches import Patch

    cles = []
    if avec_exacts:
        ligne = plt.Line2D([], [], color="0.35", linewidth=1.6, linestyle="--")
        cles += [
            (plt.Line2D([], [], color="0.35", linewidth=1.8), "sample mean"),
            # The band about its dashed line, as in the panels.
            (
                (Patch(color="0.35", alpha=0.45, linewidth=0), ligne),
                "exact mean ± its standard error (σ/√n, n replications); under it, the exact share alive",
            ),
        ]
    if avec_exacts and seuil:
        cles += [
            (
                plt.Line2D([], [], color="0.35", **TRAIT_EXACT_AU_DESSUS),
                f"under it, the exact share with more than {seuil} rabbits",
            ),
            (
                plt.Line2D([], [], color="0.35", **TRAIT_AU_DESSUS),
                f"under it, the replications' share with more than {seuil} rabbits",
            ),
        ]
    cles += [
        (
            plt.Line2D(
                [], [], color="0.35", linewidth=1.4 if avec_exacts else 2, linestyle=":" if avec_exacts else "-"
            ),
            "median",
        ),
        (
            Patch(facecolor="none", edgecolor="0.35", hatch="///")
            if superposes
            else Patch(color="0.35", alpha=0.3, linewidth=0),
            "middle 50 % of the replications",
        ),
        (plt.Line2D([], [], color="0.35", linewidth=0.8, linestyle="-."), "middle 90 %, between the dash-dots")
        if superposes
        else (Patch(color="0.35", alpha=0.14, linewidth=0), "middle 90 %"),
    ]
    return cles


def titrer(figure, disposition, observable, regroupe, fixes, note):
    """The chart's title, what is fixed, and the note of the points left out, each on as many lines as the
    figure's width takes, to be placed (mettre_en_page): those texts, from the top."""
    titre = (
        f"{NOMS_OBSERVABLES.get(observable, observable).capitalize()} month by month across the replications"
        f"{' of every key' if regroupe else ''}: median, middle 50 % and 90 % (nearest-rank quantiles)"
    )
    if not disposition.superposes:
        titre += "; under each, the share still alive (95 % Wilson interval)"

    def ecrire(n):
        lignes_titre = textwrap.wrap(titre, n)
        if fixes:
            lignes_titre.append("lapins: " + decrire_fixes(fixes, n))
        return "\n".join(lignes_titre)

    largeur = figure.bbox.width - 16
    textes = [figure.suptitle("", fontsize=12, va="top")]
    tenir_en_largeur(figure, textes[0], ecrire, 140, largeur)
    if note:
        # Under the title, where it is read first: the chart is not the whole sweep.
        textes.append(figure.text(0.5, 0.9, "", fontsize=11, color="#b00000", ha="center", va="top"))
        tenir_en_largeur(figure, textes[1], lambda n: retourner(note, n), 140, largeur)
    return textes


def legende(figure, disposition, cles, quasi=False):
    """The legend: in the chart with the points' names when they share it; else the marks' keys in the
    grid's first empty place, or under the panels. `quasi`: the shares above the threshold rise from the
    bottom left of the share alive's panel, where its words then are not."""
    from matplotlib.patches import Patch

    taille = disposition.taille
    if disposition.superposes:
        axe, axe_survie = disposition.cases[0]
        poignees, etiquettes = axe.get_legend_handles_labels()
        axe.legend(
            poignees + [c for c, _ in cles],
            etiquettes + [n for _, n in cles],
            loc="upper left",
            fontsize=taille,
            framealpha=0.9,
        )
        axe_survie.text(
            0.99 if quasi else 0.01,
            0.94 if quasi else 0.06,
            "share of replications still alive, with its 95 % Wilson interval",
            transform=axe_survie.transAxes,
            fontsize=taille - 1,
            color="0.3",
            ha="right" if quasi else "left",
            va="top" if quasi else "baseline",
        )
        return None
    nombre, colonnes = disposition.nombre, disposition.colonnes
    cles.append((Patch(color="0.35", alpha=0.22, linewidth=0), "share of replications alive, its 95 % Wilson interval"))
    # On lines that fit a column of the grid.
    poignees, noms = [c for c, _ in cles], [retourner(n, 34) for _, n in cles]
    if nombre < disposition.rangees * colonnes:
        # The first empty place of the grid holds the key.
        libre = figure.add_subplot(disposition.grille[nombre // colonnes, nombre % colonnes])
        libre.axis("off")
        libre.legend(poignees, noms, loc="center", fontsize=taille + 1, frameon=False)
        return None
    # Under the panels, across the figure: mettre_en_page keeps its room.
    return figure.legend(
        poignees, noms, loc="lower center", bbox_to_anchor=(0.5, 0.005), ncol=3, fontsize=taille, frameon=False
    )
