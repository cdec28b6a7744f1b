"""The tool under misuse: each case a row of one table, what the folder
holds beforehand, the arguments, the status, what standard error ends on,
and what must hold afterwards. The experiment is a stand-in: these cases are
about what the tool does around it."""

import json
import os
import shutil
import stat
import subprocess
import time

import pytest

from conftest import CONSTRUCTION_FICTIVE, ECHEC_MEMOIRE, OUTILS, Experiences, lire_lignes
from balayage.etiquettes import LIMITE_NOM, nom_point
from balayage.commande import main
from balayage.constantes import lire_defauts
from balayage.construction import revision_locale
from balayage.fichier_csv import ecrire_csv
from balayage.lignes import colonnes_csv, colonnes_sans_graine, colonnes_sans_taux, ligne_csv
from balayage.rapport import Resultat
from balayage.tables_longues import REPLICATIONS, TRAJECTOIRES

ENTETE = ",".join(colonnes_csv())
TAUX_DEFAUTS = "0.8607298,0.95832455,0.9438743,0.9264849,0.9045379,0.87448525,0.82540417,0.15,0.5,0.85"
DEFAUTS = "30,7,{mois},3,6,0.25,0.5," + TAUX_DEFAUTS
GRAINE = "0x123/0x234/0x345/0x456"
OK = "9,50,1,1,2,0.5,ok"


def ligne(mois, fin=OK, graine="," + GRAINE):
    return DEFAUTS.format(mois=mois) + "," + fin + graine


def csv_de(*lignes, entete=ENTETE):
    return (entete + "\n" + "".join(l + "\n" for l in lignes)).encode()


def fichier(contenu, nom="r.csv"):
    """A case's setting: a file (r.csv) holding these bytes."""

    def preparer(ici):
        (ici / nom).write_bytes(contenu)

    return preparer


def bloc(sorte, mois):
    """A point's rows in a long table, as the stand-in's run makes them."""
    tete = DEFAUTS.format(mois=mois) + "," + GRAINE + ","
    if sorte is REPLICATIONS:
        return "".join(f"{tete}{r},{mois},1,2,3\n" for r in range(1, 31))
    return "".join(
        f"{tete}{r},{m},{m},1,0,{m},0,{m},0,0,0,0,0,0,0\n" for r in range(1, 31) for m in range(int(mois) + 1)
    )


def table(sorte, *blocs):
    return (",".join(sorte.colonnes) + "\n" + "".join(blocs)).encode()


def fichiers(**contenus):
    """Several files, named with '_' for '.': r_csv=..., replications_csv=..."""

    def preparer(ici):
        for nom, contenu in contenus.items():
            (ici / nom.replace("_", ".")).write_bytes(contenu)

    return preparer


def manifeste(**construction):
    """r.csv's manifest, of a sweep whose build is the stand-in's with these changes."""
    return json.dumps(
        {
            "format": 1,
            "fichier": "r.csv",
            "balayages": [
                {"etat": "fini", "constructions": [{**CONSTRUCTION_FICTIVE, **revision_locale(), **construction}]}
            ],
        }
    ).encode()


# r.csv, its replications and its months, of the points 20 and 30, whole.
FAITS = dict(
    r_csv=csv_de(ligne(20), ligne(30)),
    replications_csv=table(REPLICATIONS, bloc(REPLICATIONS, 20), bloc(REPLICATIONS, 30)),
    trajectoires_csv=table(TRAJECTOIRES, bloc(TRAJECTOIRES, 20), bloc(TRAJECTOIRES, 30)),
)
TOUTES = ["--csv", "r.csv", "--replications", "replications.csv", "--trajectoires", "trajectoires.csv"]


def lien_vers_cible(ici):
    (ici / "cible.csv").write_bytes(b"")
    (ici / "r.csv").symlink_to("cible.csv")


def verrouille(nom):
    # Another sweep holding the CSV: util-linux's flock, a process of its own,
    # holds the lock file as the tool takes it.
    def preparer(ici):
        verrou = ici / nom
        processus = subprocess.Popen(["flock", str(verrou), "sleep", "60"])
        for _ in range(200):
            if verrou.exists() and subprocess.run(["flock", "-n", str(verrou), "true"]).returncode != 0:
                break
            time.sleep(0.02)
        return processus

    return preparer


def intacts(*noms):
    """After the case, these files hold what they held before."""

    def verifier(ici, avant, experiences, erreurs):
        for nom in noms:
            assert (ici / nom).read_bytes() == avant[nom], nom

    return verifier


def rien_ne_tourne(ici, avant, experiences, erreurs):
    assert experiences.essais == {}


def mois_du_csv(*attendus, chemin="r.csv"):
    def verifier(ici, avant, experiences, erreurs):
        assert [l["NBRMOISEXPERIENECE"] for l in lire_lignes(ici / chemin)] == list(attendus)

    return verifier


def lien_garde(ici, avant, experiences, erreurs):
    assert (ici / "r.csv").is_symlink()
    assert [l["NBRMOISEXPERIENECE"] for l in lire_lignes(ici / "cible.csv")] == ["20", "30"]


def lien_des_mois_garde(ici, avant, experiences, erreurs):
    # Written through the link, its manifest beside what it names.
    assert (ici / "trajectoires.csv").is_symlink()
    assert len(lire_lignes(ici / "cible.csv")) == 30 * (21 + 31)
    assert (ici / "cible.csv.manifeste.json").exists()


def peripherique_garde(chemin):
    def verifier(ici, avant, experiences, erreurs):
        assert stat.S_ISCHR(os.stat(chemin).st_mode)

    return verifier


def en_premier(ici, avant, experiences, erreurs):
    assert erreurs.splitlines()[0].startswith("balayage.py: 2 points (2 NBRMOISEXPERIENECE), 2 to run")
    assert "about " in erreurs.splitlines()[0] and " of build tree and outputs" in erreurs.splitlines()[0]


def arbres_courts(ici, avant, experiences, erreurs):
    noms = [a.name for a in experiences.arbres]
    assert len(set(noms)) == 2 and all(len(n.encode()) <= LIMITE_NOM for n in noms), noms


def autres_gardees(ici, avant, experiences, erreurs):
    lignes = lire_lignes(ici / "r.csv")
    assert [(l["NBRMOISEXPERIENECE"], l["statut"]) for l in lignes] == [
        ("20", "ok"),
        ("30", "ok"),
        ("70", "ok"),
        ("80", "failed: lapins exited with status 1"),
    ]
    assert experiences.essais == {"30": 1}


def tables_entieres(essais):
    """After the case: these points ran, and each point's rows are in the long
    tables once, whole, in the grid's order."""

    def verifier(ici, avant, experiences, erreurs):
        assert experiences.essais == essais
        for sorte, nom in ((REPLICATIONS, "replications.csv"), (TRAJECTOIRES, "trajectoires.csv")):
            if (ici / nom).exists():
                assert (ici / nom).read_bytes() == table(sorte, bloc(sorte, 20), bloc(sorte, 30)), nom
        assert [l["NBRMOISEXPERIENECE"] for l in lire_lignes(ici / "r.csv")] == ["20", "30"]

    return verifier


def manifeste_ecrit(sessions, sans_manifeste=False):
    def verifier(ici, avant, experiences, erreurs):
        for nom in ("r.csv", "replications.csv", "trajectoires.csv"):
            if (ici / nom).exists():
                ecrit = json.loads((ici / f"{nom}.manifeste.json").read_text())
                assert len(ecrit["balayages"]) == sessions and ecrit["balayages"][-1]["etat"] == "fini", nom
                assert ecrit["lignes_sans_manifeste"] == (sans_manifeste and nom == "r.csv"), nom

    return verifier


def aussi(*verifications):
    def verifier(*arguments):
        for verification in verifications:
            verification(*arguments)

    return verifier


def sans_melange(ici, avant, experiences, erreurs):
    assert "another build" not in erreurs


def taux_ajoutes(ici, avant, experiences, erreurs):
    lignes = lire_lignes(ici / "r.csv")
    assert [(l["NBRMOISEXPERIENECE"], l["IMMATURE"], l["SEPTMOISOUMOINS"]) for l in lignes] == [
        ("20", "0.8607298", "0.85"),
        ("30", "0.8607298", "0.85"),
    ]
    assert experiences.essais == {}


def graine_ajoutee(ici, avant, experiences, erreurs):
    lignes = lire_lignes(ici / "r.csv")
    assert [(l["NBRMOISEXPERIENECE"], l["graine"]) for l in lignes] == [("20", GRAINE), ("30", GRAINE)]
    assert experiences.essais == {}


def dossier_de_points(*noms):
    """A sweep's folder arbres/points, with these files in a point's folder."""

    def preparer(ici):
        point = ici / "arbres" / "points" / "NBRMOISEXPERIENECE=20"
        point.mkdir(parents=True)
        for nom in noms:
            (point / nom).write_text("x\n")

    return preparer


def manifeste_perdu(ici, avant, experiences, erreurs):
    # The killed sweep's entry says it did not end; this one's says it did.
    ecrit = json.loads((ici / "r.csv.manifeste.json").read_text())
    assert [b["etat"] for b in ecrit["balayages"]] == ["inacheve", "fini"]


def page_ecrite(ici, avant, experiences, erreurs):
    assert (ici / "p.html").read_bytes().startswith(b"<!DOCTYPE html>")


def image_refaite(nom, debut):
    """The picture drawn again, over what the file held."""

    def verifier(ici, avant, experiences, erreurs):
        assert (ici / nom).read_bytes().startswith(debut) and (ici / nom).read_bytes() != avant[nom]

    return verifier


def regroupes_ecrits(ici, avant, experiences, erreurs):
    assert [l["NBRMOISEXPERIENECE"] for l in lire_lignes(ici / "g.csv")] == ["20", "30"]


def en_lf(ici, avant, experiences, erreurs):
    assert b"\r" not in (ici / "r.csv").read_bytes()


EN_COURS = json.dumps(
    {
        "format": 1,
        "fichier": "r.csv",
        "balayages": [
            {
                "etat": "en cours",
                "debut": "2026-01-01T00:00:00+00:00",
                "hote": "ailleurs",
                "fin": None,
                "constructions": [{**CONSTRUCTION_FICTIVE, **revision_locale()}],
            }
        ],
    }
).encode()


LONGUE = "0.25" + "0" * 300 + "1"
COUPEE = table(REPLICATIONS, bloc(REPLICATIONS, 20), bloc(REPLICATIONS, 30)[:-100])

# (name, setting, arguments, status, what standard error ends on, check afterwards)
CAS = [
    # An existing CSV is the user's until they say otherwise.
    (
        "existing CSV",
        fichier(csv_de(ligne(20))),
        ["--csv", "r.csv"],
        2,
        "--csv: r.csv exists; give --reprendre to go on with its rows, or --ecraser to replace it",
        intacts("r.csv"),
    ),
    ("--ecraser", fichier(csv_de(ligne(50))), ["--csv", "r.csv", "--ecraser"], 0, "2/2 done", mois_du_csv("20", "30")),
    (
        "--ecraser and --reprendre",
        fichier(csv_de(ligne(20))),
        ["--csv", "r.csv", "--ecraser", "--reprendre"],
        2,
        "either replace the CSV or go on with its rows",
        intacts("r.csv"),
    ),
    ("an empty file is a new one", fichier(b""), ["--csv", "r.csv"], 0, "2/2 done", mois_du_csv("20", "30")),
    # One path for two outputs.
    (
        "--csv and --graphique one file",
        None,
        ["--csv", "r.png", "--graphique", "r.png"],
        2,
        "--csv and --graphique name the same file, r.png",
        rien_ne_tourne,
    ),
    (
        "the same file through a link",
        lambda ici: (ici / "g.svg").symlink_to("r.svg"),
        ["--csv", "r.svg", "--graphique", "g.svg"],
        2,
        "name the same file",
        rien_ne_tourne,
    ),
    # A corrupt CSV given to --reprendre: refused with its line, left as it is.
    (
        "a truncated row",
        fichier(csv_de(ligne(20), "30,7,30,3,6")),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 3: not as many fields as the header; the file is left as it is",
        intacts("r.csv"),
    ),
    (
        "an extra field",
        fichier(csv_de(ligne(20) + ",de trop")),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 2: not as many fields as the header",
        intacts("r.csv"),
    ),
    (
        "a byte that is not UTF-8",
        fichier(csv_de(ligne(20)) + ligne(30).encode().replace(b"ok", b"\xffk") + b"\n"),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 3: byte 0xff is not UTF-8",
        intacts("r.csv"),
    ),
    (
        "a field past csv's limit",
        fichier(csv_de(ligne(20, OK.replace("ok", "failed: " + "x" * 200000)))),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 2: field larger than field limit",
        intacts("r.csv"),
    ),
    (
        "a huge status",
        fichier(csv_de(ligne(20, ",,,,,,failed: " + "x" * 5000))),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 2: statut is 5008 characters long",
        intacts("r.csv"),
    ),
    (
        "a NUL byte",
        fichier(csv_de(ligne(20), ligne(30).replace("ok", "o\0k"))),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 3: statut = 'o\\x00k', neither ok nor failed",
        intacts("r.csv"),
    ),
    (
        "garbage shown as ok",
        fichier(csv_de(ligne(20), ligne(30, "beaucoup,50,1,1,2,0.5,ok"))),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv line 3: moyenneLapinsVivants = 'beaucoup' in a row whose status is ok",
        intacts("r.csv"),
    ),
    # Figures that are not finite: the report never prints such, and the plots would divide by them.
    *[
        (
            f"{quoi} in an ok row",
            fichier(csv_de(ligne(20), ligne(30, fin))),
            ["--csv", "r.csv", "--reprendre"],
            2,
            f"r.csv line 3: {message} in a row whose status is ok",
            intacts("r.csv"),
        )
        for quoi, fin, message in (
            ("inf", OK.replace("9,", "inf,", 1), "moyenneLapinsVivants = 'inf'"),
            ("-inf", OK.replace("9,", "-inf,", 1), "moyenneLapinsVivants = '-inf'"),
            ("nan", OK.replace(",50,", ",nan,", 1), "proportionPerdurationEspece = 'nan'"),
            ("1e999", OK.replace("9,", "1e999,", 1), "moyenneLapinsVivants = '1e999'"),
            ("an infinite bound", "9,50,1,-1e400,2,0.5,ok", "the interval ['-1e400' ; '2']"),
            ("infinite seconds", "9,50,1,1,2,1e999,ok", "secondes = '1e999'"),
        )
    ],
    (
        "figures in a failed row",
        fichier(csv_de(ligne(20, "9,50,1,1,2,,failed: oops"))),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "line 2: moyenneLapinsVivants = '9' in a row whose status is failed",
        intacts("r.csv"),
    ),
    (
        "a constant that is no value",
        fichier(csv_de("30,7,vingt,3,6,0.25,0.5," + TAUX_DEFAUTS + "," + OK + "," + GRAINE)),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "line 2: NBRMOISEXPERIENECE = 'vingt' is not a value of that constant",
        intacts("r.csv"),
    ),
    (
        "a key that is none",
        fichier(csv_de(ligne(20, graine=",0x123/x"))),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "line 2: graine = '0x123/x' is not a key",
        intacts("r.csv"),
    ),
    (
        "a loop of links",
        lambda ici: ((ici / "r.csv").symlink_to("s.csv"), (ici / "s.csv").symlink_to("r.csv")),
        ["--csv", "r.csv"],
        2,
        "--csv: r.csv: Too many levels of symbolic links",
        rien_ne_tourne,
    ),
    (
        "a folder as the gzip's plain rows",
        lambda ici: (ici / ".t.csv.gz.en-clair").mkdir(),
        ["--trajectoires", "t.csv.gz"],
        2,
        ".t.csv.gz.en-clair is a folder, where the sweep keeps the plain rows of t.csv.gz; remove or rename it",
        rien_ne_tourne,
    ),
    (
        "a folder in its place",
        lambda ici: (ici / "r.csv").mkdir(),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "--csv: r.csv is a folder",
        rien_ne_tourne,
    ),
    # The same for the long tables; a point's rows cut off as a killed sweep
    # leaves them are left out and run again, never doubled.
    (
        "existing replications",
        fichier(table(REPLICATIONS, bloc(REPLICATIONS, 20)), "replications.csv"),
        ["--replications", "replications.csv"],
        2,
        "--replications: replications.csv exists; give --reprendre",
        intacts("replications.csv"),
    ),
    (
        "a bad row of replications",
        fichiers(
            r_csv=FAITS["r_csv"],
            replications_csv=table(REPLICATIONS, bloc(REPLICATIONS, 20).replace(",3,20,1,2,3", ",3,x,1,2,3")),
        ),
        [*TOUTES[:4], "--reprendre"],
        2,
        "replications.csv line 4: vivants = 'x' is not a whole number; the file is left as it is",
        intacts("r.csv", "replications.csv"),
    ),
    (
        "a month of another table",
        fichiers(r_csv=FAITS["r_csv"], trajectoires_csv=table(REPLICATIONS)),
        ["--csv", "r.csv", "--trajectoires", "trajectoires.csv", "--reprendre"],
        2,
        "trajectoires.csv does not have the columns of a sweep's trajectoires table",
        intacts("trajectoires.csv"),
    ),
    (
        "a byte not ours in the months",
        fichiers(r_csv=FAITS["r_csv"], trajectoires_csv=table(TRAJECTOIRES, "é\n")),
        ["--csv", "r.csv", "--trajectoires", "trajectoires.csv", "--reprendre"],
        2,
        "trajectoires.csv line 2: byte 0xc3 is not in a row of this tool",
        intacts("trajectoires.csv"),
    ),
    (
        "all whole: nothing runs",
        fichiers(**FAITS),
        [*TOUTES, "--reprendre"],
        0,
        "has no manifest beside it",
        aussi(tables_entieres({}), intacts("replications.csv", "trajectoires.csv")),
    ),
    (
        "a point's rows cut off",
        fichiers(r_csv=FAITS["r_csv"], replications_csv=COUPEE),
        [*TOUTES[:4], "--reprendre"],
        0,
        "replications.csv line 32: the rows of NBRMOISEXPERIENECE=30 are not whole; left out, its point runs again",
        tables_entieres({"30": 1}),
    ),
    (
        "a point's first row cut off",
        fichiers(
            r_csv=FAITS["r_csv"],
            replications_csv=table(REPLICATIONS, bloc(REPLICATIONS, 20), bloc(REPLICATIONS, 30)[:12]),
        ),
        [*TOUTES[:4], "--reprendre"],
        0,
        "replications.csv line 32: the rows of a point are not whole; left out, its point runs again",
        tables_entieres({"30": 1}),
    ),
    (
        "a point's months missing",
        fichiers(**dict(FAITS, trajectoires_csv=table(TRAJECTOIRES, bloc(TRAJECTOIRES, 30)))),
        [*TOUTES, "--reprendre"],
        0,
        "2/2 done",
        tables_entieres({"20": 1}),
    ),
    (
        "tables asked for later",
        fichier(csv_de(ligne(20), ligne(30))),
        [*TOUTES, "--reprendre"],
        0,
        "2/2 done",
        tables_entieres({"20": 1, "30": 1}),
    ),
    (
        "a CSV of the columns before the rates",
        fichier(
            csv_de(
                *(l.replace("," + TAUX_DEFAUTS, "") for l in (ligne(20), ligne(30))),
                entete=",".join(colonnes_sans_taux()),
            )
        ),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "2 already in r.csv",
        taux_ajoutes,
    ),
    (
        "a CSV of today's columns",
        fichier(csv_de(ligne(20, graine=""), ligne(30, graine=""), entete=",".join(colonnes_sans_graine()))),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "2 already in r.csv",
        graine_ajoutee,
    ),
    (
        "a link as the months",
        lambda ici: (ici / "trajectoires.csv").symlink_to("cible.csv"),
        [*TOUTES[4:], "--ecraser"],
        0,
        "2/2 done",
        lien_des_mois_garde,
    ),
    ("/dev/null for the months", None, ["--trajectoires", "/dev/null"], 0, "2/2 done", peripherique_garde("/dev/null")),
    (
        "a full disk for the replications",
        None,
        ["--replications", "/dev/full"],
        1,
        "cannot write /dev/full: No space left on device",
        peripherique_garde("/dev/full"),
    ),
    (
        "one file for two tables",
        None,
        ["--replications", "t.csv", "--trajectoires", "t.csv"],
        2,
        "--replications and --trajectoires name the same file, t.csv",
        rien_ne_tourne,
    ),
    (
        "a table over a manifest",
        None,
        ["--csv", "r.csv", "--trajectoires", "r.csv.manifeste.json"],
        2,
        "--trajectoires: r.csv.manifeste.json is the manifest of --csv r.csv",
        rien_ne_tourne,
    ),
    # A CSV's manifest: rows of another build are not mixed in unless asked.
    ("a fresh sweep's manifests", None, TOUTES, 0, "2/2 done", manifeste_ecrit(1)),
    (
        "a CSV without a manifest",
        fichier(csv_de(ligne(20))),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "r.csv has no manifest beside it; its rows are taken as they are",
        manifeste_ecrit(1, sans_manifeste=True),
    ),
    (
        "the same build",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste()),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "2/2 done",
        aussi(manifeste_ecrit(2), sans_melange),
    ),
    (
        "another revision",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste(revision="0" * 40)),
        ["--csv", "r.csv", "--reprendre"],
        2,
        f"r.csv's rows were made by another build (its revision is {'0' * 40}, this sweep's {revision_locale()['revision']}): "
        "they would be mixed with this build's; give --forcer",
        aussi(rien_ne_tourne, intacts("r.csv", "r.csv.manifeste.json")),
    ),
    (
        "another compiler",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste(identifiant="Clang")),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "(its compiler is Clang, this sweep's GNU)",
        intacts("r.csv", "r.csv.manifeste.json"),
    ),
    (
        "other flags",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste(drapeaux=["-O2"])),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "(its flags are -O2, this sweep's -O3)",
        intacts("r.csv"),
    ),
    (
        "--forcer",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste(revision="0" * 40)),
        ["--csv", "r.csv", "--reprendre", "--forcer"],
        0,
        "mixed with this build's, as --forcer says",
        manifeste_ecrit(2),
    ),
    (
        "other changes",
        fichiers(
            r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste(modifications=True, empreinte_modifications="1")
        ),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "(its sources had ",
        intacts("r.csv"),
    ),
    (
        "another digest only",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=manifeste(sha256="1" * 64)),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "2/2 done",
        manifeste_ecrit(2),
    ),
    (
        "a manifest that is none",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=b"{"),
        ["--csv", "r.csv", "--reprendre"],
        2,
        "r.csv.manifeste.json is not a manifest this tool writes",
        intacts("r.csv", "r.csv.manifeste.json"),
    ),
    (
        "a folder for the manifest",
        lambda ici: (ici / "r.csv.manifeste.json").mkdir(),
        ["--csv", "r.csv"],
        2,
        "r.csv.manifeste.json, the manifest of r.csv, is a folder",
        rien_ne_tourne,
    ),
    # Rows of other sweeps stay, failed ones too; the grid's own are reused.
    (
        "other sweeps' rows kept",
        fichier(csv_de(ligne(20), ligne(70), ligne(80, ",,,,,,failed: lapins exited with status 1"))),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "2/2 done",
        autres_gardees,
    ),
    # What is not a regular file is written through or refused, never replaced.
    ("a symbolic link", lien_vers_cible, ["--csv", "r.csv", "--ecraser"], 0, "2/2 done", lien_garde),
    ("/dev/null", None, ["--csv", "/dev/null"], 0, "2/2 done", peripherique_garde("/dev/null")),
    (
        "/dev/null to go on with",
        None,
        ["--csv", "/dev/null", "--reprendre"],
        2,
        "--reprendre: /dev/null is not a regular file, and holds no rows to go on with",
        rien_ne_tourne,
    ),
    (
        "a full disk",
        None,
        ["--csv", "/dev/full"],
        1,
        "cannot write /dev/full: No space left on device",
        peripherique_garde("/dev/full"),
    ),
    # Two sweeps on one CSV: the second is refused at once.
    (
        "a CSV another sweep writes",
        verrouille(".r.csv.verrou"),
        ["--csv", "r.csv", "--reprendre"],
        1,
        "--csv: another sweep is writing r.csv; wait for it to end, or write another file",
        rien_ne_tourne,
    ),
    (
        "months another sweep writes",
        verrouille(".t.csv.verrou"),
        ["--trajectoires", "t.csv"],
        1,
        "another sweep is writing t.csv",
        rien_ne_tourne,
    ),
    # Output paths, checked before anything runs.
    ("no folder for the CSV", None, ["--csv", "absent/r.csv"], 2, "the folder", rien_ne_tourne),
    ("a file as the CSV's folder", fichier(b"x"), ["--csv", "r.csv/s.csv"], 2, "is not a folder", rien_ne_tourne),
    (
        "a folder no one writes in",
        None,
        ["--csv", "/sys/r.csv"],
        2,
        "cannot write in /sys: Permission denied",
        rien_ne_tourne,
    ),
    (
        "no folder for the plot",
        None,
        ["--graphique", "absent/g.png"],
        2,
        "--graphique: absent/g.png: the folder",
        rien_ne_tourne,
    ),
    # The size of a sweep, before it starts; past 100,000 points, only when asked.
    (
        "the size is said first",
        None,
        [],
        0,
        "2 points (2 NBRMOISEXPERIENECE), 2 to run 2 at a time, under arbres: one build of lapins-experience",
        en_premier,
    ),
    (
        "10^4 x 10^4 points",
        None,
        ["NBRMOISEXPERIENECE=1:10000:1", "NBRBEBESLAPINSINITIAUX=1:10000:1"],
        2,
        "100000000 points (10000 NBRMOISEXPERIENECE x 10000 NBRBEBESLAPINSINITIAUX): one build of lapins-experience, "
        "about ",
        rien_ne_tourne,
    ),
    (
        "110,000 points",
        None,
        ["NBRMOISEXPERIENECE=1:10000:1", "MINPETITS=0:10:1", "MAXPETITS=10"],
        2,
        # 11 x (30 x 41 bytes a month row, with the digits of its replication and month), plus 5,000
        # bytes a point: 767,835,383,370 bytes.
        "then 110000 runs, 767.8 GB of build tree and outputs; a grid of more than 100000 points runs only with --sans-limite",
        rien_ne_tourne,
    ),
    # A build folder that CMake or make could not build under.
    *[
        (
            f"{c!r} in --dossier",
            None,
            ["--dossier", f"a{c}b"],
            2,
            f"has {c!r}, which CMake or make cannot build under",
            rien_ne_tourne,
        )
        for c in ('"', ";", "#", ":", "\\", "?", "${", "\n", "\t")
    ],
    (
        "'$(' in --dossier for --machines",
        lambda ici: (ici / "m.txt").write_text(":\n"),
        ["--dossier", "a$(b)", "--machines", "m.txt"],
        2,
        "has '$(', which CMake or make cannot build under (--machines",
        rien_ne_tourne,
    ),
    # Names that are not UTF-8 (Python keeps their bytes as lone surrogates),
    # refused before a manifest or the page would fail to hold them.
    (
        "a CSV's name not UTF-8",
        None,
        ["--csv", "r\udcff.csv"],
        2,
        "--csv: b'r\\xff.csv' has the byte 0xff, which is not UTF-8",
        rien_ne_tourne,
    ),
    (
        "a page's name not UTF-8",
        None,
        ["--page=p\udce9.html"],
        2,
        "--page: b'p\\xe9.html' has the byte 0xe9",
        rien_ne_tourne,
    ),
    (
        "sbatch's options not UTF-8",
        None,
        ["--slurm", "--slurm-options", "-J \udcff"],
        2,
        "--slurm-options: b'-J \\xff' has the byte 0xff",
        rien_ne_tourne,
    ),
    # Options in any order, each once.
    (
        "a constant after an option",
        None,
        ["--csv", "r.csv", "NBRMOISEXPERIENECE=20,30", "--ecraser"],
        0,
        "2/2 done",
        mois_du_csv("20", "30"),
    ),
    (
        "constants around options",
        None,
        ["NBRMOISEXPERIENECE=20,30", "--csv", "r.csv", "MINPETITS=2"],
        0,
        "2/2 done",
        mois_du_csv("20", "30"),
    ),
    ("--csv twice", None, ["--csv", "a.csv", "--csv=b.csv"], 2, "--csv: given twice; give it once", rien_ne_tourne),
    ("--dossier twice", None, ["--dossier", "a", "--dossier", "b"], 2, "--dossier: given twice", rien_ne_tourne),
    ("-j and --jobs", None, ["-j", "1"], 2, "-j and --jobs: given twice", rien_ne_tourne),
    (
        "lapins-experience's --graine",
        None,
        ["--graine", "3"],
        2,
        "--graine: the keys are an axis of the grid here, graine=K1,K2,...",
        rien_ne_tourne,
    ),
    (
        "--reprendre twice",
        fichier(csv_de(ligne(20))),
        ["--csv", "r.csv", "--reprendre", "--reprendre"],
        2,
        "--reprendre: given twice",
        intacts("r.csv"),
    ),
    # What the sweep writes elsewhere is not replaced unasked, nor written
    # where the points' outputs go.
    (
        "an existing page",
        fichier(b"<p>mine</p>", "p.html"),
        ["--page", "p.html"],
        2,
        "--page: p.html exists; give --ecraser to replace it",
        aussi(rien_ne_tourne, intacts("p.html")),
    ),
    (
        "an existing page replaced",
        fichier(b"<p>mine</p>", "p.html"),
        ["--page", "p.html", "--ecraser"],
        0,
        "2/2 done",
        page_ecrite,
    ),
    *[
        (
            f"an existing {option[2:]}",
            fichier(b"mine\n", nom),
            [option, nom, *autres],
            2,
            f"{option}: {nom} exists; give --ecraser to replace it",
            aussi(rien_ne_tourne, intacts(nom)),
        )
        for option, nom, autres in (
            ("--regroupes", "g.csv", ["--regrouper", "graine", "graine=1,2"]),
            ("--graphique", "g.png", []),
            ("--eventail", "e.svg", []),
            ("--sensibilite", "s.svg", []),
        )
    ],
    (
        "an existing pooled CSV replaced",
        fichier(b"mine\n", "g.csv"),
        ["--regrouper", "graine", "graine=1,2", "--regroupes", "g.csv", "--ecraser"],
        0,
        "4/4 done",
        regroupes_ecrits,
    ),
    # An empty name names no file; --dossier "" is not the current folder.
    *[
        (f"an empty {option}", None, [option, ""], 2, f"{option}: an empty name, which names no", rien_ne_tourne)
        for option in (
            "--csv",
            "--replications",
            "--trajectoires",
            "--page",
            "--graphique",
            "--eventail",
            "--sensibilite",
            "--regroupes",
            "--machines",
            "--dossier",
            "--plan",
            "--rejouer",
        )
    ],
    (
        "an existing picture",
        fichier(b"\x89PNG mine", "g.png"),
        ["--graphique", "g.png"],
        2,
        "--graphique: g.png exists; give --ecraser to replace it",
        aussi(rien_ne_tourne, intacts("g.png")),
    ),
    (
        "an existing fan chart",
        fichier(b"<svg>mine</svg>", "e.svg"),
        ["--eventail", "e.svg", "--page", "p.html"],
        2,
        "--eventail: e.svg exists; give --ecraser to replace it",
        aussi(rien_ne_tourne, intacts("e.svg")),
    ),
    (
        "an existing tornado chart",
        fichier(b"<svg>mine</svg>", "t.svg"),
        ["--sensibilite", "t.svg"],
        2,
        "--sensibilite: t.svg exists; give --ecraser to replace it",
        aussi(rien_ne_tourne, intacts("t.svg")),
    ),
    (
        "an existing picture replaced",
        fichier(b"\x89PNG mine", "g.png"),
        ["--graphique", "g.png", "--ecraser"],
        0,
        "2/2 done",
        image_refaite("g.png", b"\x89PNG\r\n"),
    ),
    (
        "the pictures redrawn on resuming",
        fichiers(**FAITS, g_svg=b"<svg>mine</svg>", e_png=b"\x89PNG mine"),
        ["--csv", "r.csv", "--reprendre", "--graphique", "g.svg", "--eventail", "e.png"],
        0,
        "",
        aussi(rien_ne_tourne, image_refaite("g.svg", b"<?xml"), image_refaite("e.png", b"\x89PNG\r\n")),
    ),
    (
        "--ecraser for nothing",
        None,
        ["--ecraser"],
        2,
        "no --csv, --replications, --trajectoires, --graphique, --eventail, --page, --sensibilite or --regroupes is given",
        rien_ne_tourne,
    ),
    (
        "a CSV over a point's output",
        dossier_de_points("resume.csv"),
        ["--csv", "arbres/points/NBRMOISEXPERIENECE=20/resume.csv", "--ecraser"],
        2,
        "is in arbres/points, where the sweep writes the points' outputs",
        rien_ne_tourne,
    ),
    (
        "months among the points",
        dossier_de_points(),
        ["--trajectoires", "arbres/points/t.csv"],
        2,
        "--trajectoires: arbres/points/t.csv is in arbres/points",
        rien_ne_tourne,
    ),
    # Manifests that say nothing, or that a killed sweep left.
    (
        "a manifest of no sweep",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=b'{"format": 1, "balayages": []}'),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "r.csv's manifest names no sweep; its rows are taken as they are",
        manifeste_ecrit(1, sans_manifeste=True),
    ),
    (
        "a sweep killed before its end",
        fichiers(r_csv=csv_de(ligne(20)), r_csv_manifeste_json=EN_COURS),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "r.csv's manifest says the sweep started 2026-01-01T00:00:00+00:00 on ailleurs is running, and no sweep holds r.csv",
        manifeste_perdu,
    ),
    # Lines ended by CR LF: the CSV is read and written back in LF; a long
    # table, whose rows are kept as they are, is refused.
    (
        "a CSV in CR LF",
        fichier(csv_de(ligne(20)).replace(b"\n", b"\r\n")),
        ["--csv", "r.csv", "--reprendre"],
        0,
        "1 already in r.csv",
        aussi(mois_du_csv("20", "30"), en_lf),
    ),
    (
        "replications in CR LF",
        fichiers(r_csv=FAITS["r_csv"], replications_csv=FAITS["replications_csv"].replace(b"\n", b"\r\n")),
        [*TOUTES[:4], "--reprendre"],
        2,
        "replications.csv line 1: the line ends in CR LF, as Windows writes lines",
        intacts("r.csv", "replications.csv"),
    ),
    # Outputs larger than any disk: 2^31 - 1 months of 10^6 replications, 2^31 * 10^6 month rows of 41
    # bytes and the digits of their numbers, about 56 bytes a row.
    (
        "outputs past the free space",
        None,
        ["NBRMOISEXPERIENECE=2147483647", "NBREXECUTIONSPOURSTATISTIQUEFIABLE=1000000", "NBRBEBESLAPINSINITIAUX=0"],
        2,
        "--dossier: the sweep's outputs there, about 121056.9 TB, do not fit in the ",
        rien_ne_tourne,
    ),
    # Exact figures that would run for hours: 2^31 - 1 months, 7.4 us each (and 2^31 rows of theorie.csv).
    (
        "endless exact figures",
        None,
        ["NBRMOISEXPERIENECE=2147483647", "--theorie-seule"],
        2,
        "--theorie-seule: the exact figures of 1 point write 2147483648 rows of months and take about 5 h on 2 "
        "cores; past 60 min they run only with --sans-limite",
        rien_ne_tourne,
    ),
    (
        "endless sensitivities",
        None,
        ["NBRMOISEXPERIENECE=2147483647", "--sensibilite", "s.svg"],
        2,
        "--sensibilite: the sensitivities of 1 point take about 24 h on 2 cores",
        rien_ne_tourne,
    ),
    # Tree names within the file-name limit.
    (
        "long decimals",
        None,
        ["NBRMOISEXPERIENECE=20", f"PROBAPROCREATION={LONGUE},{LONGUE}1", "MINPETITS=2"],
        0,
        "2/2 done",
        arbres_courts,
    ),
]


@pytest.mark.parametrize("nom, preparer, arguments, code, fin, verifier", CAS, ids=[c[0] for c in CAS])
def test_un_mesusage(tmp_path, monkeypatch, capsys, nom, preparer, arguments, code, fin, verifier):
    monkeypatch.chdir(tmp_path)
    racine_avant = sorted(p.name for p in OUTILS.parent.iterdir())
    processus = preparer(tmp_path) if preparer else None
    avant = {p.name: p.read_bytes() for p in tmp_path.iterdir() if p.is_file() and not p.is_symlink()}
    if not any(a.startswith(("NBR", "MIN", "MAX", "PROBA")) for a in arguments):
        arguments = ["NBRMOISEXPERIENECE=20,30", *arguments]
    if "--dossier" not in arguments:
        arguments += ["--dossier", "arbres"]
    experiences = Experiences(pause=0)
    try:
        resultat = main([*arguments, "--jobs", "2"], executant=experiences)
    finally:
        if isinstance(processus, subprocess.Popen):
            processus.kill()
            processus.wait()
    sortie, erreurs = capsys.readouterr()
    assert resultat == code, erreurs
    if code == 2:
        assert erreurs.count("\n") == 1 and erreurs.startswith("balayage.py: error: "), erreurs
        assert sortie == ""
    # A failure ends on its reason; a sweep that ran says what it did.
    assert fin in (erreurs.rstrip("\n").splitlines()[-1] if code else erreurs), erreurs
    assert "Traceback" not in erreurs
    if verifier:
        verifier(tmp_path, avant, experiences, erreurs)
    # With ':' in a build folder CMake would write into the sources.
    assert sorted(p.name for p in OUTILS.parent.iterdir()) == racine_avant


@pytest.mark.parametrize(
    "changes",
    [{}, {"PROBAPROCREATION": LONGUE}, {"PROBAPROCREATION": LONGUE, "PROBASEXEFEMININ": LONGUE, "MINPETITS": "2"}],
    ids=["defaults", "one long value", "two"],
)
def test_les_noms_d_arbres_tiennent_dans_la_limite(changes):
    defauts = lire_defauts()
    point = dict(defauts, **changes)
    nom = nom_point(point, defauts)
    assert len(nom.encode()) <= LIMITE_NOM
    voisin = nom_point(dict(point, PROBAPROCREATION=point["PROBAPROCREATION"] + "1"), defauts)
    assert voisin != nom
    if len(",".join(f"{n}={v}" for n, v in changes.items())) <= LIMITE_NOM:
        assert "~" not in nom


def test_un_csv_ecrit_se_relit(tmp_path):
    # What the tool writes, it takes back: figures as the report prints them.
    point = dict(lire_defauts(), NBRMOISEXPERIENECE="180")
    chiffres = {
        "moyenneLapinsVivants": "3.66197e+06",
        "proportionPerdurationEspece": "60",
        "nombreDisparitionEspece": "12",
        "borneInfConfidenceInterval": "-1.44129",
        "borneSupConfidenceInterval": "7.84129",
    }
    lignes = [
        ligne_csv(point, Resultat(chiffres, "0.123", "ok")),
        ligne_csv(dict(point, MINPETITS="1"), Resultat.echec(ECHEC_MEMOIRE)),
    ]
    ecrire_csv(tmp_path / "r.csv", lignes)
    from balayage.fichier_csv import lire_csv

    assert [l for _, l in lire_csv(tmp_path / "r.csv")] == lignes


def test_un_disque_plein_au_milieu_d_un_point(tmp_path, monkeypatch):
    # The disk fills up halfway through a point's rows: the file keeps the
    # points before it, whole, and nothing of that one.
    from balayage import tables_longues
    from balayage.outil import ErreurEnvironnement

    chemin = tmp_path / "replications.csv"
    fichier = tables_longues.TableLongue(chemin, REPLICATIONS)
    fichier.ajouter(("20",), bloc(REPLICATIONS, 20))
    ecrire = os.write

    def moitie_puis_plein(descripteur, donnees):
        if len(donnees) > 100:
            ecrire(descripteur, bytes(donnees[: len(donnees) // 2]))
            raise OSError(28, "No space left on device")
        return ecrire(descripteur, donnees)

    monkeypatch.setattr(tables_longues.os, "write", moitie_puis_plein)
    with pytest.raises(ErreurEnvironnement, match="cannot write .*replications.csv: No space left on device"):
        fichier.ajouter(("30",), bloc(REPLICATIONS, 30))
    assert chemin.read_bytes() == table(REPLICATIONS, bloc(REPLICATIONS, 20))


def reprise_a_l_etroit(libre_en_plus):
    """r.csv and the months of the points 20 and 30, whole; the grid adds 40.
    What the sweep needs on their disk: the build tree, 1,100,000 bytes; a
    third of the grid's outputs, 138,813 // 3 = 46,271 (see
    test_durcissement's PLACE); the CSV's rows, 400 bytes each as the one
    point's comes and as the three are written again, 1,600; the months kept,
    copied with the new ones into the grid's order at the end, and those new
    ones, a third of 492,093: 164,031, twice."""
    mois = table(TRAJECTOIRES, bloc(TRAJECTOIRES, 20), bloc(TRAJECTOIRES, 30))
    gardes = len(mois) - len(",".join(TRAJECTOIRES.colonnes)) - 1
    return fichiers(r_csv=FAITS["r_csv"], t_csv=mois), 1_100_000 + 46_271 + 1_600 + gardes + 2 * 164_031 + libre_en_plus


@pytest.mark.parametrize("libre_en_plus, code", [(-1, 2), (0, 0)])
def test_la_place_compte_la_copie_qui_ordonne_les_mois(tmp_path, monkeypatch, capsys, libre_en_plus, code):
    from balayage import place

    preparer, libre = reprise_a_l_etroit(libre_en_plus)
    preparer(tmp_path)
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(place.shutil, "disk_usage", lambda chemin: shutil._ntuple_diskusage(10**13, 0, libre))
    arguments = ["NBRMOISEXPERIENECE=20,30,40", "--csv", "r.csv", "--trajectoires", "t.csv", "--reprendre"]
    assert main([*arguments, "--dossier", "arbres", "--jobs", "1"], executant=Experiences(pause=0)) == code
    if code:
        assert "--dossier and --csv and --trajectoires: the sweep's outputs there, about " in capsys.readouterr().err


def test_la_theorie_seule_compte_sa_place(tmp_path, monkeypatch, capsys):
    # 100,000 months: the build tree, then theorie.csv's 100,001 rows of 110
    # bytes and the digits of their months (1 for 0, then 488,895 for 1 to
    # 100,000), and a point's 800: 12,589,806 bytes.
    from balayage import place

    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr(place.shutil, "disk_usage", lambda chemin: shutil._ntuple_diskusage(10**13, 0, 12_589_805))
    assert main(["NBRMOISEXPERIENECE=100000", "--theorie-seule", "--dossier", "arbres"], executant=Experiences()) == 2
    assert capsys.readouterr().err == (
        "balayage.py: error: --dossier: the sweep's outputs there, about 12.6 MB, do not fit in the 12.6 MB free; "
        "a sweep larger than its disk runs only with --sans-limite\n"
    )
