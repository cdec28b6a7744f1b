"""A backend runs points and says how each ended; the sweep runs every point
through one, a failed point again alone.

A backend provides:
    preparer()                  what it needs before the first point (an archive to send...)
    lancer(points, reprise)     runs the points; yields (point, Resultat) as each ends.
                                `reprise` says these are failed points run again, one at a time
    ou(nombre)                  how it will run that many points, for the announcement
The local backend and the several-machines one implement it; a batch
scheduler would too."""

from .constantes import cle


class Moteur:
    def preparer(self):
        pass

    def lancer(self, points, reprise=False):
        raise NotImplementedError

    def ou(self, nombre):
        raise NotImplementedError


def balayer(points, moteur, enregistrer):
    """Runs every point; a point that fails is rerun once, alone, after the
    others, so that a failure for want of memory shared with other runs gets
    the machine to itself. `enregistrer(point, result)` takes each final result."""
    a_reprendre = []
    for point, resultat in moteur.lancer(points, reprise=False):
        if resultat.reussi:
            enregistrer(point, resultat)
        else:
            a_reprendre.append(point)
    ordre = {cle(p): i for i, p in enumerate(points)}
    for point in sorted(a_reprendre, key=lambda p: ordre[cle(p)]):
        for point_repris, resultat in moteur.lancer([point], reprise=True):
            enregistrer(point_repris, resultat)
