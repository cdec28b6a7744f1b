"""The page: a sweep in one HTML file that needs nothing else, to keep or to
send: the table, the plots drawn in it as SVG, how the sweep was made, and
each point's report, opened on demand."""

import html
import io
import re
import shlex

from .etiquettes import NOMS, NOMS_CHIFFRES, decrire_fixes, distinguer, etiquette_point, identite, mois_fixe, valeur
from .chiffres import six_chiffres
from .eventail import figure_eventail
from . import description
from .graphique import enregistrer
from .panneaux import figure_graphique
from .sensibilite import figure_tornades
from .theorie import COLONNES_PAGE_EXACTES, colonnes_page_exactes

# The exact figures, in the report's 6 digits too.
EXACTES = {n for n, _ in COLONNES_PAGE_EXACTES}
STATUT = ' class="statut"'
# Where a name in camel case goes from one word to the next.
BOSSE = re.compile(r"(?<=[a-z0-9])(?=[A-Z])")

# The page fetches nothing, and the browser is told to refuse it if it tried:
# a figure that referred to a file or a font elsewhere would fail where it
# is seen, not here.
POLITIQUE = "default-src 'none'; style-src 'unsafe-inline'"

STYLE = """
body { font: 15px/1.45 system-ui, sans-serif; color: #1c1c1c; background: #fff; margin: 0 auto; padding: 1em 1.5em 3em; max-width: 1240px; }
h1 { font-size: 1.5em; margin: 0.4em 0 0.2em; }
h2 { font-size: 1.2em; margin: 1.6em 0 0.5em; border-bottom: 1px solid #ccc; padding-bottom: 0.15em; }
p.fixes { color: #444; margin: 0 0 1em; }
table { border-collapse: collapse; }
table.lignes th, table.lignes td { padding: 0.25em 0.7em; border-bottom: 1px solid #e2e2e2; text-align: right; white-space: nowrap; }
table.lignes th { background: #f3f3f3; vertical-align: bottom; white-space: normal; }
table.lignes th span.libelle { display: block; max-width: 10em; margin-left: auto; }
div.defile { overflow-x: auto; }
table.lignes th code { display: block; font-size: 0.75em; color: #666; font-weight: normal; overflow-wrap: normal; }
table.lignes .statut { text-align: left; white-space: normal; }
table.lignes tr.echec td { background: #fde8e8; }
table.lignes tr.echec td.statut { color: #a00; font-weight: bold; }
figure { margin: 0.5em 0 1.5em; }
figure svg { display: block; width: 100%; height: auto; max-width: 1200px; }
figcaption { color: #555; font-size: 0.92em; }
details { margin: 0.2em 0; border: 1px solid #ddd; border-radius: 4px; padding: 0.2em 0.6em; }
details[open] { background: #fafafa; }
summary { cursor: pointer; }
pre { font-size: 13px; white-space: pre-wrap; overflow-wrap: anywhere; }
table.manifeste th, table.manifeste td { text-align: left; vertical-align: top; padding: 0.15em 0.8em 0.15em 0; }
table.manifeste th { font-weight: 600; white-space: nowrap; }
code { font-size: 0.95em; overflow-wrap: anywhere; }
.absent { color: #777; font-style: italic; }
"""

# What matplotlib writes around an SVG that a page holding it needs not or
# must not have: the XML prolog and doctype (which name a DTD by its URL),
# the metadata (URLs of vocabularies), comments and the namespaces, which
# HTML gives inline SVG itself.
SUPERFLU_SVG = re.compile(
    r"<\?xml[^>]*\?>|<!DOCTYPE[^>]*>|<metadata>.*?</metadata>|<!--.*?-->|\s+xmlns(?::\w+)?=\"[^\"]*\"", re.S
)
IDENTIFIANT = re.compile(r'\bid="([^"]+)"')
REFERENCE = re.compile(r'(\bid="|\bhref="#|url\(#)([^")]+)')


def e(texte):
    """Any text from a sweep's data, as HTML shows it."""
    return html.escape(str(texte), quote=True)


def svg_en_ligne(figure, prefixe):
    """The figure as an <svg> element for the page. Its identifiers (glyphs,
    clip paths) are prefixed, since every figure of a page would otherwise
    define the same ones."""
    tampon = io.StringIO()
    enregistrer(figure, tampon, format="svg")
    return svg_de_page(tampon.getvalue(), prefixe)


def svg_de_page(texte, prefixe):
    """An SVG file's text as svg_en_ligne puts it in the page."""
    svg = SUPERFLU_SVG.sub("", texte).strip()
    identifiants = set(IDENTIFIANT.findall(svg))
    return REFERENCE.sub(lambda m: f"{m[1]}{prefixe}-{m[2]}" if m[2] in identifiants else m[0], svg)


# What the page calls the manifest's entries (manifeste.py writes them), and the states a sweep ends in.
NOMS_MANIFESTE = {
    "commande": "command",
    "repertoire": "run from",
    "hote": "host",
    "debut": "started",
    "fin": "ended",
    "etat": "state",
    "revision": "revision",
    "modifications": "uncommitted changes",
    "empreinte_modifications": "digest of the changes",
    "constructions": "builds",
    "compilateur": "compiler",
    "identifiant": "compiler's family",
    "version": "version",
    "type": "build type",
    "drapeaux": "flags",
    "machine": "machine",
    "programme": "program",
    "sha256": "program's SHA-256",
    "points": "points",
    "grille": "in the grid",
    "repris": "kept from an earlier sweep",
    "faits": "done",
    "reussis": "succeeded",
    "plan": "experiment file",
    "fichier": "file",
    "contenu": "contents",
    "rejeu": "replayed",
    "seuil_quasi": "threshold of quasiExtinction (--seuil-quasi)",
}
ETATS = {
    "fini": "finished",
    "en cours": "running",
    "interrompu": "interrupted",
    "arrete sur une erreur": "stopped by an error",
    "inacheve": "unfinished (killed before its end)",
}


def cellule_valeur(v, cle=None):
    """A value of the manifest: a table of tables (their entries named in English), a list as words."""
    if isinstance(v, dict):
        if not v:
            return '<span class="absent">none</span>'
        rangees = "".join(
            f"<tr><th>{e(NOMS_MANIFESTE.get(k, k))}</th><td>{cellule_valeur(w, k)}</td></tr>" for k, w in v.items()
        )
        return f'<table class="manifeste">{rangees}</table>'
    if cle == "etat" and v in ETATS:
        return e(ETATS[v])
    if isinstance(v, (list, tuple)):
        if all(not isinstance(w, (dict, list, tuple)) for w in v):
            return f"<code>{e(shlex.join(str(w) for w in v))}</code>"
        return "<ol>" + "".join(f"<li>{cellule_valeur(w)}</li>" for w in v) + "</ol>"
    if isinstance(v, bool):
        return "yes" if v else "no"
    if v is None:
        return '<span class="absent">none</span>'
    return f"<code>{e(v)}</code>"


def intervalle(ligne):
    """The interval as the report writes it, or why there is none."""
    inf, sup = (six_chiffres(ligne.get(n, "")) for n in ("borneInfConfidenceInterval", "borneSupConfidenceInterval"))
    if inf or sup:
        return f"[{e(inf)} ; {e(sup)}]"
    return '<span class="absent">too few survived</span>' if ligne.get("statut") == "ok" else ""


def entete_colonne(texte, nom=None, classe=""):
    """A column's header: its plain label, and under it the name the CSV gives it."""
    # The label wraps within its own width; the name breaks only between the words of its camel case
    # (vivants<wbr>Exacts), never inside one, and widens the column if it must.
    code = f"<code>{BOSSE.sub('<wbr>', e(nom))}</code>" if nom else ""
    return f'<th{classe}><span class="libelle">{e(texte)}</span>{code}</th>'


def entetes(variables, colonnes):
    """The headers of the constants that vary, then of the figures ((column, label); None, a column of
    the page's own)."""
    tete = "".join(entete_colonne(NOMS[v][1], v) for v in variables)
    return tete + "".join(entete_colonne(texte, nom, STATUT if nom == "statut" else "") for nom, texte in colonnes)


def table(lignes, variables, seuil=None):
    mois = mois_fixe(lignes, {})
    colonnes = [
        ("moyenneLapinsVivants", f"living rabbits {f'after {mois} months' if mois else 'at the end'} (mean)"),
        ("proportionPerdurationEspece", NOMS_CHIFFRES["proportionPerdurationEspece"]),
        ("nombreDisparitionEspece", NOMS_CHIFFRES["nombreDisparitionEspece"]),
        (None, "95 % interval"),
        ("secondes", NOMS_CHIFFRES["secondes"]),
        ("statut", NOMS_CHIFFRES["statut"]),
    ]
    if any(l.get("vivantsExacts") for l in lignes):
        colonnes[4:4] = colonnes_page_exactes(seuil)
    tete = "<th>n°</th>" + entetes(variables, colonnes)
    corps = []
    for numero, ligne in enumerate(lignes, 1):
        classe = "" if ligne.get("statut") == "ok" else ' class="echec"'
        cellules = [f"<td>{numero}</td>"] + [f"<td>{e(valeur(ligne, v))}</td>" for v in variables]
        for nom, _ in colonnes:
            if nom is None:
                cellules.append(f"<td>{intervalle(ligne)}</td>")
            else:
                attribut = ' class="statut"' if nom == "statut" else ""
                # The report's 6 digits, for reading; the CSVs have every digit.
                texte = (
                    six_chiffres(ligne.get(nom, ""))
                    if nom in description.colonnes("resume") or nom in EXACTES
                    else ligne.get(nom, "")
                )
                cellules.append(f"<td{attribut}>{e(texte)}</td>")
        corps.append(f"<tr{classe}>{''.join(cellules)}</tr>")
    return (
        f'<div class="defile"><table class="lignes"><thead><tr>{tete}</tr></thead>'
        f'<tbody>{"".join(corps)}</tbody></table></div>'
    )


def rapports_html(lignes, variables, rapports):
    morceaux = []
    for numero, ligne in enumerate(lignes, 1):
        rapport = (rapports or {}).get(identite(ligne))
        statut = ligne.get("statut", "")
        tete = f"n° {numero}: {e(etiquette_point(ligne, variables))}" + ("" if statut == "ok" else f" — {e(statut)}")
        if rapport is None:
            contenu = '<p class="absent">no report kept for this point</p>'
        else:
            contenu = f'<pre lang="fr">{e(rapport)}</pre>'
        morceaux.append(f'<details id="rapport-{numero}"><summary>{tete}</summary>{contenu}</details>')
    return "\n".join(morceaux)


def table_regroupee(regroupees, variables, seuil=None):
    """The pooled rows: a setting each, over all its keys, numbered as the figures of them number them; the
    exact figures before the keys, as in the table of the points."""
    from .regroupement import COLONNES_TABLE_REGROUPEE, NOMS_REGROUPES, avec_theorie, court

    colonnes = [(n, NOMS_REGROUPES[n]) for n, _ in COLONNES_TABLE_REGROUPEE]
    if avec_theorie(regroupees):
        colonnes[7:7] = colonnes_page_exactes(seuil)
    tete = "<th>n°</th>" + entetes(variables, colonnes)
    corps = []
    for numero, r in enumerate(regroupees, 1):
        cellules = [f"<td>{numero}</td>"] + [f"<td>{e(r[v])}</td>" for v in variables]
        for n, _ in colonnes:
            texte = r.get(n, "") if n in ("statut", "graines", "replications") else court(r.get(n, ""))
            cellules.append(f"<td{STATUT if n == 'statut' else ''}>{e(texte)}</td>")
        classe = "" if r.get("statut", "").split(":")[0] == "ok" else ' class="echec"'
        corps.append(f"<tr{classe}>{''.join(cellules)}</tr>")
    return (
        f'<div class="defile"><table class="lignes"><thead><tr>{tete}</tr></thead>'
        f'<tbody>{"".join(corps)}</tbody></table></div>'
    )


def page(
    lignes,
    variables,
    fixes,
    manifeste=None,
    rapports=None,
    replications=None,
    mois=None,
    selection=None,
    logarithmique=None,
    exacts=None,
    regroupees=None,
    observable="vivants",
    sensibilites=None,
    figures=None,
):
    """The page's text: see ecrire_page."""
    constantes_variables = [v for v in variables if v != "graine"]
    variables = distinguer(lignes, variables)
    reussies = sum(1 for l in lignes if l.get("statut") == "ok")
    parties = entete(lignes, fixes, reussies)
    seuil = (manifeste or {}).get("seuil_quasi")
    if regroupees is not None:
        parties += ["<h2>The settings, keys pooled</h2>", table_regroupee(regroupees, constantes_variables, seuil)]
    parties += [
        "<h2>The points</h2>",
        table(lignes, variables, seuil),
        "<h2>Living rabbits at the end</h2>",
    ]
    if reussies:
        parties.append(section_graphique(lignes, variables, fixes, logarithmique, replications, regroupees, figures))
    else:
        parties.append('<p class="absent">no point succeeded: nothing to plot</p>')
    parties.append("<h2>Month by month</h2>")
    if mois is not None and reussies:
        if figures and "eventail" in figures:
            figure = figures["eventail"]()
        else:
            figure, _ = figure_eventail(
                regroupees or lignes,
                mois,
                variables,
                fixes,
                selection,
                exacts,
                regroupe=regroupees is not None,
                observable=observable,
            )
        parties.append(f"<figure>{svg_en_ligne(figure, 'eventail')}</figure>")
    else:
        parties.append('<p class="absent">the months of the replications were not kept for this sweep</p>')
    if sensibilites is not None:
        if figures and "sensibilite" in figures:
            figure = figures["sensibilite"]()
        else:
            figure = figure_tornades(lignes, sensibilites, variables, fixes, selection, regroupees)
        parties += section_sensibilites(figure)
    parties += [
        "<h2>Reports</h2>",
        rapports_html(lignes, variables, rapports),
        "<h2>How it was made</h2>",
        cellule_valeur(manifeste) if manifeste is not None else '<p class="absent">no manifest</p>',
        "</body>",
        "</html>",
        "",
    ]
    return "\n".join(parties)


def entete(lignes, fixes, reussies):
    """The page's head, its title and what is fixed: a list of lines."""
    titre = f"lapins: a sweep of {len(lignes)} point{'s' if len(lignes) != 1 else ''}"
    return [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        f'<meta http-equiv="Content-Security-Policy" content="{e(POLITIQUE)}">',
        '<meta name="viewport" content="width=device-width, initial-scale=1">',
        f"<title>{e(titre)}</title>",
        f"<style>{STYLE}</style>",
        "</head>",
        "<body>",
        f"<h1>{e(titre)}</h1>",
        f'<p class="fixes">{e(decrire_fixes(fixes, 10**6)) if fixes else ""}'
        f"{' — ' if fixes else ''}{reussies} of {len(lignes)} succeeded</p>",
    ]


def section_graphique(lignes, variables, fixes, logarithmique, replications, regroupees, figures=None):
    """The plot of the final counts, and its caption."""
    regroupe = regroupees is not None
    if figures and "graphique" in figures:
        figure = figures["graphique"]()
    else:
        figure = figure_graphique(
            regroupees if regroupe else lignes, variables, fixes, logarithmique, replications, regroupe
        )
    legende = (
        "The pooled mean of each setting over all its keys' replications, ± 1.96 standard errors"
        if regroupe
        else "The mean of each point with the report's 95 % interval"
    )
    legende += ", and the share of replications that survived, with its 95 % Wilson interval"
    if any(l.get("vivantsExacts") for l in lignes):
        legende += (
            "; dashed, the exact mean, in the band where the sample mean should fall (± its exact standard "
            "error), and the exact chance of surviving"
        )
    if replications is not None:
        legende += "; beside each mean, every replication's count"
    return f"<figure>{svg_en_ligne(figure, 'graphique')}<figcaption>{e(legende)}.</figcaption></figure>"


def section_sensibilites(figure):
    """The tornado charts, under their heading, and their caption."""
    legende = (
        "For each setting, the exact elasticity of the chance that the species lasts to the last month, "
        "and of the monthly growth rate λ, to each rate: the % change of the figure for 1 % more of the rate"
    )
    return [
        "<h2>Which rate matters most</h2>",
        f"<figure>{svg_en_ligne(figure, 'sensibilite')}<figcaption>{e(legende)}.</figcaption></figure>",
    ]


def ecrire_page(chemin, lignes, variables, fixes, **options):
    """The page of a sweep to `chemin`: its rows (the sweep's, in the grid's
    order), the plot of them with each replication's count beside its mean
    (`replications`, the replication rows), the fan chart of the points
    `selection` names (see eventail.lire_selection) from the month rows
    `mois`, each point's report (`rapports`: {etiquettes.identite(row): the
    report's text}), and the manifest, a dict as its JSON holds it. What is
    not given is said to be missing. UTF-8, every text from the data escaped,
    nothing fetched from anywhere. `figures`: {"graphique", "eventail" or
    "sensibilite": a function that gives that figure}, when the caller makes the ones these
    arguments say (for a file of its own too), by default made here. Each
    of these is a keyword of page's, by which it is given."""
    texte = page(lignes, variables, fixes, **options)
    with open(chemin, "w", encoding="utf-8", newline="\n") as fichier:
        fichier.write(texte)
