"""Running one point: the program that gives its report, and how it is made.

An executant is called as executant(point, arbre, jobs_construction) and
returns the point's Resultat; the backends (local, machines) decide where and
how many at a time."""

import subprocess
import time
from pathlib import Path

from .constantes import CONSTANTES
from .lieux import RACINE
from .rapport import Resultat, derniere_ligne, resultat_du_rapport


class ExecutantConstruction:
    """A Release build of `lapins` with the point's constants, in the point's
    tree, run once."""

    def commandes(self, point, arbre, jobs_construction):
        """The steps that make the point's program, each (name, command).

        The tree is configured again each time, with all seven constants, so
        that a tree reused after a change of the sources or of the defaults
        builds what is asked; an unchanged tree costs a configure check and
        no compilation."""
        return (
            (
                "configure",
                ["cmake", "-S", str(RACINE), "-B", str(arbre), "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"]
                + [f"-D{nom}={point[nom]}" for nom in CONSTANTES],
            ),
            ("build", ["cmake", "--build", str(arbre), "--target", "lapins", "-j", str(jobs_construction)]),
        )

    def __call__(self, point, arbre, jobs_construction=1):
        arbre = Path(arbre)
        arbre.mkdir(parents=True, exist_ok=True)
        journal = arbre / "balayage-construction.txt"
        with journal.open("w") as sortie:
            for etape, commande in self.commandes(point, arbre, jobs_construction):
                fin = subprocess.run(commande, stdout=sortie, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
                if fin.returncode != 0:
                    return Resultat.echec(f"{etape} exited with status {fin.returncode}, see {journal}")

        debut = time.monotonic()
        fin = subprocess.run([str(arbre / "lapins")], capture_output=True, stdin=subprocess.DEVNULL)
        secondes = time.monotonic() - debut
        texte = fin.stdout.decode("utf-8", errors="replace")
        (arbre / "rapport.txt").write_text(texte, encoding="utf-8")
        if fin.returncode != 0:
            erreur = derniere_ligne(fin.stderr.decode("utf-8", errors="replace"))
            return Resultat.echec(f"lapins exited with status {fin.returncode}" + (f": {erreur}" if erreur else ""))
        return resultat_du_rapport(texte, point, secondes)
