"""A backend runs points and says how each ended; the sweep runs every point
through one, a failed point again alone.

A backend provides:
    preparer()                        what it needs to say what the points will run (a configured
                                      tree, an archive to send and the machines' builds...);
                                      returns the descriptions of those builds, for the manifest
    construire()                      what it builds once the sweep is announced
    lancer(points, nombre, reprise)   runs the points (an iterable of `nombre`, taken as they
                                      are needed); yields (point, Resultat) as each ends.
                                      `reprise` says these are failed points run again, alone.
                                      Closing the generator, or an exception in it (a Ctrl-C),
                                      ends the points still running.
    ou(nombre)                        how it will run that many points, for the announcement
    cout(nombre, octets_sorties)      what that many points will cost, in time and disk (their
                                      outputs weighing about `octets_sorties`)
    fermer()                          what preparer made for the sweep alone, removed
The local backend and the several-machines one implement it; a batch
scheduler would too."""

import contextlib


class Moteur:
    def preparer(self):
        return []

    def construire(self):
        pass

    def lancer(self, points, nombre, reprise=False):
        raise NotImplementedError

    def ou(self, nombre):
        raise NotImplementedError

    def cout(self, nombre, octets_sorties=0):
        raise NotImplementedError

    def fermer(self):
        pass


def balayer(points, nombre, moteur, enregistrer, indice):
    """Runs every point; a point that fails is rerun once, alone, after the
    others, so that a failure for want of memory shared with other runs gets
    the machine to itself. `enregistrer(point, result)` takes each final
    result; `indice(point)` is its rank in the grid, the order of the reruns."""
    a_reprendre = []
    with contextlib.closing(moteur.lancer(points, nombre, reprise=False)) as resultats:
        for point, resultat in resultats:
            if resultat.reussi:
                enregistrer(point, resultat)
            else:
                a_reprendre.append(point)
    for point in sorted(a_reprendre, key=indice):
        with contextlib.closing(moteur.lancer([point], 1, reprise=True)) as resultats:
            for point_repris, resultat in resultats:
                enregistrer(point_repris, resultat)
