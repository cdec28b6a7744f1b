"""A sweep run: the rows kept by --reprendre, the points run through the backend, each one's rows into
the files as it completes, the files closed in the grid's order however the sweep ends; then the table
and the figures."""

import sys
from pathlib import Path

from . import installation
from .arbres import Arbres
from .choix_moteur import choisir_moteur
from .constantes import GRAINE, cle, dimensions
from .construction import IDENTITE_SOURCES, revision_locale
from .dessins import dessiner
from .donnees import donnees_des_points
from .erreurs import PROG, ErreurEnvironnement, ErreurUsage
from .executant import octets_des_sorties
from .fichier_csv import FichierCsv
from .lieux import POINT_D_ENTREE
from .lignes import colonnes_csv, ligne_csv
from .machines import sources_envoyees
from .manifeste import Manifestes, refuser_le_melange, refuser_un_autre_seuil
from .moteur import balayer
from .options import fichiers_csv, seuil_quasi
from .place import verifier_la_place
from .processus import Enfants, Interruption, signaux_differes
from .progression import Progression, etiquettes_des_points
from .rapport import Resultat
from .regroupement import formater_table_regroupee, regrouper_balayage, variables_regroupees
from .reprise import lire_reprise
from .sensibilite import calculer_sensibilites
from .table import formater_table
from .tables_longues import SORTES, TableLongue, bloc_du_point
from .theorie import COLONNES_THEORIE, calculer_exacts, resultat_theorique


def avertir(texte):
    print(texte, file=sys.stderr, flush=True)


def executer_grille(configuration):
    """Runs the sweep configured; its exit status."""
    execution = Execution(configuration)
    try:
        execution.commencer()
        execution.calculer()
        execution.etat = "fini"
    finally:
        # The grid's order, which a sweep stopped half-way keeps too. When
        # the sweep is already ending on an error, that error is the one told.
        execution.finir(sys.exc_info()[1])
    return execution.rendre()


class Execution:
    """The state of a sweep while it runs: the rows by point, the files open, the backend."""

    def __init__(self, configuration):
        self.configuration = configuration
        arguments = configuration.arguments
        # The rows of the CSV: those of the grid that succeeded (and whose rows are
        # whole in the long tables) are not run again; the others of the grid are;
        # another sweep's stay in the files as they are.
        self.lignes, self.etrangeres, self.reprises, self.anciens, avertissements = lire_reprise(configuration)
        self.theorie = arguments.theorie or arguments.theorie_seule
        if not self.theorie and any(COLONNES_THEORIE[0] in l for l in list(self.lignes.values()) + self.etrangeres):
            raise ErreurUsage(f"--reprendre: {arguments.csv} has the exact figures' columns: give --theorie too")
        self.colonnes = colonnes_csv() + COLONNES_THEORIE if self.theorie else colonnes_csv()
        self.seuil = seuil_quasi(arguments) if self.theorie else None
        if self.theorie and arguments.csv:
            refuser_un_autre_seuil(arguments.csv, self.anciens.get(arguments.csv), self.seuil)
        self.fichiers = [chemin for _, chemin in fichiers_csv(arguments)]
        # What is known before building: which sources the build is of.
        if installation.programme_installe():
            self.sources = installation.sources_du_programme(installation.programme_installe())
        else:
            self.sources = sources_envoyees() if arguments.machines else revision_locale()
        refuser_le_melange(self.fichiers, self.anciens, [self.sources], arguments.forcer, avertir, IDENTITE_SOURCES)
        for avertissement in avertissements:
            avertir(avertissement)
        self.total = configuration.grille.nombre()
        self.nombre = self.total - len(self.lignes)
        if not arguments.sans_limite:
            # What the long tables keep is copied with the rows added, into the grid's order, as they end.
            gardes = {s.option: sum(b.longueur for b in blocs) for s, (blocs, _, _) in self.reprises.items()}
            verifier_la_place(configuration, self.nombre, gardes)
        self.preparer_le_moteur()
        self.ouverts = []
        self.tables = {}
        self.fichier = None  # the CSV of the points, when --csv
        self.exacts = {}
        self.quasi_refusee = False
        self.sensibilites = None
        self.etat = "arrete sur une erreur"
        self.commence = False

    def preparer_le_moteur(self):
        configuration = self.configuration
        dossier = Path(configuration.arguments.dossier)
        self.enfants = Enfants()
        self.progression = Progression(self.total, deja=len(self.lignes))
        self.arbres = Arbres(
            dossier if configuration.executant.reconstruire else dossier / "points", configuration.defauts
        )
        self.progression.etiquette = etiquettes_des_points(self.arbres, configuration.grille.variables())
        self.moteur = choisir_moteur(configuration, self.arbres, self.progression, self.enfants)
        self.manifestes = Manifestes(self.fichiers, self.anciens, [str(POINT_D_ENTREE), *configuration.argv])
        # The experiment file's contents and the command replayed, so that the manifest alone replays the sweep.
        self.manifestes.balayage.update({k: v for k, v in configuration.origine.items() if v})
        if self.theorie:
            # The threshold, given or by default: a replay and a resume take it from here.
            self.manifestes.balayage["seuil_quasi"] = self.seuil

    def commencer(self):
        """The builds, the announcement, the manifests begun and the files opened with the rows they keep."""
        arguments, grille = self.configuration.arguments, self.configuration.grille
        constructions = self.moteur.preparer()
        refuser_le_melange(self.fichiers, self.anciens, constructions, arguments.forcer, avertir)
        deja = f", {len(self.lignes)} already in {arguments.csv}" if arguments.reprendre else ""
        nombre = self.nombre
        self.progression.ecrire(
            f"{PROG}: {grille.taille()}{deja}, {nombre} to run {self.moteur.ou(nombre)}, "
            f"under {arguments.dossier}: {self.moteur.cout(nombre, octets_des_sorties(grille) * nombre // max(self.total, 1))}"
        )
        self.moteur.construire()
        self.manifestes.commencer(self.sources, constructions, {"grille": self.total, "repris": len(self.lignes)})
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
        self.commence = True

    def enregistrer(self, point, resultat):
        """A point's outcome into its rows and the files."""
        try:
            self.enregistrer_lignes(point, resultat)
        except ErreurEnvironnement as erreur:
            if resultat.reussi:
                # Progress told it ok as it ended.
                erreur.args = (f"{erreur}; {self.arbres.nom(point)} ran, but its rows are not all written",)
            raise
        finally:
            resultat.fermer()

    def enregistrer_lignes(self, point, resultat):
        blocs = {}
        try:
            if resultat.reussi:
                ouverts = resultat.ouverts or {}
                for sorte in self.tables:
                    blocs[sorte], erreur = bloc_du_point(sorte, point, resultat.sorties, ouverts.get(sorte.fichier))
                    if erreur:
                        resultat = Resultat.echec(erreur)
                        break
            # The long tables first: a point's row in the CSV says its rows are whole.
            if resultat.reussi:
                for sorte, bloc in blocs.items():
                    self.tables[sorte].ajouter(cle(point), bloc)
        finally:
            for bloc in blocs.values():
                if bloc is not None:
                    bloc.fermer()
        ligne = ligne_csv(point, resultat)
        if self.theorie:
            ligne.update(self.exacts[cle(point)][0])
        self.lignes[cle(point)] = ligne
        if self.fichier is not None:
            self.fichier.ajouter(ligne)

    def exact(self, point, colonnes_point, secondes, refus):
        """A point's exact figures; with --theorie-seule, its row. `refus`: why the program worked out no
        quasi-extinction for it, told once a sweep."""
        self.exacts[cle(point)] = (colonnes_point, secondes)
        if refus and not self.quasi_refusee:
            self.quasi_refusee = True
            avertir(f"{PROG}: {self.arbres.nom(point)} and any other such point: quasiExtinction left empty ({refus})")
        if self.configuration.arguments.theorie_seule and cle(point) not in self.lignes:
            self.progression.commence()
            resultat = resultat_theorique(secondes, self.arbres(point))
            self.progression.termine(self.arbres.nom(point), resultat)
            self.enregistrer(point, resultat)

    def calculer(self):
        """The exact figures, the points' runs and the sensitivities asked for."""
        configuration = self.configuration
        arguments, grille, executant = configuration.arguments, configuration.grille, configuration.executant
        try:
            if self.theorie:
                # Every point's, those kept by --reprendre too: a few milliseconds each.
                calculer_exacts(
                    executant.programme, grille, self.arbres, configuration.jobs, self.enfants, self.exact, self.seuil
                )
                for k, ligne in self.lignes.items():
                    ligne.update(self.exacts[k][0])
            if not arguments.theorie_seule:
                a_faire = (p for p in grille if cle(p) not in self.lignes)
                balayer(a_faire, self.nombre, self.moteur, self.enregistrer, grille.indice)
            if arguments.sensibilite:
                # Every point's, those kept by --reprendre too: no replication runs.
                self.sensibilites = calculer_sensibilites(
                    executant.programme, grille, self.arbres, configuration.jobs, self.enfants
                )
        except Interruption as interruption:
            self.etat = "interrompu"
            garde = f", kept in {arguments.csv}" if arguments.csv else ""
            interruption.bilan = f": {len(self.lignes)} of {self.total} points done{garde}"
            raise

    def montrer_les_faits(self, erreur):
        """An output that cannot be written ends the sweep: the points finished are still shown, before
        the error."""
        if self.commence and isinstance(erreur, ErreurEnvironnement):
            grille, lignes = self.configuration.grille, self.lignes
            erreur.table = formater_table(
                [lignes[cle(p)] for p in grille if cle(p) in lignes], self.configuration.variables, self.theorie
            )

    def finir(self, erreur):
        """The end of every sweep, however it ends (`erreur`, the exception it is ending on, or None)."""
        self.montrer_les_faits(erreur)
        # A Ctrl-C now would leave files half closed: it waits for the end of this.
        with signaux_differes(erreur is not None):
            try:
                self.terminer(erreur is not None)
            except ErreurEnvironnement as autre:
                self.montrer_les_faits(autre)
                raise

    def terminer(self, en_erreur):
        """The children stopped, the files in the grid's order and closed, the manifests told how it
        ended. A file that cannot be written does not keep the others from being closed; the first such
        error is raised once all are, unless the sweep is already ending on one."""
        self.enfants.arreter()
        self.progression.fin()
        self.moteur.fermer()
        grille, lignes = self.configuration.grille, self.lignes

        def rang_de(k):
            point = dict(zip(dimensions(), k))
            return grille.indice(point) if point in grille else None

        erreurs = []
        for ouvert in self.ouverts:
            try:
                if isinstance(ouvert, FichierCsv):
                    ouvert.fermer([lignes[cle(p)] for p in grille if cle(p) in lignes] + self.etrangeres)
                else:
                    ouvert.fermer(rang_de)
            except ErreurEnvironnement as erreur:
                erreurs.append(erreur)
        if self.manifestes.commence:
            reussis = sum(1 for l in lignes.values() if l["statut"] == "ok")
            try:
                self.manifestes.finir(self.etat, {"faits": len(lignes), "reussis": reussis})
            except ErreurEnvironnement as erreur:
                erreurs.append(erreur)
        if erreurs and not en_erreur:
            raise erreurs[0]

    def rendre(self):
        """The table on standard output, then the figures; the exit status."""
        configuration = self.configuration
        arguments, grille, variables = configuration.arguments, configuration.grille, configuration.variables
        ordonnees = [self.lignes[cle(p)] for p in grille]
        regroupees = tous = None
        if arguments.regrouper:
            # The points' replications, read once for the pooled rows and the figures.
            tous = list(donnees_des_points(arguments.dossier, ordonnees, configuration.defauts))
            regroupees = regrouper_balayage(arguments, ordonnees, configuration.defauts, tous)
            if arguments.regroupes:
                self.manifestes.ecrire_regroupes(arguments.regroupes, arguments.csv)
        if regroupees is not None:
            # Only the keys vary: the constants the command names say what the setting is.
            colonnes = variables_regroupees(variables) or [n for n, _ in grille.axes if n != GRAINE]
            sys.stdout.write(formater_table_regroupee(regroupees, colonnes))
        else:
            sys.stdout.write(formater_table(ordonnees, variables, self.theorie))
        sys.stdout.flush()
        echecs = [l for l in ordonnees if l["statut"] != "ok"]
        if len(echecs) == len(ordonnees) and (arguments.graphique or arguments.eventail or arguments.page):
            print(f"{PROG}: no point succeeded, no plot drawn", file=sys.stderr)
        else:
            dessiner(
                configuration, ordonnees, self.manifestes.balayage, self.theorie, self.sensibilites, regroupees, tous
            )
        if echecs:
            print(f"{PROG}: {len(echecs)} of {len(ordonnees)} points failed", file=sys.stderr)
            return 1
        return 0
