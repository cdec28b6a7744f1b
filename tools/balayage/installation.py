"""The sweep tool installed (cmake --install, or the Debian package): the
command lapins-balayage sets LAPINS_BALAYAGE_PROGRAMME to the
lapins-experience installed beside it, and every point runs that program
instead of a build of the sources, which an installation does not have. In
a checkout the variable is unset and the tool builds as it always has; set
by hand, it names the program to run."""

import argparse
import hashlib
import os
import re
import socket
import subprocess
from pathlib import Path

from .outil import RACINE, ErreurEnvironnement

VARIABLE = "LAPINS_BALAYAGE_PROGRAMME"
NOM = "lapins-balayage"


def programme_installe():
    """The lapins-experience to run instead of building one, or None."""
    chemin = os.environ.get(VARIABLE)
    return Path(chemin) if chemin else None


def version_du_programme(programme):
    """The lines of `programme --version`, or why there are none."""
    try:
        fin = subprocess.run([str(programme), "--version"], capture_output=True, text=True, timeout=60)
    except OSError as erreur:
        return None, f"{programme}: {erreur.strerror or erreur}"
    if fin.returncode != 0:
        return None, f"{programme} --version exited with status {fin.returncode}"
    return fin.stdout.splitlines(), None


def decrire(programme):
    """What the installed program is, for the manifest, as a build is
    described: its revision and version from --version, its digest."""
    lignes, erreur = version_du_programme(programme)
    if erreur:
        raise ErreurEnvironnement(f"the installed program cannot be run: {erreur}")
    empreinte = hashlib.sha256(Path(programme).read_bytes()).hexdigest()
    return {
        "compilateur": "",
        "identifiant": "installed",
        "version": lignes[0] if lignes else "",
        "type": "",
        "drapeaux": [],
        "machine": ":",
        "hote": socket.gethostname(),
        "programme": "lapins-experience",
        "sha256": empreinte,
        **revision_des_lignes(lignes),
    }


def revision_des_lignes(lignes):
    """{revision, modifications, empreinte_modifications} of the lines of --version ("revision
    <12 hex>[-modified]"): the program's sources, as far as it knows them; no revision, and changes of
    unknown extent, when it names none."""
    revision = next((l.split()[1] for l in lignes if l.startswith("revision ") and len(l.split()) > 1), "unknown")
    if revision == "unknown":
        return {"revision": None, "modifications": True, "empreinte_modifications": None}
    return {
        "revision": revision.removesuffix("-modified"),
        "modifications": revision.endswith("-modified"),
        "empreinte_modifications": None,
    }


def sources_du_programme(programme):
    """The sources the installed program was built from, as construction.revision_locale says those of a
    checkout: there are none beside it to ask git about. When it cannot be run, they are unknown here;
    decrire says why."""
    lignes, erreur = version_du_programme(programme)
    return revision_des_lignes([] if erreur else lignes)


def texte_version():
    """What --version prints: the installed program's version under this
    command's name, or in a checkout the project's version and revision."""
    programme = programme_installe()
    if programme:
        lignes, erreur = version_du_programme(programme)
        if lignes:
            return "\n".join([f"{NOM} {lignes[0].split(' ', 1)[-1]}", *lignes[1:], f"program: {programme}"])
        return f"{NOM}: {erreur}"
    try:
        version = re.search(r"project\(lapins VERSION ([0-9.]+)", (RACINE / "CMakeLists.txt").read_text())[1]
    except (OSError, TypeError):
        version = "unknown"
    try:
        revision = subprocess.run(
            ["git", "-C", str(RACINE), "rev-parse", "--short=12", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        revision = "unknown"
    return f"{NOM} {version}\nrevision {revision}\nsources: {RACINE}, built by each sweep"


class ActionVersion(argparse.Action):
    """--version, worked out only when it is asked for."""

    def __init__(self, option_strings, dest=argparse.SUPPRESS, default=argparse.SUPPRESS, help=None):
        super().__init__(option_strings, dest, nargs=0, default=default, help=help)

    def __call__(self, analyseur, espace, valeurs, option=None):
        print(texte_version())
        analyseur.exit()
