"""The plot of a sweep's final counts, for any grid: the counts above (the
mean, its interval, each replication's count), the surviving share in a
panel of its own below; the first numeric constant that varies along x, the
second (or the key) by colour, any others one column of panels each.

What makes it readable whatever the number of lines: the lines at one x are
spread over a fixed share of the step (DODGE), however many they are, and a
replication's dot stays within its line's own place; the legend is outside
the axes, on the right, and past LEGENDE_MAX lines it names the first few and
summarises the rest; every mark is clipped to its axes. The counts go on a
logarithmic scale when they span decades, with a row at the bottom for what
it cannot show (0 rabbits, a bound at or below 0)."""

import itertools
import math
import sys
import textwrap

from .etiquettes import NOMS, distinguer, etiquette_point, identite, mois_fixe, nom_axe, valeur
from .graphique import RESOLUTION, TAILLE_GRAPHIQUE, en_pixels, enregistrer, retourner, tenir_en_largeur
from .regroupement import fixes_regroupes
from .regroupement import wilson

# The share of the step between two x values over which the lines at one x
# are spread, whatever their number.
DODGE = 0.3
# Lines named one by one in the legend; past it, the first ones and a summary.
LEGENDE_MAX = 12
# Counts whose largest is this many times their smallest positive one go on a log scale.
ECART_LOG = 100.0
# Where the log axis shows what it cannot: a share of its height above its bottom.
HAUTEUR_PLANCHER = 0.03
# Panels side by side, at most, and panels in all.
COLONNES_MAX = 4
FACETTES_MAX = 12
# The panels' left edge, in the figure's width; the room, in pixels, kept at its edges.
GAUCHE = 0.075
MARGE = 8
# A line's name in the legend, in characters a line at most.
LARGEUR_NOM = 34
ETEINTES = "replications that died out\n(how many, on the 0 row)"
# What the legend says of the counts of lines too close together to have their own.
REUNIS = "(grey: all the lines' at a value,\nwhen too close to tell apart)"
# The report's interval, as the plots name it (doc/modele.md says what it is).
NOM_INTERVALLE_RAPPORT = "report's 95 % interval (Student, survivors' spread)"


def SansPlancher(plus_bas):
    """The log axis' labels, but none below `plus_bas`: the 0 row's own."""
    from matplotlib.ticker import LogFormatterSciNotation

    class Format(LogFormatterSciNotation):
        def __call__(self, x, pos=None):
            return "" if x < plus_bas else super().__call__(x, pos)

    return Format()


def nombre(texte):
    try:
        return float(texte) if texte not in ("", None) else None
    except ValueError:
        return None


def eclatement(i):
    """A deterministic spread in [-0.5, 0.5), even for any number of dots."""
    return (i * 0.6180339887498949) % 1 - 0.5


def repartir(lignes, variables, regroupe=False, facettes_graine=False):
    """(abscissa, colour variables, facet variables) of the rows: the first
    numeric constant along x, the next variable by colour, the others a column
    of panels each. Keys, when not pooled, come by colour after the second
    constant's values, or a panel each with `facettes_graine`."""
    variables = list(variables) if regroupe else distinguer(lignes, variables)
    if regroupe:
        variables = [v for v in variables if v != "graine"]
    numeriques = [v for v in variables if v != "graine" and all(nombre(l[v]) is not None for l in lignes)]
    abscisse = numeriques[0] if numeriques else (variables[0] if variables else None)
    reste = [v for v in variables if v != abscisse]
    constantes = [v for v in reste if v != "graine"]
    par_graine = "graine" in reste and facettes_graine
    couleurs = constantes[:1] + (["graine"] if "graine" in reste and not par_graine else [])
    facettes = constantes[1:] + (["graine"] if par_graine else [])
    return abscisse, couleurs, facettes


def series(lignes, regroupe):
    """Each row as the plot reads it: x text, mean, interval, surviving share
    and its Wilson interval (percent), replications, identity."""
    for l in lignes:
        if l.get("statut", "ok").split(":")[0] != "ok":
            continue
        m = nombre(l["moyenneLapinsVivants"])
        if m is None:
            continue
        if regroupe:
            inf, sup = nombre(l["borneInfMoyenne"]), nombre(l["borneSupMoyenne"])
            part = nombre(l["proportionPerdurationEspece"])
            w = (nombre(l["borneInfPerduration"]), nombre(l["borneSupPerduration"]))
        else:
            inf, sup = nombre(l["borneInfConfidenceInterval"]), nombre(l["borneSupConfidenceInterval"])
            part = nombre(l["proportionPerdurationEspece"])
            n = int(l["NBREXECUTIONSPOURSTATISTIQUEFIABLE"])
            eteintes = int(l["nombreDisparitionEspece"]) if l.get("nombreDisparitionEspece") else None
            w = tuple(100 * b for b in wilson(n - eteintes, n)) if eteintes is not None and n > 0 else (None, None)
        yield l, m, inf, sup, part, w


class Trace:
    """What every part of the figure reads: the rows as plotted, the panels and their x positions, the scale
    and the marks' sizes; and what the legend must then explain (`theorie`, `eteintes`, `coupees`)."""

    def __init__(self, lignes, variables, regroupe, facettes_graine, replications):
        self.regroupe = regroupe
        self.abscisse, self.par_couleur, self.facettes = repartir(lignes, variables, regroupe, facettes_graine)
        self.lues = list(series(lignes, regroupe))
        self.cles_facettes = list(dict.fromkeys(self.facette(l) for l, *_ in self.lues)) or [()]
        self.note = None
        if len(self.cles_facettes) > FACETTES_MAX:
            # More panels than 1200 x 800 pixels show: the first ones, and the figure says so.
            self.note = f"the first {FACETTES_MAX} of {len(self.cles_facettes)} panels"
            self.cles_facettes = self.cles_facettes[:FACETTES_MAX]
            gardees = set(self.cles_facettes)
            self.lues = [it for it in self.lues if self.facette(it[0]) in gardees]
        self.placer(lignes)
        self.compter(replications)
        self.groupes = {}
        for item in self.lues:
            self.groupes.setdefault(tuple(valeur(item[0], v) for v in self.par_couleur), []).append(item)
        self.colonnes = min(COLONNES_MAX, len(self.cles_facettes))
        self.rangees = -(-len(self.cles_facettes) // self.colonnes)
        self.theorie = self.bande = self.eteintes = self.coupees = False
        self.infinis = False  # an exact expectation past a double's range, not drawn
        # The died-out counts on the 0 row, by panel and value: {(axes, x): [(text, count)]}.
        self.comptes = {}
        self.comptes_reunis = False

    def facette(self, ligne):
        return tuple(valeur(ligne, v) for v in self.facettes)

    def placer(self, lignes):
        """x positions: numeric values, or places in the rows' order."""
        abscisse = self.abscisse
        self.numerique = (
            abscisse is not None and abscisse != "graine" and all(nombre(l[abscisse]) is not None for l in lignes)
        )
        textes_x = list(dict.fromkeys(valeur(l, abscisse) if abscisse else "" for l in lignes))
        self.position = {t: (nombre(t) if self.numerique else float(i)) for i, t in enumerate(textes_x)}
        self.xs = sorted(set(self.position.values()))
        ecarts = [b - a for a, b in zip(self.xs, self.xs[1:]) if b > a]
        self.pas = min(ecarts) if ecarts else 1.0

    def x_de(self, ligne):
        return self.position[valeur(ligne, self.abscisse) if self.abscisse else ""]

    def compter(self, replications):
        """The final counts of each point (or setting, pooled)."""
        self.cle_ligne = (lambda l: identite(l)[:-1]) if self.regroupe else identite
        vivants = {}
        for r in replications or ():
            vivants.setdefault(self.cle_ligne(r), []).append(int(r["vivants"]))
        cles_tracees = {self.cle_ligne(l) for l, *_ in self.lues}
        self.vivants = {k: v for k, v in vivants.items() if k in cles_tracees}

    def echelle(self, logarithmique):
        """The counts' scale: log when asked, or by default when they span ECART_LOG; and on a log scale its
        bottom, its top and the 0 row's height."""
        positifs = [v for _, m, inf, sup, _, _ in self.lues for v in (m, inf, sup) if v is not None and v > 0]
        positifs += [v for liste in self.vivants.values() for v in liste if v > 0]
        # The model's exact expectation (--theorie), when the rows have it.
        # An exact figure past a double's range (inf, nan), as the program writes it, is not drawn.
        for l, *_ in self.lues:
            exact, erreur = nombre(l.get("vivantsExacts")), erreur_exacte(l) or 0.0
            if exact is None or not math.isfinite(exact):
                continue
            positifs += [v for v in (exact, exact + erreur) if v > 0 and math.isfinite(v)]
        if logarithmique is None:
            logarithmique = bool(positifs) and max(positifs) / min(positifs) >= ECART_LOG
        self.logarithmique = logarithmique
        if logarithmique:
            # Not past a double's largest, which an exact mean may come near.
            self.hauteur = min(max(positifs, default=10.0) * 1.6, sys.float_info.max)
            petit = min(positifs, default=1.0)
            self.fond = petit / max(3.0, (self.hauteur / petit) ** 0.08)
            self.plancher = self.fond * (self.hauteur / self.fond) ** HAUTEUR_PLANCHER
        else:
            self.plancher = 0.0

    def au_plancher(self, v):
        """A count as drawn: on the 0 row when the log scale cannot show it."""
        return v if v > 0 or not self.logarithmique else self.plancher


def panneaux(figure, trace):
    """{facet key: (counts' axes, surviving share's axes)}, a cell of the grid each, sharing their scales."""
    rangees, colonnes = trace.rangees, trace.colonnes
    # Room on the right for the legend, outside every panel.
    # A cell a panel, each the counts over the surviving share; rows of panels apart.
    grille = figure.add_gridspec(
        rangees,
        colonnes,
        hspace=0.12 if rangees == 1 else 0.3,
        wspace=0.08,
        left=GAUCHE,
        right=0.74,
        top=0.9 if rangees == 1 else 0.92,
        bottom=0.08,
    )
    axes = {}
    premier = None
    for k, cle_f in enumerate(trace.cles_facettes):
        r, c = divmod(k, colonnes)
        cellule = grille[r, c].subgridspec(2, 1, height_ratios=(3, 1.1), hspace=0.12 if rangees == 1 else 0.08)
        haut = figure.add_subplot(
            cellule[0], sharex=premier[0] if premier else None, sharey=premier[0] if premier else None
        )
        bas = figure.add_subplot(cellule[1], sharex=haut, sharey=premier[1] if premier else None)
        premier = premier or (haut, bas)
        axes[cle_f] = (haut, bas)
    trace.grille = grille
    return axes


class Marques:
    """The marks of one line (a colour) in one panel: the means joined, their intervals, the replications'
    dots and extinctions, the surviving share, the exact figures."""

    def __init__(self, trace, couleur, decalage, largeur_place, peu, beaucoup):
        self.trace, self.couleur, self.decalage = trace, couleur, decalage
        self.largeur_place, self.peu, self.beaucoup = largeur_place, peu, beaucoup

    def tracer(self, haut, bas, items, nom):
        """Draws the line's marks in those axes; its mean's line, for the legend."""
        trace, couleur, peu = self.trace, self.couleur, self.peu
        items.sort(key=lambda it: trace.x_de(it[0]))
        x = [trace.x_de(it[0]) + self.decalage for it in items]
        moyennes = [trace.au_plancher(it[1]) for it in items]
        # Edged in white, so that a mean stands out of its own replications' dots.
        (ligne,) = haut.plot(
            x,
            moyennes,
            "o-",
            color=couleur,
            markersize=7 if peu else 3.5,
            linewidth=1.6 if peu else 0.8,
            zorder=4,
            markeredgecolor="white" if peu else couleur,
            markeredgewidth=1.2 if peu else 0,
        )
        for xi, item in zip(x, items):
            self.point(haut, bas, xi, *item)
        bas.plot(x, [it[4] for it in items], "-", color=couleur, linewidth=1, alpha=0.6)
        if all(nombre(it[0].get("vivantsExacts")) is not None for it in items):
            self.exacts(haut, bas, x, items, nom)
        return ligne

    def point(self, haut, bas, xi, l, m, inf, sup, part, w):
        trace, couleur = self.trace, self.couleur
        if trace.logarithmique and m <= 0:
            haut.plot([xi], [trace.plancher], "o", markerfacecolor="white", color=couleur, markersize=7, zorder=5)
        if inf is not None and sup is not None:
            self.intervalle(haut, xi, inf, sup)
        self.replications(haut, xi, trace.vivants.get(trace.cle_ligne(l), []))
        if part is not None:
            if w[0] is not None:
                bas.plot([xi, xi], [w[0], w[1]], color=couleur, linewidth=1.2)
            bas.plot([xi], [part], "s", color=couleur, markersize=5)

    def intervalle(self, haut, xi, inf, sup):
        """The mean's interval, its low end on the 0 row when the log scale cannot show it."""
        trace, couleur, pas = self.trace, self.couleur, self.trace.pas
        coupee = trace.logarithmique and inf < trace.plancher
        haut.plot(
            [xi, xi],
            [trace.plancher if coupee else inf, sup],
            color=couleur,
            linewidth=1.3 if self.peu else 0.6,
            zorder=3,
        )
        bout = min(0.35 * self.largeur_place, 0.04 * pas)
        for b in [sup] if coupee else [inf, sup]:
            haut.plot([xi - bout, xi + bout], [b, b], color=couleur, linewidth=1.3, zorder=3)
        if coupee:
            trace.coupees = True
            haut.plot([xi], [trace.plancher], "v", color=couleur, markersize=8, zorder=5)

    def replications(self, haut, xi, valeurs):
        """Each replication's count a dot, within the line's own place at x; those that died out counted on
        the 0 row."""
        trace, couleur, beaucoup = self.trace, self.couleur, self.beaucoup
        etendue = 0.8 * min(self.largeur_place, 0.12 * trace.pas)
        vus = [(xi + etendue * eclatement(j), v) for j, v in enumerate(valeurs) if v > 0]
        morts = sum(1 for v in valeurs if v == 0)
        if vus:
            haut.scatter(
                *zip(*vus),
                s=5 if beaucoup else 12,
                color=couleur,
                alpha=0.12 if beaucoup else 0.45,
                linewidths=0,
                zorder=2,
            )
        if morts and trace.logarithmique:
            trace.eteintes = True
            haut.plot([xi], [trace.plancher], "x", color=couleur, markersize=6, zorder=5)
            compte = haut.annotate(
                str(morts),
                (xi, trace.plancher),
                xytext=(4, 3),
                textcoords="offset points",
                fontsize=8,
                color=couleur,
                annotation_clip=True,
            )
            # By the value, the same for every line whatever the float sums make of it.
            trace.comptes.setdefault((haut, round(xi - self.decalage, 9)), []).append((compte, morts))

    def exacts(self, haut, bas, x, items, nom):
        """What the model implies, beside what the replications gave: the exact mean (dashed) in the band
        where the sample's mean should fall (± its exact standard error, σ/√n, n the row's replications,
        all the keys' when pooled), and the exact chance of surviving."""
        trace, couleur = self.trace, self.couleur
        exacts = [nombre(it[0]["vivantsExacts"]) for it in items]
        prefixe = f"{nom}: " if trace.par_couleur else ""
        trace.infinis = trace.infinis or not all(math.isfinite(v) for v in exacts)
        for xi, item, v in zip(x, items, exacts):
            erreur = erreur_exacte(item[0])
            if erreur is not None and math.isfinite(v) and math.isfinite(erreur):
                trace.bande = True
                haut.plot(
                    [xi, xi],
                    [trace.au_plancher(max(v - erreur, 0)), trace.au_plancher(v + erreur)],
                    color=couleur,
                    alpha=0.3,
                    linewidth=9 if self.peu else 4,
                    solid_capstyle="butt",
                    zorder=3,
                )
        haut.plot(
            x,
            [trace.au_plancher(v) if math.isfinite(v) else math.nan for v in exacts],
            "D--",
            color=couleur,
            markerfacecolor="white",
            markersize=6,
            linewidth=1.4,
            zorder=4,
            label=f"{prefixe}exact mean",
        )
        bas.plot(
            x,
            [nombre(it[0].get("perdurationExacte")) for it in items],
            "d--",
            color=couleur,
            markerfacecolor="white",
            markersize=5,
            linewidth=1,
            label=f"{prefixe}exact chance of surviving (%)",
        )
        trace.theorie = True


def erreur_exacte(ligne):
    """The exact standard error of a row's sample mean, σ/√n, n its replications (a pooled row's, all its
    keys'); None without the exact standard deviation."""
    ecart = nombre(ligne.get("ecartTypeExact"))
    n = nombre(ligne.get("replications") or ligne.get("NBREXECUTIONSPOURSTATISTIQUEFIABLE"))
    return ecart / n**0.5 if ecart is not None and n else None


def lignes_tracees(trace, axes, plt, matplotlib):
    """Every line (a colour each, spread about x) in every panel: the legend's handles and names."""
    nombre_groupes = max(1, len(trace.groupes))
    # Many lines: thinner, smaller marks, which the dodging's narrow places hold.
    peu = nombre_groupes <= 20
    largeur_place = DODGE * trace.pas / nombre_groupes
    if nombre_groupes <= 10:
        palette = plt.rcParams["axes.prop_cycle"].by_key()["color"]
        couleur_de = lambda i: palette[i % len(palette)]  # noqa: E731
    else:
        carte = matplotlib.colormaps["viridis"]
        couleur_de = lambda i: carte(i / (nombre_groupes - 1))  # noqa: E731
    poignees, noms = [], []
    vivants = trace.vivants
    beaucoup = len(vivants) and max(len(v) for v in vivants.values()) * len(vivants) > 3000
    for i, (cle_g, groupe) in enumerate(trace.groupes.items()):
        decalage = (i - (nombre_groupes - 1) / 2) * largeur_place if nombre_groupes > 1 else 0.0
        marques = Marques(trace, couleur_de(i), decalage, largeur_place, peu, beaucoup)
        nom = etiquette_point(groupe[0][0], trace.par_couleur) if trace.par_couleur else "sample mean"
        par_facette = {}
        for item in groupe:
            par_facette.setdefault(trace.facette(item[0]), []).append(item)
        for cle_f, items in par_facette.items():
            ligne = marques.tracer(*axes[cle_f], items, nom)
        poignees.append(ligne)
        noms.append(nom)
    return poignees, noms


def echelle_log(trace, haut, c):
    """The counts' log axis: its range, the line above the 0 row, and the row's own label."""
    fond, hauteur = trace.fond, trace.hauteur
    haut.set_yscale("log")
    haut.set_ylim(fond, hauteur)
    separation = fond * (hauteur / fond) ** (2 * HAUTEUR_PLANCHER)
    haut.axhline(separation, color="0.6", linewidth=0.8, linestyle=":")
    # No tick's label on or next to the 0 row.
    haut.yaxis.set_major_formatter(SansPlancher(fond * (hauteur / fond) ** (2 * HAUTEUR_PLANCHER + 0.01)))
    if c == 0:
        haut.annotate(
            "0",
            (0, trace.plancher),
            xycoords=("axes fraction", "data"),
            xytext=(-4, 0),
            textcoords="offset points",
            ha="right",
            va="center",
            fontsize=10,
        )


def axe_x(trace, haut, bas):
    """The x ticks: the keys' places (12 named at most), or the values when they are few; and the range."""
    position, xs, pas = trace.position, trace.xs, trace.pas
    if not trace.numerique:
        # Places in the rows' order (keys): at most 12 of them named, evenly spread.
        tous = list(position.items())
        pas_noms = max(1, -(-len(tous) // 12))
        noms_x = tous[::pas_noms]
        bas.set_xticks(
            [x for _, x in noms_x],
            [f"{NOMS[trace.abscisse][1]} {t}" if trace.abscisse else "" for t, _ in noms_x],
            rotation=0,
        )
    elif len(xs) <= 15:
        textes = {}
        for t, x in position.items():
            textes.setdefault(x, t)
        bas.set_xticks(xs, [textes[x] for x in xs])
    if xs:
        haut.set_xlim(xs[0] - pas * 0.5, xs[-1] + pas * 0.5)


def habiller(trace, axes, fin):
    """Each panel's scales, grid, labels (on the outer panels only) and title."""
    rangees, colonnes, logarithmique = trace.rangees, trace.colonnes, trace.logarithmique
    trace.titres = []
    for k, (cle_f, (haut, bas)) in enumerate(axes.items()):
        r, c = divmod(k, colonnes)
        if logarithmique:
            echelle_log(trace, haut, c)
        bas.set_ylim(-5, 105)
        bas.set_yticks((0, 50, 100))
        for a in (haut, bas):
            a.grid(True, alpha=0.3)
            a.tick_params(labelsize=10)
        haut.tick_params(labelbottom=False)
        if c == 0 and rangees == 1:
            haut.set_ylabel(f"living rabbits {fin}" + (" (log)" if logarithmique else ""), fontsize=11)
            bas.set_ylabel("surviving (%)", fontsize=11)
        elif c == 0:
            # Rows of panels: short labels a row, the long one once for the figure.
            haut.set_ylabel("living", fontsize=9)
            bas.set_ylabel("%", fontsize=9)
        else:
            haut.tick_params(labelleft=False)
            bas.tick_params(labelleft=False)
        if (r == rangees - 1 or k + colonnes >= len(axes)) and colonnes == 1:
            bas.set_xlabel(nom_axe(trace.abscisse) if trace.abscisse else "", fontsize=11)
        if not (r == rangees - 1 or k + colonnes >= len(axes)):
            bas.tick_params(labelbottom=False)
        if trace.facettes:
            # Fitted to its column once the legend's width is known (mettre_en_page).
            trace.titres.append(", ".join(f"{NOMS[v][1]} {t}" for v, t in zip(trace.facettes, cle_f)))
            haut.set_title(trace.titres[-1], fontsize=10)
        axe_x(trace, haut, bas)


def legende(figure, trace, poignees, noms):
    """The legend, outside the panels: the lines (the first ones and a summary past LEGENDE_MAX), then what
    the marks are."""
    from matplotlib.lines import Line2D

    par_couleur = trace.par_couleur
    if len(poignees) > LEGENDE_MAX:
        gardees = LEGENDE_MAX - 2
        resume = Line2D([], [], color="0.5", marker="o", linestyle="-")
        nom_couleur = ", ".join(NOMS[v][1] for v in par_couleur)
        poignees = poignees[:gardees] + [poignees[-1], resume]
        noms = noms[:gardees] + [noms[-1], f"… and {len(trace.groupes) - gardees - 1} more\n({nom_couleur}), in turn"]
    cles = [
        Line2D([], [], color="0.3", linewidth=1.3),
        Line2D([], [], marker="o", linestyle="none", color="0.4", alpha=0.5, markersize=4),
        Line2D([], [], marker="s", linestyle="none", color="0.3", markersize=5),
    ]
    textes = [
        "mean ± 1.96 standard errors\nover all keys' replications"
        if trace.regroupe
        else "report's 95 % interval (Student,\nsurvivors' spread about the mean)",
        "one replication's living rabbits",
        "surviving replications (%),\n95 % Wilson interval",
    ]
    if trace.theorie:
        if par_couleur:
            # Each line's colour names it: what its solid and dashed lines are, once.
            cles.insert(0, Line2D([], [], color="0.3", marker="o", linestyle="-", markersize=5))
            textes.insert(0, "sample mean")
        cles.append(Line2D([], [], marker="D", linestyle="--", color="0.3", markerfacecolor="white", markersize=6))
        textes.append(
            "exact mean, and exact\nchance of surviving (%)"
            + ("\n(not drawn where past a double's range)" if trace.infinis else "")
        )
    if trace.bande:
        cles.append(Line2D([], [], color="0.3", alpha=0.3, linewidth=9, solid_capstyle="butt"))
        textes.append("exact mean ± its standard\nerror (σ/√n, n replications)")
    if trace.eteintes:
        cles.append(Line2D([], [], marker="x", linestyle="none", color="0.3", markersize=6))
        textes.append(ETEINTES)
    if trace.coupees:
        cles.append(Line2D([], [], marker="v", linestyle="none", color="0.3", markersize=7))
        textes.append("low bound at or below 0\n(off the log scale)")
    # Long values and keys on several lines: the legend stays narrow enough for the panels.
    titre = ", ".join(NOMS[v][1] for v in par_couleur)
    return figure.legend(
        poignees + cles,
        [retourner(n, LARGEUR_NOM) for n in noms] + textes,
        loc="upper left",
        bbox_to_anchor=(0.755, 0.9),
        fontsize=9,
        frameon=False,
        title=retourner(titre, LARGEUR_NOM) if titre else None,
        title_fontsize=9,
    )


def etiquettes_communes(figure, trace, fin):
    """The labels the panels share, once for the figure."""
    logarithmique = trace.logarithmique
    if trace.rangees > 1:
        figure.supylabel(
            f"living rabbits {fin}" + (" (log)" if logarithmique else "") + "; under each, surviving (%)",
            fontsize=11,
            x=0.01,
        )
    if trace.colonnes > 1 and trace.abscisse:
        # Once under every column, not once a column, where they would run into each other.
        figure.supxlabel(nom_axe(trace.abscisse), fontsize=11, x=GAUCHE + (trace.droite - GAUCHE) / 2, y=0.015)


def entete(figure, trace, fixes):
    """The title: what is fixed, and what is left out."""
    regroupe = trace.regroupe
    texte = "lapins" + (": keys pooled" if regroupe else "")
    if regroupe:
        fixes = fixes_regroupes(fixes, [l for l, *_ in trace.lues])
    if fixes:
        texte += " · " + " · ".join(f"{NOMS[n][1]} {v}" for n, v in fixes.items())
    if trace.note:
        texte += f" · {trace.note}"
    titre = figure.suptitle("", fontsize=11, y=0.99)
    tenir_en_largeur(figure, titre, lambda n: "\n".join(textwrap.wrap(texte, n)), 140, figure.bbox.width - 2 * MARGE)


def figure_points(
    lignes,
    variables,
    fixes,
    logarithmique=None,
    replications=None,
    regroupe=False,
    taille=(12, 8),
    resolution=100,
    facettes_graine=False,
):
    """The figure of the rows (a sweep's, or its pooled rows when
    `regroupe`). `logarithmique`: True, False, or None to choose by the
    counts' range. `replications`: replication rows, whose final counts are
    drawn as dots beside their point's mean (every key's, pooled)."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    trace = Trace(lignes, variables, regroupe, facettes_graine, replications)
    trace.echelle(logarithmique)
    figure = plt.figure(figsize=taille, dpi=resolution)
    axes = panneaux(figure, trace)
    poignees, noms = lignes_tracees(trace, axes, plt, matplotlib)
    mois = mois_fixe(lignes, fixes)
    fin = f"after {mois} months" if mois else "at the end"
    habiller(trace, axes, fin)
    cadre = legende(figure, trace, poignees, noms)
    entete(figure, trace, fixes)
    mettre_en_page(figure, trace, axes, cadre)
    reunir_les_comptes(figure, trace, cadre)
    etiquettes_communes(figure, trace, fin)
    return figure


def mettre_en_page(figure, trace, axes, cadre):
    """The panels between what is around them, measured as drawn: under the title and their own titles,
    left of the legend (as wide as its names), rows apart by their titles' height."""
    largeur, hauteur = figure.bbox.width, figure.bbox.height
    gauche_legende = min(0.755 * largeur, largeur - MARGE - en_pixels(figure, cadre).width)
    droite = gauche_legende / largeur - 0.015
    titres = [0.0] * trace.rangees
    colonne = (droite - GAUCHE) * largeur / trace.colonnes - 8
    for k, (haut, _) in enumerate(axes.values()):
        if trace.facettes:
            texte = trace.titres[k]
            ecrire = lambda n, texte=texte: "\n".join(textwrap.wrap(texte, n))  # noqa: E731
            tenir_en_largeur(figure, haut.title, ecrire, 110 // trace.colonnes, colonne)
            titres[k // trace.colonnes] = max(titres[k // trace.colonnes], en_pixels(figure, haut.title).height + 6)
    haut_px = en_pixels(figure, figure._suptitle).y0 - MARGE - titres[0]
    mise = {"right": droite, "top": haut_px / hauteur}
    if trace.rangees > 1:
        # The gap a row's titles need over the panels above; hspace is a share of a cell's height.
        ecart = max(titres[1:]) + 12
        disponible = haut_px - trace.grille.bottom * hauteur
        cellule = (disponible - ecart * (trace.rangees - 1)) / trace.rangees
        mise["hspace"] = ecart / cellule
    trace.grille.update(**mise)
    cadre.set_bbox_to_anchor((gauche_legende / largeur, haut_px / hauteur), transform=figure.transFigure)
    trace.droite = droite


def reunir_les_comptes(figure, trace, cadre):
    """Lines at one value so close that their died-out counts would run into one another have one count
    for all of them, in grey, over their crosses; the legend says so."""
    for (haut, x), comptes in trace.comptes.items():
        boites = [en_pixels(figure, texte) for texte, _ in comptes]
        if not any(a.x1 + 1 > b.x0 and a.x0 < b.x1 + 1 for a, b in itertools.combinations(boites, 2)):
            continue
        for texte, _ in comptes:
            texte.remove()
        trace.comptes_reunis = True
        haut.annotate(
            str(sum(n for _, n in comptes)),
            (x, trace.plancher),
            xytext=(0, 5),
            textcoords="offset points",
            ha="center",
            fontsize=8,
            color="0.25",
            annotation_clip=True,
        )
    if trace.comptes_reunis:
        for texte in cadre.texts:
            if texte.get_text() == ETEINTES:
                texte.set_text(f"{ETEINTES}\n{REUNIS}")


def dessiner_graphique(
    lignes, variables, fixes, chemin, logarithmique=None, replications=None, regroupe=False, facettes_graine=False
):
    """The plot of a sweep's rows to a .png or .svg file: see figure_graphique."""
    enregistrer(
        figure_graphique(lignes, variables, fixes, logarithmique, replications, regroupe, facettes_graine), chemin
    )


def figure_graphique(
    lignes, variables, fixes, logarithmique=None, replications=None, regroupe=False, facettes_graine=False
):
    """The mean with its interval against the first constant that varies, one
    line per value of the next variable, a column of panels per value of any
    other, each replication's living count (from the replication rows, when
    given) as dots at its mean, and the surviving share in a panel below.
    Failed points are left out. `logarithmique` None: a log scale when the
    counts span decades; on it 0 rabbits and a bound at or below 0 are drawn
    on a row at the bottom. `regroupe`: the rows are pooled ones
    (regroupement), their interval the pooled mean's. `facettes_graine`: a
    panel per key, rather than a line."""
    return figure_points(
        lignes, variables, fixes, logarithmique, replications, regroupe, TAILLE_GRAPHIQUE, RESOLUTION, facettes_graine
    )
