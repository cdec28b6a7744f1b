"""Where each point is built: a tree of its own under one folder, named by
the constants it changes."""

from pathlib import Path

from .constantes import CONSTANTES


def nom_point(point, defauts):
    """The name of the point's build tree: the constants it changes."""
    changes = [f"{nom}={point[nom]}" for nom in CONSTANTES if point[nom] != defauts[nom]]
    return ",".join(changes) if changes else "defaut"


class Arbres:
    def __init__(self, dossier, defauts):
        self.dossier, self.defauts = Path(dossier), defauts

    def nom(self, point):
        return nom_point(point, self.defauts)

    def __call__(self, point):
        return self.dossier / self.nom(point)
