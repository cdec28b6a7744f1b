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

import math
import textwrap

from .etiquettes import NOMS, distinguer, etiquette_point, identite, mois_fixe, nom_axe, valeur
from .statistiques import wilson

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


def figure_points(lignes, variables, fixes, logarithmique=None, replications=None, regroupe=False, taille=(12, 8),
                  resolution=100, facettes_graine=False):
    """The figure of the rows (a sweep's, or its pooled rows when
    `regroupe`). `logarithmique`: True, False, or None to choose by the
    counts' range. `replications`: replication rows, whose final counts are
    drawn as dots beside their point's mean (every key's, pooled)."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    from matplotlib.lines import Line2D

    abscisse, par_couleur, facettes = repartir(lignes, variables, regroupe, facettes_graine)
    lues = list(series(lignes, regroupe))
    cles_facettes = list(dict.fromkeys(tuple(valeur(l, v) for v in facettes) for l, *_ in lues)) or [()]
    note = None
    if len(cles_facettes) > FACETTES_MAX:
        # More panels than 1200 x 800 pixels show: the first ones, and the figure says so.
        note = f"the first {FACETTES_MAX} of {len(cles_facettes)} panels"
        cles_facettes = cles_facettes[:FACETTES_MAX]
        gardees = set(cles_facettes)
        lues = [it for it in lues if tuple(valeur(it[0], v) for v in facettes) in gardees]
    # x positions: numeric values, or places in the rows' order.
    numerique = abscisse is not None and abscisse != "graine" and all(nombre(l[abscisse]) is not None for l in lignes)
    textes_x = list(dict.fromkeys(valeur(l, abscisse) if abscisse else "" for l in lignes))
    position = {t: (nombre(t) if numerique else float(i)) for i, t in enumerate(textes_x)}
    xs = sorted(set(position.values()))
    ecarts = [b - a for a, b in zip(xs, xs[1:]) if b > a]
    pas = min(ecarts) if ecarts else 1.0

    def x_de(l):
        return position[valeur(l, abscisse) if abscisse else ""]

    # The final counts of each point (or setting, pooled).
    vivants = {}
    cle_ligne = (lambda l: identite(l)[:-1]) if regroupe else identite
    for r in replications or ():
        vivants.setdefault(cle_ligne(r), []).append(int(r["vivants"]))
    cles_tracees = {cle_ligne(l) for l, *_ in lues}
    vivants = {k: v for k, v in vivants.items() if k in cles_tracees}

    positifs = [v for _, m, inf, sup, _, _ in lues for v in (m, inf, sup) if v is not None and v > 0]
    positifs += [v for liste in vivants.values() for v in liste if v > 0]
    # The model's exact expectation (--theorie), when the rows have it.
    positifs += [v for l, *_ in lues for v in [nombre(l.get("vivantsExacts"))] if v is not None and v > 0]
    if logarithmique is None:
        logarithmique = bool(positifs) and max(positifs) / min(positifs) >= ECART_LOG

    groupes = {}
    for item in lues:
        groupes.setdefault(tuple(valeur(item[0], v) for v in par_couleur), []).append(item)
    colonnes = min(COLONNES_MAX, len(cles_facettes))
    rangees = -(-len(cles_facettes) // colonnes)

    figure = plt.figure(figsize=taille, dpi=resolution)
    # Room on the right for the legend, outside every panel.
    # A cell a panel, each the counts over the surviving share; rows of panels apart.
    grille = figure.add_gridspec(rangees, colonnes, hspace=0.12 if rangees == 1 else 0.3, wspace=0.08,
                                 left=0.075, right=0.74, top=0.9 if rangees == 1 else 0.92, bottom=0.08)
    axes = {}
    premier = None
    for k, cle_f in enumerate(cles_facettes):
        r, c = divmod(k, colonnes)
        cellule = grille[r, c].subgridspec(2, 1, height_ratios=(3, 1.1), hspace=0.12 if rangees == 1 else 0.08)
        haut = figure.add_subplot(cellule[0], sharex=premier[0] if premier else None,
                                  sharey=premier[0] if premier else None)
        bas = figure.add_subplot(cellule[1], sharex=haut, sharey=premier[1] if premier else None)
        premier = premier or (haut, bas)
        axes[cle_f] = (haut, bas)

    if logarithmique:
        hauteur = max(positifs, default=10.0) * 1.6
        petit = min(positifs, default=1.0)
        fond = petit / max(3.0, (hauteur / petit) ** 0.08)
        plancher = fond * (hauteur / fond) ** HAUTEUR_PLANCHER
    else:
        plancher = 0.0
    nombre_groupes = max(1, len(groupes))
    # Many lines: thinner, smaller marks, which the dodging's narrow places hold.
    peu = nombre_groupes <= 20
    largeur_place = DODGE * pas / nombre_groupes
    if nombre_groupes <= 10:
        palette = plt.rcParams["axes.prop_cycle"].by_key()["color"]
        couleur_de = lambda i: palette[i % len(palette)]  # noqa: E731
    else:
        carte = matplotlib.colormaps["viridis"]
        couleur_de = lambda i: carte(i / (nombre_groupes - 1))  # noqa: E731
    eteintes = coupees = theorie = False
    poignees, noms = [], []
    beaucoup = len(vivants) and max(len(v) for v in vivants.values()) * len(vivants) > 3000
    for i, (cle_g, groupe) in enumerate(groupes.items()):
        couleur = couleur_de(i)
        decalage = (i - (nombre_groupes - 1) / 2) * largeur_place if nombre_groupes > 1 else 0.0
        nom = etiquette_point(groupe[0][0], par_couleur) if par_couleur else "mean"
        par_facette = {}
        for item in groupe:
            par_facette.setdefault(tuple(valeur(item[0], v) for v in facettes), []).append(item)
        for cle_f, items in par_facette.items():
            haut, bas = axes[cle_f]
            items.sort(key=lambda it: x_de(it[0]))
            x = [x_de(it[0]) + decalage for it in items]
            moyennes = [it[1] if it[1] > 0 or not logarithmique else plancher for it in items]
            # Edged in white, so that a mean stands out of its own replications' dots.
            ligne, = haut.plot(x, moyennes, "o-", color=couleur, markersize=7 if peu else 3.5,
                               linewidth=1.6 if peu else 0.8, zorder=4, markeredgecolor="white" if peu else couleur,
                               markeredgewidth=1.2 if peu else 0)
            for xi, (l, m, inf, sup, part, w) in zip(x, items):
                if logarithmique and m <= 0:
                    haut.plot([xi], [plancher], "o", markerfacecolor="white", color=couleur, markersize=7, zorder=5)
                if inf is not None and sup is not None:
                    coupee = logarithmique and inf < plancher
                    haut.plot([xi, xi], [plancher if coupee else inf, sup], color=couleur, linewidth=1.3 if peu else 0.6,
                              zorder=3)
                    bout = min(0.35 * largeur_place, 0.04 * pas)
                    for b in ([sup] if coupee else [inf, sup]):
                        haut.plot([xi - bout, xi + bout], [b, b], color=couleur, linewidth=1.3, zorder=3)
                    if coupee:
                        coupees = True
                        haut.plot([xi], [plancher], "v", color=couleur, markersize=8, zorder=5)
                # The dots stay within the line's own place at x.
                valeurs = vivants.get(cle_ligne(l), [])
                etendue = 0.8 * min(largeur_place, 0.12 * pas)
                vus = [(xi + etendue * eclatement(j), v) for j, v in enumerate(valeurs) if v > 0]
                morts = sum(1 for v in valeurs if v == 0)
                if vus:
                    haut.scatter(*zip(*vus), s=5 if beaucoup else 12, color=couleur, alpha=0.12 if beaucoup else 0.45,
                                 linewidths=0, zorder=2)
                if morts and logarithmique:
                    eteintes = True
                    haut.plot([xi], [plancher], "x", color=couleur, markersize=6, zorder=5)
                    haut.annotate(str(morts), (xi, plancher), xytext=(4, 3), textcoords="offset points", fontsize=8,
                                  color=couleur, annotation_clip=True)
                if part is not None:
                    if w[0] is not None:
                        bas.plot([xi, xi], [w[0], w[1]], color=couleur, linewidth=1.2)
                    bas.plot([xi], [part], "s", color=couleur, markersize=5)
            bas.plot(x, [it[4] for it in items], "-", color=couleur, linewidth=1, alpha=0.6)
            if all(nombre(it[0].get("vivantsExacts")) is not None for it in items):
                # What the model implies, beside what the replications gave.
                exacts = [nombre(it[0]["vivantsExacts"]) for it in items]
                prefixe = f"{nom}: " if par_couleur else ""
                haut.plot(x, [v if v > 0 or not logarithmique else plancher for v in exacts], "D:", color=couleur,
                          markerfacecolor="white", markersize=6, linewidth=1.4, zorder=4,
                          label=f"{prefixe}exact expectation")
                bas.plot(x, [nombre(it[0].get("perdurationExacte")) for it in items], "d:", color=couleur,
                         markerfacecolor="white", markersize=5, linewidth=1, label=f"{prefixe}exact chance of surviving (%)")
                theorie = True
        poignees.append(ligne)
        noms.append(nom)

    mois = mois_fixe(lignes, fixes)
    fin = f"after {mois} months" if mois else "at the end"
    for k, (cle_f, (haut, bas)) in enumerate(axes.items()):
        r, c = divmod(k, colonnes)
        if logarithmique:
            haut.set_yscale("log")
            haut.set_ylim(fond, hauteur)
            separation = fond * (hauteur / fond) ** (2 * HAUTEUR_PLANCHER)
            haut.axhline(separation, color="0.6", linewidth=0.8, linestyle=":")
            # No tick's label on or next to the 0 row.
            haut.yaxis.set_major_formatter(SansPlancher(fond * (hauteur / fond) ** (2 * HAUTEUR_PLANCHER + 0.01)))
            if c == 0:
                haut.annotate("0", (0, plancher), xycoords=("axes fraction", "data"), xytext=(-4, 0),
                              textcoords="offset points", ha="right", va="center", fontsize=10)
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
            bas.set_xlabel(nom_axe(abscisse) if abscisse else "", fontsize=11)
        if not (r == rangees - 1 or k + colonnes >= len(axes)):
            bas.tick_params(labelbottom=False)
        if facettes:
            titre = ", ".join(f"{NOMS[v][1]} {t}" for v, t in zip(facettes, cle_f))
            haut.set_title("\n".join(textwrap.wrap(titre, 110 // colonnes)), fontsize=10)
        if not numerique:
            # Places in the rows' order (keys): at most 12 of them named, evenly spread.
            tous = list(position.items())
            pas_noms = max(1, -(-len(tous) // 12))
            noms_x = tous[::pas_noms]
            bas.set_xticks([x for _, x in noms_x],
                           [f"{NOMS[abscisse][1]} {t}" if abscisse else "" for t, _ in noms_x], rotation=0)
        elif len(xs) <= 15:
            textes = {}
            for t, x in position.items():
                textes.setdefault(x, t)
            bas.set_xticks(xs, [textes[x] for x in xs])
        if xs:
            haut.set_xlim(xs[0] - pas * 0.5, xs[-1] + pas * 0.5)

    if rangees > 1:
        figure.supylabel(f"living rabbits {fin}" + (" (log)" if logarithmique else "") + "; under each, surviving (%)",
                         fontsize=11, x=0.01)
    if colonnes > 1 and abscisse:
        # Once under every column, not once a column, where they would run into each other.
        figure.supxlabel(nom_axe(abscisse), fontsize=11, x=0.075 + (0.74 - 0.075) / 2, y=0.015)
    # The legend, outside the panels: the lines (the first ones and a summary
    # past LEGENDE_MAX), then what the marks are.
    if len(poignees) > LEGENDE_MAX:
        gardees = LEGENDE_MAX - 2
        resume = Line2D([], [], color="0.5", marker="o", linestyle="-")
        nom_couleur = ", ".join(NOMS[v][1] for v in par_couleur)
        poignees = poignees[:gardees] + [poignees[-1], resume]
        noms = noms[:gardees] + [noms[-1], f"… and {len(groupes) - gardees - 1} more\n({nom_couleur}), in turn"]
    cles = [Line2D([], [], color="0.3", linewidth=1.3),
            Line2D([], [], marker="o", linestyle="none", color="0.4", alpha=0.5, markersize=4),
            Line2D([], [], marker="s", linestyle="none", color="0.3", markersize=5)]
    textes = ["mean ± 1.96 standard errors\nover all keys' replications" if regroupe else
              "report's 95 % interval (Student,\nsurvivors' spread about the mean)",
              "one replication's living rabbits", "surviving replications (%),\n95 % Wilson interval"]
    if theorie:
        cles.append(Line2D([], [], marker="D", linestyle=":", color="0.3", markerfacecolor="white", markersize=6))
        textes.append("the model's exact expectation,\nand chance of surviving (%)")
    if eteintes:
        cles.append(Line2D([], [], marker="x", linestyle="none", color="0.3", markersize=6))
        textes.append("replications that died out\n(how many, on the 0 row)")
    if coupees:
        cles.append(Line2D([], [], marker="v", linestyle="none", color="0.3", markersize=7))
        textes.append("low bound at or below 0\n(off the log scale)")
    figure.legend(poignees + cles, noms + textes, loc="upper left", bbox_to_anchor=(0.755, 0.9), fontsize=9,
                  frameon=False, title=", ".join(NOMS[v][1] for v in par_couleur) or None, title_fontsize=9)
    entete = "lapins" + (": keys pooled" if regroupe else "")
    if fixes:
        entete += " · " + " · ".join(f"{NOMS[n][1]} {v}" for n, v in fixes.items() if not (regroupe and n == "graine"))
    if note:
        entete += f" · {note}"
    figure.suptitle("\n".join(textwrap.wrap(entete, 140)), fontsize=11)
    return figure
