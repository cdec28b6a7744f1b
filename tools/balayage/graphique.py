"""The plot: the mean with its interval and the surviving percentage against
the constants that vary."""

import subprocess
import sys
from pathlib import Path

TAILLE_GRAPHIQUE = (12, 8)  # inches, at 100 dots an inch: 1200 x 800 px
RESOLUTION = 100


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


def titre_graphique(fixes, largeur=105):
    """The fixed constants, on as many lines as they need, cut between constants."""
    lignes = ["lapins:"]
    morceaux = [f"{nom} = {valeur}" for nom, valeur in fixes.items()]
    for i, morceau in enumerate(morceaux):
        morceau += "," if i < len(morceaux) - 1 else ""
        if len(lignes[-1]) + 1 + len(morceau) > largeur:
            lignes.append(morceau)
        else:
            lignes[-1] += " " + morceau
    return "\n".join(lignes)


def dessiner_graphique(lignes, variables, fixes, chemin, logarithmique=False):
    """The mean with its 95 % interval against the first varying constant, one
    line per value of the second if there is one, and the surviving percentage
    on a second axis. Failed points are left out. On a logarithmic scale, what
    is not positive (a mean of 0, a negative lower bound) is clipped."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    abscisse = variables[0]
    if len(variables) == 1:
        groupes = {None: lignes}
    else:
        groupes = {}
        for ligne in lignes:
            groupes.setdefault(ligne[variables[1]], []).append(ligne)

    figure, axe = plt.subplots(figsize=TAILLE_GRAPHIQUE, dpi=RESOLUTION)
    axe_pourcent = axe.twinx()
    couleurs = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    # Alone, the percentage takes a colour of its own, that of its axis; with
    # several lines, each value of the second constant keeps one colour.
    couleur_pourcent = couleurs[1] if len(groupes) == 1 else "0.3"
    valeurs_x = set()
    for i, (valeur, groupe) in enumerate(groupes.items()):
        couleur = couleurs[i % len(couleurs)]
        reussies = sorted((l for l in groupe if l["statut"] == "ok"), key=lambda l: float(l[abscisse]))
        if not reussies:
            continue
        x = [float(l[abscisse]) for l in reussies]
        valeurs_x.update(x)
        moyennes = [float(l["moyenneLapinsVivants"]) for l in reussies]
        nom = "" if valeur is None else f"{variables[1]} = {valeur}: "
        axe.plot(x, moyennes, "o-", color=couleur, label=f"{nom}moyenneLapinsVivants, 95 % interval")
        avec_intervalle = [l for l in reussies if l["borneInfConfidenceInterval"]]
        if avec_intervalle:
            xi = [float(l[abscisse]) for l in avec_intervalle]
            mi = [float(l["moyenneLapinsVivants"]) for l in avec_intervalle]
            bas = [m - float(l["borneInfConfidenceInterval"]) for m, l in zip(mi, avec_intervalle)]
            haut = [float(l["borneSupConfidenceInterval"]) - m for m, l in zip(mi, avec_intervalle)]
            axe.errorbar(xi, mi, yerr=[bas, haut], fmt="none", ecolor=couleur, capsize=5, elinewidth=1.2)
        axe_pourcent.plot(
            x, [float(l["proportionPerdurationEspece"]) for l in reussies], "s--", color=couleur if len(groupes) > 1 else couleur_pourcent, alpha=0.7,
            label=f"{nom}proportionPerdurationEspece",
        )
    if logarithmique:
        axe.set_yscale("log", nonpositive="clip")
    axe.set_xlabel(abscisse, fontsize=12)
    axe.set_ylabel("moyenneLapinsVivants (living rabbits at the end, mean)", fontsize=12)
    axe_pourcent.set_ylabel("proportionPerdurationEspece (% of replications)", fontsize=12)
    axe_pourcent.set_ylim(0, 105)
    if len(groupes) == 1:
        axe_pourcent.yaxis.label.set_color(couleur_pourcent)
        axe_pourcent.tick_params(axis="y", colors=couleur_pourcent)
    if 0 < len(valeurs_x) <= 15:
        axe.set_xticks(sorted(valeurs_x))
    axe.grid(True, alpha=0.3)
    axe.set_title(titre_graphique(fixes), fontsize=11)
    poignees, etiquettes = axe.get_legend_handles_labels()
    poignees2, etiquettes2 = axe_pourcent.get_legend_handles_labels()
    axe.legend(poignees + poignees2, etiquettes + etiquettes2, loc="upper left", fontsize=9)
    figure.tight_layout()
    figure.savefig(chemin, dpi=RESOLUTION)
    plt.close(figure)
