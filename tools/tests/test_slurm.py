"""--slurm: the same sweep as one job array on a real single-node Slurm
cluster (grappe_slurm), its tasks ended under it (a cancel, a Ctrl-C, a file
too large) and reported in their points' rows; and the endings the test
cluster cannot give quickly, read from the text recorded from it."""

import gzip
import json
import re
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

import grappe_slurm as gs
from conftest import GRILLE, OUTILS, SORTIES_GZ, attendre, balayer_sous_limite_de_fichier, les_csv, lire_lignes
from conftest import lancer as outil
from balayage.commande import main
from balayage.experience import FICHIERS
from balayage.slurm import (
    cpus_de,
    lire_sacct,
    lire_scontrol,
    options_sbatch,
    partition_des_options,
    raison_sans_resultat,
    resultat_reussi,
)

RELEVES = Path(__file__).resolve().parent / "slurm"

# GRILLE's six points over two tasks, dealt in turn: task 1 gets the odd ones.
TACHE_1 = [1, 3, 5]


def commande(ici, dossier, *options, grille=GRILLE):
    return [sys.executable, str(OUTILS / "balayage.py"), *grille, "--dossier", str(dossier), *SORTIES_GZ, *options]


def lancer(grappe, ici, dossier, *options, **reglages):
    return subprocess.run(
        commande(ici, dossier, *options),
        cwd=ici,
        env=grappe.env,
        capture_output=True,
        text=True,
        stdin=subprocess.DEVNULL,
        timeout=300,
        **reglages,
    )


def job_de(erreurs):
    return re.search(r"submitted as Slurm job (\d+), \d+ tasks?; its files are under (.*)", erreurs).groups()


def test_le_meme_balayage_en_un_tableau_de_deux_taches(grappe_slurm, balayage_reel, locale, tmp_path):
    # sbatch gets the options as words: no shell runs the quotes or the $( ).
    nom = "lapins; $(touch pirate) `touch pirate`"
    fin = lancer(
        grappe_slurm,
        tmp_path,
        balayage_reel.dossier,
        "--slurm",
        "--slurm-taches",
        "2",
        "--slurm-options",
        f"--job-name='{nom}' --time=10",
    )
    assert fin.returncode == 0, fin.stderr
    assert les_csv(tmp_path) == locale
    assert "6 to run as one Slurm job array of 2 tasks" in fin.stderr and "6/6 done" in fin.stderr
    job, lot = job_de(fin.stderr)
    # Two tasks, under the name given; their folder goes once every point is in.
    attendre(lambda: len([c for c in grappe_slurm.lire_jobcomp() if c.get("ArrayJobId") == job]) == 2)
    fins = [c for c in grappe_slurm.lire_jobcomp() if c.get("ArrayJobId") == job]
    assert sorted((c["ArrayTaskId"], c["JobState"], c["Name"]) for c in fins) == [
        ("0", "COMPLETED", nom),
        ("1", "COMPLETED", nom),
    ]
    assert not Path(lot).exists() and not (tmp_path / "pirate").exists()
    for manifeste in ("r.csv", "replications.csv", "trajectoires.csv.gz"):
        assert (tmp_path / f"{manifeste}.manifeste.json").is_file()


def lancer_en_fond(grappe, ici, dossier, options=("--slurm-taches", "2"), grille=GRILLE, tache=1):
    """The sweep, once task `tache` has begun its first point (the long one):
    its process, and that task as scancel names it (JOB_TASK)."""
    avant = set((Path(dossier) / "slurm").glob("lot-*"))
    processus = subprocess.Popen(
        commande(ici, dossier, "--slurm", *options, grille=grille),
        cwd=ici,
        env=grappe.env,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        stdin=subprocess.DEVNULL,
    )
    debut = attendre(
        lambda: next(
            iter(
                l / "taches" / f"{tache}.debut"
                for l in set((Path(dossier) / "slurm").glob("lot-*")) - avant
                if (l / "taches" / f"{tache}.debut").exists()
            ),
            None,
        )
    )
    return processus, debut.read_text().split()[0]


def test_une_tache_annulee_en_cours_puis_reprise(grappe_slurm, balayage_reel, locale, tmp_path):
    processus, job_tache = lancer_en_fond(grappe_slurm, tmp_path, balayage_reel.dossier)
    grappe_slurm.commande("scancel", job_tache)
    sortie, erreurs = processus.communicate(timeout=120)
    assert processus.returncode == 1, erreurs
    job, lot = job_de(erreurs)
    lignes = lire_lignes(tmp_path / "r.csv")
    for i, ligne in enumerate(lignes):
        if i in TACHE_1:
            assert ligne["statut"] == f"failed: ended by Slurm: CANCELLED (job {job}, task 1, on {gs.NOEUD})", i
            assert ligne["moyenneLapinsVivants"] == ""
        else:
            assert ligne["statut"] == "ok", i
    assert "3 of 6 points failed" in erreurs and "ended by Slurm: CANCELLED" in sortie
    # The cancelled task's folder stays, with its log.
    assert (Path(lot) / "taches").is_dir()
    # The long tables hold the points that were done, and only them.
    assert (
        len(
            {(l["NBRBEBESLAPINSINITIAUX"], l["NBRMOISEXPERIENECE"]) for l in lire_lignes(tmp_path / "replications.csv")}
        )
        == 3
    )

    fin = lancer(grappe_slurm, tmp_path, balayage_reel.dossier, "--slurm", "--reprendre")
    assert fin.returncode == 0, fin.stderr
    # One task a point, but no more than the cluster's CPUs.
    assert "3 already in r.csv, 3 to run as one Slurm job array of 2 tasks (the partition's CPUs)" in fin.stderr
    assert les_csv(tmp_path) == locale


def test_un_ctrl_c_annule_le_tableau_et_garde_les_points_finis(grappe_slurm, balayage_reel, tmp_path):
    processus, _ = lancer_en_fond(grappe_slurm, tmp_path, balayage_reel.dossier)
    # Task 0's three points are done (written as they come), task 1 is in its long one.
    attendre(lambda: (tmp_path / "r.csv").exists() and len(lire_lignes(tmp_path / "r.csv")) == 3)
    processus.send_signal(signal.SIGINT)
    _, erreurs = processus.communicate(timeout=60)
    assert processus.returncode == 130, erreurs
    assert "stopped by SIGINT: 3 of 6 points done, kept in r.csv" in erreurs
    assert [l["statut"] for l in lire_lignes(tmp_path / "r.csv")] == ["ok"] * 3
    # Task 0's points, of 40 months: the compressed table is closed whole.
    assert gzip.decompress((tmp_path / "trajectoires.csv.gz").read_bytes()).count(b"\n") == 1 + 3 * 19 * 41
    job, _ = job_de(erreurs)
    etats = grappe_slurm.attendre_fin(job)
    assert (etats[0].etat, etats[1].etat) == ("COMPLETED", "CANCELLED")


def test_les_points_d_une_tache_jamais_commencee(grappe_slurm, balayage_reel, tmp_path):
    # One task at a time: task 1 waits while task 0 runs its long point, and
    # the whole array is cancelled then.
    grille = ["NBREXECUTIONSPOURSTATISTIQUEFIABLE=19", "NBRMOISEXPERIENECE=190,40,41"]
    processus, _ = lancer_en_fond(
        grappe_slurm, tmp_path, balayage_reel.dossier, ["--slurm-simultanees", "1"], grille, 0
    )
    job = attendre(lambda: grappe_slurm.file() and grappe_slurm.file()[0].split("_")[0])
    grappe_slurm.commande("scancel", job)
    _, erreurs = processus.communicate(timeout=60)
    assert processus.returncode == 1, erreurs
    assert [l["statut"] for l in lire_lignes(tmp_path / "r.csv")] == [
        f"failed: ended by Slurm: CANCELLED (job {job}, task 0, on {gs.NOEUD})",
        f"failed: not run: its task never started, CANCELLED while pending (job {job}, task 1)",
        f"failed: ended by Slurm: CANCELLED (job {job}, task 0, on {gs.NOEUD})",
    ]


def test_un_point_qui_echoue_le_dit_dans_sa_ligne(grappe_slurm, balayage_reel, tmp_path):
    # sbatch hands the tasks the limits it runs under, and the program says so and why.
    fin = balayer_sous_limite_de_fichier(balayage_reel.dossier, tmp_path, "--slurm", env=grappe_slurm.env)
    assert fin.returncode == 1, fin.stderr
    echec, reussi = lire_lignes(tmp_path / "r.csv")
    assert re.fullmatch(
        r"failed: lapins-experience exited with status 1 on \S+: lapins-experience: cannot write "
        r"the months' rows to \S+/mois\.csv: File too large",
        echec["statut"],
    )
    assert echec["moyenneLapinsVivants"] == echec["secondes"] == ""
    assert reussi["statut"] == "ok"
    assert "1 of 2 points failed" in fin.stderr and "will be rerun" not in fin.stderr


# ---------------------------------------------------------------- what Slurm said, recorded


def releve(nom):
    return (RELEVES / f"{nom}.scontrol").read_text()


def raison(texte, job, tache, debut=False):
    etats = lire_scontrol(texte)
    etat = etats.get(tache)
    return raison_sans_resultat(job, tache, etat, debut or (etat is not None and etat.commencee), "the log's last line")


FIN = "ended by Slurm: "


@pytest.mark.parametrize(
    "nom, job, tache, attendu",
    [
        ("TIMEOUT", 7, 1, FIN + "TIMEOUT, its time limit reached (job 7, task 1, on noeud)"),
        ("NODE_FAIL", 9, 1, FIN + "NODE_FAIL, its node failed (job 9, task 1, on noeud)"),
        ("PREEMPTED", 3, 1, FIN + "PREEMPTED, preempted by another job (job 3, task 1, on noeud)"),
        ("CANCELLED", 3, 1, FIN + "CANCELLED (job 3, task 1, on noeud)"),
        # Past its --mem without cgroups: Slurm's own poll kills it, and calls it FAILED.
        ("memoire_depassee", 1, 1, FIN + "FAILED, killed by signal 9 (SIGKILL) (job 1, task 1, on noeud)"),
        (
            "FAILED",
            1,
            1,
            "its task ended, FAILED with status 3, without this point's result (job 1, task 1, on noeud): "
            "the log's last line",
        ),
        # Cancelled whole while two tasks waited for their turn: they never ran.
        ("CANCELLED_en_attente", 5, 0, FIN + "CANCELLED (job 5, task 0, on noeud)"),
        ("CANCELLED_en_attente", 5, 1, "not run: its task never started, CANCELLED while pending (job 5, task 1)"),
        ("CANCELLED_en_attente", 5, 2, "not run: its task never started, CANCELLED while pending (job 5, task 2)"),
        # A task that no record names, of which no file says it started.
        ("FAILED", 1, 2, "not run: its task never started, and Slurm has no record of it (job 1, task 2)"),
    ],
)
def test_ce_que_slurm_a_dit_d_une_tache(nom, job, tache, attendu):
    assert raison(releve(nom), job, tache) == attendu


def test_une_tache_hors_memoire_sous_cgroups():
    # The cgroups' OOM killer, which this cluster does not have, makes the state
    # OUT_OF_MEMORY: the recorded line of a memory kill, with that state.
    texte = releve("memoire_depassee").replace("JobState=FAILED", "JobState=OUT_OF_MEMORY")
    assert raison(texte, 1, 1) == FIN + "OUT_OF_MEMORY, past its memory limit (job 1, task 1, on noeud)"


def test_un_tableau_en_cours():
    etats = lire_scontrol(releve("en_cours"))
    assert [(i, e.etat, e.finie, e.commencee) for i, e in sorted(etats.items())] == [
        (0, "RUNNING", False, True),
        (1, "PENDING", False, False),
        (2, "PENDING", False, False),
    ]
    # Its own file says a task started, which Slurm may have forgotten since.
    assert raison("", 5, 1, debut=True) == (
        "its task ended without this point's result, and Slurm no longer says how (job 5, task 1)"
    )


def test_ce_que_dit_sacct():
    # Not recorded (the test cluster has no accounting): sacct's documented
    # parsable lines, one per task, and one for the tasks that never ran.
    texte = (
        "12_0|COMPLETED|0:0|noeud\n12_1|TIMEOUT|0:0|noeud\n12_2|CANCELLED by 0|0:15|noeud\n"
        "12_[3-5%2]|CANCELLED by 0|0:0|None assigned\n13_1|FAILED|1:0|noeud\n"
    )
    etats = lire_sacct(texte, 12)
    assert {i: (e.etat, e.noeud, e.commencee) for i, e in etats.items()} == {
        0: ("COMPLETED", "noeud", True),
        1: ("TIMEOUT", "noeud", True),
        2: ("CANCELLED", "noeud", True),
        3: ("CANCELLED", "", False),
        4: ("CANCELLED", "", False),
        5: ("CANCELLED", "", False),
    }


# ---------------------------------------------------------------- the command line


@pytest.mark.parametrize(
    "options, message",
    [
        (["--slurm-taches", "3"], "--slurm-taches: goes with --slurm"),
        (["--slurm-options", "-p court"], "--slurm-options: goes with --slurm"),
        (["--slurm", "--slurm-taches", "0"], "--slurm-taches: 0: at least one"),
        (["--slurm", "--slurm-simultanees", "0"], "--slurm-simultanees: 0: at least one"),
        (
            ["--slurm", "--slurm-options", "--job-name='non fermee"],
            '--slurm-options: "--job-name=\'non fermee": No closing quotation',
        ),
        (
            ["--slurm", "--slurm-options", "-p court --array=0-3"],
            "--slurm-options: --array=0-3: the tool sets --array itself",
        ),
        (["--slurm", "--slurm-options", "-a 1"], "--slurm-options: -a: the tool sets --array itself"),
        (
            ["--slurm", "--slurm-options", "--wait"],
            "--slurm-options: --wait: the tool submits the array and follows it itself",
        ),
        # A word no option takes would be sbatch's job script, the tool's its argument.
        (
            ["--slurm", "--slurm-options", "/chemin/script.sh"],
            "--slurm-options: '/chemin/script.sh' is no option of sbatch, "
            "nor the value of one: sbatch would take it for the job's script, and the tool submits its own",
        ),
        (
            ["--slurm", "--slurm-options", "-p court --hold script.sh"],
            "--slurm-options: 'script.sh' is no option of sbatch",
        ),
        (["--slurm", "--slurm-options", "-vQ -t 10 x.sh"], "--slurm-options: 'x.sh' is no option of sbatch"),
        (["--slurm", "--slurm-options", "--export ALL"], "--slurm-options: 'ALL' is no option of sbatch"),
        (["--slurm", "--machines", "machines.txt"], "--slurm and --machines"),
        (["--slurm", "--reconstruire"], "--slurm and --reconstruire"),
        (["--slurm", "--jobs", "4"], "--slurm and --jobs"),
        (["--slurm", "--dossier", "build-100%"], "has '%'"),
    ],
)
def test_les_options_mal_donnees(tmp_path, monkeypatch, capsys, options, message):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "machines.txt").write_text(":\n")
    # In the test's folder, where anything the tool wrote would show.
    dossier = [] if "--dossier" in options else ["--dossier", "arbres"]
    assert main(["NBRMOISEXPERIENECE=40", *options, *dossier]) == 2
    erreur = capsys.readouterr().err
    assert message in erreur and len(erreur.splitlines()) == 1
    assert list(tmp_path.iterdir()) == [tmp_path / "machines.txt"]


def test_sans_les_commandes_de_slurm(tmp_path, monkeypatch, capsys):
    # Said before anything is built.
    monkeypatch.setenv("PATH", str(tmp_path))
    assert main(["NBRMOISEXPERIENECE=40", "--slurm", "--dossier", str(tmp_path / "arbres")]) == 1
    assert capsys.readouterr().err.splitlines()[-1] == (
        "balayage.py: --slurm: sinfo is not installed here: run the sweep where Slurm's commands are (a login node), "
        "or apt-get install slurm-client"
    )
    assert not (tmp_path / "arbres" / "construction").exists()


def test_les_options_de_sbatch_sont_des_mots():
    assert options_sbatch("-p court --job-name='a b' --comment=\"$HOME\" -t 1:00:00") == [
        "-p",
        "court",
        "--job-name=a b",
        "--comment=$HOME",
        "-t",
        "1:00:00",
    ]
    # Values joined, given as the next word, after letters that take none.
    assert options_sbatch("-pcourt --partition long -vp x --exclusive -N 2 --export=ALL --hold") == [
        "-pcourt",
        "--partition",
        "long",
        "-vp",
        "x",
        "--exclusive",
        "-N",
        "2",
        "--export=ALL",
        "--hold",
    ]


@pytest.mark.parametrize(
    "options, partition",
    [
        ("", None),
        ("-p court", "court"),
        ("-pcourt -t 10", "court"),
        ("--partition=a,b", "a,b"),
        ("--partition long", "long"),
    ],
)
def test_la_partition_des_options(options, partition):
    assert partition_des_options(options_sbatch(options)) == partition


def test_les_cpus_de_la_partition(grappe_slurm):
    texte = grappe_slurm.commande("sinfo", "-h", "-o", "%P %C").stdout
    assert [cpus_de(texte, p) for p in (None, gs.PARTITION, "aucune")] == [grappe_slurm.cpus, grappe_slurm.cpus, None]
    assert cpus_de("court* 3/5/0/8\nlong 0/64/0/64\n", "court,long") == 64


def test_sbatch_qui_refuse_le_dit(grappe_slurm, balayage_reel, tmp_path):
    fin = outil(
        [
            "NBRMOISEXPERIENECE=40",
            "--dossier",
            str(balayage_reel.dossier),
            "--slurm",
            "--slurm-options",
            "--partition=aucune",
        ],
        tmp_path,
        env=grappe_slurm.env,
        timeout=120,
    )
    assert fin.returncode == 1
    assert fin.stderr.splitlines()[-1] == (
        "balayage.py: --slurm: sbatch refused the array: sbatch: error: invalid partition specified: aucune / "
        "sbatch: error: Batch job submission failed: Invalid partition name specified"
    )


# ---------------------------------------------------------------- what the tool says of a task that cannot start


def test_une_tache_que_slurm_ne_peut_lancer(grappe_slurm, balayage_reel, tmp_path):
    # A log in a folder that does not exist: slurmstepd cannot launch the
    # task, and says so with its code 53, which is no signal.
    options = ["--csv", "r.csv", "--slurm", "--slurm-options", f"--output={tmp_path}/absent/%a.txt"]
    fin = outil(
        ["NBRMOISEXPERIENECE=40", "--dossier", str(balayage_reel.dossier), *options],
        tmp_path,
        env=grappe_slurm.env,
        timeout=120,
    )
    assert fin.returncode == 1, fin.stderr
    job, _ = job_de(fin.stderr)
    [ligne] = lire_lignes(tmp_path / "r.csv")
    assert ligne["statut"] == (
        f"failed: not run: Slurm could not launch its task, FAILED with code 0:53 (its log, --output or --error, "
        f"or its folder could not be opened on the node) (job {job}, task 0, on {gs.NOEUD})"
    )


def test_une_tache_suspendue_ou_une_partition_arretee_le_disent(grappe_slurm, balayage_reel, tmp_path):
    # The tool says why it waits, then goes on when the cause is gone.
    for nom, options, attendu, lever in [
        (
            "held",
            ["--slurm-options", "--hold"],
            "held by its user (scontrol release {job} lets it run) (JobHeldUser)",
            lambda job: grappe_slurm.commande("scontrol", "release", job),
        ),
        (
            "down",
            [],
            "its partition is DOWN (PartitionDown)",
            lambda job: grappe_slurm.commande("scontrol", "update", f"PartitionName={gs.PARTITION}", "State=UP"),
        ),
    ]:
        ici = tmp_path / nom
        ici.mkdir()
        if nom == "down":
            grappe_slurm.commande("scontrol", "update", f"PartitionName={gs.PARTITION}", "State=DOWN")
        erreurs = ici / "erreurs.txt"
        try:
            with open(erreurs, "w") as journal:
                processus = subprocess.Popen(
                    [
                        sys.executable,
                        str(OUTILS / "balayage.py"),
                        "NBRMOISEXPERIENECE=40,41",
                        "--dossier",
                        str(balayage_reel.dossier),
                        "--csv",
                        "r.csv",
                        "--slurm",
                        *options,
                    ],
                    cwd=ici,
                    env=grappe_slurm.env,
                    stdout=subprocess.DEVNULL,
                    stderr=journal,
                    stdin=subprocess.DEVNULL,
                )
            ligne = attendre(lambda: next((l for l in erreurs.read_text().splitlines() if " wait: " in l), None))
            job, _ = job_de(erreurs.read_text())
            assert ligne == (
                f"balayage.py: the tasks of Slurm job {job} wait: {attendu.format(job=job)}; still waiting "
                "(Ctrl-C cancels the job)"
            )
            lever(job)
            assert processus.wait(timeout=120) == 0, erreurs.read_text()
        finally:
            grappe_slurm.commande("scontrol", "update", f"PartitionName={gs.PARTITION}", "State=UP")
            if processus.poll() is None:
                processus.kill()
                processus.wait()
        assert [l["statut"] for l in lire_lignes(ici / "r.csv")] == ["ok", "ok"]
        assert erreurs.read_text().count(" wait: ") == 1


def test_une_tache_remise_en_file_et_retenue_est_attendue(grappe_slurm, balayage_reel, tmp_path):
    # Task 1 requeued and held while it runs its long point: SPECIAL_EXIT is no
    # end, the tool says it waits and goes on waiting (released, Slurm would
    # start it again no sooner than its credentials expire, 120 s). Cancelled,
    # the task has ended, and its points say so.
    processus, job_tache = lancer_en_fond(grappe_slurm, tmp_path, balayage_reel.dossier)
    job = job_tache.split("_")[0]
    try:
        grappe_slurm.commande("scontrol", "requeuehold", "State=SpecialExit", job_tache)
        ligne = next((l for l in processus.stderr if " wait: " in l), None)
        assert ligne and f"requeued and held in SPECIAL_EXIT (scontrol release {job} lets it run again)" in ligne
        time.sleep(2)
        assert processus.poll() is None and grappe_slurm.etats_taches(job)[1].etat == "SPECIAL_EXIT"
        grappe_slurm.commande("scancel", job_tache)
        _, erreurs = processus.communicate(timeout=120)
    finally:
        if processus.poll() is None:
            processus.kill()
            processus.communicate()
    assert processus.returncode == 1, erreurs
    for i, ligne in enumerate(lire_lignes(tmp_path / "r.csv")):
        attendu = f"failed: ended by Slurm: CANCELLED (job {job}, task 1" if i in TACHE_1 else "ok"
        assert ligne["statut"].startswith(attendu), (i, ligne["statut"])


# ---------------------------------------------------------------- a sweep killed while its array runs


def test_apres_un_kill_9_la_reprise_attend_le_tableau_qui_tourne(grappe_slurm, balayage_reel, locale, tmp_path):
    # The tool killed while task 1 runs its long point, once it has collected
    # task 0's points (its compressed table not closed): its array goes on.
    processus, job_tache = lancer_en_fond(grappe_slurm, tmp_path, balayage_reel.dossier)
    attendre(lambda: (tmp_path / "r.csv").exists() and len(lire_lignes(tmp_path / "r.csv")) == 3)
    processus.kill()
    processus.communicate(timeout=60)
    job = job_tache.split("_")[0]
    assert job in {j.split("_")[0] for j in grappe_slurm.file()}
    fin = lancer(grappe_slurm, tmp_path, balayage_reel.dossier, "--slurm", "--reprendre")
    assert fin.returncode == 0, fin.stderr
    # Waited for and collected, not submitted again: the cluster ran that job alone.
    assert "submitted as Slurm job" not in fin.stderr
    suivi = re.search(
        rf"balayage.py: (\d) of the points to run are in Slurm job {job}, which an earlier sweep submitted "
        r"and which still runs: waited for, not submitted again \((.*)\)",
        fin.stderr,
    )
    assert suivi and suivi[1] == "3", fin.stderr
    assert "3 already in r.csv, 3 to run" in fin.stderr
    assert "trajectoires.csv.gz: a sweep was killed before it compressed its rows" in fin.stderr
    assert "is running, and no sweep holds r.csv" in fin.stderr
    attendre(lambda: len([c for c in grappe_slurm.lire_jobcomp() if c.get("ArrayJobId") == job]) == 2)
    assert {c.get("ArrayJobId") or c.get("JobId") for c in grappe_slurm.lire_jobcomp()} >= {job}
    assert not [c for c in grappe_slurm.lire_jobcomp() if int(c.get("ArrayJobId") or c["JobId"]) > int(job)]
    assert les_csv(tmp_path) == locale
    # Every point of it in: its folder goes.
    assert not Path(suivi[2]).exists()


def test_apres_un_kill_9_la_reprise_prend_les_resultats_laisses(grappe_slurm, balayage_reel, locale, tmp_path):
    # Killed while its array is held, so that it collects none of the results;
    # then task 0 runs its points, and task 1 is cancelled in its first, long
    # one. The results task 0 left are taken, the points of task 1 submitted again.
    avant = set((Path(balayage_reel.dossier) / "slurm").glob("lot-*"))
    processus = subprocess.Popen(
        commande(tmp_path, balayage_reel.dossier, "--slurm", "--slurm-taches", "2", "--slurm-options", "--hold"),
        cwd=tmp_path,
        env=grappe_slurm.env,
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        stdin=subprocess.DEVNULL,
    )
    try:
        lot = attendre(
            lambda: next(
                (l for l in set((Path(balayage_reel.dossier) / "slurm").glob("lot-*")) - avant if (l / "job").exists()),
                None,
            )
        )
    finally:
        processus.kill()
        processus.wait(timeout=60)
    job = (lot / "job").read_text().strip()
    grappe_slurm.commande("scontrol", "release", job)
    attendre(lambda: (lot / "taches" / "0.fin").exists())
    grappe_slurm.commande("scancel", f"{job}_1")
    grappe_slurm.attendre_fin(job)
    fin = lancer(grappe_slurm, tmp_path, balayage_reel.dossier, "--slurm", "--reprendre")
    assert fin.returncode == 0, fin.stderr
    assert (
        f"balayage.py: 3 of the points to run were finished by Slurm job {job} of an earlier sweep: taken from {lot}"
        in fin.stderr
    )
    assert "0 already in r.csv, 6 to run" in fin.stderr and "submitted as Slurm job" in fin.stderr
    assert les_csv(tmp_path) == locale


@pytest.mark.parametrize(
    "statut, vide, attendu",
    [
        ({"statut": 0, "signal": 0}, None, True),
        # A machine that crashed after the rename may leave a file empty.
        ({"statut": 0, "signal": 0}, "mois.csv", False),
        ({"statut": 1, "signal": 0}, None, False),
        ({"statut": None, "signal": 9}, None, False),
    ],
)
def test_un_resultat_laisse_n_est_repris_qu_entier(tmp_path, statut, vide, attendu):
    (tmp_path / "statut.json").write_text(json.dumps(statut))
    for fichier in FICHIERS.values():
        (tmp_path / fichier).write_text("" if fichier == vide else "x\n")
    assert resultat_reussi(tmp_path) is attendu
