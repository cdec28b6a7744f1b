"""Running a point with lapins-experience, built once for the sweep: one run
per point gives every output the sweep needs, each to its file in the
point's folder (DOSSIER/points/NOM):

    rapport.txt       the report, byte for byte what lapins built with those constants prints
    resume.csv        the report's figures, which make the point's row
    replications.csv  a row a replication
    mois.csv          a row a month of each replication

They are kept there after the sweep, asked for or not, so that the tables
of replications and months, the plots and the page can be made from them
(donnees.py reads them back). A run writes them in a folder of its own
beside them (.en-cours-XXXXXXXX), renamed into place once it is whole, the
point's folder locked meanwhile (a file of DOSSIER/.verrous, so that the
point's folder holds its outputs alone): sweeps that share a --dossier
(the default one of a checkout) never find a point's files half replaced,
and the sweep reads its tables' rows from what its own run wrote, whatever
another run puts there after it. The folder of a run that was killed is
removed by the next run of its point."""

import contextlib
import fcntl
import hashlib
import os
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from .constantes import GRAINE, noms
from .construction import PROGRAMME, configurer_construction, construire_experience
from .executant import (
    OCTETS_CONSTRUCTION,
    SECONDES_COEUR_CONSTRUCTION,
    SECONDES_CONFIGURATION,
    SECONDES_CONSTRUCTION_EXPERIENCE,
    duree,
    octets,
)
from . import installation
from .graine import argument_graine
from .lignes import CHIFFRE, ENTIER
from .processus import Arrete
from .description import colonnes
from .rapport import Resultat, derniere_ligne, fin_du_programme

# Each output of lapins-experience, and its file in a point's folder.
FICHIERS = {"rapport": "rapport.txt", "resume": "resume.csv", "replications": "replications.csv", "mois": "mois.csv"}


def arguments_point(point):
    """A point as lapins-experience's arguments: its constants and its key."""
    return [f"{nom}={point[nom]}" for nom in noms()] + ["--graine", argument_graine(point[GRAINE])]


def arguments_sorties(dossier):
    arguments = []
    for sorte, fichier in FICHIERS.items():
        arguments += ["--sortie", f"{sorte}={Path(dossier) / fichier}"]
    return arguments


def lire_resume(texte):
    """The figures of a point's row from lapins-experience's resume: {figure:
    text}, or why it is not one."""
    lignes = texte.splitlines()
    entete = colonnes("resume")
    if len(lignes) != 2 or tuple(lignes[0].split(",")) != entete:
        return None, "the resume is not a header and one row"
    valeurs = lignes[1].split(",")
    if len(valeurs) != len(entete):
        return None, f"the resume's row has {len(valeurs)} fields"
    chiffres = dict(zip(entete, valeurs))
    bornes = (chiffres["borneInfConfidenceInterval"], chiffres["borneSupConfidenceInterval"])
    if (
        not all(CHIFFRE.fullmatch(chiffres[n]) for n in ("moyenneLapinsVivants", "proportionPerdurationEspece"))
        or not ENTIER.fullmatch(chiffres["nombreDisparitionEspece"])
        or (bornes != ("", "") and not all(CHIFFRE.fullmatch(b) for b in bornes))
    ):
        return None, f"the resume's row is not figures: {lignes[1][:200]!r}"
    return chiffres, None


# The folder of the points' locks, beside the points' folders; and the
# folders a point's runs write in.
VERROUS = ".verrous"
PREFIXE_PROVISOIRE = ".en-cours-"


@contextlib.contextmanager
def verrou_point(dossier):
    """The point's folder (DOSSIER/points/NOM) to this process alone while its
    outputs are replaced or removed: no other sweep sees half of one run's
    files and half of another's, or none of them. Its lock is a file named by
    a digest of the point's name, which may be as long as a name can be."""
    dossier = Path(dossier)
    verrous = dossier.parent.parent / VERROUS
    verrous.mkdir(exist_ok=True)
    chemin = verrous / hashlib.sha256(dossier.name.encode()).hexdigest()[:32]
    descripteur = os.open(chemin, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(descripteur, fcntl.LOCK_EX)
        yield
    finally:
        os.close(descripteur)


def nettoyer(dossier):
    """The folders of killed runs of the point, removed: a live run holds a
    lock on its own (dossier_provisoire), a killed one's is free."""
    try:
        entrees = [e for e in os.scandir(dossier) if e.name.startswith(PREFIXE_PROVISOIRE)]
    except OSError:
        return
    for entree in entrees:
        try:
            descripteur = os.open(entree.path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(descripteur, fcntl.LOCK_EX | fcntl.LOCK_NB)
            shutil.rmtree(entree.path, ignore_errors=True)
        except BlockingIOError:
            pass
        finally:
            os.close(descripteur)


@contextlib.contextmanager
def dossier_provisoire(dossier):
    """A folder of this run's own in the point's folder, locked while it
    lives and removed after; those that killed runs left, removed first."""
    nettoyer(dossier)
    while True:
        chemin = tempfile.mkdtemp(dir=dossier, prefix=PREFIXE_PROVISOIRE)
        try:
            descripteur = os.open(chemin, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        except FileNotFoundError:
            continue
        fcntl.flock(descripteur, fcntl.LOCK_EX)
        # Another run may have taken it for a killed one's between its making and its lock.
        try:
            if os.stat(chemin).st_ino == os.fstat(descripteur).st_ino:
                break
        except FileNotFoundError:
            pass
        os.close(descripteur)
    try:
        yield Path(chemin)
    finally:
        shutil.rmtree(chemin, ignore_errors=True)
        os.close(descripteur)


def effacer(dossier):
    """A point's outputs of an earlier run, removed when it runs again and
    fails: a failed point shows none, rather than another run's."""
    with verrou_point(dossier):
        for fichier in FICHIERS.values():
            with contextlib.suppress(FileNotFoundError):
                os.unlink(Path(dossier) / fichier)


def ranger(provisoire, dossier):
    """The files of a whole run, renamed into the point's folder: {name: the
    file, open}, for the sweep to read what this run wrote."""
    ouverts = {}
    try:
        with verrou_point(dossier):
            for fichier in FICHIERS.values():
                ouverts[fichier] = open(Path(provisoire) / fichier, "rb")
            for fichier in FICHIERS.values():
                os.replace(Path(provisoire) / fichier, Path(dossier) / fichier)
    except BaseException:
        for ouvert in ouverts.values():
            ouvert.close()
        raise
    return ouverts


def resultat_des_sorties(dossier, secondes, ouverts=None):
    """The point's Resultat from the files of a run that ended with status 0
    (`ouverts`, those ranger opened, or by their names in `dossier`)."""
    try:
        if ouverts is not None:
            ouverts[FICHIERS["resume"]].seek(0)
            octets = ouverts[FICHIERS["resume"]].read(1 << 16)
        else:
            octets = (Path(dossier) / FICHIERS["resume"]).read_bytes()
    except OSError as erreur:
        return Resultat.echec(f"{PROGRAMME} wrote no resume: {erreur.strerror}")
    chiffres, erreur = lire_resume(octets.decode("utf-8", errors="replace"))
    if erreur:
        return Resultat.echec(f"unreadable output of {PROGRAMME}: {erreur}")
    return Resultat(chiffres, f"{secondes:.3f}", "ok", sorties=Path(dossier), ouverts=ouverts)


class ExecutantExperience:
    """The point's constants and key given to lapins-experience, built once."""

    reconstruire = False

    def __init__(self):
        self.programme = None
        self.constructions = []

    def preparer(self, dossier, enfants, jobs):
        """What the one build is, for the manifest, before it is made."""
        self.dossier = dossier
        if installation.programme_installe():
            self.constructions = [installation.decrire(installation.programme_installe())]
            return self.constructions
        self.constructions = [configurer_construction(dossier, enfants)]
        return self.constructions

    def construire(self, enfants, jobs):
        """The one build, before the first point; installed, none."""
        if installation.programme_installe():
            self.programme = installation.programme_installe()
            return
        self.programme = construire_experience(self.dossier, enfants, jobs, self.constructions[0])

    def octets_construction(self):
        """What the one build's tree takes on disk; the installed program has none."""
        return 0 if installation.programme_installe() else OCTETS_CONSTRUCTION

    def cout(self, nombre, coeurs=None, jobs=None, octets_sorties=0):
        """One build (per machine when `coeurs` is not known: --machines), then
        the runs, whose outputs stay in the points' folders. Installed, no build."""
        if installation.programme_installe():
            return (
                f"no build (the installed {PROGRAMME}), {nombre} run{'s' if nombre != 1 else ''}, "
                f"{octets(octets_sorties)} of outputs"
            )
        if coeurs:
            secondes = SECONDES_CONFIGURATION + max(
                SECONDES_COEUR_CONSTRUCTION / coeurs, SECONDES_CONSTRUCTION_EXPERIENCE
            )
            construction = f"one build of {PROGRAMME}, about {duree(secondes)} on {coeurs} cores"
        else:
            construction = (
                f"one build of {PROGRAMME} a machine, about {duree(SECONDES_COEUR_CONSTRUCTION)} of one core each"
            )
        return (
            f"{construction} (a check alone when it is up to date), then {nombre} run{'s' if nombre != 1 else ''}, "
            f"{octets(self.octets_construction() + octets_sorties)} of build tree and outputs"
        )

    def __call__(self, point, dossier, jobs_construction, enfants):
        dossier = Path(dossier)
        dossier.mkdir(parents=True, exist_ok=True)
        with dossier_provisoire(dossier) as provisoire:
            debut = time.monotonic()
            statut, _, erreurs = enfants.executer(
                [str(self.programme), *arguments_point(point), *arguments_sorties(provisoire)],
                sortie=subprocess.DEVNULL,
            )
            secondes = time.monotonic() - debut
            if enfants.arret:
                raise Arrete()
            if statut != 0:
                effacer(dossier)
                erreur = derniere_ligne(erreurs.decode("utf-8", errors="replace"))
                return Resultat.echec(fin_du_programme(PROGRAMME, statut) + (f": {erreur}" if erreur else ""))
            return resultat_des_sorties(dossier, secondes, ranger(provisoire, dossier))
