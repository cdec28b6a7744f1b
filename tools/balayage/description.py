"""What lapins-experience reads and writes, as the program itself says it
(lapins-experience --description): the constants with their kinds,
defaults, bounds, labels, units and meanings, the sorts of outputs and
their columns, the default key, the report's Student quantiles. The tool
states none of it: it asks the program that runs its points, once a sweep,
and has that program judge the points (lapins-experience --verifier), with
its own rules and messages.

The program is the sweep's: installed, the lapins-experience beside the
command; in a checkout, the one build under --dossier that runs the points
(construction.py), made before the grid is checked."""

import dataclasses
import functools
import json
import os
import subprocess
import threading
from pathlib import Path

from .outil import ErreurEnvironnement

PROGRAMME = "lapins-experience"
SORTES_DE_CONSTANTES = ("entier", "probabilite", "cumulee")


@dataclasses.dataclass(frozen=True)
class Constante:
    nom: str
    sorte: str  # entier, probabilite (single precision) or cumulee (double precision, not decreasing)
    defaut: str  # the program's configured value
    minimum: str
    maximum: str
    libelle: str  # a short name, for legends and titles
    unite: str  # "" for a count or a plain probability
    sens: str  # what it means, in a line


@dataclasses.dataclass(frozen=True)
class Description:
    programme: str  # the program that gave it
    version: str
    constantes: tuple  # of Constante, in the program's order, which is the CSV's
    sortes: dict  # {sort: the columns its CSV starts with}, () for the report
    graine: str  # the default key, as --graine takes it
    student: tuple  # the report's Student quantiles, entry i for i + 1 degrees of freedom
    liees: tuple  # the constants each rule between constants ties together, a tuple a rule; None: unknown
    mois_quasi: object  # the last month whose quasi-extinction the program works out; None: it does not say

    @functools.cached_property
    def noms(self):
        return tuple(c.nom for c in self.constantes)

    @functools.cached_property
    def entieres(self):
        return frozenset(c.nom for c in self.constantes if c.sorte == "entier")

    @functools.cached_property
    def cumulees(self):
        return tuple(c.nom for c in self.constantes if c.sorte == "cumulee")

    def constante(self, nom):
        return next(c for c in self.constantes if c.nom == nom)

    def colonnes(self, sorte):
        """The header of that sort's CSV, as a tuple; a sort the program does not describe stops the tool."""
        try:
            return self.sortes[sorte]
        except KeyError:
            raise ErreurEnvironnement(
                f"{self.programme} describes no output {sorte!r} (its sorts: {', '.join(self.sortes)}): "
                "it is not a lapins-experience this tool can run"
            ) from None


def lire(texte, programme):
    """The Description of the JSON that `programme --description` printed. Fields it does not know, the
    tool ignores; one it needs that is missing or of another type stops it."""
    try:
        d = json.loads(texte)
        constantes = tuple(
            Constante(**{champ.name: str(c[champ.name]) for champ in dataclasses.fields(Constante)})
            for c in d["constantes"]
        )
        sortes = {str(s["nom"]): tuple(str(c) for c in s["colonnes"]) for s in d["sortes"]}
        description = Description(
            str(programme),
            str(d["version"]),
            constantes,
            sortes,
            str(d["graine"]),
            tuple(float(t) for t in d["student"]),
            tuple(tuple(str(n) for n in regle) for regle in d["liees"]) if "liees" in d else None,
            int(d["limitesQuasiExtinction"]["mois"]) if "limitesQuasiExtinction" in d else None,
        )
    except (ValueError, KeyError, TypeError) as erreur:
        raise ErreurEnvironnement(
            f"{programme} --description is not a description this tool reads ({erreur})"
        ) from None
    inconnues = [c.nom for c in constantes if c.sorte not in SORTES_DE_CONSTANTES]
    if inconnues or not constantes:
        raise ErreurEnvironnement(
            f"{programme} --description: constants of a kind this tool does not know: {', '.join(inconnues)}"
        )
    return description


_lues = {}  # {(path, modification time, size): Description}
_verrou = threading.Lock()
_courante = {"description": None}


def demander(programme):
    """`programme --description`, asked once a program (a new build at the same path is asked again)."""
    programme = Path(programme)
    try:
        etat = programme.stat()
    except OSError as erreur:
        raise ErreurEnvironnement(f"{programme}: {erreur.strerror or erreur}") from None
    cle = (str(programme), etat.st_mtime_ns, etat.st_size)
    with _verrou:
        if cle not in _lues:
            try:
                fin = subprocess.run(
                    [str(programme), "--description"], capture_output=True, stdin=subprocess.DEVNULL, timeout=60
                )
            except (OSError, subprocess.TimeoutExpired) as erreur:
                raise ErreurEnvironnement(f"cannot ask {programme} --description: {erreur}") from None
            if fin.returncode != 0:
                raise ErreurEnvironnement(
                    f"{programme} --description exited with status {fin.returncode}: "
                    + fin.stderr.decode("utf-8", errors="replace").strip()[-300:]
                )
            _lues[cle] = lire(fin.stdout.decode("utf-8", errors="replace"), programme)
        return _lues[cle]


def utiliser(programme):
    """The program whose description and checks the tool takes from now on; its Description."""
    _courante["description"] = demander(programme)
    return _courante["description"]


def connue():
    """The Description in use, or the installed program's; None when it is yet to be built."""
    if _courante["description"] is None:
        installe = os.environ.get("LAPINS_BALAYAGE_PROGRAMME")
        if installe:
            utiliser(installe)
    return _courante["description"]


def courante():
    """The Description in use (construction.preparer_programme, or utiliser, chose its program)."""
    description = connue()
    if description is None:
        raise ErreurEnvironnement(
            f"no {PROGRAMME} to ask what it reads and writes: a sweep builds one under --dossier first "
            "(construction.preparer_programme), and the installed command names its own (LAPINS_BALAYAGE_PROGRAMME)"
        )
    return description


# ---------------------------------------------------------------- the checks


class Verdict:
    """lapins-experience --verifier's line for a point: ok and its words in their one spelling, or refused
    and why; `ensemble` when each word was taken alone but not with the others (the rules between
    constants)."""

    def __init__(self, ligne):
        self.ligne = ligne
        self.ensemble = ligne.startswith("refused together: ")
        self.refus = ligne.partition(": ")[2] if ligne.startswith("refused") else None
        self.mots = ligne.split()[1:] if ligne.startswith("ok") else []

    def valeurs(self):
        """{constant or --graine: its one spelling} of a point taken."""
        return dict(mot.partition("=")[::2] for mot in self.mots)


def verdicts(lignes, programme=None):
    """The verdicts on points, a line of words each (CONSTANTE=valeur ..., --graine=K1,K2,...), in their
    order, from one run of `programme --verifier` (the program in use by default), the lines written as
    it reads them: a hundred million points cost one process and a few lines of memory. Closing the
    generator early ends the program."""
    programme = str(programme or courante().programme)
    try:
        processus = subprocess.Popen(
            [programme, "--verifier"],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            encoding="utf-8",
            errors="replace",
        )
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot run {programme} --verifier: {erreur.strerror or erreur}") from None

    def ecrire():
        try:
            for ligne in lignes:
                processus.stdin.write(ligne + "\n")
        except (BrokenPipeError, ValueError):
            pass  # ended early: the reader has what it wanted
        finally:
            try:
                processus.stdin.close()
            except BrokenPipeError:
                pass

    ecrivain = threading.Thread(target=ecrire, daemon=True)
    ecrivain.start()
    fini = False
    try:
        for ligne in processus.stdout:
            yield Verdict(ligne.rstrip("\n"))
        fini = True
    finally:
        if not fini:
            processus.kill()
        processus.stdout.close()
        ecrivain.join()
        erreurs = processus.stderr.read()
        processus.stderr.close()
        statut = processus.wait()
    if statut != 0:
        raise ErreurEnvironnement(f"{programme} --verifier exited with status {statut}: {erreurs.strip()[-300:]}")


def colonnes(sorte):
    """The header of that sort's CSV, as the program in use writes it."""
    return courante().colonnes(sorte)


def verdict(ligne, programme=None):
    """The verdict on one point."""
    return list(verdicts([ligne], programme))[0]
