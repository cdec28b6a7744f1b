"""The tool where a careless or hostile use found it weak: a signal during its
clean-up, a crash after a rename, the compiler files of two CMake versions,
a program killed by a signal, a write that fails mid-sweep, /dev/stdout and
the other descriptors as outputs, a disk too small, a tree of another
checkout. The experiment is a stand-in where the case is about what the
tool does around it, the real program where it is about how it ends."""

import io
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tarfile
import threading

import pytest

from conftest import OUTILS, Experiences, balayer_sous_limite_de_fichier, lire_lignes
from balayage import atomique, construction, installation, place
from balayage.commande import main
from balayage.options import dossier_par_defaut
from balayage.outil import RACINE
from balayage.fichier_csv import FichierCsv
from balayage.local import MoteurLocal
from balayage.rapport import fin_du_programme


# ---------------------------------------------------------------- a signal while the sweep ends


@pytest.mark.parametrize(
    "replications, code, fin",
    [
        # All points done: the files are closed whole, then the signal is acted on.
        ("rep.csv", 130, "balayage.py: stopped by SIGINT"),
        # Already ending on an error: that error is the one told.
        ("/dev/full", 1, "balayage.py: cannot write /dev/full: No space left on device"),
    ],
    ids=["after the last point", "on an error"],
)
def test_un_signal_pendant_la_fin_attend_qu_elle_soit_faite(tmp_path, monkeypatch, capsys, replications, code, fin):
    monkeypatch.chdir(tmp_path)
    fermer = MoteurLocal.fermer

    def signal_pendant_la_fin(moteur):
        os.kill(os.getpid(), signal.SIGINT)
        fermer(moteur)

    monkeypatch.setattr(MoteurLocal, "fermer", signal_pendant_la_fin)
    arguments = [
        "NBRMOISEXPERIENECE=30,20,10",
        "--dossier",
        "arbres",
        "--jobs",
        "2",
        "--csv",
        "r.csv",
        "--replications",
        replications,
    ]
    # Another thread, as the tool has (the progress, tqdm's): the kernel may
    # give it the signal, which a mask of the main thread alone would miss.
    fin_du_fil = threading.Event()
    fil = threading.Thread(target=fin_du_fil.wait)
    fil.start()
    try:
        assert main(arguments, executant=Experiences(pause=0)) == code
    finally:
        fin_du_fil.set()
        fil.join()
    assert capsys.readouterr().err.splitlines()[-1] == fin
    # The clean-up went to its end: the CSV in the grid's order, its
    # manifest told how the sweep ended.
    mois = [l["NBRMOISEXPERIENECE"] for l in lire_lignes(tmp_path / "r.csv")]
    assert mois == ["30", "20", "10"][: len(mois)]
    [balayage] = json.loads((tmp_path / "r.csv.manifeste.json").read_text())["balayages"]
    assert balayage["etat"] == ("fini" if code == 130 else "arrete sur une erreur") and balayage["fin"]
    assert not list(tmp_path.glob(".*.verrou"))


# ---------------------------------------------------------------- files made whole


def test_un_fichier_remplace_est_sur_le_disque_avant_son_nom(tmp_path, monkeypatch):
    evenements = []
    fsync, replace = os.fsync, os.replace

    def noter_fsync(descripteur):
        evenements.append(("fsync", os.readlink(f"/proc/self/fd/{descripteur}")))
        fsync(descripteur)

    def noter_replace(a, b):
        evenements.append(("replace", str(b)))
        replace(a, b)

    monkeypatch.setattr(atomique.os, "fsync", noter_fsync)
    monkeypatch.setattr(atomique.os, "replace", noter_replace)
    chemin = tmp_path / "r.csv"
    with atomique.remplacer(chemin) as provisoire:
        provisoire.write_text("a\n")
    [(quoi, fichier), deplacement, dossier] = evenements
    assert (quoi, deplacement, dossier) == ("fsync", ("replace", str(chemin)), ("fsync", str(tmp_path)))
    assert fichier.startswith(str(tmp_path / ".r.csv.")) and chemin.read_text() == "a\n"


# ---------------------------------------------------------------- which compiler file describes a build


VERSIONS = ["3.9.6", "3.25.1", "3.10.0-rc1"]


def arbre_de_deux_cmake(arbre):
    for version in VERSIONS:
        dossier = arbre / "CMakeFiles" / version
        dossier.mkdir(parents=True)
        (dossier / "CMakeCXXCompiler.cmake").write_text(f'set(CMAKE_CXX_COMPILER_VERSION "{version}")\n')
    (arbre / "CMakeCache.txt").write_text("CMAKE_HOME_DIRECTORY:INTERNAL=/sources\n")
    (arbre / "compile_commands.json").write_text("[]")


def test_le_fichier_du_compilateur_est_celui_de_la_version_la_plus_recente(tmp_path):
    arbre_de_deux_cmake(tmp_path)
    _, compilateur, _ = construction.fichiers_de_description(tmp_path)
    assert compilateur.parent.name == "3.25.1"


def test_une_machine_envoie_le_fichier_de_la_version_la_plus_recente(tmp_path):
    # A machine's build tree configured by two CMakes: what balayage_distant.sh
    # sends back is the newest one's file, the build then neither configured
    # nor built again.
    arbre_de_deux_cmake(tmp_path / "construction")
    with tarfile.open(tmp_path / "lapins-abc.tar.gz", "w:gz") as archive:
        archive.addfile(tarfile.TarInfo("vide"), io.BytesIO())
    fin = subprocess.run(
        ["bash", str(OUTILS / "balayage_distant.sh"), "preparer", "--dossier", str(tmp_path), "--revision", "abc"],
        capture_output=True,
        stdin=subprocess.DEVNULL,
        timeout=60,
    )
    assert fin.returncode == 0, fin.stderr
    with tarfile.open(fileobj=io.BytesIO(fin.stdout)) as archive:
        texte = archive.extractfile("./CMakeCXXCompiler.cmake").read().decode()
    assert texte == 'set(CMAKE_CXX_COMPILER_VERSION "3.25.1")\n'


# ---------------------------------------------------------------- how a program ended


@pytest.mark.parametrize(
    "statut, attendu",
    [
        (1, "lapins-experience exited with status 1"),
        (-25, "lapins-experience was killed by signal 25 (SIGXFSZ)"),
        (-9, "lapins-experience was killed by signal 9 (SIGKILL)"),
        # A real-time signal has no name of its own.
        (-40, "lapins-experience was killed by signal 40"),
    ],
)
def test_la_fin_d_un_programme(statut, attendu):
    assert fin_du_programme("lapins-experience", statut) == attendu


def test_une_limite_de_taille_de_fichier_est_dite(balayage_reel, tmp_path):
    # The program, which ignores SIGXFSZ, says so and why, status 1.
    fin = balayer_sous_limite_de_fichier(balayage_reel.dossier, tmp_path)
    assert fin.returncode == 1, fin.stderr
    echec, reussi = lire_lignes(tmp_path / "r.csv")
    assert re.fullmatch(
        r"failed: lapins-experience exited with status 1: lapins-experience: cannot write the "
        r"months' rows to \S+/mois\.csv: File too large",
        echec["statut"],
    ), echec["statut"]
    assert reussi["statut"] == "ok"


def test_apres_une_erreur_d_ecriture_les_points_finis_sont_montres(tmp_path, monkeypatch, capsys):
    # The disk fills up as the second row is written: the first point's is
    # shown, then the error.
    monkeypatch.chdir(tmp_path)
    ajouter = FichierCsv.ajouter

    def plein_au_deuxieme(fichier, ligne):
        if ligne["NBRMOISEXPERIENECE"] == "30":
            fichier._fermer_sans_bruit()
            raise fichier._erreur(OSError(28, "No space left on device"))
        ajouter(fichier, ligne)

    monkeypatch.setattr(FichierCsv, "ajouter", plein_au_deuxieme)
    assert (
        main(
            ["NBRMOISEXPERIENECE=20,30,40", "--dossier", "arbres", "--jobs", "1", "--csv", "r.csv"],
            executant=Experiences(pause=0),
        )
        == 1
    )
    sortie, erreurs = capsys.readouterr()
    assert erreurs.splitlines()[-1] == (
        "balayage.py: cannot write r.csv: No space left on device; NBRMOISEXPERIENECE=30 ran, but its rows are not "
        "all written"
    )
    entete, *lignes = sortie.splitlines()
    assert entete.split()[0] == "NBRMOISEXPERIENECE" and [l.split()[0] for l in lignes] == ["20", "30"]


# ---------------------------------------------------------------- a descriptor as an output


ENTETE_CSV = "NBREXECUTIONSPOURSTATISTIQUEFIABLE,NBRBEBESLAPINSINITIAUX,NBRMOISEXPERIENECE,"


def tableau_en_tete(debut=""):
    """What the file or the pipe holds: what was there, the CSV's rows as they
    came, then the table."""

    def verifier(texte):
        assert texte.startswith(debut), texte
        lignes = texte[len(debut) :].splitlines()
        assert lignes[0].startswith(ENTETE_CSV) and len(lignes) == 3 + 3, texte
        assert lignes[3].split()[:2] == ["NBRBEBESLAPINSINITIAUX", "moyenne"], texte

    return verifier


DESCRIPTEURS = [
    # (name, options, where standard output goes, status, check of what it holds)
    ("--csv into a pipe", ["--csv", "/dev/stdout"], "pipe", 0, tableau_en_tete()),
    # Written through the shell's descriptor, at its offset: nothing replaced or
    # truncated, no manifest beside a file named "out.txt (deleted)".
    ("--csv into a file", ["--csv", "/dev/stdout"], "file", 0, tableau_en_tete("before\n")),
    ("--csv into /proc/self/fd/1", ["--csv", "/proc/self/fd/1"], "file", 0, tableau_en_tete("before\n")),
    ("--replications into another descriptor", ["--replications", "/dev/fd/{fd}"], "pipe", 0, None),
    ("a closed standard output", ["--csv", "/dev/stdout"], "closed", 2, None),
    ("--reprendre from it", ["--csv", "/dev/stdout", "--reprendre"], "file", 2, tableau_en_tete("before\n")),
]
MESSAGES = {
    "a closed standard output": "balayage.py: error: --csv: /dev/stdout: descriptor 1 is not open",
    "--reprendre from it": "balayage.py: error: --reprendre: /dev/stdout is not a regular file, and holds no rows to go on with",
}


@pytest.mark.parametrize("nom, options, sortie, code, verifier", DESCRIPTEURS, ids=[d[0] for d in DESCRIPTEURS])
def test_un_descripteur_comme_sortie(balayage_reel, tmp_path, nom, options, sortie, code, verifier):
    (tmp_path / "out.txt").write_text("before\n")
    with open(tmp_path / "out.txt", "a") as fichier, open(tmp_path / "rep.txt", "w") as autre:
        commande = [
            sys.executable,
            str(OUTILS / "balayage.py"),
            "NBREXECUTIONSPOURSTATISTIQUEFIABLE=5",
            "NBRBEBESLAPINSINITIAUX=1,7",
            "--dossier",
            str(balayage_reel.dossier),
            *(o.format(fd=autre.fileno()) for o in options),
        ]
        sorties = {"pipe": subprocess.PIPE, "file": fichier, "closed": None}
        fin = subprocess.run(
            commande,
            cwd=tmp_path,
            stdout=sorties[sortie],
            stderr=subprocess.PIPE,
            text=True,
            stdin=subprocess.DEVNULL,
            timeout=300,
            pass_fds=(autre.fileno(),),
            preexec_fn=(lambda: os.close(1)) if sortie == "closed" else None,
        )
    assert fin.returncode == code, fin.stderr
    if code:
        assert fin.stderr.splitlines()[-1] == MESSAGES[nom]
    if verifier and code:
        assert (tmp_path / "out.txt").read_text() == "before\n"
    elif verifier:
        verifier(fin.stdout if sortie == "pipe" else (tmp_path / "out.txt").read_text())
    if "descriptor" in nom:
        lignes = (tmp_path / "rep.txt").read_text().splitlines()
        assert lignes[0].endswith(",replication,vivants,morts,naissances,tirages") and len(lignes) == 1 + 2 * 5
    # Nothing beside the files: no manifest, no lock, no copy renamed over them.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.txt", "rep.txt"]


# ---------------------------------------------------------------- the free space


PLACE = [
    # (free bytes, options, status, what standard error ends on)
    (10**12, [], 0, "3/3 done"),
    # The build tree, 1,100,000 bytes, and the points' outputs: 800 bytes a
    # point, 140 a replication, and 30 * (21 + 31 + 41) = 2,790 month rows of
    # 41 bytes and the digits of their numbers, those of the replications
    # (9 + 2 * 21 = 51 for each of 93 months) and of the months (32, 52 and 72
    # for each of 30 replications): 3 * 800 + 140 * 30 * 3 + 2,790 * 41 +
    # 51 * 93 + 30 * 156 = 138,813 bytes, 1.2 MB in all.
    (
        10**6,
        [],
        2,
        "balayage.py: error: --dossier: the sweep's outputs there, about 1.2 MB, do not fit in the 1.0 MB free; "
        "a sweep larger than its disk runs only with --sans-limite",
    ),
    (10**6, ["--sans-limite"], 0, "3/3 done"),
    # The long tables count where they go, with what shares their disk: the
    # months' rows, each the point's 132 bytes of values then its row,
    # 2,790 * 132 + 123,813 = 492,093 bytes, and as much again for the copy
    # that puts them in the grid's order: 2.2 MB in all.
    (1_300_000, [], 0, "3/3 done"),
    (
        1_300_000,
        ["--trajectoires", "t.csv"],
        2,
        "--dossier and --trajectoires: the sweep's outputs there, about 2.2 MB,",
    ),
    (1_300_000, ["--trajectoires", "/dev/null"], 0, "3/3 done"),
]


@pytest.mark.parametrize("libre, options, code, fin", PLACE)
def test_un_balayage_qui_ne_tient_pas_sur_le_disque(tmp_path, monkeypatch, capsys, libre, options, code, fin):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(
        place.shutil, "disk_usage", lambda chemin: shutil._ntuple_diskusage(10**13, 10**13 - libre, libre)
    )
    experiences = Experiences(pause=0)
    assert (
        main(["NBRMOISEXPERIENECE=20,30,40", "--dossier", "arbres", "--jobs", "1", *options], executant=experiences)
        == code
    )
    erreurs = capsys.readouterr().err
    assert fin in erreurs.splitlines()[-1], erreurs
    assert len(experiences.essais) == (3 if code == 0 else 0)


# Installed, the sweep runs the lapins-experience beside it and builds
# nothing: its outputs alone count, the 138,813 bytes above, with the CSV's
# rows on the same disk, 400 bytes each as they come and as the whole is
# rewritten in the grid's order, 2,400 more: 1.0 MB holds them (not with a
# build tree), 50 kB does not.
PLACE_INSTALLEE = [
    (10**6, 0, "3/3 done"),
    (
        50_000,
        2,
        "error: --dossier and --csv: the sweep's outputs there, about 141.2 kB, do not fit in the 50.0 kB free; "
        "a sweep larger than its disk runs only with --sans-limite",
    ),
]


@pytest.mark.parametrize("libre, code, fin", PLACE_INSTALLEE)
def test_installe_seules_les_sorties_prennent_de_la_place(
    balayage_reel, tmp_path, monkeypatch, capsys, libre, code, fin
):
    [programme] = (balayage_reel.dossier / "programmes").glob("lapins-experience-*")
    monkeypatch.setenv(installation.VARIABLE, str(programme))
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(
        place.shutil, "disk_usage", lambda chemin: shutil._ntuple_diskusage(10**13, 10**13 - libre, libre)
    )
    assert main(["NBRMOISEXPERIENECE=20,30,40", "--dossier", "arbres", "--jobs", "1", "--csv", "r.csv"]) == code
    erreurs = capsys.readouterr().err
    assert fin in erreurs.splitlines()[-1], erreurs
    assert not (tmp_path / "arbres" / "construction").exists()
    if code == 0:
        assert "no build (the installed lapins-experience), 3 runs, 138.8 kB of outputs" in erreurs
        assert [l["statut"] for l in lire_lignes(tmp_path / "r.csv")] == ["ok"] * 3


# ---------------------------------------------------------------- a build tree of another checkout


def test_le_dossier_par_defaut_est_celui_de_ce_depot(tmp_path, monkeypatch):
    # Run from two checkouts' tools in one folder, each sweep has its own.
    monkeypatch.chdir(RACINE)
    assert dossier_par_defaut() == "build-balayage"
    monkeypatch.chdir(tmp_path)
    assert dossier_par_defaut() == str(RACINE / "build-balayage")


@pytest.mark.parametrize(
    "sources, autres",
    [
        (str(RACINE), None),
        # The same folder by another path is the same sources.
        ("{lien}", None),
        ("/ailleurs/lapins", "/ailleurs/lapins"),
        (None, None),
    ],
    ids=["these", "these through a link", "another checkout's", "no tree yet"],
)
def test_les_sources_d_un_arbre(tmp_path, sources, autres):
    (tmp_path / "lien").symlink_to(RACINE)
    if sources is not None:
        (tmp_path / "CMakeCache.txt").write_text(
            f"CMAKE_BUILD_TYPE:STRING=Release\nCMAKE_HOME_DIRECTORY:INTERNAL={sources.format(lien=tmp_path / 'lien')}\n"
        )
    assert construction.autres_sources(tmp_path) == autres


def test_un_arbre_d_un_autre_depot_est_refuse(tmp_path, monkeypatch, capsys):
    # Its program would be run, and this checkout's revision recorded for it.
    monkeypatch.chdir(tmp_path)
    arbre = tmp_path / "arbres" / "construction"
    arbre.mkdir(parents=True)
    (arbre / "CMakeCache.txt").write_text("CMAKE_HOME_DIRECTORY:INTERNAL=/ailleurs/lapins\n")
    assert main(["NBRMOISEXPERIENECE=20", "--dossier", "arbres", "--csv", "r.csv"]) == 2
    assert capsys.readouterr().err == (
        f"balayage.py: error: --dossier: {arbre} was configured from the sources in /ailleurs/lapins, not from these "
        f"({RACINE}): it would run that checkout's program; give another --dossier (each checkout has its own by "
        "default), or remove that one\n"
    )
    assert sorted(p.name for p in arbre.iterdir()) == ["CMakeCache.txt"] and not (tmp_path / "r.csv").exists()
