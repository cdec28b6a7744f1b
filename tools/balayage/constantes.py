"""The seven experiment constants: their names, which are whole numbers and
which probabilities, their defaults, one spelling of each value, and the
configure step's check of a point."""

import collections
import concurrent.futures
import decimal
import re
import subprocess
from pathlib import Path

from .erreurs import ErreurEnvironnement, ErreurUsage
from .lieux import SCRIPT_VERIFICATION, TABLE_CONSTANTES

# In the order of the CSV's columns, which is also the order the build
# system lists them in.
CONSTANTES = (
    "NBREXECUTIONSPOURSTATISTIQUEFIABLE",
    "NBRBEBESLAPINSINITIAUX",
    "NBRMOISEXPERIENECE",
    "MINPETITS",
    "MAXPETITS",
    "PROBAPROCREATION",
    "PROBASEXEFEMININ",
)
# As the build system sorts them (LAPINS_PARAMETRES_ENTIERS and _REELS), which
# lire_defauts holds this tool to.
ENTIERES = frozenset(
    {"NBREXECUTIONSPOURSTATISTIQUEFIABLE", "NBRBEBESLAPINSINITIAUX", "NBRMOISEXPERIENECE", "MINPETITS", "MAXPETITS"}
)
PROBABILITES = frozenset({"PROBAPROCREATION", "PROBASEXEFEMININ"})
assert ENTIERES | PROBABILITES == set(CONSTANTES) and not ENTIERES & PROBABILITES


def cle(point):
    """A point as a key: its seven values, in the columns' order."""
    return tuple(point[nom] for nom in CONSTANTES)


def lire_defauts(chemin=TABLE_CONSTANTES):
    """The defaults of the seven constants, from the table of constants that
    the configure step and lapins-experience read too."""
    texte = Path(chemin).read_text()
    entieres = dict(re.findall(r"^LAPINS_ENTIER\((\w+), *([0-9]+), *[0-9]+, *[0-9]+\)$", texte, re.MULTILINE))
    probabilites = dict(re.findall(r"^LAPINS_PROBABILITE\((\w+), *([0-9.]+)\)$", texte, re.MULTILINE))
    defauts = {**entieres, **probabilites}
    if set(defauts) != set(CONSTANTES):
        raise ErreurEnvironnement(
            f"{chemin} sets defaults for {sorted(defauts)}, but this tool knows {list(CONSTANTES)}"
        )
    for trouvees, attendues, sorte in ((entieres, ENTIERES, "LAPINS_ENTIER"), (probabilites, PROBABILITES, "LAPINS_PROBABILITE")):
        if set(trouvees) != attendues:
            raise ErreurEnvironnement(f"{chemin}: the {sorte} lines are not {sorted(attendues)}, as this tool reads them")
    return {nom: canonique(nom, defauts[nom]) for nom in CONSTANTES}


def canonique(nom, texte):
    """One spelling of a value the configure step accepted, so that 0180 and 180
    are the same point, and so are 0.50 and 0.5."""
    if nom in ENTIERES:
        return str(int(texte))
    valeur = decimal.Decimal(texte)
    # Every digit kept: the context's 28 would make two values one.
    valeur = valeur.normalize(decimal.Context(prec=max(28, len(valeur.as_tuple().digits))))
    return format(valeur, "f")


def message_cmake(sortie):
    """The message of a FATAL_ERROR, out of cmake's error text."""
    lignes = sortie.splitlines()
    for i, ligne in enumerate(lignes):
        if ligne.startswith("CMake Error"):
            message = []
            for suite in lignes[i + 1 :]:
                if not suite.startswith("  "):
                    break
                message.append(suite.strip())
            if message:
                return " ".join(message)
    return sortie.strip().splitlines()[-1] if sortie.strip() else "refused"


def verifier_point(point):
    """None when the configure step would take the point's constants, else its message."""
    options = [f"-D{nom}={point[nom]}" for nom in CONSTANTES]
    try:
        fin = subprocess.run(
            ["cmake", *options, "-P", str(SCRIPT_VERIFICATION)], capture_output=True, text=True
        )
    except FileNotFoundError:
        raise ErreurEnvironnement("cmake is not installed (apt-get install cmake)") from None
    return None if fin.returncode == 0 else message_cmake(fin.stderr + fin.stdout)


def verifier_points(points, jobs):
    """Stops on the first point, in the grid's order, that the configure step
    would refuse. The rules are those of cmake/parametres.cmake, in its script
    mode. The points are taken as they come, a few checks ahead of the one
    judged, so that a grid is never held whole."""
    largeur = max(1, min(jobs, 32))
    with concurrent.futures.ThreadPoolExecutor(max_workers=largeur) as executeur:
        en_vol = collections.deque()
        try:
            for point in points:
                en_vol.append(executeur.submit(verifier_point, point))
                if len(en_vol) >= 2 * largeur:
                    _juger(en_vol.popleft())
            while en_vol:
                _juger(en_vol.popleft())
        finally:
            for futur in en_vol:
                futur.cancel()


def _juger(futur):
    message = futur.result()
    if message is not None:
        raise ErreurUsage(message)
