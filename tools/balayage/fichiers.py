"""The sweep's files, with one owner: their paths checked before anything is built (none written over
without --ecraser), the CSVs held by one sweep at a time, what --reprendre keeps of them, the files
opened with those rows, each point's rows written as it ends, everything closed in the grid's order
however the sweep ends, the manifests brought up to date; then the pooled rows, the pictures and the
page. The sweep (commande.Balayage) runs the points and hands every file to it."""

import contextlib
import sys

from .atomique import nettoyer_provisoires
from .compression import en_clair
from .constantes import dimensions, identite_point
from .construction import IDENTITE
from .dessins import dessiner
from .donnees import donnees_des_points
from .outil import ErreurEnvironnement, ErreurUsage
from .chemins import chemin_manifeste, cible, est_flux, verifier_sorties
from .fichier_csv import FichierCsv, Verrou
from .lignes import colonnes_csv, ligne_csv
from .manifeste import Manifestes, refuser_le_melange, refuser_un_autre_seuil
from .options import fichiers_csv
from .place import verifier_la_place
from .rapport import Resultat
from .regroupement import regrouper_balayage
from .reprise import lire_reprise
from .tables_longues import SORTES, TableLongue, bloc_du_point
from .theorie import COLONNES_THEORIE


def avertir(texte):
    print(texte, file=sys.stderr, flush=True)


def verifier_chemins(arguments):
    """Every path the sweep would write, refused (status 2) before anything is built."""
    verifier_sorties(
        arguments.dossier,
        fichiers_csv(arguments),
        [
            ("--graphique", arguments.graphique),
            ("--eventail", arguments.eventail),
            ("--page", arguments.page),
            ("--sensibilite", arguments.sensibilite),
            ("--regroupes", arguments.regroupes),
        ],
        arguments.reprendre,
        arguments.ecraser,
        bool(arguments.machines),
    )


@contextlib.contextmanager
def verrouiller(arguments):
    """One sweep at a time writes a CSV; a device or a pipe takes what comes. What a killed sweep was
    writing in a CSV's place, the sweep that takes its lock owns."""
    with contextlib.ExitStack() as verrous:
        for _, chemin in fichiers_csv(arguments):
            if not est_flux(chemin):
                verrous.enter_context(Verrou(chemin))
                for fichier in (cible(chemin), en_clair(cible(chemin)), chemin_manifeste(chemin)):
                    nettoyer_provisoires(fichier)
        yield


class Fichiers:
    """The files of a sweep while it runs: the rows by point (those --reprendre keeps, then those that
    complete), the other sweeps' rows, the files open, the manifests."""

    def __init__(self, configuration, theorie, seuil):
        self.configuration = configuration
        arguments = configuration.arguments
        # The rows of the CSV: those of the grid that succeeded (and whose rows are
        # whole in the long tables) are not run again; the others of the grid are;
        # another sweep's stay in the files as they are.
        self.lignes, self.etrangeres, self.reprises, self.anciens, self.avertissements = lire_reprise(configuration)
        self.theorie = theorie
        if not theorie and any(COLONNES_THEORIE[0] in l for l in list(self.lignes.values()) + self.etrangeres):
            raise ErreurUsage(f"--reprendre: {arguments.csv} has the exact figures' columns: give --theorie too")
        self.colonnes = colonnes_csv() + COLONNES_THEORIE if theorie else colonnes_csv()
        if theorie and arguments.csv:
            refuser_un_autre_seuil(arguments.csv, self.anciens.get(arguments.csv), seuil)
        self.chemins = [chemin for _, chemin in fichiers_csv(arguments)]
        self.manifestes = None
        self.ouverts = []
        self.tables = {}
        self.fichier = None  # the CSV of the points, when --csv
        self.ouverts_tous = False

    def refuser_le_melange(self, constructions, cles=IDENTITE):
        """Stops when the files' rows are of another build than one of `constructions`, unless --forcer."""
        refuser_le_melange(
            self.chemins, self.anciens, constructions, self.configuration.arguments.forcer, avertir, cles
        )

    def dire_la_reprise(self):
        """What --reprendre found of the files that needs saying."""
        for avertissement in self.avertissements:
            avertir(avertissement)

    def verifier_la_place(self, nombre):
        """Refuses a sweep of `nombre` points to run whose outputs would not fit, unless --sans-limite."""
        if not self.configuration.arguments.sans_limite:
            # What the long tables keep is copied with the rows added, into the grid's order, as they end.
            gardes = {s.option: sum(b.longueur for b in blocs) for s, (blocs, _, _) in self.reprises.items()}
            verifier_la_place(self.configuration, nombre, gardes)

    def preparer_les_manifestes(self, commande, origine, seuil):
        """The manifests of the sweep, begun once the files are opened; `origine`: the experiment file and
        the command replayed, so that the manifest alone replays the sweep; `seuil`, the threshold of the
        exact figures' quasiExtinction, or None."""
        self.manifestes = Manifestes(self.chemins, self.anciens, commande)
        self.manifestes.balayage.update({k: v for k, v in origine.items() if v})
        if seuil is not None:
            # The threshold, given or by default: a replay and a resume take it from here.
            self.manifestes.balayage["seuil_quasi"] = seuil

    def ouvrir(self, sources, constructions, points):
        """The manifests begun and the files opened with the rows they keep."""
        arguments = self.configuration.arguments
        self.manifestes.commencer(sources, constructions, points)
        if arguments.csv:
            self.ouverts.append(FichierCsv(arguments.csv, list(self.lignes.values()) + self.etrangeres, self.colonnes))
        for sorte in SORTES:
            chemin = getattr(arguments, sorte.option[2:])
            if chemin:
                gardes, taille, intacte = self.reprises.get(sorte, ([], 0, False))
                self.tables[sorte] = TableLongue(chemin, sorte, gardes, taille, intacte)
                self.ouverts.append(self.tables[sorte])
        self.reprises.clear()
        self.fichier = self.ouverts[0] if arguments.csv else None
        self.ouverts_tous = True

    def enregistrer(self, point, resultat, exactes=None):
        """A point's outcome into its rows and the files: its blocks of the long tables first, since its row
        in the CSV says they are whole; `exactes`, its exact columns with --theorie."""
        blocs = {}
        try:
            if resultat.reussi:
                ouverts = resultat.ouverts or {}
                for sorte in self.tables:
                    blocs[sorte], erreur = bloc_du_point(sorte, point, resultat.sorties, ouverts.get(sorte.fichier))
                    if erreur:
                        resultat = Resultat.echec(erreur)
                        break
            if resultat.reussi:
                for sorte, bloc in blocs.items():
                    self.tables[sorte].ajouter(identite_point(point), bloc)
        finally:
            for bloc in blocs.values():
                if bloc is not None:
                    bloc.fermer()
        ligne = ligne_csv(point, resultat)
        if exactes is not None:
            ligne.update(exactes)
        self.lignes[identite_point(point)] = ligne
        if self.fichier is not None:
            self.fichier.ajouter(ligne)

    def faites(self, grille):
        """The rows of the grid's points done, in its order."""
        return [self.lignes[identite_point(p)] for p in grille if identite_point(p) in self.lignes]

    def fermer(self, etat):
        """The files in the grid's order and closed, the manifests told how the sweep ended (`etat`): the
        errors of those that could not be written, once all are closed."""
        grille, lignes = self.configuration.grille, self.lignes

        def rang_de(k):
            point = dict(zip(dimensions(), k))
            return grille.indice(point) if point in grille else None

        erreurs = []
        for ouvert in self.ouverts:
            try:
                if isinstance(ouvert, FichierCsv):
                    ouvert.fermer(self.faites(grille) + self.etrangeres)
                else:
                    ouvert.fermer(rang_de)
            except ErreurEnvironnement as erreur:
                erreurs.append(erreur)
        if self.manifestes is not None and self.manifestes.commence:
            reussis = sum(1 for l in lignes.values() if l["statut"] == "ok")
            try:
                self.manifestes.finir(etat, {"faits": len(lignes), "reussis": reussis})
            except ErreurEnvironnement as erreur:
                erreurs.append(erreur)
        return erreurs

    def regrouper(self, ordonnees):
        """With --regrouper, (the pooled rows, written to --regroupes with their manifest, and the points'
        replications, read once for them and the figures); else (None, None)."""
        configuration = self.configuration
        arguments = configuration.arguments
        if not arguments.regrouper:
            return None, None
        tous = list(donnees_des_points(arguments.dossier, ordonnees, configuration.defauts))
        regroupees = regrouper_balayage(arguments, ordonnees, configuration.defauts, tous)
        if arguments.regroupes:
            self.manifestes.ecrire_regroupes(arguments.regroupes, arguments.csv)
        return regroupees, tous

    def dessiner(self, ordonnees, sensibilites, regroupees, tous):
        """The pictures and the page asked for."""
        dessiner(self.configuration, ordonnees, self.manifestes.balayage, self.theorie, sensibilites, regroupees, tous)
