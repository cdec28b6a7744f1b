"""The manifest beside each CSV a sweep writes (FILE.manifeste.json): how its
rows were made, one entry per sweep that wrote in it (a --reprendre adds
one): the command line, the host, the start and end times, the sources'
revision (the full commit id) and whether their tree had changes, and each
build's compiler, version and flags, with the digest of the program it made
(per machine).

A build is its revision, compiler and flags: --reprendre refuses to add rows
of another build to a file unless --forcer says to; the digests are
recorded, not compared (the build's date is compiled in)."""

import datetime
import json
import os
import socket
from pathlib import Path

from .construction import IDENTITE, identite
from .outil import PROG, ErreurEnvironnement, ErreurUsage
from .atomique import remplacer
from .chemins import chemin_manifeste, est_flux

FORMAT = 1
# How a sweep ended that was killed before it could say so: found by the next
# one that took the file.
ETAT_PERDU = "inacheve"


def maintenant():
    return datetime.datetime.now(datetime.timezone.utc).isoformat(timespec="seconds")


def lire_manifeste(csv):
    """The manifest of a CSV, None when it has none; one that is not a
    manifest this tool writes is refused, left as it is."""
    chemin = chemin_manifeste(csv)
    try:
        texte = chemin.read_text(encoding="utf-8")
    except FileNotFoundError:
        return None
    except (OSError, UnicodeDecodeError) as erreur:
        raise ErreurUsage(f"--reprendre: cannot read {chemin}: {getattr(erreur, 'strerror', None) or erreur}") from None
    try:
        manifeste = json.loads(texte)
        if not isinstance(manifeste, dict) or not isinstance(manifeste.get("balayages"), list):
            raise ValueError("no list of sweeps")
        for balayage in manifeste["balayages"]:
            if not isinstance(balayage, dict) or not isinstance(balayage.get("constructions"), list):
                raise ValueError("a sweep without its builds")
            if not all(isinstance(c, dict) for c in balayage["constructions"]):
                raise ValueError("a build that is not described")
    except ValueError as erreur:
        raise ErreurUsage(
            f"--reprendre: {chemin} is not a manifest this tool writes ({erreur}); mend or remove it"
        ) from None
    return manifeste


def constructions(manifeste):
    return [c for b in manifeste["balayages"] for c in b["constructions"]]


def ecart(nouvelle, anciennes, cles=IDENTITE):
    """How a build differs from the builds of a file: the first part of its
    identity (`cles`) that the last of them does not share, spelt out; None
    when one of them is the same build."""
    if not anciennes or any(identite(nouvelle, cles) == identite(a, cles) for a in anciennes):
        return None
    ancienne = anciennes[-1]
    for cle in cles:
        avant, ici = ancienne.get(cle), nouvelle.get(cle)
        if avant == ici:
            continue
        if cle == "modifications":
            return (
                "its sources had changes, this sweep's have none"
                if avant
                else "its sources had no changes, this sweep's have some"
            )
        if cle == "empreinte_modifications":
            return "its sources had other changes than this sweep's"
        nom = {
            "revision": "revision is",
            "identifiant": "compiler is",
            "version": "compiler's version is",
            "drapeaux": "flags are",
        }.get(cle, f"{cle} is")
        return f"its {nom} {decrire_valeur(cle, avant)}, this sweep's {decrire_valeur(cle, ici)}"
    return "another build"


def decrire_valeur(cle, valeur):
    if cle == "drapeaux" and isinstance(valeur, list):
        return " ".join(valeur)
    if cle == "revision" and valeur is None:
        return "unknown (not a git checkout)"
    return str(valeur)


def refuser_le_melange(fichiers, anciens, nouvelles, forcer, avertir, cles=IDENTITE):
    """Stops (status 2) when a file's rows are of another build than one of
    `nouvelles` (compared on `cles`: before the build, its sources alone),
    unless `forcer`, which makes it a warning on `avertir`."""
    for fichier in fichiers:
        manifeste = anciens.get(fichier)
        if manifeste is None:
            continue
        for nouvelle in nouvelles:
            difference = ecart(nouvelle, constructions(manifeste), cles)
            if difference is None:
                continue
            message = f"--reprendre: {fichier}'s rows were made by another build ({difference})"
            if not forcer:
                raise ErreurUsage(
                    f"{message}: they would be mixed with this build's; give --forcer to mix them, "
                    f"or --ecraser to start {fichier} again"
                )
            avertir(f"{PROG}: {message}; mixed with this build's, as --forcer says")
            break


def refuser_un_autre_seuil(fichier, manifeste, seuil):
    """Stops (status 2) when the last sweep of `fichier` (its manifest, or None) that recorded a threshold
    of quasiExtinction recorded another than `seuil`: one column would hold two thresholds."""
    seuils = [b["seuil_quasi"] for b in (manifeste or {}).get("balayages", ()) if b.get("seuil_quasi") is not None]
    if seuils and seuils[-1] != seuil:
        raise ErreurUsage(
            f"--reprendre: {fichier}'s quasiExtinction is at --seuil-quasi {seuils[-1]}, this sweep's at {seuil}: "
            f"its rows would hold two thresholds in one column; give --seuil-quasi {seuils[-1]}, "
            f"or --ecraser to start {fichier} again"
        )


class Manifestes:
    """The manifests of a sweep's CSVs: each begun with the file's earlier
    sweeps and this one's start, and brought up to date as it ends."""

    def __init__(self, fichiers, anciens, commande):
        # Devices and pipes have no manifest: there is no file beside them to
        # describe what they hold.
        self.fichiers = [f for f in fichiers if not est_flux(f)]
        self.anciens = anciens
        self.commence = False
        self.balayage = {
            "commande": commande,
            "repertoire": os.getcwd(),
            "hote": socket.gethostname(),
            "debut": maintenant(),
            "fin": None,
            "etat": "en cours",
            "revision": None,
            "modifications": None,
            "empreinte_modifications": None,
            "constructions": [],
            "points": {},
        }

    def commencer(self, sources, constructions, points):
        """`sources`: the revision of the sources here (construction.revision_locale)."""
        self.balayage.update(sources, constructions=constructions, points=points)
        self.commence = True
        self._ecrire()

    def finir(self, etat, points=None):
        self.balayage.update(fin=maintenant(), etat=etat)
        if points:
            self.balayage["points"].update(points)
        self._ecrire()

    def _ecrire(self):
        for fichier in self.fichiers:
            ancien = self.anciens.get(fichier)
            manifeste = {
                "format": FORMAT,
                "fichier": str(fichier),
                "outil": f"tools/{PROG}",
                # A CSV resumed without a manifest: its earlier rows' build is unknown.
                "lignes_sans_manifeste": bool(ancien is None and fichier in self.anciens)
                or bool(ancien and ancien.get("lignes_sans_manifeste")),
                "balayages": (ancien["balayages"] if ancien else []) + [self.balayage],
            }
            ecrire_json(chemin_manifeste(fichier), manifeste, fichier)

    def ecrire_regroupes(self, chemin, depuis=None):
        """The manifest of the pooled rows' CSV, written once they are: they pool the rows of `depuis`
        (--csv), so that its sweeps made them, this one last; without it, this sweep's alone."""
        if est_flux(chemin):
            return
        ancien = self.anciens.get(depuis) if depuis else None
        manifeste = {
            "format": FORMAT,
            "fichier": str(chemin),
            "outil": f"tools/{PROG}",
            "regroupe": {"par": "graine", "depuis": str(depuis) if depuis else None},
            "lignes_sans_manifeste": bool(
                depuis in self.anciens and (ancien is None or ancien.get("lignes_sans_manifeste"))
            ),
            "balayages": (ancien["balayages"] if ancien else []) + [self.balayage],
        }
        ecrire_json(chemin_manifeste(chemin), manifeste, chemin)


def ecrire_json(chemin, contenu, fichier):
    """The whole manifest at once, renamed over the last one."""
    try:
        with remplacer(chemin) as provisoire:
            with open(provisoire, "w", encoding="utf-8") as sortie:
                json.dump(contenu, sortie, indent=2, ensure_ascii=False)
                sortie.write("\n")
    except OSError as erreur:
        raise ErreurEnvironnement(
            f"cannot write {chemin}, the manifest of {fichier}: {erreur.strerror or erreur}"
        ) from None


def lire_si_present(csv):
    """For reading a manifest beside a CSV that may be a stream: None then."""
    return None if est_flux(csv) or not Path(csv).exists() else lire_manifeste(csv)
