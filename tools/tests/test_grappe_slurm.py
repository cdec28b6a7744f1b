"""The real Slurm cluster that sweeps sent to a scheduler are tested on: it
starts, runs job arrays, reports how their tasks end as Slurm itself says,
and leaves nothing behind; and the text recorded from it for the endings
that it cannot give in a test reads as the states it stands for."""

import time
from pathlib import Path

import pytest

import grappe_slurm as gs

RELEVES = Path(__file__).resolve().parent / "slurm"

# Task 1 marks that it started, then ends as the case says.
SCRIPT = """\
if [ "$SLURM_ARRAY_TASK_ID" = 1 ]; then
    touch commencee
    {tache_1}
fi
"""


def test_la_grappe_demarre(grappe_slurm):
    noeud = grappe_slurm.commande("sinfo", "-h", "-o", "%P %D %t %c").stdout.split()
    assert noeud == [f"{gs.PARTITION}*", "1", "idle", str(grappe_slurm.cpus)]


def test_un_tableau_de_trois_taches(grappe_slurm, tmp_path):
    job = grappe_slurm.soumettre(
        'echo "$SLURM_ARRAY_JOB_ID $SLURM_ARRAY_TASK_ID" > "tache-$SLURM_ARRAY_TASK_ID"',
        "--array=0-2",
        dossier=tmp_path,
    )
    etats = grappe_slurm.attendre_fin(job)
    assert {i: (t.etat, t.code) for i, t in etats.items()} == {i: ("COMPLETED", "0:0") for i in range(3)}
    for i in range(3):
        assert (tmp_path / f"tache-{i}").read_text() == f"{job} {i}\n"
    fins = {c["ArrayTaskId"]: c["JobState"] for c in grappe_slurm.lire_jobcomp() if c.get("ArrayJobId") == job}
    assert fins == {"0": "COMPLETED", "1": "COMPLETED", "2": "COMPLETED"}


def lignes_relevees(nom, source):
    return (RELEVES / f"{nom}.{source}").read_text().splitlines()


def attendre(condition, delai=30):
    fin = time.monotonic() + delai
    while not condition():
        assert time.monotonic() < fin, f"waited {delai} s"
        time.sleep(0.05)


def annuler_tache_1(grappe, job, dossier):
    attendre(lambda: (dossier / "commencee").exists())
    grappe.commande("scancel", f"{job}_1")


@pytest.mark.parametrize(
    "tache_1, action, etat, code, raison, code_jobcomp",
    [
        pytest.param("exit 3", None, "FAILED", "3:0", "NonZeroExitCode", "3:0", id="FAILED"),
        pytest.param("exec sleep 300", annuler_tache_1, "CANCELLED", "0:15", "None", "0:0", id="CANCELLED"),
    ],
)
def test_une_tache_qui_finit_mal(grappe_slurm, tmp_path, tache_1, action, etat, code, raison, code_jobcomp):
    job = grappe_slurm.soumettre(SCRIPT.format(tache_1=tache_1), "--array=0-1", dossier=tmp_path)
    if action:
        action(grappe_slurm, job, tmp_path)
    etats = grappe_slurm.attendre_fin(job)
    assert (etats[1].etat, etats[1].code, etats[1].raison) == (etat, code, raison)
    assert (etats[0].etat, etats[0].code) == ("COMPLETED", "0:0")
    fin = [c for c in grappe_slurm.lire_jobcomp() if c.get("ArrayJobId") == job and c["ArrayTaskId"] == "1"]
    assert [(c["JobState"], c["ExitCode"]) for c in fin] == [(etat, code_jobcomp)]
    # The same fields as the text recorded for that state: what is recorded
    # for the others is still how this Slurm writes them.
    vue = [gs.champs(l) for l in grappe_slurm.lignes_job(job) if gs.champs(l)["ArrayTaskId"] == "1"]
    relevee = [gs.champs(l) for l in lignes_relevees(etat, "scontrol") if gs.champs(l)["ArrayTaskId"] == "1"]
    assert [list(c) for c in vue] == [list(c) for c in relevee]
    assert list(fin[0]) == list(gs.champs(lignes_relevees(etat, "jobcomp")[-1]))


def test_l_arret_annule_tout_et_ne_laisse_rien(tmp_path):
    grappe = gs.demarrer_ou_renoncer(tmp_path / "grappe")
    # One task more than CPUs: one waits while the others run.
    try:
        job = grappe.soumettre("touch commencee-$SLURM_ARRAY_TASK_ID; exec sleep 300", f"--array=0-{grappe.cpus}")
        attendre(lambda: len(list(grappe.dossier.glob("commencee-*"))) == grappe.cpus)
        # The check below sees the jobs' own processes, not only the daemons.
        avant = gs.decrire(gs.processus_restants(grappe))
        assert avant.count("sleep 300") == grappe.cpus, avant
    finally:
        probleme = gs.arreter(grappe)
    assert probleme == ""
    assert gs.processus_restants(grappe) == []
    assert all(p.poll() is not None for p in grappe.processus.values())
    commencees = {p.name.split("-")[1] for p in grappe.dossier.glob("commencee-*")}
    fins = {c["ArrayTaskId"]: c["JobState"] for c in grappe.lire_jobcomp() if c["ArrayJobId"] == job}
    assert set(fins.values()) == {"CANCELLED"}
    assert commencees <= set(fins)


# What each recording's tasks ended as, from scontrol then from jobcomp/filetxt
# (whose ExitCode lacks the signal Slurm ended a task with, and which has no
# record of tasks cancelled while they waited together in one record).
FAIT = ("COMPLETED", "0:0")


@pytest.mark.parametrize(
    "nom, scontrol, jobcomp",
    [
        ("FAILED", {0: FAIT, 1: ("FAILED", "3:0")}, {0: FAIT, 1: ("FAILED", "3:0")}),
        ("CANCELLED", {0: FAIT, 1: ("CANCELLED", "0:15")}, {0: FAIT, 1: ("CANCELLED", "0:0")}),
        ("TIMEOUT", {0: FAIT, 1: ("TIMEOUT", "0:15")}, {0: FAIT, 1: ("TIMEOUT", "0:0")}),
        # Read as the node went down, its ExitCode was 0:0 in another recording: the
        # signal comes with the node's late word that the task was killed.
        ("NODE_FAIL", {0: FAIT, 1: ("NODE_FAIL", "0:15")}, {0: FAIT, 1: ("NODE_FAIL", "0:0")}),
        ("PREEMPTED", {0: FAIT, 1: ("PREEMPTED", "0:15")}, {0: FAIT, 1: ("PREEMPTED", "0:0")}),
        ("memoire_depassee", {0: FAIT, 1: ("FAILED", "0:9")}, {0: FAIT, 1: ("FAILED", "0:9")}),
        ("en_cours", {0: ("RUNNING", "0:0"), 1: ("PENDING", "0:0"), 2: ("PENDING", "0:0")}, None),
        (
            "CANCELLED_en_attente",
            {0: ("CANCELLED", "0:15"), 1: ("CANCELLED", "0:0"), 2: ("CANCELLED", "0:0")},
            {0: ("CANCELLED", "0:0")},
        ),
    ],
)
def test_les_etats_releves(nom, scontrol, jobcomp):
    etats = gs.etats_de(lignes_relevees(nom, "scontrol"))
    assert {i: (t.etat, t.code) for i, t in etats.items()} == scontrol
    if jobcomp is not None:
        fins = [gs.champs(l) for l in lignes_relevees(nom, "jobcomp")]
        assert {int(c["ArrayTaskId"]): (c["JobState"], c["ExitCode"]) for c in fins} == jobcomp


@pytest.mark.parametrize(
    "expression, taches",
    [
        ("3", [3]),
        ("0-2", [0, 1, 2]),
        ("1-2%1", [1, 2]),
        ("1,4-9:2", [1, 4, 6, 8]),
        ("0-99%4", list(range(100))),
    ],
)
def test_les_taches_d_un_arraytaskid(expression, taches):
    assert gs.taches_de(expression) == taches


@pytest.mark.parametrize("obligatoire, issue", [("", pytest.skip.Exception), ("1", pytest.fail.Exception)])
def test_sans_grappe_on_saute_sauf_si_elle_est_obligatoire(monkeypatch, obligatoire, issue):
    monkeypatch.setenv("LAPINS_SLURM_OBLIGATOIRE", obligatoire)
    with pytest.raises(issue, match="not root"):
        gs.renoncer("not root")
