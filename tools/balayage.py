#!/usr/bin/env python3
"""Sweeps of lapins' experiment constants.

    python3 tools/balayage.py NBRMOISEXPERIENECE=120 PROBAPROCREATION=0.05,0.1,0.15 \\
        --csv resultats.csv --graphique resultats.png

Each point of the grid (the product of the values given, the other constants
keeping their defaults) is one experiment: a Release build of `lapins` with
those constants, in a build tree of its own under --dossier, run once. The
table of the reports' figures goes to standard output, progress to standard
error. Running a sweep needs only the standard library; --graphique needs
matplotlib, and the progress bar uses tqdm when it is there.
"""

import argparse
import concurrent.futures
import csv
import dataclasses
import decimal
import itertools
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

RACINE = Path(__file__).resolve().parent.parent
PARAMETRES_CMAKE = RACINE / "cmake" / "parametres.cmake"
SCRIPT_VERIFICATION = RACINE / "cmake" / "verifierParametres.cmake"
SCRIPT_DISTANT = Path(__file__).resolve().parent / "balayage_distant.sh"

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
CONSTANTES_ENTIERES = CONSTANTES[:5]
CHIFFRES = (
    "moyenneLapinsVivants",
    "proportionPerdurationEspece",
    "nombreDisparitionEspece",
    "borneInfConfidenceInterval",
    "borneSupConfidenceInterval",
)
COLONNES = CONSTANTES + CHIFFRES + ("secondes", "statut")
# The table on standard output: shorter headers than the CSV's, to fit a terminal.
COLONNES_TABLE = (
    ("moyenneLapinsVivants", "moyenne"),
    ("proportionPerdurationEspece", "perduration%"),
    ("borneInfConfidenceInterval", "borneInf"),
    ("borneSupConfidenceInterval", "borneSup"),
    ("secondes", "secondes"),
    ("statut", "statut"),
)

# A range much longer than this is a typing mistake, not a sweep.
LIMITE_VALEURS = 10000
PROG = "balayage.py"


class ErreurUsage(Exception):
    """A bad argument: nothing has been built; status 2."""


class ErreurEnvironnement(Exception):
    """A tool the sweep needs is missing or broken; status 1."""


class RapportIllisible(ValueError):
    """The program's output is not a report this tool knows how to read."""


# ---------------------------------------------------------------- the report

NOMBRE = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?(?:inf|nan)"
LIGNE_EXECUTION = re.compile(
    r"Execution n°(\d+) au bout du (\d+) ième mois : (\d+) lapins vivants; (\d+) lapins morts "
    r"--> ça fait (\d+) naissances de lapins en tout\."
)
LIGNE_MOYENNE = re.compile(
    rf"Il y a donc eu en moyenne, sur (\d+) exécutions, ({NOMBRE}) lapins vivants à la fin du (\d+) ième mois\."
)
LIGNE_PERDURATION = re.compile(rf"L'espèce a perduré jusqu'à la fin de ({NOMBRE})% des exécutions")
LIGNE_ETUDE = re.compile(r"L'espèce a perduré (\d+) fois, on peut donc réaliser une étude statistique :")
LIGNE_INTERVALLE = re.compile(
    r"Une fois que l'espèce a réussi à perdurer, le nombre de lapins vivants à la fin du (\d+) ième mois "
    rf"a 95% de chances d'appartenir à l'intervalle \[({NOMBRE}) ; ({NOMBRE})\]"
)
LIGNE_TROP_RARE = "La perduration de l'espèce est trop rare pour effectuer une étude statistique fiable"
LIGNE_SEXE = re.compile(rf"Résultats obtenus avec NBRBEBESLAPINSINITIAUX = (\d+) et PROBASEXEFEMININ = ({NOMBRE})")
LIGNE_PORTEES = re.compile(
    rf"Une femelle mature peut donc espérer obtenir ({NOMBRE}) petits par mois car MINPETITS = (\d+); "
    rf"MAXPETITS = (\d+); PROBAPROCREATION = ({NOMBRE});"
)


@dataclasses.dataclass
class Rapport:
    chiffres: dict  # the CSV's figures, as the report prints them
    constantes: dict  # the seven constants, as the report's recap prints them


def lire_rapport(texte):
    """Reads the figures and the recap of a report printed by lapins."""
    lignes = texte.splitlines()
    position = 0

    def suivante(motif, quoi):
        nonlocal position
        while position < len(lignes) and not lignes[position].strip():
            position += 1
        if position == len(lignes):
            raise RapportIllisible(f"the report ends before {quoi}")
        ligne = lignes[position]
        trouve = motif.fullmatch(ligne) if isinstance(motif, re.Pattern) else (ligne == motif or None)
        if trouve is None:
            raise RapportIllisible(f"expected {quoi}, found: {ligne!r}")
        position += 1
        return trouve

    vivants = []
    mois = set()
    while True:
        while position < len(lignes) and not lignes[position].strip():
            position += 1
        if position == len(lignes) or not lignes[position].startswith("Execution n°"):
            break
        execution = suivante(LIGNE_EXECUTION, "an Execution line")
        if int(execution[1]) != len(vivants) + 1:
            raise RapportIllisible(f"Execution n°{execution[1]} comes after {len(vivants)} of them")
        mois.add(execution[2])
        vivants.append(int(execution[3]))
    if not vivants:
        raise RapportIllisible("no Execution line")

    moyenne = suivante(LIGNE_MOYENNE, "the mean")
    if int(moyenne[1]) != len(vivants):
        raise RapportIllisible(f"{len(vivants)} Execution lines but a mean over {moyenne[1]}")
    mois.add(moyenne[3])
    perduration = suivante(LIGNE_PERDURATION, "the surviving percentage")
    while position < len(lignes) and not lignes[position].strip():
        position += 1
    if position < len(lignes) and lignes[position] == LIGNE_TROP_RARE:
        position += 1
        bornes = ("", "")
    else:
        suivante(LIGNE_ETUDE, "the statistical study")
        intervalle = suivante(LIGNE_INTERVALLE, "the interval")
        mois.add(intervalle[1])
        bornes = (intervalle[2], intervalle[3])
    sexe = suivante(LIGNE_SEXE, "the recap of NBRBEBESLAPINSINITIAUX")
    portees = suivante(LIGNE_PORTEES, "the recap of the litters")
    if len(mois) != 1:
        raise RapportIllisible(f"the report names several experiment lengths: {sorted(mois)}")

    return Rapport(
        chiffres={
            "moyenneLapinsVivants": moyenne[2],
            "proportionPerdurationEspece": perduration[1],
            "nombreDisparitionEspece": str(vivants.count(0)),
            "borneInfConfidenceInterval": bornes[0],
            "borneSupConfidenceInterval": bornes[1],
        },
        constantes={
            "NBREXECUTIONSPOURSTATISTIQUEFIABLE": str(len(vivants)),
            "NBRBEBESLAPINSINITIAUX": sexe[1],
            "NBRMOISEXPERIENECE": mois.pop(),
            "MINPETITS": portees[2],
            "MAXPETITS": portees[3],
            "PROBAPROCREATION": portees[4],
            "PROBASEXEFEMININ": sexe[2],
        },
    )


def ecarts_au_point(rapport, point):
    """The constants whose recap in the report is not the point's value."""
    ecarts = []
    for nom in CONSTANTES:
        lu, voulu = rapport.constantes[nom], point[nom]
        if nom in CONSTANTES_ENTIERES:
            pareil = int(lu) == int(voulu)
        else:
            # The program holds probabilities as floats and prints them with
            # six significant digits.
            pareil = abs(float(lu) - float(voulu)) <= 1e-5 * max(abs(float(voulu)), 1e-30)
        if not pareil:
            ecarts.append(f"{nom} = {lu} instead of {voulu}")
    return ecarts


# ------------------------------------------------------------- the grid


def lire_defauts(chemin=PARAMETRES_CMAKE):
    """The defaults of the seven constants, from the build system that sets them."""
    defauts = dict(re.findall(r"set\(LAPINS_DEFAUT_(\w+)\s+([^)\s]+)\)", Path(chemin).read_text()))
    if set(defauts) != set(CONSTANTES):
        raise ErreurEnvironnement(
            f"{chemin} sets defaults for {sorted(defauts)}, but this tool knows {list(CONSTANTES)}"
        )
    return {nom: canonique(nom, defauts[nom]) for nom in CONSTANTES}


def canonique(nom, texte):
    """One spelling of a value the configure step accepted, so that 0180 and 180
    are the same point, and so are 0.50 and 0.5."""
    if nom in CONSTANTES_ENTIERES:
        return str(int(texte))
    valeur = decimal.Decimal(texte).normalize()
    return format(valeur, "f")


def developper_valeurs(nom, texte):
    """The values of `CONSTANT=v1,v2,debut:fin:pas,...`, in the order given.
    Values are left as written: the configure step's check judges them."""
    valeurs = []
    for morceau in texte.split(","):
        morceau = morceau.strip()
        if not morceau:
            raise ErreurUsage(f"{nom}: empty value in '{nom}={texte}'")
        if ":" not in morceau:
            valeurs.append(morceau)
            continue
        parties = morceau.split(":")
        try:
            if len(parties) != 3:
                raise decimal.InvalidOperation
            debut, fin, pas = (decimal.Decimal(p) for p in parties)
            if not all(v.is_finite() for v in (debut, fin, pas)):
                raise decimal.InvalidOperation
        except decimal.InvalidOperation:
            raise ErreurUsage(f"{nom}: '{morceau}' is not a range debut:fin:pas of three numbers") from None
        if pas <= 0 or fin < debut:
            raise ErreurUsage(f"{nom}: the range '{morceau}' needs pas > 0 and debut <= fin")
        nombre = int((fin - debut) / pas) + 1
        if nombre > LIMITE_VALEURS:
            raise ErreurUsage(f"{nom}: the range '{morceau}' has {nombre} values, more than {LIMITE_VALEURS}")
        # Decimal steps, so that 0.05:0.25:0.05 ends on 0.25 and not on 0.25000000000000006.
        valeurs.extend(format((debut + i * pas).normalize(), "f") for i in range(nombre))
    return valeurs


def lire_affectations(affectations):
    """[(constant, [values]), ...] from the command line's CONSTANT=VALUES, in its order."""
    axes = []
    for affectation in affectations:
        nom, egal, texte = affectation.partition("=")
        nom = nom.strip()
        if not egal:
            raise ErreurUsage(f"'{affectation}': expected CONSTANT=VALUES, such as NBRMOISEXPERIENECE=60,80")
        if nom not in CONSTANTES:
            raise ErreurUsage(f"unknown constant {nom} in '{affectation}' (the constants: {', '.join(CONSTANTES)})")
        if any(nom == deja for deja, _ in axes):
            raise ErreurUsage(f"{nom} is given twice")
        axes.append((nom, developper_valeurs(nom, texte)))
    return axes


def grille(axes, defauts):
    """Every point of the product of the axes, the first axis varying slowest;
    a point holds all seven constants."""
    noms = [nom for nom, _ in axes]
    points = []
    for combinaison in itertools.product(*(valeurs for _, valeurs in axes)):
        point = dict(defauts)
        point.update(zip(noms, combinaison))
        points.append(point)
    return points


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


def verifier_grille(points, jobs):
    """Stops on the first point, in the grid's order, that the configure step
    would refuse. The rules are those of cmake/parametres.cmake, in its script mode."""
    distincts = list({tuple(p[n] for n in CONSTANTES): p for p in points}.values())
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, min(jobs, 32))) as executeur:
        messages = list(executeur.map(verifier_point, distincts))
    for message in messages:
        if message is not None:
            raise ErreurUsage(message)


def canoniser(points):
    """The points in one spelling each, a point asked twice kept once."""
    vus = {}
    for point in points:
        propre = {nom: canonique(nom, point[nom]) for nom in CONSTANTES}
        vus.setdefault(cle(propre), propre)
    return list(vus.values())


def cle(point):
    return tuple(point[nom] for nom in CONSTANTES)


def nom_point(point, defauts):
    """The name of the point's build tree: the constants it changes."""
    changes = [f"{nom}={point[nom]}" for nom in CONSTANTES if point[nom] != defauts[nom]]
    return ",".join(changes) if changes else "defaut"


# ------------------------------------------------------------- one experiment


@dataclasses.dataclass
class Resultat:
    chiffres: dict
    secondes: str
    statut: str

    @property
    def reussi(self):
        return self.statut == "ok"

    @classmethod
    def echec(cls, statut):
        return cls({nom: "" for nom in CHIFFRES}, "", "failed: " + statut)


def derniere_ligne(texte):
    lignes = [l.strip() for l in texte.splitlines() if l.strip()]
    return lignes[-1] if lignes else ""


def resultat_du_rapport(texte, point, secondes):
    try:
        rapport = lire_rapport(texte)
    except RapportIllisible as erreur:
        return Resultat.echec(f"unreadable report: {erreur}")
    ecarts = ecarts_au_point(rapport, point)
    if ecarts:
        return Resultat.echec("the report was built with " + "; ".join(ecarts))
    return Resultat(rapport.chiffres, f"{secondes:.3f}", "ok")


def executer_point(point, arbre, jobs_construction=1):
    """Configures and builds the point in its tree, runs it once, reads its report.

    The tree is configured again each time, with all seven constants, so that a
    tree reused after a change of the sources or of the defaults builds what is
    asked; an unchanged tree costs a configure check and no compilation."""
    arbre = Path(arbre)
    arbre.mkdir(parents=True, exist_ok=True)
    journal = arbre / "balayage-construction.txt"
    etapes = (
        (
            "configure",
            ["cmake", "-S", str(RACINE), "-B", str(arbre), "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"]
            + [f"-D{nom}={point[nom]}" for nom in CONSTANTES],
        ),
        ("build", ["cmake", "--build", str(arbre), "--target", "lapins", "-j", str(jobs_construction)]),
    )
    with journal.open("w") as sortie:
        for etape, commande in etapes:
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


# ------------------------------------------------------------- progress


class Progression:
    """Points done, running and elapsed time, on standard error: a bar on a
    terminal (tqdm's when it is installed), a line per finished point elsewhere."""

    def __init__(self, total, deja=0, flux=None, barre=None):
        self.flux = flux if flux is not None else sys.stderr
        self.total, self.faits, self.en_cours = total, deja, 0
        self.debut = time.monotonic()
        self.verrou = threading.Lock()
        self.barre = self.flux.isatty() if barre is None else barre
        self.tqdm = None
        self.arret = threading.Event()
        if self.barre:
            try:
                from tqdm import tqdm
            except ImportError:
                tqdm = None
            if tqdm is not None:
                self.tqdm = tqdm(total=total, initial=deja, file=self.flux, unit="point", dynamic_ncols=True)
            # The elapsed time moves even while no point finishes.
            threading.Thread(target=self._battre, daemon=True).start()

    def _battre(self):
        while not self.arret.wait(1.0):
            with self.verrou:
                self._afficher_barre()

    def _ecoule(self):
        return time.monotonic() - self.debut

    def _afficher_barre(self):
        if self.tqdm is not None:
            self.tqdm.set_postfix_str(f"{self.en_cours} running", refresh=False)
            self.tqdm.refresh()
            return
        largeur = 30
        plein = largeur * self.faits // max(self.total, 1)
        self.flux.write(
            f"\r[{'#' * plein}{'.' * (largeur - plein)}] {self.faits}/{self.total} done, "
            f"{self.en_cours} running, {self._ecoule():.0f} s "
        )
        self.flux.flush()

    def ecrire(self, texte):
        with self.verrou:
            if self.tqdm is not None:
                self.tqdm.write(texte, file=self.flux)
            elif self.barre:
                self.flux.write("\r\033[K" + texte + "\n")
                self._afficher_barre()
            else:
                self.flux.write(texte + "\n")
                self.flux.flush()

    def commence(self):
        with self.verrou:
            self.en_cours += 1
            if self.barre:
                self._afficher_barre()

    def termine(self, nom, resultat, reprise=False):
        with self.verrou:
            self.en_cours -= 1
            if resultat.reussi or reprise:
                self.faits += 1
            if self.tqdm is not None:
                self.tqdm.set_postfix_str(f"{self.en_cours} running", refresh=False)
                self.tqdm.update(self.faits - self.tqdm.n)
        issue = resultat.statut if resultat.reussi or reprise else resultat.statut + " (will be rerun alone)"
        if self.barre:
            if not resultat.reussi:
                self.ecrire(f"{PROG}: {nom}: {issue}")
            else:
                with self.verrou:
                    self._afficher_barre()
        else:
            self.ecrire(
                f"{PROG}: {self.faits}/{self.total} done, {self.en_cours} running, "
                f"{self._ecoule():.1f} s: {nom}: {issue}"
            )

    def fin(self):
        self.arret.set()
        with self.verrou:
            if self.tqdm is not None:
                self.tqdm.close()
            elif self.barre:
                self.flux.write("\n")
                self.flux.flush()


# ------------------------------------------------------------- running the grid


def lancer_local(points, jobs, arbres, progression, executer=None, reprise=False):
    """Runs the points side by side on this machine, `jobs` at a time; yields
    (point, result) as each finishes. The build of a point gets the cores
    that the points running beside it leave."""
    executer = executer or executer_point
    largeur = max(1, min(jobs, len(points)))
    jobs_construction = max(1, jobs // largeur)

    def un(point):
        progression.commence()
        return executer(point, arbres(point), jobs_construction)

    with concurrent.futures.ThreadPoolExecutor(max_workers=largeur) as executeur:
        futurs = {executeur.submit(un, point): point for point in points}
        for futur in concurrent.futures.as_completed(futurs):
            point = futurs[futur]
            try:
                resultat = futur.result()
            except OSError as erreur:
                resultat = Resultat.echec(str(erreur))
            progression.termine(arbres.nom(point), resultat, reprise)
            yield point, resultat


def balayer(points, lancer, jobs, enregistrer):
    """Runs every point; a point that fails is rerun once, alone, after the
    others, so that a failure for want of memory shared with other runs gets
    the machine to itself. `enregistrer(point, result)` takes each final result."""
    a_reprendre = []
    for point, resultat in lancer(points, jobs, reprise=False):
        if resultat.reussi:
            enregistrer(point, resultat)
        else:
            a_reprendre.append(point)
    ordre = {cle(p): i for i, p in enumerate(points)}
    for point in sorted(a_reprendre, key=lambda p: ordre[cle(p)]):
        for point_repris, resultat in lancer([point], jobs, reprise=True):
            enregistrer(point_repris, resultat)


class Arbres:
    """Where each point is built: a tree of its own under one folder."""

    def __init__(self, dossier, defauts):
        self.dossier, self.defauts = Path(dossier), defauts

    def nom(self, point):
        return nom_point(point, self.defauts)

    def __call__(self, point):
        return self.dossier / self.nom(point)


# ------------------------------------------------------------- several machines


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


def lancer_machines(points, jobs, machines, envoi, revision, arbres, progression, reprise=False, rythme=0.2):
    """Hands the points to GNU parallel, which spreads them over the machines of
    --machines; each job unpacks the sources on its machine once, builds its
    point there and sends back the report. Yields (point, result) as jobs end."""
    lot = Path(tempfile.mkdtemp(prefix="lot-", dir=envoi))
    try:
        entree = lot / "points.tsv"
        with entree.open("w") as fichier:
            for point in points:
                fichier.write("\t".join([arbres.nom(point)] + [point[nom] for nom in CONSTANTES]) + "\n")
        journal = lot / "journal.tsv"
        resultats = lot / "resultats"
        # Alone, the build may use every core of its machine; otherwise one each.
        jobs_construction = "0" if reprise else "1"
        commande = [
            "parallel", "--sshloginfile", str(Path(machines).resolve()),
            "--basefile", f"lapins-{revision}.tar.gz", "--basefile", SCRIPT_DISTANT.name,
            "--workdir", ".", "--joblog", str(journal), "--results", f"{resultats}/{{#}}",
            "--colsep", "\t", "-a", str(entree), "-j", str(jobs) if jobs else "100%",
            "bash", SCRIPT_DISTANT.name, revision, jobs_construction,
        ] + [f"{{{i}}}" for i in range(1, len(CONSTANTES) + 2)]
        with (lot / "parallel.txt").open("w") as bavardage:
            try:
                processus = subprocess.Popen(
                    commande, cwd=envoi, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=bavardage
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
                time.sleep(rythme)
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


# ------------------------------------------------------------- CSV and table


def ligne_csv(point, resultat):
    ligne = {nom: point[nom] for nom in CONSTANTES}
    ligne.update(resultat.chiffres)
    ligne["secondes"] = resultat.secondes
    ligne["statut"] = resultat.statut
    return ligne


def lire_csv(chemin):
    """The rows of a CSV this tool wrote; none when it does not exist yet."""
    try:
        with open(chemin, newline="", encoding="utf-8") as fichier:
            lecteur = csv.DictReader(fichier)
            if lecteur.fieldnames is None:
                return []
            if tuple(lecteur.fieldnames) != COLONNES:
                raise ErreurUsage(f"--reprendre: {chemin} does not have the columns of a sweep's CSV")
            return list(lecteur)
    except FileNotFoundError:
        return []


def ecrire_csv(chemin, lignes):
    """Writes the whole file at once, so that a reader never sees half of it."""
    chemin = Path(chemin)
    provisoire = chemin.with_name(chemin.name + ".provisoire")
    with provisoire.open("w", newline="", encoding="utf-8") as fichier:
        ecrivain = csv.DictWriter(fichier, fieldnames=COLONNES, lineterminator="\n")
        ecrivain.writeheader()
        ecrivain.writerows(lignes)
    os.replace(provisoire, chemin)


class FichierCsv:
    """The CSV, extended by a row as each point completes, so that a sweep
    stopped half-way keeps what it computed; put in the grid's order at the end."""

    def __init__(self, chemin, lignes):
        self.chemin = Path(chemin)
        ecrire_csv(self.chemin, lignes)
        self.fichier = self.chemin.open("a", newline="", encoding="utf-8")
        self.ecrivain = csv.DictWriter(self.fichier, fieldnames=COLONNES, lineterminator="\n")

    def ajouter(self, ligne):
        self.ecrivain.writerow(ligne)
        self.fichier.flush()

    def fermer(self, lignes):
        self.fichier.close()
        ecrire_csv(self.chemin, lignes)


def formater_table(lignes, variables):
    """The table on standard output: the constants that vary, then the figures."""
    entetes = list(variables) + [court for _, court in COLONNES_TABLE]
    cles = list(variables) + [long for long, _ in COLONNES_TABLE]
    cellules = [[ligne[c] for c in cles] for ligne in lignes]
    largeurs = [max([len(e)] + [len(r[i]) for r in cellules]) for i, e in enumerate(entetes)]

    def rangee(valeurs):
        # Numbers right-aligned, the status (last) left-aligned.
        morceaux = [v.rjust(l) for v, l in zip(valeurs[:-1], largeurs)] + [valeurs[-1]]
        return "  ".join(morceaux).rstrip()

    return "\n".join([rangee(entetes)] + [rangee(r) for r in cellules]) + "\n"


# ------------------------------------------------------------- the plot

TAILLE_GRAPHIQUE = (12, 8)  # inches, at 100 dots an inch: 1200 x 800 px
RESOLUTION = 100


def matplotlib_disponible():
    try:
        import matplotlib  # noqa: F401
    except ImportError:
        return False
    return True


def interprete_avec_matplotlib(candidats=("/usr/bin/python3",)):
    """Another Python that has matplotlib: Debian's python3-matplotlib serves only
    Debian's interpreter, which may not be the first python3 on the PATH."""
    ici = Path(sys.executable).resolve()
    for candidat in candidats:
        if Path(candidat).exists() and Path(candidat).resolve() != ici:
            essai = subprocess.run([candidat, "-c", "import matplotlib"], capture_output=True)
            if essai.returncode == 0:
                return candidat
    return None


def titre_graphique(fixes, largeur=105):
    """The fixed constants, on as many lines as they need, cut between constants."""
    lignes = ["lapins:"]
    morceaux = [f"{nom} = {valeur}" for nom, valeur in fixes.items()]
    for i, morceau in enumerate(morceaux):
        morceau += "," if i < len(morceaux) - 1 else ""
        if len(lignes[-1]) + 1 + len(morceau) > largeur:
            lignes.append(morceau)
        else:
            lignes[-1] += " " + morceau
    return "\n".join(lignes)


def dessiner_graphique(lignes, variables, fixes, chemin, logarithmique=False):
    """The mean with its 95 % interval against the first varying constant, one
    line per value of the second if there is one, and the surviving percentage
    on a second axis. Failed points are left out. On a logarithmic scale, what
    is not positive (a mean of 0, a negative lower bound) is clipped."""
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    abscisse = variables[0]
    if len(variables) == 1:
        groupes = {None: lignes}
    else:
        groupes = {}
        for ligne in lignes:
            groupes.setdefault(ligne[variables[1]], []).append(ligne)

    figure, axe = plt.subplots(figsize=TAILLE_GRAPHIQUE, dpi=RESOLUTION)
    axe_pourcent = axe.twinx()
    couleurs = plt.rcParams["axes.prop_cycle"].by_key()["color"]
    # Alone, the percentage takes a colour of its own, that of its axis; with
    # several lines, each value of the second constant keeps one colour.
    couleur_pourcent = couleurs[1] if len(groupes) == 1 else "0.3"
    valeurs_x = set()
    for i, (valeur, groupe) in enumerate(groupes.items()):
        couleur = couleurs[i % len(couleurs)]
        reussies = sorted((l for l in groupe if l["statut"] == "ok"), key=lambda l: float(l[abscisse]))
        if not reussies:
            continue
        x = [float(l[abscisse]) for l in reussies]
        valeurs_x.update(x)
        moyennes = [float(l["moyenneLapinsVivants"]) for l in reussies]
        nom = "" if valeur is None else f"{variables[1]} = {valeur}: "
        axe.plot(x, moyennes, "o-", color=couleur, label=f"{nom}moyenneLapinsVivants, 95 % interval")
        avec_intervalle = [l for l in reussies if l["borneInfConfidenceInterval"]]
        if avec_intervalle:
            xi = [float(l[abscisse]) for l in avec_intervalle]
            mi = [float(l["moyenneLapinsVivants"]) for l in avec_intervalle]
            bas = [m - float(l["borneInfConfidenceInterval"]) for m, l in zip(mi, avec_intervalle)]
            haut = [float(l["borneSupConfidenceInterval"]) - m for m, l in zip(mi, avec_intervalle)]
            axe.errorbar(xi, mi, yerr=[bas, haut], fmt="none", ecolor=couleur, capsize=5, elinewidth=1.2)
        axe_pourcent.plot(
            x, [float(l["proportionPerdurationEspece"]) for l in reussies], "s--", color=couleur if len(groupes) > 1 else couleur_pourcent, alpha=0.7,
            label=f"{nom}proportionPerdurationEspece",
        )
    if logarithmique:
        axe.set_yscale("log", nonpositive="clip")
    axe.set_xlabel(abscisse, fontsize=12)
    axe.set_ylabel("moyenneLapinsVivants (living rabbits at the end, mean)", fontsize=12)
    axe_pourcent.set_ylabel("proportionPerdurationEspece (% of replications)", fontsize=12)
    axe_pourcent.set_ylim(0, 105)
    if len(groupes) == 1:
        axe_pourcent.yaxis.label.set_color(couleur_pourcent)
        axe_pourcent.tick_params(axis="y", colors=couleur_pourcent)
    if 0 < len(valeurs_x) <= 15:
        axe.set_xticks(sorted(valeurs_x))
    axe.grid(True, alpha=0.3)
    axe.set_title(titre_graphique(fixes), fontsize=11)
    poignees, etiquettes = axe.get_legend_handles_labels()
    poignees2, etiquettes2 = axe_pourcent.get_legend_handles_labels()
    axe.legend(poignees + poignees2, etiquettes + etiquettes2, loc="upper left", fontsize=9)
    figure.tight_layout()
    figure.savefig(chemin, dpi=RESOLUTION)
    plt.close(figure)


# ------------------------------------------------------------- the command


def coeurs():
    """The cores this process may run on, which a container or taskset may make
    fewer than the machine's."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


class Analyseur(argparse.ArgumentParser):
    def error(self, message):
        raise ErreurUsage(message)


def analyseur():
    p = Analyseur(
        prog=PROG,
        description="Runs one experiment of lapins per point of a grid of constants and prints the table of their reports.",
        epilog=f"Constants: {', '.join(CONSTANTES)}. Values: v1,v2,... or a range debut:fin:pas (fin included).",
    )
    p.add_argument("affectations", nargs="*", metavar="CONSTANTE=VALEURS", help="values of one constant, such as PROBAPROCREATION=0.05,0.1 or NBRMOISEXPERIENECE=60:100:20")
    p.add_argument("--jobs", "-j", type=int, default=None, help="points run side by side (default: the number of cores; with --machines, each machine's)")
    p.add_argument("--dossier", default="build-balayage", help="folder of the points' build trees (default: build-balayage)")
    p.add_argument("--csv", help="write every row to this CSV file, as points complete")
    p.add_argument("--reprendre", action="store_true", help="reuse the finished rows of the --csv file instead of running their points again")
    p.add_argument("--graphique", help="draw the plot to this .png or .svg file (needs matplotlib)")
    p.add_argument("--echelle-log", action="store_true", help="the mean on a logarithmic scale in the plot: populations grow exponentially with the months")
    p.add_argument("--machines", help="hand the points to GNU parallel, with this --sshloginfile of machines (':' is this one)")
    return p


def main(argv=None):
    reexecutable = argv is None
    argv = sys.argv[1:] if argv is None else list(argv)
    try:
        return balayage(argv, reexecutable)
    except ErreurUsage as erreur:
        print(f"{PROG}: error: {erreur}", file=sys.stderr)
        return 2
    except ErreurEnvironnement as erreur:
        print(f"{PROG}: {erreur}", file=sys.stderr)
        return 1


def balayage(argv, reexecutable=False):
    arguments = analyseur().parse_args(argv)
    if arguments.jobs is not None and arguments.jobs < 1:
        raise ErreurUsage(f"--jobs: {arguments.jobs}: at least one job")
    if arguments.reprendre and not arguments.csv:
        raise ErreurUsage("--reprendre: reuses the rows of --csv FILE, and no --csv is given")
    if arguments.machines and not Path(arguments.machines).is_file():
        raise ErreurUsage(f"--machines: {arguments.machines}: no such file")

    if arguments.echelle_log and not arguments.graphique:
        raise ErreurUsage("--echelle-log: sets the scale of --graphique, and no --graphique is given")
    if arguments.graphique:
        if Path(arguments.graphique).suffix.lower() not in (".png", ".svg"):
            raise ErreurUsage(f"--graphique: {arguments.graphique}: draws a .png or an .svg file")
        if not matplotlib_disponible():
            autre = interprete_avec_matplotlib() if reexecutable else None
            if autre is None:
                raise ErreurEnvironnement(
                    f"--graphique needs matplotlib, which {sys.executable} does not have "
                    "(on Debian: apt-get install python3-matplotlib, then run with /usr/bin/python3)"
                )
            print(f"{PROG}: {sys.executable} has no matplotlib; running under {autre}, which has it", file=sys.stderr)
            sys.stderr.flush()
            os.execv(autre, [autre, str(Path(__file__).resolve()), *argv])

    axes = lire_affectations(arguments.affectations)
    defauts = lire_defauts()
    jobs = arguments.jobs or coeurs()
    points = grille(axes, defauts)
    verifier_grille(points, jobs)
    points = canoniser(points)
    variables = [nom for nom, _ in axes if len({p[nom] for p in points}) > 1]
    if arguments.graphique and not 1 <= len(variables) <= 2:
        raise ErreurUsage(f"--graphique: draws one or two constants that vary; this sweep varies {len(variables)}")
    fixes = {nom: points[0][nom] for nom in CONSTANTES if nom not in variables}
    if not variables:
        # Nothing varies: show the constants the command names.
        variables = [nom for nom, _ in axes]

    # Finished rows of the CSV: those of the grid are not run again, the
    # others (another sweep's) stay in the file.
    faits = {}
    for ligne in lire_csv(arguments.csv) if arguments.reprendre else []:
        try:
            ligne.update({n: canonique(n, ligne[n]) for n in CONSTANTES})
        except (ValueError, decimal.InvalidOperation):
            continue
        if ligne["statut"] == "ok":
            faits[cle(ligne)] = ligne
    dans_grille = {cle(p) for p in points}
    etrangeres = [ligne for c, ligne in faits.items() if c not in dans_grille]
    lignes = {cle(p): faits[cle(p)] for p in points if cle(p) in faits}
    a_faire = [p for p in points if cle(p) not in lignes]

    progression = Progression(len(points), deja=len(lignes))
    arbres = Arbres(arguments.dossier, defauts)
    if arguments.machines:
        envoi, revision = preparer_envoi(arguments.dossier, progression)
        machines_jobs = arguments.jobs

        def lancer(pts, _jobs, reprise=False):
            return lancer_machines(
                pts, 1 if reprise else machines_jobs, arguments.machines, envoi, revision, arbres, progression, reprise
            )
    else:
        def lancer(pts, jobs_, reprise=False):
            return lancer_local(pts, jobs_, arbres, progression, reprise=reprise)

    ou = f"on the machines of {arguments.machines}" if arguments.machines else f"{min(jobs, max(len(a_faire), 1))} at a time"
    progression.ecrire(
        f"{PROG}: {len(points)} points, {len(lignes)} already in {arguments.csv}, {len(a_faire)} to run {ou}, "
        f"built under {arguments.dossier}"
        if arguments.reprendre
        else f"{PROG}: {len(points)} points to run {ou}, built under {arguments.dossier}"
    )
    fichier = FichierCsv(arguments.csv, list(lignes.values()) + etrangeres) if arguments.csv else None

    def enregistrer(point, resultat):
        ligne = ligne_csv(point, resultat)
        lignes[cle(point)] = ligne
        if fichier is not None:
            fichier.ajouter(ligne)

    try:
        balayer(a_faire, lancer, jobs, enregistrer)
    finally:
        progression.fin()
        if fichier is not None:
            fichier.fermer([lignes[cle(p)] for p in points if cle(p) in lignes] + etrangeres)

    ordonnees = [lignes[cle(p)] for p in points]
    sys.stdout.write(formater_table(ordonnees, variables))
    sys.stdout.flush()
    echecs = [l for l in ordonnees if l["statut"] != "ok"]
    if arguments.graphique:
        if len(echecs) < len(ordonnees):
            dessiner_graphique(ordonnees, variables, fixes, arguments.graphique, arguments.echelle_log)
        else:
            print(f"{PROG}: no point succeeded, no plot drawn", file=sys.stderr)
    if echecs:
        print(f"{PROG}: {len(echecs)} of {len(ordonnees)} points failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
