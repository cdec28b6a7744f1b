"""Records what this machine's Slurm prints when an array task ends in each
of the ways a sweep must report, so that tests can read the real text of
those that the test cluster cannot give quickly (a time limit takes whole
minutes) or at all (memory limits and preemption need other settings).

For each way, a two-task array runs whose task 0 completes and task 1 ends
so: NAME.scontrol holds the array's `scontrol -o show job` lines once it is
over, NAME.jobcomp the lines jobcomp/filetxt wrote for it. NAME is the state
Slurm gives task 1, or memoire_depassee for a task killed past its --mem.
CANCELLED_en_attente is an array cancelled whole while tasks wait for their
turn; en_cours.scontrol the same array before, one task running.

Run by hand, as root where grappe_slurm starts its cluster (about two
minutes); it rewrites the files of the folder it is given:

    /usr/bin/python3 tools/tests/enregistrer_slurm.py tools/tests/slurm
"""

import sys
import tempfile
import time
from pathlib import Path

import grappe_slurm

# Task 1 marks that it started, then does what the state needs.
SCRIPT = """\
#!/bin/sh
if [ "$SLURM_ARRAY_TASK_ID" = 1 ]; then
    touch "commencee-$SLURM_ARRAY_JOB_ID"
    {tache_1}
fi
"""
DORMIR = "exec sleep 300"


def attendre(condition, delai=60):
    fin = time.monotonic() + delai
    while not condition():
        if time.monotonic() > fin:
            raise SystemExit("recording: waited too long")
        time.sleep(0.1)


def commencee(grappe, job):
    attendre(lambda: (grappe.dossier / f"commencee-{job}").exists())


def annuler_tache_1(grappe, job):
    commencee(grappe, job)
    grappe.commande("scancel", f"{job}_1")


def noeud_en_panne(grappe, job):
    commencee(grappe, job)
    grappe.commande("scontrol", "update", f"nodename={grappe_slurm.NOEUD}", "state=down", "reason=enregistrement")


def preempter(grappe, job):
    commencee(grappe, job)
    attendre(lambda: grappe.etats_taches(job)[0].etat == "COMPLETED")
    # A job of the higher tier that needs every CPU: task 1 must make room.
    grappe.soumettre("true", "--partition=haute", f"--cpus-per-task={grappe.cpus}")


def enregistrer(grappe, sortie, nom, tache_1, options=(), action=None, delai=60):
    job = grappe.soumettre(SCRIPT.format(tache_1=tache_1), "--array=0-1", *options)
    if action:
        action(grappe, job)
    grappe.attendre_fin(job, delai)
    scontrol = grappe.lignes_job(job)
    attendre(lambda: sum(c.get("ArrayJobId") == job for c in grappe.lire_jobcomp()) == 2)
    jobcomp = [l for l in grappe.jobcomp.read_text().splitlines() if f" ArrayJobId={job} " in l]
    (sortie / f"{nom}.scontrol").write_text("\n".join(scontrol) + "\n")
    (sortie / f"{nom}.jobcomp").write_text("\n".join(jobcomp) + "\n")
    print(nom, grappe.etats_taches(job))


def en_attente(grappe, sortie):
    """An array running one task at a time, seen running, then cancelled whole."""
    job = grappe.soumettre(f"#!/bin/sh\ntouch commencee-$SLURM_ARRAY_JOB_ID\n{DORMIR}\n", "--array=0-2%1")
    commencee(grappe, job)
    attendre(lambda: grappe.etats_taches(job)[0].etat == "RUNNING")
    (sortie / "en_cours.scontrol").write_text("\n".join(grappe.lignes_job(job)) + "\n")
    grappe.commande("scancel", job)
    grappe.attendre_fin(job)
    (sortie / "CANCELLED_en_attente.scontrol").write_text("\n".join(grappe.lignes_job(job)) + "\n")
    attendre(lambda: any(c.get("ArrayJobId") == job for c in grappe.lire_jobcomp()))
    time.sleep(1)
    jobcomp = [l for l in grappe.jobcomp.read_text().splitlines() if f" ArrayJobId={job} " in l]
    (sortie / "CANCELLED_en_attente.jobcomp").write_text("\n".join(jobcomp) + "\n")
    print("en attente", grappe.etats_taches(job))


def avec_grappe(action, **reglages):
    with tempfile.TemporaryDirectory() as dossier:
        grappe = grappe_slurm.demarrer(dossier, **reglages)
        try:
            action(grappe)
        finally:
            if probleme := grappe_slurm.arreter(grappe):
                print(probleme, file=sys.stderr)


def main(arguments):
    if len(arguments) != 1 or not Path(arguments[0]).is_dir():
        print("usage: enregistrer_slurm.py FOLDER (an existing folder)", file=sys.stderr)
        return 2
    sortie = Path(arguments[0])

    def ordinaire(grappe):
        version = grappe.commande("sinfo", "-V").stdout
        (sortie / "version").write_text(version)
        print(version.strip())
        enregistrer(grappe, sortie, "FAILED", "exit 3")
        enregistrer(grappe, sortie, "CANCELLED", DORMIR, action=annuler_tache_1)
        en_attente(grappe, sortie)
        enregistrer(grappe, sortie, "TIMEOUT", DORMIR, ["--time=1"], delai=150)
        enregistrer(grappe, sortie, "NODE_FAIL", DORMIR, ["--no-requeue"], action=noeud_en_panne)

    avec_grappe(ordinaire)

    def memoire_et_priorites(grappe):
        enregistrer(
            grappe,
            sortie,
            "memoire_depassee",
            "exec /usr/bin/python3 -c 'import time; x = b\"x\" * (400 << 20); time.sleep(60)'",
            ["--mem=50M"],
        )
        enregistrer(grappe, sortie, "PREEMPTED", DORMIR, ["--mem=50M"], action=preempter)

    # Without cgroups, memory is tracked by polling each task every second and
    # killing it past its --mem: Slurm calls that FAILED, not OUT_OF_MEMORY,
    # which only the kernel's cgroup OOM killer gives. A partition of a higher
    # tier cancels the jobs it needs room from.
    avec_grappe(
        memoire_et_priorites,
        reglages={
            "SelectTypeParameters": "CR_CPU_Memory",
            "DefMemPerCPU": 100,
            "JobAcctGatherType": "jobacct_gather/linux",
            "JobAcctGatherFrequency": "task=1",
            "JobAcctGatherParams": "OverMemoryKill",
            "PreemptType": "preempt/partition_prio",
            "PreemptMode": "CANCEL",
        },
        lignes=[f"PartitionName=haute Nodes={grappe_slurm.NOEUD} PriorityTier=2 MaxTime=INFINITE State=UP"],
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
