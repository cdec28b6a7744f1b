"""What every picture shares: matplotlib found and loaded (in this Python or
another), texts measured in pixels and wrapped to a width, figures saved.
The pictures are panneaux (the plot), eventail (the fan chart) and
sensibilite (the tornado charts)."""

import subprocess
import sys
import textwrap
from pathlib import Path

TAILLE_GRAPHIQUE = (12, 8)  # inches, at 100 dots an inch: 1200 x 800 px
RESOLUTION = 100


def matplotlib_disponible():
    return sans_matplotlib() is None


def sans_matplotlib():
    """None when matplotlib loads; "absent" when it is not installed for this interpreter; else why it
    cannot be loaded (under a memory limit, its libraries fail to map)."""
    try:
        import matplotlib  # noqa: F401
    except ModuleNotFoundError as erreur:
        if (erreur.name or "").partition(".")[0] == "matplotlib":
            return "absent"
        return str(erreur)
    except MemoryError:
        return "not enough memory to load it"
    except ImportError as erreur:
        texte = str(erreur)
        if "failed to map segment" in texte or "Cannot allocate memory" in texte:
            return f"not enough memory to load it ({texte})"
        return texte
    return None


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


def rendu(figure):
    """What measures the figure's texts as they will be drawn."""
    return figure.canvas.get_renderer()


def en_pixels(figure, artiste):
    """An artist's box in the figure, in pixels from its bottom left: as drawn, whatever its coordinates."""
    return artiste.get_window_extent(rendu(figure))


def tenir_en_largeur(figure, texte, ecrire, caracteres, largeur):
    """Sets the Text `texte` to `ecrire(n)`, a text of lines of at most n characters, n from `caracteres`
    down until it is no wider than `largeur` pixels: a line's width in characters says little of its width
    in pixels, which long decimals and keys make wide."""
    n = caracteres
    while True:
        texte.set_text(ecrire(n))
        if n <= 12 or en_pixels(figure, texte).width <= largeur:
            return
        n = max(12, int(n * 0.9))


def retourner(texte, largeur):
    """A label on lines of at most `largeur` characters, a long word (a key, a decimal) cut where it must."""
    return "\n".join(textwrap.wrap(texte, largeur)) or texte


def enregistrer(figure, chemin, format=None, fermer=True):
    """Writes the figure to a path (its suffix says the format) or to a file
    object (`format` says it), and lets it go unless `fermer` is false (the
    page shows it too)."""
    try:
        figure.savefig(chemin, dpi=RESOLUTION, format=format)
    finally:
        if fermer:
            pyplot().close(figure)
