"""The points run side by side on this machine."""

import concurrent.futures

from .moteur import Moteur
from .processus import Arrete
from .rapport import Resultat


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
