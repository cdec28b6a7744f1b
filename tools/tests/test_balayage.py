"""Running a sweep: for real on a small case, and with a stand-in for the
experiment where what matters is what the tool does around it (reruns,
resuming, the CSV as rows complete)."""

import hashlib
import io
import json
import re
import resource
import subprocess
import sys
import time

import pytest

from conftest import ATTENDUS, ECHEC_MEMOIRE, OUTILS, SWEEP, Experiences, en_six_chiffres, lancer, lire_lignes
from balayage.etiquettes import nom_point
from balayage.commande import main
from balayage.constantes import dimensions, lire_defauts
from balayage.donnees import donnees_des_points
from balayage import fichier_csv
from balayage.lignes import ligne_csv
from balayage.progression import Progression
from balayage.description import colonnes
from balayage.rapport import LIGNE_EXECUTION, Resultat


def test_le_balayage_reel_donne_les_chiffres_des_rapports(balayage_reel):
    assert balayage_reel.code == 0, balayage_reel.erreurs
    lignes = balayage_reel.lignes
    assert [l["NBRBEBESLAPINSINITIAUX"] for l in lignes] == ["1", "7"]
    for ligne in lignes:
        assert en_six_chiffres(ligne) == ATTENDUS[ligne["NBRBEBESLAPINSINITIAUX"]]
        assert (ligne["NBREXECUTIONSPOURSTATISTIQUEFIABLE"], ligne["NBRMOISEXPERIENECE"]) == ("19", "40")
        assert ligne["statut"] == "ok" and ligne["graine"] == "0x123/0x234/0x345/0x456"
        assert float(ligne["secondes"]) >= 0


def sans_secondes(lignes):
    return [{n: v for n, v in l.items() if n != "secondes"} for l in lignes]


def test_reconstruire_donne_le_meme_csv(balayage_reel, balayage_reconstruit):
    # lapins built with each point's constants, and lapins-experience given them: row for row.
    assert balayage_reconstruit.code == 0, balayage_reconstruit.erreurs
    assert sans_secondes(balayage_reconstruit.lignes) == sans_secondes(balayage_reel.lignes)
    # One tree a point, named by what it changes; one build of lapins-experience otherwise.
    noms = [
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=19,NBRBEBESLAPINSINITIAUX=1,NBRMOISEXPERIENECE=40",
        "NBREXECUTIONSPOURSTATISTIQUEFIABLE=19,NBRMOISEXPERIENECE=40",
    ]
    assert [a for a in balayage_reconstruit.arbres if a.startswith("NBR")] == noms
    assert balayage_reel.arbres == noms
    assert (
        "up to 2 builds" in balayage_reconstruit.erreurs and "one build of lapins-experience" in balayage_reel.erreurs
    )


def arbre_de(dossier, ligne):
    return dossier / nom_point({n: ligne[n] for n in dimensions()}, lire_defauts())


def test_le_csv_est_celui_des_rapports_des_deux_constructions(balayage_reconstruit):
    # Each point's build, run again here: its report holds the row's figures.
    for complete in balayage_reconstruit.lignes:
        # The report prints 6 digits of the row's full figures.
        ligne = {**complete, **en_six_chiffres(complete)}
        arbre = arbre_de(balayage_reconstruit.dossier, ligne)
        rapport = subprocess.run([str(arbre / "lapins")], capture_output=True, text=True, check=True).stdout
        assert f"sur 19 exécutions, {ligne['moyenneLapinsVivants']} lapins vivants à la fin du 40 ième mois." in rapport
        assert f"jusqu'à la fin de {ligne['proportionPerdurationEspece']}% des exécutions" in rapport
        assert rapport.count(" : 0 lapins vivants;") == int(ligne["nombreDisparitionEspece"])
        if ligne["borneInfConfidenceInterval"]:
            assert f"[{ligne['borneInfConfidenceInterval']} ; {ligne['borneSupConfidenceInterval']}]" in rapport
        else:
            assert "trop rare pour effectuer une étude statistique fiable" in rapport
        assert f"NBRBEBESLAPINSINITIAUX = {ligne['NBRBEBESLAPINSINITIAUX']} et" in rapport


def listing(rapport):
    """(replication, living, dead, births) of each Execution line of a report."""
    return [(m[1], m[3], m[4], m[5]) for m in LIGNE_EXECUTION.finditer(rapport)]


def test_les_replications_et_les_mois_sont_ceux_des_rapports(balayage_reel, balayage_reconstruit):
    # The listing of the report of lapins, built for the point: the rows of
    # --replications are it; the months of --trajectoires add up to it.
    replications, trajectoires = balayage_reel.replications, balayage_reel.trajectoires
    colonnes = list(dimensions())
    assert list(replications[0]) == colonnes + ["replication", "vivants", "morts", "naissances", "tirages"]
    assert list(trajectoires[0]) == colonnes + [
        "replication",
        "mois",
        "vivants",
        "naissances",
        "morts",
        "femelles",
        "femellesMatures",
        "immatures",
        "matures",
        "onziemeAnnee",
        "douxiemeAnnee",
        "treiziemeAnnee",
        "quatorziemeAnnee",
        "quinziemeAnnee",
        "seiziemeAnnee",
    ]
    # Who the living are: the bands add up to them, the mature females are among the females.
    for t in trajectoires:
        bandes = sum(int(t[c]) for c in list(t)[-8:])
        assert bandes == int(t["vivants"]) and int(t["femellesMatures"]) <= int(t["femelles"]) <= int(t["vivants"])
    for ligne in balayage_reconstruit.lignes:
        point = {n: ligne[n] for n in dimensions()}
        attendu = listing((arbre_de(balayage_reconstruit.dossier, ligne) / "rapport.txt").read_text())
        assert len(attendu) == 19
        siennes = [r for r in replications if {n: r[n] for n in dimensions()} == point]
        assert [(r["replication"], r["vivants"], r["morts"], r["naissances"]) for r in siennes] == attendu
        assert all(int(r["tirages"]) > 0 for r in siennes)
        mois = [t for t in trajectoires if {n: t[n] for n in dimensions()} == point]
        assert len(mois) == 19 * 41
        sommes = []
        for replication in range(1, 20):
            les_siens = [t for t in mois if t["replication"] == str(replication)]
            assert [t["mois"] for t in les_siens] == [str(m) for m in range(41)]
            sommes.append(
                (
                    str(replication),
                    les_siens[-1]["vivants"],
                    str(sum(int(t["morts"]) for t in les_siens)),
                    str(sum(int(t["naissances"]) for t in les_siens)),
                )
            )
        assert sommes == attendu
        # What the plots and the page read: the same rows, and the report.
        [donnees] = donnees_des_points(balayage_reel.dossier, [ligne])
        assert donnees.disponible and donnees.replications() == siennes and list(donnees.trajectoires()) == mois
        assert listing(donnees.rapport()) == attendu


def test_un_manifeste_a_cote_de_chaque_csv(balayage_reel):
    revision = subprocess.run(
        ["git", "-C", str(OUTILS.parent), "rev-parse", "HEAD"], capture_output=True, text=True
    ).stdout.strip()
    programmes = list((balayage_reel.dossier / "programmes").iterdir())
    for nom in ("r.csv", "replications.csv", "trajectoires.csv"):
        manifeste = json.loads((balayage_reel.csv.parent / f"{nom}.manifeste.json").read_text())
        [balayage] = manifeste["balayages"]
        assert manifeste["fichier"] == nom and balayage["etat"] == "fini" and balayage["revision"] == revision
        assert balayage["commande"][1:3] == SWEEP[:2] and balayage["debut"] <= balayage["fin"]
        [construction] = balayage["constructions"]
        assert construction["revision"] == revision and construction["identifiant"] in ("GNU", "Clang")
        assert "-ffp-contract=off" in construction["drapeaux"] and construction["version"]
        # The digest of the program each point ran.
        assert [p.name for p in programmes] == [f"lapins-experience-{construction['sha256'][:16]}"]
        assert hashlib.sha256(programmes[0].read_bytes()).hexdigest() == construction["sha256"]


def test_rien_que_la_table_sur_la_sortie_standard(balayage_reel):
    lignes = balayage_reel.sortie.splitlines()
    assert lignes[0].split() == [
        "NBRBEBESLAPINSINITIAUX",
        "moyenne",
        "perduration%",
        "borneInf",
        "borneSup",
        "secondes",
        "statut",
    ]
    # Split on blanks, the empty bounds of the first row vanish.
    champs = [l.split() for l in lignes[1:]]
    secondes = [c[-2] for c in champs]
    assert champs == [
        ["1", "2", "10.5263", secondes[0], "ok"],
        ["7", "81.3684", "78.9474", "19.1498", "143.587", secondes[1], "ok"],
    ]
    # The progress went to standard error.
    assert "2/2 done" in balayage_reel.erreurs


def test_le_meme_balayage_reprend_la_construction(balayage_reel, capsys):
    programme = balayage_reel.dossier / "construction" / "lapins-experience"
    avant = programme.stat().st_mtime_ns
    code = main(
        [
            *SWEEP[:2],
            "NBRBEBESLAPINSINITIAUX=7",
            "graine=3,0x123/0x234/0x345/0x456",
            "--dossier",
            str(balayage_reel.dossier),
        ]
    )
    sortie, _ = capsys.readouterr()
    assert code == 0
    assert programme.stat().st_mtime_ns == avant
    assert "81.3684" in sortie.splitlines()[2] and len(sortie.splitlines()) == 3


def test_un_vrai_manque_de_memoire(balayage_reel, tmp_path):
    # 240 months outgrow an address space of 250 MB within seconds: the
    # program says so and exits with 1, the tool reruns the point alone, and
    # its row keeps the program's message. The build, which the compiler
    # would not fit in, is the other tests'.
    def limiter():
        resource.setrlimit(resource.RLIMIT_AS, (250 * 10**6, 250 * 10**6))

    # Without the limit the point would run for minutes: the timeout guards against that.
    fin = lancer(
        [
            "NBRMOISEXPERIENECE=240",
            "--jobs",
            "1",
            "--dossier",
            str(balayage_reel.dossier),
            "--csv",
            str(tmp_path / "r.csv"),
        ],
        tmp_path,
        preexec_fn=limiter,
        timeout=300,
    )
    assert fin.returncode == 1, fin.stderr
    message = (
        "failed: lapins-experience exited with status 1: lapins-experience: "
        "not enough memory for the population of rabbits"
    )
    [ligne] = lire_lignes(tmp_path / "r.csv")
    assert ligne["statut"].startswith(message)
    assert ligne["moyenneLapinsVivants"] == ligne["secondes"] == ""
    assert "(will be rerun alone)" in fin.stderr and "1 of 1 points failed" in fin.stderr
    assert message in fin.stdout.splitlines()[1]


# ---------------------------------------------------------------- a stand-in for the experiment


def balayer_avec(experiences, arguments):
    return main(arguments, executant=experiences)


@pytest.mark.parametrize(
    "echecs, code, statut_40",
    [
        ({"40": 1}, 0, "ok"),
        ({"40": 2}, 1, "failed: " + ECHEC_MEMOIRE),
    ],
    ids=["fails once", "fails twice"],
)
def test_un_point_en_echec_est_relance_seul(tmp_path, capsys, echecs, code, statut_40):
    experiences = Experiences(echecs)
    resultats = tmp_path / "r.csv"
    assert (
        balayer_avec(
            experiences,
            ["NBRMOISEXPERIENECE=20,30,40,50,60", "--jobs", "3", "--dossier", str(tmp_path), "--csv", str(resultats)],
        )
        == code
    )
    sortie, erreurs = capsys.readouterr()
    assert experiences.essais == {"20": 1, "30": 1, "40": 2, "50": 1, "60": 1}
    # The second attempt starts once every other point is over, and nothing runs beside it.
    reprise = experiences.evenements.index(("debut", "40", 2))
    assert experiences.evenements[reprise + 1] == ("fin", "40", 2)
    autres = {(e, m) for e, m, _ in experiences.evenements[:reprise] if m != "40"}
    assert autres == {(e, m) for e in ("debut", "fin") for m in ("20", "30", "50", "60")}

    lignes = lire_lignes(resultats)
    assert [l["NBRMOISEXPERIENECE"] for l in lignes] == ["20", "30", "40", "50", "60"]
    assert [l["statut"] for l in lignes] == ["ok", "ok", statut_40, "ok", "ok"]
    assert statut_40 in sortie.splitlines()[3]
    if code:
        assert lignes[2]["moyenneLapinsVivants"] == lignes[2]["secondes"] == ""
        assert "1 of 5 points failed" in erreurs


def test_le_csv_s_ecrit_a_mesure(tmp_path):
    resultats = tmp_path / "r.csv"
    vus = []

    class Regard(Experiences):
        # The last point, one at a time, waits to see the rows of the two
        # before it in the file, while the sweep is still running.
        def __call__(self, point, arbre, jobs_construction, enfants):
            if point["NBRMOISEXPERIENECE"] == "40":
                for _ in range(200):
                    vus[:] = [l["NBRMOISEXPERIENECE"] for l in lire_lignes(resultats)]
                    if len(vus) == 2:
                        break
                    time.sleep(0.05)
            return super().__call__(point, arbre, jobs_construction, enfants)

    assert (
        balayer_avec(
            Regard(),
            ["NBRMOISEXPERIENECE=20,30,40", "--jobs", "1", "--dossier", str(tmp_path), "--csv", str(resultats)],
        )
        == 0
    )
    assert vus == ["20", "30"]


def ecrire_csv(chemin, mois_et_statuts):
    lignes = []
    for mois, statut in mois_et_statuts:
        point = dict(lire_defauts(), NBRMOISEXPERIENECE=mois)
        chiffres = (
            {n: "" for n in colonnes("resume")}
            if statut != "ok"
            else {
                "moyenneLapinsVivants": "9" + str(int(mois)),
                "proportionPerdurationEspece": "50",
                "nombreDisparitionEspece": "1",
                "borneInfConfidenceInterval": "1",
                "borneSupConfidenceInterval": "2",
            }
        )
        lignes.append(ligne_csv(point, Resultat(chiffres, "0.5" if statut == "ok" else "", statut)))
    fichier_csv.ecrire_csv(chemin, lignes)


@pytest.mark.parametrize(
    "anciennes, relances",
    [
        ([("20", "ok"), ("30", "ok"), ("40", "ok")], {}),
        ([("20", "ok"), ("030", "ok"), ("40", "failed: lapins exited with status 1")], {"40": 1}),
        ([("20", "ok")], {"30": 1, "40": 1}),
        ([], {"20": 1, "30": 1, "40": 1}),
    ],
    ids=["all done", "one failed", "two missing", "empty file"],
)
def test_reprendre_garde_ce_qui_est_fait(tmp_path, capsys, anciennes, relances):
    resultats = tmp_path / "r.csv"
    # A row of another sweep, kept in the file.
    ecrire_csv(resultats, anciennes + [("70", "ok")])
    experiences = Experiences()
    assert (
        balayer_avec(
            experiences,
            ["NBRMOISEXPERIENECE=20:40:10", "--reprendre", "--dossier", str(tmp_path), "--csv", str(resultats)],
        )
        == 0
    )
    assert experiences.essais == relances
    lignes = lire_lignes(resultats)
    assert [l["NBRMOISEXPERIENECE"] for l in lignes] == ["20", "30", "40", "70"]
    # Reused rows keep their figures; new ones have the stand-in's.
    assert [l["moyenneLapinsVivants"] for l in lignes[:3]] == [
        m if m in relances else "9" + m for m in ("20", "30", "40")
    ]
    table = capsys.readouterr()[0].splitlines()
    assert [r.split()[0] for r in table[1:]] == ["20", "30", "40"]


def test_reprendre_refuse_un_autre_csv(tmp_path, capsys):
    autre = tmp_path / "autre.csv"
    autre.write_text("a,b\n1,2\n")
    assert main(["NBRMOISEXPERIENECE=20", "--reprendre", "--csv", str(autre), "--dossier", str(tmp_path)]) == 2
    assert "does not have the columns" in capsys.readouterr()[1]


# ---------------------------------------------------------------- progress


@pytest.mark.parametrize("avec_tqdm", [True, False], ids=["tqdm", "without tqdm"])
def test_une_barre_sur_un_terminal(monkeypatch, avec_tqdm):
    if not avec_tqdm:
        monkeypatch.setitem(sys.modules, "tqdm", None)
    else:
        try:
            import tqdm  # noqa: F401
        except ImportError:
            pytest.fail("python3-tqdm is not installed (apt-get install python3-tqdm)")

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    flux = Terminal()
    progression = Progression(3, flux=flux)
    ok = Resultat({}, "0.1", "ok")
    for _ in range(2):
        progression.commence()
    progression.termine("a", ok)
    progression.termine("b", Resultat.echec("build exited with status 2"))
    progression.fin()
    texte = flux.getvalue()
    assert "\r" in texte
    assert re.search(r"1/3", texte)
    assert "b: failed: build exited with status 2 (will be rerun alone)" in texte


def test_une_ligne_par_point_ailleurs():
    flux = io.StringIO()
    progression = Progression(2, flux=flux)
    progression.commence()
    progression.commence()
    progression.termine("NBRMOISEXPERIENECE=20", Resultat({}, "0.1", "ok"))
    lignes = flux.getvalue().splitlines()
    assert len(lignes) == 1 and "\r" not in flux.getvalue()
    assert re.fullmatch(
        r"balayage\.py: 1/2 done, 1 running, \d+\.\d s, about \d+ s left: NBRMOISEXPERIENECE=20: ok", lignes[0]
    )


def test_le_temps_restant_se_mesure_sur_les_points(monkeypatch):
    import balayage.progression

    horloge = [1000.0]
    monkeypatch.setattr(balayage.progression.time, "monotonic", lambda: horloge[0])
    flux = io.StringIO()
    progression = Progression(5, flux=flux)
    # A build of 60 s, then a point of 2 s: 4 more points at that pace, not at 62 s each.
    horloge[0] += 60
    progression.commence()
    horloge[0] += 2
    progression.termine("NBRMOISEXPERIENECE=20", Resultat({}, "0.1", "ok"))
    assert "1/5 done, 0 running, 62.0 s, about 8 s left: NBRMOISEXPERIENECE=20: ok" in flux.getvalue()


@pytest.mark.parametrize(
    "secondes, texte",
    [(0.4, "0 s"), (59.4, "59 s"), (61, "1 min 01 s"), (3599, "59 min 59 s"), (3600 + 5 * 60 + 20, "1 h 05 min")],
)
def test_les_durees(secondes, texte):
    from balayage.progression import duree_courte

    assert duree_courte(secondes) == texte


def test_chaque_point_par_toutes_ses_valeurs(tmp_path, capsys):
    # PROBAPROCREATION=0.25 is the default, which the point's folder's name leaves out.
    assert (
        balayer_avec(
            Experiences(pause=0),
            [
                "NBRMOISEXPERIENECE=20",
                "PROBAPROCREATION=0.2,0.25",
                "graine=1,2",
                "--jobs",
                "1",
                "--dossier",
                str(tmp_path),
            ],
        )
        == 0
    )
    lignes = capsys.readouterr()[1].splitlines()[1:]
    assert [l.split(": ")[-2] for l in lignes] == [
        f"PROBAPROCREATION={p},graine={g}" for p in ("0.2", "0.25") for g in ("1", "2")
    ]
    assert "left" in lignes[0] and "left" not in lignes[-1]


def test_l_eventail_et_la_page_sont_faits_des_points(balayage_reel):
    # Drawn from what lapins-experience wrote for each point: each report on
    # the page, the sweep's own manifest, the fan chart of both points.
    assert balayage_reel.code == 0, balayage_reel.erreurs
    ici = balayage_reel.csv.parent
    page = (ici / "p.html").read_text()
    for ligne in balayage_reel.lignes:
        moyenne = en_six_chiffres(ligne)["moyenneLapinsVivants"]
        assert f"sur 19 exécutions, {moyenne} lapins vivants à la fin du 40 ième mois." in page
    manifeste = json.loads((ici / "r.csv.manifeste.json").read_text())["balayages"][-1]
    assert manifeste["revision"] in page
    assert page.count("<svg") == 2 and "http://" not in page.replace("http://www.w3.org", "")
    eventail = (ici / "e.svg").read_text()
    assert "n° 1" in eventail and "n° 2" in eventail and "n° 3" not in eventail
