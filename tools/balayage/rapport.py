"""Reading a report of lapins: its figures and its recap of the constants;
and the result of a point, which a report or a failure gives."""

import contextlib
import dataclasses
import re
import signal

from .constantes import entieres, noms
from .description import colonnes


def nom_du_signal(numero):
    """(SIGXFSZ), or nothing for a number no signal of this system has a name for."""
    with contextlib.suppress(ValueError):
        nom = signal.Signals(numero).name
        if nom not in ("SIGRTMIN", "SIGRTMAX"):
            return f" ({nom})"
    return ""


def fin_du_programme(programme, statut):
    """How a child ended, from subprocess's returncode: a signal is negative."""
    if statut < 0:
        return f"{programme} was killed by signal {-statut}{nom_du_signal(-statut)}"
    return f"{programme} exited with status {statut}"


class RapportIllisible(ValueError):
    """The program's output is not a report this tool knows how to read."""


NOMBRE = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?|[-+]?(?:inf|nan)"
LIGNE_EXECUTION = re.compile(
    r"Execution n°(\d+) au bout du (\d+) ième mois : (\d+) lapins vivants; (\d+) lapins morts "
    r"--> ça fait (\d+) naissances de lapins en tout\."
)
LIGNE_MOYENNE = re.compile(
    rf"Il y a donc eu en moyenne, sur (\d+) exécutions, ({NOMBRE}) lapins vivants à la fin du (\d+) ième mois\."
)
LIGNE_PERDURATION = re.compile(rf"L'espèce a perduré jusqu'à la fin de ({NOMBRE})% des exécutions")
LIGNE_ETUDE = re.compile(r"L'espèce a perduré (\d+) fois, on peut donc réaliser une étude statistique :")
LIGNE_INTERVALLE = re.compile(
    r"Une fois que l'espèce a réussi à perdurer, le nombre de lapins vivants à la fin du (\d+) ième mois "
    rf"a 95% de chances d'appartenir à l'intervalle \[({NOMBRE}) ; ({NOMBRE})\]"
)
LIGNE_TROP_RARE = "La perduration de l'espèce est trop rare pour effectuer une étude statistique fiable"
LIGNE_SEXE = re.compile(rf"Résultats obtenus avec NBRBEBESLAPINSINITIAUX = (\d+) et PROBASEXEFEMININ = ({NOMBRE})")
LIGNE_PORTEES = re.compile(
    rf"Une femelle mature peut donc espérer obtenir ({NOMBRE}) petits par mois car MINPETITS = (\d+); "
    rf"MAXPETITS = (\d+); PROBAPROCREATION = ({NOMBRE});"
)


@dataclasses.dataclass
class Rapport:
    chiffres: dict  # the CSV's figures, as the report prints them
    constantes: dict  # the seven constants, as the report's recap prints them
    vivants: list = dataclasses.field(default_factory=list)  # each replication's living, in the listing's order


def lire_rapport(texte):
    """Reads the figures and the recap of a report printed by lapins."""
    lignes = texte.splitlines()
    position = 0

    def suivante(motif, quoi):
        nonlocal position
        while position < len(lignes) and not lignes[position].strip():
            position += 1
        if position == len(lignes):
            raise RapportIllisible(f"the report ends before {quoi}")
        ligne = lignes[position]
        trouve = motif.fullmatch(ligne) if isinstance(motif, re.Pattern) else (ligne == motif or None)
        if trouve is None:
            raise RapportIllisible(f"expected {quoi}, found: {ligne!r}")
        position += 1
        return trouve

    vivants = []
    mois = set()
    while True:
        while position < len(lignes) and not lignes[position].strip():
            position += 1
        if position == len(lignes) or not lignes[position].startswith("Execution n°"):
            break
        execution = suivante(LIGNE_EXECUTION, "an Execution line")
        if int(execution[1]) != len(vivants) + 1:
            raise RapportIllisible(f"Execution n°{execution[1]} comes after {len(vivants)} of them")
        mois.add(execution[2])
        vivants.append(int(execution[3]))
    if not vivants:
        raise RapportIllisible("no Execution line")

    moyenne = suivante(LIGNE_MOYENNE, "the mean")
    if int(moyenne[1]) != len(vivants):
        raise RapportIllisible(f"{len(vivants)} Execution lines but a mean over {moyenne[1]}")
    mois.add(moyenne[3])
    perduration = suivante(LIGNE_PERDURATION, "the surviving percentage")
    while position < len(lignes) and not lignes[position].strip():
        position += 1
    if position < len(lignes) and lignes[position] == LIGNE_TROP_RARE:
        position += 1
        bornes = ("", "")
    else:
        suivante(LIGNE_ETUDE, "the statistical study")
        intervalle = suivante(LIGNE_INTERVALLE, "the interval")
        mois.add(intervalle[1])
        bornes = (intervalle[2], intervalle[3])
    sexe = suivante(LIGNE_SEXE, "the recap of NBRBEBESLAPINSINITIAUX")
    portees = suivante(LIGNE_PORTEES, "the recap of the litters")
    if len(mois) != 1:
        raise RapportIllisible(f"the report names several experiment lengths: {sorted(mois)}")

    return Rapport(
        chiffres={
            "moyenneLapinsVivants": moyenne[2],
            "proportionPerdurationEspece": perduration[1],
            "nombreDisparitionEspece": str(vivants.count(0)),
            "borneInfConfidenceInterval": bornes[0],
            "borneSupConfidenceInterval": bornes[1],
        },
        constantes={
            "NBREXECUTIONSPOURSTATISTIQUEFIABLE": str(len(vivants)),
            "NBRBEBESLAPINSINITIAUX": sexe[1],
            "NBRMOISEXPERIENECE": mois.pop(),
            "MINPETITS": portees[2],
            "MAXPETITS": portees[3],
            "PROBAPROCREATION": portees[4],
            "PROBASEXEFEMININ": sexe[2],
        },
        vivants=vivants,
    )


def ecarts_au_point(rapport, point):
    """The constants whose recap in the report is not the point's value (the
    recap names seven of them)."""
    ecarts = []
    for nom in (n for n in noms() if n in rapport.constantes):
        lu, voulu = rapport.constantes[nom], point[nom]
        if nom in entieres():
            pareil = int(lu) == int(voulu)
        else:
            # The program holds probabilities as floats and prints them with
            # six significant digits.
            pareil = abs(float(lu) - float(voulu)) <= 1e-5 * max(abs(float(voulu)), 1e-30)
        if not pareil:
            ecarts.append(f"{nom} = {lu} instead of {voulu}")
    return ecarts


@dataclasses.dataclass
class Resultat:
    chiffres: dict
    secondes: str
    statut: str
    sorties: object = None  # the folder of the point's outputs, when lapins-experience wrote them
    # Those outputs as this run wrote them, open ({file's name: binary file}):
    # another sweep on the same folder may replace them before they are read.
    ouverts: dict = dataclasses.field(default=None, repr=False, compare=False)

    @property
    def reussi(self):
        return self.statut == "ok"

    def fermer(self):
        for ouvert in (self.ouverts or {}).values():
            ouvert.close()
        self.ouverts = None

    @classmethod
    def echec(cls, statut):
        return cls({nom: "" for nom in colonnes("resume")}, "", "failed: " + statut)


def derniere_ligne(texte):
    lignes = [l.strip() for l in texte.splitlines() if l.strip()]
    return lignes[-1] if lignes else ""


def resultat_du_rapport(texte, point, secondes):
    try:
        rapport = lire_rapport(texte)
    except RapportIllisible as erreur:
        return Resultat.echec(f"unreadable report: {erreur}")
    ecarts = ecarts_au_point(rapport, point)
    if ecarts:
        return Resultat.echec("the report was built with " + "; ".join(ecarts))
    # The row in full precision, as lapins-experience's resume gives it,
    # worked out from the listing; it must be what the report prints.
    from .chiffres import chiffres_complets, six_chiffres

    complets = chiffres_complets(rapport.vivants)
    differents = [n for n in colonnes("resume") if six_chiffres(complets[n]) != rapport.chiffres[n]]
    if differents:
        nom = differents[0]
        return Resultat.echec(
            f"unreadable report: its {nom} is {rapport.chiffres[nom]}, its listing gives {complets[nom]}"
        )
    return Resultat(complets, f"{secondes:.3f}", "ok")
