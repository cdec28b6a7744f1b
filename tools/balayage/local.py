"""The points run side by side on this machine."""

import concurrent.futures

from .moteur import Moteur
from .rapport import Resultat


class MoteurLocal(Moteur):
    """`jobs` points at a time; the build of a point gets the cores that the
    points running beside it leave."""

    def __init__(self, executant, arbres, jobs, progression):
        self.executant, self.arbres, self.jobs, self.progression = executant, arbres, jobs, progression

    def ou(self, nombre):
        return f"{min(self.jobs, max(nombre, 1))} at a time"

    def lancer(self, points, reprise=False):
        jobs = 1 if reprise else self.jobs
        largeur = max(1, min(jobs, len(points)))
        jobs_construction = max(1, self.jobs // largeur)

        def un(point):
            self.progression.commence()
            return self.executant(point, self.arbres(point), jobs_construction)

        with concurrent.futures.ThreadPoolExecutor(max_workers=largeur) as executeur:
            futurs = {executeur.submit(un, point): point for point in points}
            for futur in concurrent.futures.as_completed(futurs):
                point = futurs[futur]
                try:
                    resultat = futur.result()
                except OSError as erreur:
                    resultat = Resultat.echec(str(erreur))
                self.progression.termine(self.arbres.nom(point), resultat, reprise)
                yield point, resultat
