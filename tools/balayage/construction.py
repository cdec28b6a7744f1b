"""The one build of a sweep, and what a build is: its revision, compiler and
flags, which tell one build's rows from another's, and the digest of the
program it made, which is recorded only (the build's date is compiled in).

By default a sweep builds lapins-experience once, in DOSSIER/construction,
reused by the next sweeps and rebuilt only where the sources changed; each
point runs it with its constants. The program run is a copy named by its
digest, DOSSIER/programmes/lapins-experience-DIGEST, so that a sweep started
on the same folder after a change of the sources never rebuilds the program
that another sweep is running."""

import contextlib
import fcntl
import hashlib
import json
import os
import re
import shlex
import shutil
import socket
import subprocess
from pathlib import Path

from . import description
from .atomique import remplacer
from .outil import PROG, RACINE, ErreurEnvironnement, ErreurUsage
from .processus import Arrete, Enfants
from .rapport import fin_du_programme

PROGRAMME = description.PROGRAMME
# How the tool configures every tree it builds in: the compile commands say
# which flags the build has.
OPTIONS_CONFIGURATION = ["-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF", "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"]
# What makes one build's rows another's: a different program for the same
# constants and key, perhaps.
IDENTITE = ("revision", "modifications", "empreinte_modifications", "identifiant", "version", "drapeaux")
# What is known of it before building: its sources.
IDENTITE_SOURCES = IDENTITE[:3]
# The unit whose compile command stands for the build's flags.
UNITE_TEMOIN = "src/experience.cpp"


def revision_locale(racine=RACINE):
    """{revision: the full commit id of the sources, modifications: whether
    their tree has changes, empreinte_modifications: a digest of those
    changes, which tells two changed trees apart}; outside git, no revision
    and changes of unknown extent."""
    try:
        revision = subprocess.run(
            ["git", "-C", str(racine), "rev-parse", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
        changes = subprocess.run(
            ["git", "-C", str(racine), "diff", "HEAD", "--binary"], capture_output=True, check=True
        ).stdout
    except (OSError, subprocess.CalledProcessError):
        return {"revision": None, "modifications": True, "empreinte_modifications": None}
    return {
        "revision": revision,
        "modifications": bool(changes),
        "empreinte_modifications": hashlib.sha256(changes).hexdigest() if changes else None,
    }


def sha256(chemin):
    empreinte = hashlib.sha256()
    with open(chemin, "rb") as fichier:
        for bloc in iter(lambda: fichier.read(1 << 20), b""):
            empreinte.update(bloc)
    return empreinte.hexdigest()


def lire_cache(texte):
    """{variable: value} of a CMakeCache.txt."""
    cache = {}
    for ligne in texte.splitlines():
        trouve = re.fullmatch(r"([A-Za-z0-9_.+-]+):[A-Z]+=(.*)", ligne)
        if trouve:
            cache[trouve[1]] = trouve[2]
    return cache


def drapeaux_de(commande, sources, arbre):
    """The options of a compile command that say how it compiles: the compiler,
    the object and the source left out, the paths of the sources and of the
    tree as <sources> and <construction> (the same build elsewhere is the same
    build), and the constants' definitions left out (a point's, or the
    build's defaults, which lapins-experience replaces)."""
    mots = shlex.split(commande)[1:]
    drapeaux, sauter = [], False
    for mot in mots:
        if sauter:
            sauter = False
            continue
        if mot in ("-o", "-c"):
            sauter = True
            continue
        # A constant's definition has a value, which a switch such as -DLAPINS_AVX2 has not.
        if re.match(r"-DLAPINS_[A-Z]+=", mot):
            continue
        for chemin, nom in sorted(((sources, "<sources>"), (arbre, "<construction>")), key=lambda c: -len(c[0])):
            if chemin and chemin in mot:
                mot = mot.replace(chemin, nom)
        drapeaux.append(mot)
    return drapeaux


def decrire(cache, compilateur, commandes):
    """What a build is, from the texts of its tree's CMakeCache.txt,
    CMakeCXXCompiler.cmake and compile_commands.json."""
    cache = lire_cache(cache)
    identifiant = re.search(r'set\(CMAKE_CXX_COMPILER_ID "([^"]*)"\)', compilateur)
    version = re.search(r'set\(CMAKE_CXX_COMPILER_VERSION "([^"]*)"\)', compilateur)
    sources, arbre = cache.get("CMAKE_HOME_DIRECTORY", ""), cache.get("CMAKE_CACHEFILE_DIR", "")
    temoin = [c for c in json.loads(commandes) if c.get("file", "").endswith("/" + UNITE_TEMOIN)]
    if not temoin:
        raise ValueError(f"compile_commands.json has no command for {UNITE_TEMOIN}")
    commande = temoin[0].get("command") or shlex.join(temoin[0]["arguments"])
    return {
        "compilateur": cache.get("CMAKE_CXX_COMPILER", ""),
        "identifiant": identifiant[1] if identifiant else "",
        "version": version[1] if version else "",
        "type": cache.get("CMAKE_BUILD_TYPE", ""),
        "drapeaux": drapeaux_de(commande, sources, arbre),
    }


def cle_de_version(texte):
    """3.25.1 after 3.9.6, as versions go (a text's order would put 3.9 last)."""
    return [(0, int(m), "") if m.isdigit() else (1, 0, m) for m in re.findall(r"\d+|[^\d.]+", texte)]


def fichiers_de_description(arbre):
    """The paths of the three files that describe a tree's build: a tree that
    a newer CMake configured again holds the files of each version, the
    newest the one in use."""
    arbre = Path(arbre)
    compilateurs = sorted(
        arbre.glob("CMakeFiles/*/CMakeCXXCompiler.cmake"), key=lambda c: cle_de_version(c.parent.name)
    )
    return arbre / "CMakeCache.txt", compilateurs[-1] if compilateurs else None, arbre / "compile_commands.json"


def decrire_arbre(arbre):
    cache, compilateur, commandes = fichiers_de_description(arbre)
    if compilateur is None:
        raise ValueError(f"{arbre} has no CMakeFiles/*/CMakeCXXCompiler.cmake")
    return decrire(cache.read_text(), compilateur.read_text(), commandes.read_text())


def identite(construction, cles=IDENTITE):
    return tuple(json.dumps(construction.get(cle), sort_keys=True) for cle in cles)


@contextlib.contextmanager
def verrou_exclusif(chemin):
    """One build at a time in a tree: sweeps started together on one folder
    wait for each other's build, then find the tree built."""
    descripteur = os.open(chemin, os.O_RDWR | os.O_CREAT, 0o666)
    try:
        fcntl.flock(descripteur, fcntl.LOCK_EX)
        yield
    finally:
        os.close(descripteur)


def generateur():
    """Ninja where it is installed: it compiles a target's units while the
    libraries it links are still being built, which make does not (a build of
    lapins-experience on 2 cores: 3.9 s against 5.2 s)."""
    return ["-G", "Ninja"] if shutil.which("ninja") else []


def autres_sources(arbre, racine=RACINE):
    """The sources a tree was configured from (its CMakeCache.txt's
    CMAKE_HOME_DIRECTORY) when they are not `racine`'s, else None. A tree of
    another checkout builds that checkout's program, whatever this one's
    sources say."""
    try:
        texte = (Path(arbre) / "CMakeCache.txt").read_text(errors="replace")
    except OSError:
        return None
    sources = lire_cache(texte).get("CMAKE_HOME_DIRECTORY")
    if sources is None or os.path.realpath(sources) == os.path.realpath(racine):
        return None
    return sources


def configurer_et_construire(arbre, journal, enfants, jobs, cible=PROGRAMME):
    """Configures the tree if it is new (or lacks the compile commands), then
    builds `cible` in it, unless `cible` is None. Returns None, or the step
    that failed and its status (a tree configured from other sources is
    neither configured again nor built)."""
    autres = autres_sources(arbre)
    if autres is not None:
        return f"{arbre} was configured from the sources in {autres}, not these ({RACINE}); remove it, or give another --dossier"
    etapes = []
    if not (arbre / "CMakeCache.txt").exists() or not (arbre / "compile_commands.json").exists():
        etapes.append(
            ("configure", ["cmake", "-S", str(RACINE), "-B", str(arbre), *generateur(), *OPTIONS_CONFIGURATION])
        )
    if cible:
        etapes.append(("build", ["cmake", "--build", str(arbre), "--target", cible, "-j", str(jobs)]))
    with journal.open("w") as sortie:
        for etape, commande in etapes:
            try:
                statut, _, _ = enfants.executer(commande, sortie=sortie, erreurs=sortie)
            except FileNotFoundError:
                raise ErreurEnvironnement("cmake is not installed (apt-get install cmake)") from None
            if enfants.arret:
                raise Arrete()
            if statut != 0:
                return fin_du_programme(etape, statut)
    return None


def dernieres_lignes(chemin, nombre=1):
    try:
        lignes = [l for l in Path(chemin).read_text(errors="replace").splitlines() if l.strip()]
    except OSError:
        return ""
    return " / ".join(l.strip() for l in lignes[-nombre:])


def voir(journal):
    """Where the build's words are, and the last of them; a log that holds none (a step killed before
    it wrote, a log that could not be written) says so."""
    derniere = dernieres_lignes(journal)
    return f"see {journal}: {derniere}" if derniere else f"{journal} holds no word of it"


def configurer_construction(dossier, enfants):
    """Configures DOSSIER/construction if it is new, and says what its builds
    are, before anything is compiled: a second of work at most, so that a
    sweep says at once whether it may add rows to a file of another build.
    Every point's tree of --reconstruire is configured as it is."""
    dossier = Path(dossier).resolve()
    arbre = dossier / "construction"
    autres = autres_sources(arbre)
    if autres is not None:
        raise ErreurUsage(
            f"--dossier: {arbre} was configured from the sources in {autres}, not from these ({RACINE}): it would run "
            "that checkout's program; give another --dossier (each checkout has its own by default), or remove that one"
        )
    try:
        arbre.mkdir(parents=True, exist_ok=True)
        with verrou_exclusif(dossier / "construction.verrou"):
            journal = arbre / "balayage-construction.txt"
            echec = configurer_et_construire(arbre, journal, enfants, 1, cible=None)
            if echec:
                raise ErreurEnvironnement(f"the build failed: {echec}, {voir(journal)}")
            description = decrire_arbre(arbre)
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot build under {dossier}: {erreur.strerror or erreur}") from None
    except ValueError as erreur:
        raise ErreurEnvironnement(f"cannot tell how {arbre} builds: {erreur}") from None
    description.update(machine=":", hote=socket.gethostname(), programme="lapins", **revision_locale())
    return description


def construire_experience(dossier, enfants, jobs, description):
    """Builds lapins-experience once in DOSSIER/construction, configured by
    configurer_construction, and returns the copy to run; its digest goes in
    the build's description."""
    dossier = Path(dossier).resolve()
    arbre = dossier / "construction"
    try:
        with verrou_exclusif(dossier / "construction.verrou"):
            journal = arbre / "balayage-construction.txt"
            echec = configurer_et_construire(arbre, journal, enfants, jobs)
            if echec:
                raise ErreurEnvironnement(f"the build of {PROGRAMME} failed: {echec}, {voir(journal)}")
            construit = arbre / PROGRAMME
            empreinte = sha256(construit)
            programmes = dossier / "programmes"
            programmes.mkdir(exist_ok=True)
            programme = programmes / f"{PROGRAMME}-{empreinte[:16]}"
            if not programme.exists():
                with remplacer(programme, mode=0o755) as provisoire:
                    shutil.copyfile(construit, provisoire)
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot build under {dossier}: {erreur.strerror or erreur}") from None
    description.update(programme=PROGRAMME, sha256=empreinte)
    return programme


def preparer_programme(dossier, jobs, ecrire=None):
    """The sweep's program chosen, before its grid is checked: the one already in use, the installed
    one, or in a checkout the one build under `dossier`, built now if it is not (`ecrire` tells it)."""
    if description.connue() is not None:
        return description.courante()
    enfants = Enfants()
    construction = configurer_construction(dossier, enfants)
    if ecrire is not None and not (Path(dossier) / "construction" / PROGRAMME).exists():
        ecrire(f"{PROG}: building {PROGRAMME} under {dossier}, which checks the grid and runs the points")
    return description.utiliser(construire_experience(dossier, enfants, jobs, construction))
