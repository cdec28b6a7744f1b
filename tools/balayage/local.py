"""What a way of running points provides (Moteur), the sweep over one (balayer), and the first such way:
the points run side by side on this machine (MoteurLocal)."""

import concurrent.futures
import contextlib

from .processus import Arrete
from .rapport import Resultat


class Moteur:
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


class MoteurLocal(Moteur):
    """`jobs` points at a time; the build of a point (with --reconstruire)
    gets the cores that the points running beside it leave. A point starts
    only when one ends, so that a stopped sweep has nothing queued."""

    def __init__(self, executant, arbres, jobs, progression, enfants, coeurs, dossier):
        self.executant, self.arbres, self.jobs, self.progression = executant, arbres, jobs, progression
        self.enfants, self.coeurs, self.dossier = enfants, coeurs, dossier

    def preparer(self):
        return self.executant.preparer(self.dossier, self.enfants, self.coeurs)

    def construire(self):
        self.executant.construire(self.enfants, self.coeurs)

    def ou(self, nombre):
        return f"{min(self.jobs, max(nombre, 1))} at a time"

    def cout(self, nombre, octets_sorties=0):
        return self.executant.cout(nombre, self.coeurs, self.jobs, octets_sorties)

    def lancer(self, points, nombre, reprise=False):
        jobs = 1 if reprise else self.jobs
        largeur = max(1, min(jobs, nombre))
        jobs_construction = max(1, self.jobs // largeur)

        def un(point):
            self.progression.commence()
            return self.executant(point, self.arbres(point), jobs_construction, self.enfants)

        restants = iter(points)
        with concurrent.futures.ThreadPoolExecutor(max_workers=largeur) as executeur:
            en_cours = {}
            try:
                while True:
                    while len(en_cours) < largeur and not self.enfants.arret:
                        point = next(restants, None)
                        if point is None:
                            break
                        en_cours[executeur.submit(un, point)] = point
                    if not en_cours:
                        break
                    finis, _ = concurrent.futures.wait(en_cours, return_when=concurrent.futures.FIRST_COMPLETED)
                    for futur in finis:
                        point = en_cours.pop(futur)
                        try:
                            resultat = futur.result()
                        except OSError as erreur:
                            resultat = Resultat.echec(str(erreur))
                        except Arrete:
                            continue
                        self.progression.termine(self.arbres.nom(point), resultat, reprise)
                        yield point, resultat
            except BaseException:
                # A Ctrl-C, an output that cannot be written, or the sweep
                # closing this generator early: end what runs, start nothing.
                self.enfants.arreter()
                for futur in en_cours:
                    futur.cancel()
                raise
