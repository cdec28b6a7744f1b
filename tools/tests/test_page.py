"""The page: one HTML file that holds everything and fetches nothing, with
the data's text shown as text; and in a real headless Chromium, a page that
loads without an error and shows something."""

import html
import html.parser
import io
import os

import pytest
from balayage.constantes import noms
from balayage.etiquettes import identite
from balayage.page import ecrire_page
from donnees_figures import jeu

try:
    import matplotlib.image
except ImportError:
    matplotlib = None

VARIABLES = ["PROBAPROCREATION"]
# Elements that take no end tag, in HTML.
VIDES = {"meta", "br", "hr", "img", "input", "link", "col", "wbr", "area", "base", "source"}
# What a page that loads nothing can hold: no script, no frame, no external
# resource of any kind.
PERMIS_HTML = {
    "html",
    "head",
    "meta",
    "title",
    "style",
    "body",
    "h1",
    "h2",
    "p",
    "div",
    "span",
    "wbr",
    "table",
    "thead",
    "tbody",
    "tr",
    "th",
    "td",
    "code",
    "figure",
    "figcaption",
    "details",
    "summary",
    "pre",
    "ol",
    "li",
}
PERMIS_SVG = {
    "svg",
    "defs",
    "g",
    "path",
    "use",
    "clippath",
    "rect",
    "style",
    "polyline",
    "polygon",
    "line",
    "circle",
    "ellipse",
    "text",
    "tspan",
    "lineargradient",
    "stop",
    "pattern",
    "mask",
    "image",
}


@pytest.fixture
def avec_matplotlib():
    if matplotlib is None:
        pytest.fail(
            "python3-matplotlib is not installed (apt-get install python3-matplotlib): the page cannot be tested"
        )


class Lecteur(html.parser.HTMLParser):
    """The page's elements as an HTML parser reads them, and what is wrong with
    their nesting."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.pile, self.defauts, self.balises, self.attributs, self.ids = [], [], [], [], []
        self.textes = {}  # id of a <details> -> the text of its <pre>
        self.details = None

    def handle_starttag(self, balise, attributs):
        self.balises.append(balise)
        self.attributs += attributs
        attributs = dict(attributs)
        if "id" in attributs:
            self.ids.append(attributs["id"])
        if balise == "details":
            self.details = attributs.get("id")
        if balise not in VIDES:
            self.pile.append(balise)

    def handle_startendtag(self, balise, attributs):
        self.balises.append(balise)
        self.attributs += attributs
        self.ids += [v for k, v in attributs if k == "id"]

    def handle_endtag(self, balise):
        if not self.pile or self.pile[-1] != balise:
            self.defauts.append(f"</{balise}> closes {self.pile[-1:] or 'nothing'}")
        else:
            self.pile.pop()

    def handle_data(self, donnees):
        if self.pile and self.pile[-1] == "pre" and self.details:
            self.textes[self.details] = self.textes.get(self.details, "") + donnees


def lire_page(chemin):
    octets = chemin.read_bytes()
    texte = octets.decode("utf-8")
    lecteur = Lecteur()
    lecteur.feed(texte)
    lecteur.close()
    return texte, lecteur


def verifier_autonome(texte, lecteur):
    assert texte.startswith("<!DOCTYPE html>\n")
    assert lecteur.defauts == [] and lecteur.pile == []
    assert set(lecteur.balises) <= PERMIS_HTML | PERMIS_SVG, set(lecteur.balises) - PERMIS_HTML - PERMIS_SVG
    assert "http://" not in texte.lower() and "https://" not in texte.lower()
    # The only references are to the page itself.
    for nom, valeur in lecteur.attributs:
        if nom in ("href", "xlink:href", "src"):
            assert valeur.startswith("#"), (nom, valeur)
    assert len(lecteur.ids) == len(set(lecteur.ids))
    assert '<meta charset="utf-8">' in texte and "Content-Security-Policy" in texte


def ecrire(chemin, donnees, **options):
    fixes = {n: donnees.lignes[0][n] for n in noms() if n not in VARIABLES}
    ecrire_page(chemin, donnees.lignes, VARIABLES, fixes, **options)


@pytest.fixture(scope="module")
def page_readme(tmp_path_factory):
    if matplotlib is None:
        pytest.fail(
            "python3-matplotlib is not installed (apt-get install python3-matplotlib): the page cannot be tested"
        )
    donnees = jeu("readme")
    chemin = tmp_path_factory.mktemp("page") / "balayage.html"
    ecrire(
        chemin,
        donnees,
        manifeste=donnees.manifeste,
        rapports=donnees.rapports,
        replications=donnees.replications,
        mois=donnees.mois,
    )
    return chemin, donnees


def test_la_page_tient_tout(page_readme):
    chemin, donnees = page_readme
    texte, lecteur = lire_page(chemin)
    verifier_autonome(texte, lecteur)
    assert lecteur.balises.count("svg") == 2 and lecteur.balises.count("details") == 5
    # The table's head and rows, the manifest's, and its build's and points' rows.
    manifeste = donnees.manifeste
    assert lecteur.balises.count("tr") == 1 + 5 + len(manifeste) + len(manifeste["constructions"][0]) + 4
    # Each report whole, in its own <details>, in the grid's order.
    for numero, ligne in enumerate(donnees.lignes, 1):
        assert lecteur.textes[f"rapport-{numero}"] == donnees.rapports[identite(ligne)]
    assert "[-63.1245 ; 235.391]" in texte and "too few survived" in texte
    assert donnees.manifeste["revision"] in texte
    assert html.escape(" ".join(donnees.manifeste["commande"])) in texte


def test_ce_qui_vient_des_donnees_reste_du_texte(avec_matplotlib, tmp_path):
    donnees = jeu("readme")
    hostile = "<script>alert('x')</script> & \"guillemets\" </pre><!-- <b>"
    donnees.lignes[1] = dict(
        donnees.lignes[1],
        statut=f"failed: {hostile}",
        moyenneLapinsVivants="",
        proportionPerdurationEspece="",
        nombreDisparitionEspece="",
        borneInfConfidenceInterval="",
        borneSupConfidenceInterval="",
        secondes="",
    )
    point = identite(donnees.lignes[0])
    donnees.rapports = {point: donnees.rapports[point] + hostile}
    manifeste = dict(donnees.manifeste, hote=hostile, **{"<i>clé</i>": [hostile, "deux mots"]})
    chemin = tmp_path / "p.html"
    ecrire(
        chemin,
        donnees,
        manifeste=manifeste,
        rapports=donnees.rapports,
        replications=donnees.replications,
        mois=donnees.mois,
    )
    texte, lecteur = lire_page(chemin)
    verifier_autonome(texte, lecteur)
    assert "<script" not in texte.lower() and "<b>" not in texte and "<i>" not in texte
    assert lecteur.textes["rapport-1"].endswith(hostile)
    assert html.escape(hostile) in texte
    # The failed point: its row says so, it has no report, and the rest is drawn.
    assert lecteur.balises.count("svg") == 2
    assert "rapport-2" not in lecteur.textes and "no report kept for this point" in texte


def test_ce_qui_manque_est_dit(avec_matplotlib, tmp_path):
    donnees = jeu("graines")
    chemin = tmp_path / "p.html"
    ecrire_page(chemin, donnees.lignes, ["PROBAPROCREATION", "graine"], {})
    texte, lecteur = lire_page(chemin)
    verifier_autonome(texte, lecteur)
    assert lecteur.balises.count("svg") == 1
    for absent in ("the months of the replications were not kept", "no report kept", "no manifest"):
        assert absent in texte
    # The key is a column, as the constants that vary.
    assert "<code>graine</code>" in texte


def test_plus_d_une_douzaine_de_points(avec_matplotlib, tmp_path):
    donnees = jeu("quatorze")
    chemin = tmp_path / "p.html"
    ecrire(chemin, donnees, mois=donnees.mois, selection=[1, 14])
    texte, lecteur = lire_page(chemin)
    verifier_autonome(texte, lecteur)
    assert lecteur.balises.count("details") == 14


# In a real browser.


@pytest.fixture(scope="module")
def chromium():
    from navigateur import NavigateurAbsent, charger, trouver

    try:
        trouver()
    except NavigateurAbsent as raison:
        if os.environ.get("CI"):
            pytest.fail(str(raison))
        pytest.skip(str(raison))
    return charger, NavigateurAbsent


def visiter(chromium, chemin, **options):
    charger, absent = chromium
    try:
        return charger(chemin, **options)
    except absent as raison:
        if os.environ.get("CI"):
            pytest.fail(str(raison))
        pytest.skip(str(raison))


def test_dans_chromium(chromium, page_readme, tmp_path):
    chemin, donnees = page_readme
    visite = visiter(chromium, chemin)
    assert visite.erreurs == [] and visite.requetes == []
    assert visite.mesures["details"] == 5 and visite.mesures["lignes"] == 5
    # Both figures laid out, at the page's width, in their 3:2.
    assert [round(l / h, 2) for l, h in visite.mesures["svg"]] == [1.5, 1.5]
    assert all(l > 1000 for l, _ in visite.mesures["svg"])
    # A report opened on demand takes room: the listing's 30 lines and more.
    assert visite.mesures["ouvert"] > 30 * 13
    image = matplotlib.image.imread(io.BytesIO(visite.capture))
    hauteur, largeur = image.shape[:2]
    assert largeur == 1200 and hauteur == visite.mesures["hauteur"] > 2000
    # Not blank: a good part of the page is not its white background, in many colours.
    gris = image[..., :3].mean(axis=2)
    assert (gris < 0.9).mean() > 0.03
    assert len({tuple(p) for p in (image[::7, ::7, :3] * 255).astype(int).reshape(-1, 3).tolist()}) > 100


def test_dans_chromium_le_texte_hostile_ne_s_execute_pas(chromium, avec_matplotlib, tmp_path):
    donnees = jeu("graines")
    hostile = "<script>console.error('exécuté')</script><img src=x onerror=console.error(1)>"
    donnees.lignes[0] = dict(donnees.lignes[0], statut=f"failed: {hostile}")
    chemin = tmp_path / "p.html"
    ecrire_page(
        chemin,
        donnees.lignes,
        ["PROBAPROCREATION", "graine"],
        {},
        manifeste={"hote": hostile},
        rapports={identite(donnees.lignes[1]): hostile},
    )
    visite = visiter(chromium, chemin)
    assert visite.erreurs == [] and visite.requetes == []


def test_comment_il_a_ete_fait_en_anglais(avec_matplotlib, tmp_path):
    donnees = jeu("readme")
    chemin = tmp_path / "p.html"
    ecrire(chemin, donnees, manifeste=donnees.manifeste)
    texte = chemin.read_text(encoding="utf-8")
    fait = texte[texte.index("<h2>How it was made</h2>") :]
    for anglais in ("<th>host</th>", "<th>state</th>", "<td>finished</td>", "<th>compiler</th>", "<th>flags</th>"):
        assert anglais in fait
    for francais in ("hote", "etat", "fini<", "compilateur", "drapeaux", "reussis", "repertoire", "modifications"):
        assert francais not in fait


# Each header of the page's tables: its label's lines, its CSV name's lines, and whether anything in it
# spills out of it.
ENTETES = """JSON.stringify(Array.from(document.querySelectorAll('table.lignes th')).map(th => {
  const lignes = (n) => { const r = document.createRange(); r.selectNodeContents(n);
                          return new Set(Array.from(r.getClientRects()).map(x => Math.round(x.top))).size; };
  const code = th.querySelector('code');
  const mots = code ? Array.from(code.childNodes).filter(n => n.nodeType === Node.TEXT_NODE) : [];
  return {texte: th.textContent, coupes: mots.filter(m => lignes(m) > 1).map(m => m.textContent),
          deborde: th.scrollWidth > th.clientWidth + 1};
}))"""


def test_dans_chromium_les_entetes_ne_coupent_pas_les_mots(chromium, avec_matplotlib, tmp_path):
    from balayage.regroupement import regrouper

    donnees = jeu("graines", theorie=True)
    variables = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE", "PROBAPROCREATION", "graine"]
    chemin = tmp_path / "p.html"
    ecrire_page(
        chemin,
        donnees.lignes,
        variables,
        {},
        replications=donnees.replications,
        regroupees=regrouper(donnees.lignes, donnees.replications),
    )
    visite = visiter(chromium, chemin, largeur=1280, mesure=ENTETES)
    entetes = visite.mesures["mesure"]
    assert len(entetes) > 20 and any("NBREXECUTIONSPOURSTATISTIQUEFIABLE" in e["texte"] for e in entetes)
    # A CSV name breaks between the words of its camel case, never inside one; nothing spills over the
    # next column.
    assert [e for e in entetes if e["coupes"] or e["deborde"]] == []
    assert any("probabiliteExtinctionUltime" in e["texte"] for e in entetes)
