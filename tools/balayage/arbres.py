"""Where each point's files are: a folder of its own under one folder, named
by the constants (and the key) it changes. With --reconstruire it is the
point's build tree; otherwise it holds what lapins-experience wrote for it."""

import hashlib
from pathlib import Path

from .constantes import GRAINE, dimensions
from .graine import nom_graine

# The longest file name Linux's file systems take, in bytes.
LIMITE_NOM = 255


def nom_point(point, defauts):
    """The name of the point's build tree: the constants it changes. A name
    past the file-name limit (long decimals of a probability) keeps its
    beginning and ends with a digest of the whole, which tells points apart."""
    changes = [
        f"{nom}={nom_graine(point[nom]) if nom == GRAINE else point[nom]}"
        for nom in dimensions()
        if point[nom] != defauts[nom]
    ]
    nom = ",".join(changes) if changes else "defaut"
    octets = nom.encode("utf-8")
    if len(octets) <= LIMITE_NOM:
        return nom
    empreinte = hashlib.sha256(octets).hexdigest()[:16]
    return octets[: LIMITE_NOM - len(empreinte) - 1].decode("utf-8", "ignore") + "~" + empreinte


class Arbres:
    def __init__(self, dossier, defauts):
        self.dossier, self.defauts = Path(dossier), defauts

    def nom(self, point):
        return nom_point(point, self.defauts)

    def __call__(self, point):
        return self.dossier / self.nom(point)
