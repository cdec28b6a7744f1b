"""The plot: the mean with its interval, each replication's count beside it,
and the surviving percentage, against the constants that vary."""

import decimal
import subprocess
import sys
from pathlib import Path

from .etiquettes import NOMS, decrire_fixes, distinguer, etiquette_point, identite, mois_fixe, nom_axe, valeur

TAILLE_GRAPHIQUE = (12, 8)  # inches, at 100 dots an inch: 1200 x 800 px
RESOLUTION = 100
# Where on a logarithmic axis what it cannot show is drawn: 0 rabbits, a bound
# at or below 0. A fraction of the axis' height above its bottom.
HAUTEUR_PLANCHER = 0.025


def matplotlib_disponible():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


def interprete_avec_matplotlib(candidats=("/usr/bin/python3",)):
    """Another Python that has matplotlib: Debian's python3-matplotlib serves only
    Debian's interpreter, which may not be the first python3 on the PATH."""
    ici = Path(sys.executable).resolve()
    for candidat in candidats:
        if Path(candidat).exists() and Path(candidat).resolve() != ici:
            essai = subprocess.run([candidat, "-c", "import matplotlib"], capture_output=True)
            if essai.returncode == 0:
                return candidat
    return None


def pyplot():
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    return plt


def enregistrer(figure, chemin, format=None):
    """Writes the figure to a path (its suffix says the format) or to a file
    object (`format` says it), and lets it go."""
    try:
        figure.savefig(chemin, dpi=RESOLUTION, format=format)
    finally:
        pyplot().close(figure)


def titre_graphique(fixes, largeur=105):
    """The fixed constants, on as many lines as they need, cut between constants."""
    return "lapins: " + decrire_fixes(fixes, largeur) if fixes else "lapins"


def nombre(texte):
    try:
        return float(decimal.Decimal(texte))
    except (ArithmeticError, ValueError):
        return None


def repartition(lignes, variables):
    """The abscissa and what tells the lines apart: the first constant that
    varies, and the other variables; a key that varies among rows of the same
    constants is one more, so that no two rows share a place."""
    variables = distinguer(lignes, variables)
    if not variables:
        return None, []
    numeriques = [v for v in variables if v != "graine" and all(nombre(l[v]) is not None for l in lignes)]
    abscisse = numeriques[0] if numeriques else variables[0]
    return abscisse, [v for v in variables if v != abscisse]


def vivants_par_point(replications, retenus):
    """The replications' final living counts of the points in `retenus`, in
    the replications' order."""
    vivants = {}
    for r in replications or ():
        point = identite(r)
        if point in retenus:
            vivants.setdefault(point, []).append((int(r["replication"]), int(r["vivants"])))
    return {point: [v for _, v in sorted(liste)] for point, liste in vivants.items()}


def eclatement(i):
    """A deterministic spread in [-0.5, 0.5), even for any number of dots: the
    golden ratio's multiples, modulo 1."""
    return (i * 0.6180339887498949) % 1 - 0.5


def dessiner_graphique(lignes, variables, fixes, chemin, logarithmique=False, replications=None):
    """The plot of a sweep's rows to a .png or .svg file: see figure_graphique."""
    enregistrer(figure_graphique(lignes, variables, fixes, logarithmique, replications), chemin)


def figure_graphique(lignes, variables, fixes, logarithmique=False, replications=None):
    """The mean with its 95 % interval against the first constant that varies,
    one line per value of the other variables if any, each replication's
    living count (from the replication rows, when given) as dots beside its
    mean, and the surviving percentage on a second axis. Failed points are
    left out. On a logarithmic scale what it cannot show is not dropped: 0
    rabbits and a bound at or below 0 are drawn on a row at the bottom."""
    plt = pyplot()
    from matplotlib.lines import Line2D

    abscisse, autres = repartition(lignes, variables)
    reussies = [l for l in lignes if l["statut"] == "ok"]
    numerique = abscisse is not None and abscisse != "graine" and all(nombre(l[abscisse]) is not None for l in lignes)
    if numerique:
        position = {l[abscisse]: nombre(l[abscisse]) for l in lignes}
    else:
        # Keys, or a single point: places in the rows' order.
        ordre = list(dict.fromkeys(valeur(l, abscisse) if abscisse else "" for l in lignes))
        position = {v: float(i) for i, v in enumerate(ordre)}

    def x_de(ligne):
        return position[valeur(ligne, abscisse) if abscisse else ""]

    xs = sorted(set(position.values()))
    ecarts = [b - a for a, b in zip(xs, xs[1:]) if b > a]
    pas = min(ecarts) if ecarts else (abs(xs[0]) * 0.2 if xs and xs[0] else 1.0)
    groupes = {}
    for ligne in reussies:
        groupes.setdefault(tuple(valeur(ligne, v) for v in autres), []).append(ligne)
    vivants = vivants_par_point(replications, {identite(l) for l in reussies})

    figure, axe = plt.subplots(figsize=TAILLE_GRAPHIQUE, dpi=RESOLUTION)
    axe_pourcent = axe.twinx()
    # The mean's axis above the percentage's, so that its dots are not hidden.
    axe.set_zorder(axe_pourcent.get_zorder() + 1)
    axe.patch.set_visible(False)
    couleurs = plt.rcParams["axes.prop_cycle"].by_key()["color"]

    # The logarithmic axis' range, set before drawing: what lies below it goes
    # on the bottom row.
    positifs = []
    for ligne in reussies:
        for nom in ("moyenneLapinsVivants", "borneInfConfidenceInterval", "borneSupConfidenceInterval"):
            v = nombre(ligne[nom]) if ligne[nom] else None
            if v is not None and v > 0:
                positifs.append(v)
        positifs += [v for v in vivants.get(identite(ligne), ()) if v > 0]
        exact = nombre(ligne.get("vivantsExacts") or "nan")
        if exact is not None and exact > 0:
            positifs.append(exact)
    if logarithmique:
        haut = max(positifs, default=10.0) * 2
        bas_donnees = min(positifs, default=1.0)
        # Room under the smallest value for the bottom row, whatever the range.
        bas = bas_donnees / max(3.0, (haut / bas_donnees) ** 0.08)
        plancher = bas * (haut / bas) ** HAUTEUR_PLANCHER
        axe.set_yscale("log")
        axe.set_ylim(bas, haut)
    else:
        plancher = 0.0

    nombre_groupes = max(1, len(groupes))
    coupees = eteintes = False
    for i, (cle_groupe, groupe) in enumerate(groupes.items()):
        couleur = couleurs[i % len(couleurs)]
        groupe.sort(key=x_de)
        nom = etiquette_point(groupe[0], autres) + ": " if autres else ""
        # Several lines at one abscissa: their intervals side by side, not on top of each other.
        decalage = pas * 0.035 * (i - (nombre_groupes - 1) / 2)
        x = [x_de(l) + decalage for l in groupe]
        moyennes = [nombre(l["moyenneLapinsVivants"]) for l in groupe]
        montrees = [m if m > 0 or not logarithmique else plancher for m in moyennes]
        intervalle = ", 95 % interval" if any(l["borneInfConfidenceInterval"] for l in groupe) else ""
        axe.plot(x, montrees, "o-", color=couleur, markersize=7, linewidth=1.8, zorder=4, label=f"{nom}mean{intervalle}")
        for xi, m in zip(x, moyennes):
            if logarithmique and m <= 0:
                axe.plot([xi], [plancher], "o", markerfacecolor="white", color=couleur, markersize=8, zorder=5)
        for xi, m, l in zip(x, moyennes, groupe):
            if not l["borneInfConfidenceInterval"]:
                continue
            inf, sup = nombre(l["borneInfConfidenceInterval"]), nombre(l["borneSupConfidenceInterval"])
            coupee = logarithmique and inf < plancher
            axe.plot([xi, xi], [plancher if coupee else inf, sup], color=couleur, linewidth=1.4, zorder=3)
            axe.plot([xi - pas * 0.04, xi + pas * 0.04], [sup, sup], color=couleur, linewidth=1.4, zorder=3)
            if coupee:
                coupees = True
                axe.plot([xi], [plancher], "v", color=couleur, markersize=10, zorder=5, clip_on=False)
            else:
                axe.plot([xi - pas * 0.04, xi + pas * 0.04], [inf, inf], color=couleur, linewidth=1.4, zorder=3)
        # The dots of a group, right of its means, each group in its own strip.
        centre = 0.16 + 0.28 * (i + 0.5) / nombre_groupes
        largeur = 0.22 / nombre_groupes
        for xi, l in zip(x, groupe):
            valeurs = vivants.get(identite(l), [])
            vivantes = [(xi + pas * (centre + largeur * eclatement(k)), v) for k, v in enumerate(valeurs) if v > 0]
            mortes = [(xi + pas * (centre + largeur * eclatement(k)), plancher) for k, v in enumerate(valeurs) if v == 0]
            if vivantes:
                axe.scatter(*zip(*vivantes), s=14, color=couleur, alpha=0.55, linewidths=0, zorder=2)
            if mortes:
                eteintes = True
                axe.scatter(*zip(*mortes), s=22, marker="x", color=couleur, alpha=0.8, linewidths=1, zorder=2,
                            clip_on=False)
                # Crosses at one height pile up: their number says how many.
                axe.annotate(f"{len(mortes)}", (xi + pas * (centre + largeur * 0.5), plancher), xytext=(7, 0),
                             textcoords="offset points", va="center", fontsize=9, color=couleur)
        couleur_pourcent = couleur if len(groupes) > 1 else "0.35"
        axe_pourcent.plot(x, [nombre(l["proportionPerdurationEspece"]) for l in groupe], "s--", color=couleur_pourcent,
                          alpha=0.7, markersize=6, label=f"{nom}surviving replications (%)")
        if all(l.get("vivantsExacts") for l in groupe):
            # What the model implies, beside what the replications gave.
            exacts = [nombre(l["vivantsExacts"]) for l in groupe]
            axe.plot(x, [v if v > 0 or not logarithmique else plancher for v in exacts], "D:", color=couleur,
                     markerfacecolor="white", markersize=7, linewidth=1.6, zorder=4, label=f"{nom}exact expectation")
            axe_pourcent.plot(x, [nombre(l["perdurationExacte"]) for l in groupe], "d:", color=couleur_pourcent,
                              markerfacecolor="white", alpha=0.8, markersize=6,
                              label=f"{nom}exact chance of surviving (%)")

    if logarithmique:
        # The bottom row is not on the scale: a line sets it apart, and it says 0.
        separation = bas * (haut / bas) ** (2 * HAUTEUR_PLANCHER)
        axe.axhline(separation, color="0.6", linewidth=0.8, linestyle=":")
        axe.annotate("0", (0, plancher), xycoords=("axes fraction", "data"), xytext=(-4, 0),
                     textcoords="offset points", ha="right", va="center", fontsize=11)
    mois = mois_fixe(lignes, fixes)
    fin = f"after {mois} months" if mois else "at the end"
    axe.set_ylabel(f"living rabbits {fin}" + (" (log scale)" if logarithmique else ""), fontsize=13)
    axe.set_xlabel(nom_axe(abscisse) if abscisse else "", fontsize=13)
    axe_pourcent.set_ylabel("surviving replications (%)", fontsize=13)
    if len(groupes) <= 1:
        axe_pourcent.yaxis.label.set_color("0.35")
        axe_pourcent.tick_params(axis="y", colors="0.35")
    axe.tick_params(labelsize=11)
    axe_pourcent.tick_params(labelsize=11)
    if not numerique:
        axe.set_xticks(list(position.values()), [f"{NOMS[abscisse][1]} {v}" if abscisse else "" for v in position])
    elif 0 < len(xs) <= 15:
        # The values as the command line wrote them: 0.05, not 0.050.
        textes = {}
        for texte, x in position.items():
            textes.setdefault(x, texte)
        axe.set_xticks(xs, [textes[x] for x in xs])
    if xs:
        axe.set_xlim(xs[0] - pas * 0.5, xs[-1] + pas * 0.6)
    axe.grid(True, alpha=0.3)
    axe.set_title(titre_graphique(fixes), fontsize=12)

    poignees, etiquettes = axe.get_legend_handles_labels()
    poignees2, etiquettes2 = axe_pourcent.get_legend_handles_labels()
    if vivants:
        poignees.append(Line2D([], [], marker="o", linestyle="none", color="0.4", alpha=0.6, markersize=4))
        etiquettes.append("one replication's living rabbits")
    if eteintes:
        poignees.append(Line2D([], [], marker="x", linestyle="none", color="0.3", markersize=6))
        etiquettes.append("replications that died out, and how many" + (" (0, on the bottom row)" if logarithmique else ""))
    if coupees:
        poignees.append(Line2D([], [], marker="v", linestyle="none", color="0.3", markersize=8))
        etiquettes.append("interval's low bound at or below 0 (off the log scale)")
    axe.legend(poignees + poignees2, etiquettes + etiquettes2, loc="upper left", fontsize=10, framealpha=0.9)
    # Room above the data for the legend, a line an entry, so that it hides no dot.
    part = min(0.5, 0.035 * (len(etiquettes) + len(etiquettes2)) + 0.03)
    bas_axe, haut_axe = axe.get_ylim()
    if logarithmique:
        axe.set_ylim(bas_axe, haut_axe * (haut_axe / bas_axe) ** (part / (1 - part)))
    else:
        axe.set_ylim(bas_axe, haut_axe + (haut_axe - bas_axe) * part / (1 - part))
    axe_pourcent.set_ylim(0, 105 / (1 - part))
    axe_pourcent.set_yticks(range(0, 101, 20))
    figure.tight_layout()
    return figure
