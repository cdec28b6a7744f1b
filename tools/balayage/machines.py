"""The points handed to GNU parallel, which spreads them over the machines of
an --sshloginfile, with an archive of the sources and
tools/balayage_distant.sh. Each machine first builds lapins-experience once
(a job of its own, which sends back what the build is), then each point is
a job that runs it and sends back its four outputs as a tar on standard
output. With --reconstruire, each point's job builds lapins there instead,
and sends back its report."""

import concurrent.futures
import io
import os
import shlex
import shutil
import subprocess
import tarfile
import tempfile
import time
from pathlib import Path

from .atomique import remplacer
from .constantes import GRAINE, noms
from .construction import PROGRAMME, decrire
from .outil import PROG, RACINE, SCRIPT_DISTANT, ErreurEnvironnement
from .experience import FICHIERS, dossier_provisoire, effacer, ranger, resultat_des_sorties
from .graine import argument_graine
from .local import Moteur
from .processus import Arrete
from .rapport import Resultat, derniere_ligne, fin_du_programme, nom_du_signal, resultat_du_rapport


def revision_de_tete():
    """The full commit id of HEAD, which the machines build, and whether the
    tree here has changes, which they do not get."""
    try:
        revision = subprocess.run(
            ["git", "-C", str(RACINE), "rev-parse", "HEAD"], capture_output=True, text=True, check=True
        ).stdout.strip()
        modifies = subprocess.run(
            ["git", "-C", str(RACINE), "status", "--porcelain", "--untracked-files=no"],
            capture_output=True,
            text=True,
            check=True,
        ).stdout.strip()
    except (OSError, subprocess.CalledProcessError) as erreur:
        raise ErreurEnvironnement(
            f"--machines sends the sources' git revision, but git fails in {RACINE}: {erreur}"
        ) from None
    return revision, bool(modifies)


def sources_envoyees():
    """The sources the machines build: HEAD's, as committed."""
    revision, _ = revision_de_tete()
    return {"revision": revision, "modifications": False, "empreinte_modifications": None}


def revision_des_sources(progression):
    revision, modifies = revision_de_tete()
    if modifies:
        progression.ecrire(f"{PROG}: the machines build revision {revision[:12]}; uncommitted changes are not sent")
    return revision


def remplacer_par(chemin, ecrire):
    """Makes `chemin` at once: `ecrire(path)` fills a file of this process's own
    beside it, which is then renamed over it. Sweeps that start together on a
    new folder each make their own and the last rename wins, whole."""
    with remplacer(chemin, mode=0o644) as provisoire:
        ecrire(provisoire)


def preparer_envoi(dossier, progression):
    """The folder GNU parallel sends from: the sources at the current revision,
    as a git archive, and the script each machine runs for a point."""
    revision = revision_des_sources(progression)
    envoi = Path(dossier).resolve() / "machines"
    try:
        envoi.mkdir(parents=True, exist_ok=True)
        archive = envoi / f"lapins-{revision}.tar.gz"
        if not archive.exists():

            def archiver(provisoire):
                fin = subprocess.run(
                    ["git", "-C", str(RACINE), "archive", "--format=tar.gz", "-o", provisoire, "HEAD"],
                    capture_output=True,
                    text=True,
                )
                if fin.returncode != 0:
                    raise ErreurEnvironnement(f"git archive failed in {RACINE}: {derniere_ligne(fin.stderr)}")

            remplacer_par(archive, archiver)
        remplacer_par(envoi / SCRIPT_DISTANT.name, lambda provisoire: shutil.copyfile(SCRIPT_DISTANT, provisoire))
    except OSError as erreur:
        raise ErreurEnvironnement(f"--machines: cannot write in {envoi}: {erreur.strerror or erreur}") from None
    return envoi, revision


def lire_machines(chemin):
    """The lines of an --sshloginfile that name a machine, comments and blank lines aside."""
    lignes = []
    for ligne in Path(chemin).read_text(errors="replace").splitlines():
        ligne = ligne.strip()
        if ligne and not ligne.startswith("#"):
            lignes.append(ligne)
    return lignes


def sonder(ligne, enfants, delai=30):
    """None when GNU parallel reaches the machine of an --sshloginfile line, else why not."""
    if ligne == ":" or ligne.endswith("/:"):
        return None
    try:
        statut, _, erreurs = enfants.executer(
            ["parallel", "--sshlogin", ligne, "--nonall", "--timeout", str(delai), "true"],
        )
    except FileNotFoundError:
        raise ErreurEnvironnement("GNU parallel is not installed (apt-get install parallel)") from None
    if statut == 0:
        return None
    texte = erreurs.decode("utf-8", errors="replace")
    raisons = [
        l for l in texte.splitlines() if l.strip() and not l.startswith(("parallel: Warning", "Warning: Permanently"))
    ]
    return derniere_ligne("\n".join(raisons)) or f"parallel exited with status {statut}"


def dossier_distant(envoi):
    """(folder parallel starts from, the sending folder seen from there): the
    same path on every machine, relative to the home folder when it lies under
    this one's, as parallel's own --workdir . would take it."""
    maison = os.path.realpath(os.path.expanduser("~"))
    try:
        return Path(maison), str(Path(os.path.realpath(envoi)).relative_to(maison))
    except ValueError:
        return Path("/"), str(envoi)


def lire_octets(chemin):
    try:
        return Path(chemin).read_bytes()
    except FileNotFoundError:
        return b""


def lire_texte(chemin):
    return lire_octets(chemin).decode("utf-8", errors="replace")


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


def lire_tar(octets, noms):
    """{name: bytes} of the regular files of a tar, which must be exactly `noms`
    (as ./name or name); None when it is not such a tar."""
    fichiers = {}
    try:
        with tarfile.open(fileobj=io.BytesIO(octets), mode="r:") as archive:
            for membre in archive:
                nom = membre.name[2:] if membre.name.startswith("./") else membre.name
                if membre.isdir() and nom in ("", "."):
                    continue
                if not membre.isfile() or nom not in noms or nom in fichiers:
                    return None
                fichiers[nom] = archive.extractfile(membre).read()
    except (tarfile.TarError, EOFError):
        return None
    return fichiers if set(fichiers) == set(noms) else None


def separer_erreurs(erreurs):
    """(the run's seconds or None, the digest a job gave, the other lines) of a job's standard error."""
    secondes, empreinte, lignes = None, None, []
    for ligne in erreurs.splitlines():
        if ligne.startswith("balayage-nanosecondes "):
            secondes = int(ligne.split()[1]) / 1e9
        elif ligne.startswith("balayage-sha256 "):
            empreinte = ligne.split()[1]
        else:
            lignes.append(ligne)
    return secondes, empreinte, lignes


def resultat_distant(point, sortie, erreurs, statut, signal, machine, dossier=None):
    """The result of a point from what GNU parallel brought back of its job: a
    report (--reconstruire), or, with `dossier`, the tar of lapins-experience's
    outputs, put in the point's folder there."""
    resultat = resultat_du_travail(point, sortie, erreurs, statut, signal, machine, dossier)
    if not resultat.reussi and dossier is not None and Path(dossier).is_dir():
        # A failed point shows none of an earlier run's outputs.
        effacer(dossier)
    return resultat


def resultat_du_travail(point, sortie, erreurs, statut, signal, machine, dossier):
    """The point's Resultat from its job, the outputs it sent back in place when it succeeded."""
    secondes, _, lignes = separer_erreurs(erreurs)
    ailleurs = "" if machine == ":" else f" on {machine}"
    programme = "lapins" if dossier is None else PROGRAMME
    if signal:
        return Resultat.echec(f"killed by signal {signal}{nom_du_signal(signal)}{ailleurs}")
    if statut > 128 and secondes is not None:
        # The script's shell says 128 + N of a program that signal N killed.
        return Resultat.echec(f"{fin_du_programme(programme, 128 - statut)}{ailleurs}")
    if statut != 0:
        erreur = derniere_ligne("\n".join(lignes))
        quoi = f"{programme} exited" if secondes is not None else "the job exited"
        return Resultat.echec(f"{quoi} with status {statut}{ailleurs}" + (f": {erreur}" if erreur else ""))
    if secondes is None:
        return Resultat.echec(f"the job{ailleurs} did not time the run")
    if dossier is None:
        texte = sortie.decode("utf-8", errors="replace") if isinstance(sortie, bytes) else sortie
        return resultat_du_rapport(texte, point, secondes)
    fichiers = lire_tar(sortie, list(FICHIERS.values()))
    if fichiers is None:
        return Resultat.echec(f"the job{ailleurs} did not send back the outputs of {PROGRAMME} whole")
    dossier = Path(dossier)
    dossier.mkdir(parents=True, exist_ok=True)
    with dossier_provisoire(dossier) as provisoire:
        for nom, contenu in fichiers.items():
            (provisoire / nom).write_bytes(contenu)
        return resultat_des_sorties(dossier, secondes, ranger(provisoire, dossier))


def colonnes_distantes(distant, arbre, point, reconstruire):
    """A point's line of the file GNU parallel reads: the values it quotes for
    the remote shell, one column each: the folder, the tree (--reconstruire)
    or the key, then NOM=VALEUR."""
    deuxieme = arbre if reconstruire else argument_graine(point[GRAINE])
    return [distant, deuxieme] + [f"{nom}={point[nom]}" for nom in noms()]


def commande_distante(revision, jobs_construction, colonnes, reconstruire):
    """The job GNU parallel runs on a machine. Every value that varies (the
    folder, the tree or the key, the constants) comes from a column, which
    parallel quotes; what is written here is quoted by this tool: nothing
    reaches a shell as it stands, and braces in a folder's name are no
    replacement strings of parallel's."""
    debut = ["bash", "{1}/" + shlex.quote(SCRIPT_DISTANT.name)]
    if reconstruire:
        debut += [
            "reconstruire",
            "--dossier",
            "{1}",
            "--revision",
            shlex.quote(revision),
            "--jobs",
            shlex.quote(str(jobs_construction)),
            "--arbre",
            "{2}",
        ]
    else:
        debut += ["point", "--dossier", "{1}", "--revision", shlex.quote(revision), "--graine", "{2}"]
    return debut + [f"{{{i}}}" for i in range(3, colonnes + 1)]


def description_distante(octets, ligne, revision, avec_programme):
    """What a machine's build is, from the tar its preparing job sent back."""
    noms = ["hote", "CMakeCache.txt", "CMakeCXXCompiler.cmake", "compile_commands.json"] + (
        ["sha256"] if avec_programme else []
    )
    fichiers = lire_tar(octets, noms)
    if fichiers is None:
        raise ValueError("it did not send back what its build is")
    texte = {nom: contenu.decode("utf-8", errors="replace") for nom, contenu in fichiers.items()}
    description = decrire(texte["CMakeCache.txt"], texte["CMakeCXXCompiler.cmake"], texte["compile_commands.json"])
    description.update(
        machine=ligne,
        hote=texte["hote"].strip(),
        programme=PROGRAMME if avec_programme else "lapins",
        revision=revision,
        modifications=False,
        empreinte_modifications=None,
    )
    description["sha256"] = texte["sha256"].strip() if avec_programme else {}
    return description


class MoteurMachines(Moteur):
    """Each machine unpacks the sources once and builds there; each job runs a
    point there and sends back its outputs. By default a machine runs as many
    points at once as it has cores; `jobs` makes it that many a machine. A
    machine that cannot be reached, or whose build fails, is left out, and its
    points run on the others."""

    def __init__(self, fichier_machines, dossier, jobs, arbres, progression, enfants, executant, rythme=0.2):
        self.fichier_machines, self.dossier, self.jobs = fichier_machines, dossier, jobs
        self.arbres, self.progression, self.enfants, self.executant = arbres, progression, enfants, executant
        self.reconstruire = executant.reconstruire
        self.rythme = rythme
        self.lot_commun = None
        self.descriptions = {}

    def preparer(self):
        lignes = lire_machines(self.fichier_machines)
        if not lignes:
            raise ErreurEnvironnement(f"--machines: {self.fichier_machines} names no machine")
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(lignes), 16)) as executeur:
            raisons = list(executeur.map(lambda l: sonder(l, self.enfants), lignes))
        joignables = [l for l, r in zip(lignes, raisons) if r is None]
        for ligne, raison in zip(lignes, raisons):
            if raison is not None:
                self.progression.ecrire(
                    f"{PROG}: {ligne}: cannot be reached ({raison}); left out, its points run on the other machines"
                )
        if not joignables:
            raise ErreurEnvironnement(f"--machines: no machine of {self.fichier_machines} can be reached")
        self.envoi, self.revision = preparer_envoi(self.dossier, self.progression)
        # The batches' files are this tool's own, in a folder whose name
        # parallel takes as it is (no blanks, braces or quotes).
        self.lot_commun = Path(tempfile.mkdtemp(prefix="balayage-"))
        executeur = concurrent.futures.ThreadPoolExecutor(max_workers=min(len(joignables), 16))
        try:
            issues = list(executeur.map(self.construire_sur, joignables))
        except BaseException:
            # A Ctrl-C: the builds end now, rather than the sweep waiting for them.
            self.enfants.arreter()
            raise
        finally:
            executeur.shutdown(wait=True)
        prets = []
        for ligne, (description, raison) in zip(joignables, issues):
            if description is None:
                self.progression.ecrire(f"{PROG}: {ligne}: {raison}; left out, its points run on the other machines")
            else:
                prets.append(ligne)
                self.descriptions[ligne] = description
        if not prets:
            raise ErreurEnvironnement(f"--machines: no machine of {self.fichier_machines} could build {PROGRAMME}")
        self.machines = self.lot_commun / "machines.txt"
        self.machines.write_text("".join(l + "\n" for l in prets))
        # One description a machine, not a line: ':' twice is one build.
        return list(
            {
                (d["hote"], d.get("sha256") if isinstance(d.get("sha256"), str) else d["machine"]): d
                for d in self.descriptions.values()
            }.values()
        )

    def envoyes(self):
        """The files to send, by a path that rsync takes to the same place there
        (a /./ marks where the path starts being relative to the home folder)."""
        depart, distant = dossier_distant(self.envoi)
        return (
            depart,
            distant,
            [
                f"{depart}/./{distant}/{nom}" if depart != Path("/") else f"{distant}/{nom}"
                for nom in (f"lapins-{self.revision}.tar.gz", SCRIPT_DISTANT.name)
            ],
        )

    def construire_sur(self, ligne):
        """(the description of the machine's build, None) or (None, why it has none)."""
        depart, distant, envoyes = self.envoyes()
        lot = Path(tempfile.mkdtemp(prefix="construction-", dir=self.lot_commun))
        try:
            (lot / "machine.tsv").write_text(distant + "\n")
            commande = [
                "parallel",
                "--sshlogin",
                ligne,
                *(option for envoye in envoyes for option in ("--basefile", envoye)),
                "--colsep",
                "\t",
                "-a",
                str(lot / "machine.tsv"),
                "-j",
                "1",
                "bash",
                "{1}/" + shlex.quote(SCRIPT_DISTANT.name),
                "preparer",
                "--dossier",
                "{1}",
                "--revision",
                shlex.quote(self.revision),
                "--jobs",
                "0",
            ] + ([] if self.reconstruire else ["--programme", PROGRAMME])
            try:
                statut, sortie, erreurs = self.enfants.executer(commande, cwd=depart)
            except FileNotFoundError:
                raise ErreurEnvironnement("GNU parallel is not installed (apt-get install parallel)") from None
            except Arrete:
                return None, "stopped"
            texte = erreurs.decode("utf-8", errors="replace")
            if statut != 0:
                raisons = [
                    l
                    for l in texte.splitlines()
                    if l.strip() and not l.startswith(("parallel: Warning", "Warning: Permanently"))
                ]
                return None, f"the build failed ({derniere_ligne(chr(10).join(raisons)) or f'status {statut}'})"
            try:
                return description_distante(sortie, ligne, self.revision, not self.reconstruire), None
            except (ValueError, KeyError) as erreur:
                return None, f"the build's job failed: {erreur}"
        finally:
            shutil.rmtree(lot, ignore_errors=True)

    def fermer(self):
        if self.lot_commun is not None:
            shutil.rmtree(self.lot_commun, ignore_errors=True)
            self.lot_commun = None

    def ou(self, nombre):
        return f"on the machines of {self.fichier_machines}"

    def cout(self, nombre, octets_sorties=0):
        return self.executant.cout(nombre, None, None, octets_sorties)

    def lancer(self, points, nombre, reprise=False):
        jobs = 1 if reprise else self.jobs
        lot = Path(tempfile.mkdtemp(prefix="lot-", dir=self.lot_commun))
        depart, distant, envoyes = self.envoyes()
        try:
            entree = lot / "points.tsv"
            colonnes, lances_points = self.ecrire_points(entree, points, distant)
            journal = lot / "journal.tsv"
            resultats = lot / "resultats"
            # Alone, a build may use every core of its machine; otherwise one each.
            jobs_construction = 0 if reprise else 1
            commande = [
                "parallel",
                "--sshloginfile",
                str(self.machines),
                *(option for envoye in envoyes for option in ("--basefile", envoye)),
                "--joblog",
                str(journal),
                "--results",
                f"{resultats}/{{#}}",
                "--colsep",
                "\t",
                "-a",
                str(entree),
                "-j",
                str(jobs) if jobs else "100%",
            ] + commande_distante(self.revision, jobs_construction, colonnes, self.reconstruire)
            with (lot / "parallel.txt").open("w") as bavardage:
                try:
                    processus = self.enfants.lancer(
                        commande, cwd=depart, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=bavardage
                    )
                except FileNotFoundError:
                    raise ErreurEnvironnement("GNU parallel is not installed (apt-get install parallel)") from None
                rendus = yield from self.suivre(processus, journal, resultats, lances_points, reprise)
                self.enfants.oublier(processus)
            # Jobs parallel never ran (a bad login file, a machine lost since).
            manquants = [p for i, p in enumerate(lances_points, 1) if i not in rendus]
            if manquants:
                raison = (
                    derniere_ligne((lot / "parallel.txt").read_text())
                    or f"parallel exited with status {processus.returncode}"
                )
                for point in manquants:
                    self.progression.commence()
                    resultat = Resultat.echec(f"not run by GNU parallel: {raison}")
                    self.progression.termine(self.arbres.nom(point), resultat, reprise)
                    yield point, resultat
        except Arrete:
            return
        except BaseException:
            # A Ctrl-C or the sweep closing this generator early: GNU parallel
            # and the jobs it runs here end; a remote job ends with its ssh.
            self.enfants.arreter()
            raise
        finally:
            shutil.rmtree(lot, ignore_errors=True)

    def ecrire_points(self, entree, points, distant):
        """The points, a line each, as the jobs take them: (the number of columns, the points in order)."""
        colonnes = 0
        lances_points = []
        with entree.open("w") as fichier:
            for point in points:
                champs = colonnes_distantes(distant, self.arbres.nom(point), point, self.reconstruire)
                colonnes = len(champs)
                fichier.write("\t".join(champs) + "\n")
                lances_points.append(point)
        return colonnes, lances_points

    def suivre(self, processus, journal, resultats, lances_points, reprise):
        """Yields (point, Resultat) as parallel's joblog says each job ended, until parallel does; returns
        the jobs' numbers it told of."""
        progression, arbres = self.progression, self.arbres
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
                point = lances_points[sequence - 1]
                sortie = lire_octets(resultats / str(sequence))
                erreurs = lire_texte(resultats / f"{sequence}.err")
                if self.reconstruire:
                    resultat = resultat_distant(point, sortie, erreurs, statut, signal, machine)
                    self.noter_empreinte(machine, arbres.nom(point), erreurs)
                else:
                    resultat = resultat_distant(point, sortie, erreurs, statut, signal, machine, arbres(point))
                progression.termine(arbres.nom(point), resultat, reprise)
                yield point, resultat
            if termine:
                return rendus
            time.sleep(self.rythme)

    def noter_empreinte(self, machine, arbre, erreurs):
        """--reconstruire: the digest of the lapins a job ran, in its machine's description."""
        _, empreinte, _ = separer_erreurs(erreurs)
        if empreinte is None:
            return
        for ligne, description in self.descriptions.items():
            # The joblog names a machine by its host, as the login line ends.
            if machine == ligne or ligne.endswith(machine) or (machine == ":" and ligne.endswith(":")):
                description["sha256"][arbre] = empreinte
                return
