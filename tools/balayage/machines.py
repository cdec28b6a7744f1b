"""The points handed to GNU parallel, which spreads them over the machines of
an --sshloginfile; on each, tools/balayage_distant.sh builds and runs a point
from an archive of the sources."""

import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from .constantes import CONSTANTES
from .erreurs import PROG, ErreurEnvironnement
from .lieux import RACINE, SCRIPT_DISTANT
from .moteur import Moteur
from .rapport import Resultat, derniere_ligne, resultat_du_rapport


def preparer_envoi(dossier, progression):
    """The folder GNU parallel works from: the sources at the current revision,
    as a git archive, and the script each machine runs for a point."""
    try:
        revision = subprocess.run(
            ["git", "-C", str(RACINE), "rev-parse", "--short=12", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
        modifies = subprocess.run(
            ["git", "-C", str(RACINE), "status", "--porcelain", "--untracked-files=no"],
            capture_output=True, text=True, check=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as erreur:
        raise ErreurEnvironnement(f"--machines sends the sources' git revision, but git fails in {RACINE}: {erreur}")
    if modifies:
        progression.ecrire(f"{PROG}: the machines build revision {revision}; uncommitted changes are not sent")
    envoi = Path(dossier).resolve() / "machines"
    envoi.mkdir(parents=True, exist_ok=True)
    archive = envoi / f"lapins-{revision}.tar.gz"
    if not archive.exists():
        partielle = archive.with_suffix(".partielle")
        subprocess.run(
            ["git", "-C", str(RACINE), "archive", "--format=tar.gz", "-o", str(partielle), "HEAD"], check=True
        )
        partielle.rename(archive)
    shutil.copyfile(SCRIPT_DISTANT, envoi / SCRIPT_DISTANT.name)
    return envoi, revision


def lire_texte(chemin):
    try:
        return Path(chemin).read_text(encoding="utf-8", errors="replace")
    except FileNotFoundError:
        return ""


def lire_journal(chemin):
    """{sequence number: (exit value, signal, machine)} of the jobs that GNU
    parallel's joblog says are over."""
    finis = {}
    try:
        lignes = Path(chemin).read_text().splitlines()
    except FileNotFoundError:
        return finis
    for ligne in lignes[1:]:
        champs = ligne.split("\t")
        if len(champs) >= 8 and champs[0].isdigit():
            finis[int(champs[0])] = (int(champs[6]), int(champs[7]), champs[1])
    return finis


def resultat_distant(point, sortie, erreurs, statut, signal, machine):
    """The result of a point from what GNU parallel brought back of its job."""
    secondes = None
    lignes = []
    for ligne in erreurs.splitlines():
        if ligne.startswith("balayage-nanosecondes "):
            secondes = int(ligne.split()[1]) / 1e9
        else:
            lignes.append(ligne)
    ailleurs = "" if machine == ":" else f" on {machine}"
    if signal:
        return Resultat.echec(f"killed by signal {signal}{ailleurs}")
    if statut != 0:
        erreur = derniere_ligne("\n".join(lignes))
        quoi = "lapins exited" if secondes is not None else "the job exited"
        return Resultat.echec(f"{quoi} with status {statut}{ailleurs}" + (f": {erreur}" if erreur else ""))
    if secondes is None:
        return Resultat.echec(f"the job{ailleurs} did not time the run")
    return resultat_du_rapport(sortie, point, secondes)


def arguments_distants(arbre, point):
    """The point's own arguments to balayage_distant.sh, by name."""
    return ["--arbre", arbre] + [f"{nom}={point[nom]}" for nom in CONSTANTES]


class MoteurMachines(Moteur):
    """Each job unpacks the sources on its machine once, builds its point there
    and sends back the report. By default a machine runs as many points at
    once as it has cores; `jobs` makes it that many a machine."""

    def __init__(self, fichier_machines, dossier, jobs, arbres, progression, rythme=0.2):
        self.fichier_machines, self.dossier, self.jobs = fichier_machines, dossier, jobs
        self.arbres, self.progression, self.rythme = arbres, progression, rythme

    def preparer(self):
        self.envoi, self.revision = preparer_envoi(self.dossier, self.progression)

    def ou(self, nombre):
        return f"on the machines of {self.fichier_machines}"

    def lancer(self, points, reprise=False):
        progression, arbres = self.progression, self.arbres
        jobs = 1 if reprise else self.jobs
        lot = Path(tempfile.mkdtemp(prefix="lot-", dir=self.envoi))
        try:
            entree = lot / "points.tsv"
            colonnes = 0
            with entree.open("w") as fichier:
                for point in points:
                    champs = arguments_distants(arbres.nom(point), point)
                    colonnes = len(champs)
                    fichier.write("\t".join(champs) + "\n")
            journal = lot / "journal.tsv"
            resultats = lot / "resultats"
            # Alone, the build may use every core of its machine; otherwise one each.
            jobs_construction = "0" if reprise else "1"
            commande = [
                "parallel", "--sshloginfile", str(Path(self.fichier_machines).resolve()),
                "--basefile", f"lapins-{self.revision}.tar.gz", "--basefile", SCRIPT_DISTANT.name,
                "--workdir", ".", "--joblog", str(journal), "--results", f"{resultats}/{{#}}",
                "--colsep", "\t", "-a", str(entree), "-j", str(jobs) if jobs else "100%",
                "bash", SCRIPT_DISTANT.name, "--revision", self.revision, "--jobs", jobs_construction,
            ] + [f"{{{i}}}" for i in range(1, colonnes + 1)]
            with (lot / "parallel.txt").open("w") as bavardage:
                try:
                    processus = subprocess.Popen(
                        commande, cwd=self.envoi, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=bavardage
                    )
                except FileNotFoundError:
                    raise ErreurEnvironnement("GNU parallel is not installed (apt-get install parallel)") from None
                rendus, commences = set(), 0
                while True:
                    termine = processus.poll() is not None
                    finis = lire_journal(journal)
                    # parallel opens a job's result files as the job starts.
                    lances = len(list(resultats.glob("*.seq"))) if resultats.exists() else 0
                    for _ in range(commences, max(lances, len(finis))):
                        progression.commence()
                    commences = max(commences, lances, len(finis))
                    for sequence in sorted(set(finis) - rendus):
                        rendus.add(sequence)
                        statut, signal, machine = finis[sequence]
                        point = points[sequence - 1]
                        sortie = lire_texte(resultats / str(sequence))
                        erreurs = lire_texte(resultats / f"{sequence}.err")
                        resultat = resultat_distant(point, sortie, erreurs, statut, signal, machine)
                        progression.termine(arbres.nom(point), resultat, reprise)
                        yield point, resultat
                    if termine:
                        break
                    time.sleep(self.rythme)
            # Jobs parallel never ran (a machine it could not reach, a bad login file).
            manquants = [p for i, p in enumerate(points, 1) if i not in rendus]
            if manquants:
                raison = derniere_ligne((lot / "parallel.txt").read_text()) or f"parallel exited with status {processus.returncode}"
                for point in manquants:
                    progression.commence()
                    resultat = Resultat.echec(f"not run by GNU parallel: {raison}")
                    progression.termine(arbres.nom(point), resultat, reprise)
                    yield point, resultat
        finally:
            shutil.rmtree(lot, ignore_errors=True)
