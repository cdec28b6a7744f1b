"""The command line of the sweep tool, top down: the configuration read and checked (configuration.py,
the options in options.py), the sweep run (Balayage: its points through the backend it picks, every
file handed to fichiers.py), every error mapped to its exit status here."""

import contextlib
import sys
from pathlib import Path

from . import installation
from .etiquettes import Arbres
from .configuration import coeurs, configurer
from .constantes import GRAINE, identite_point
from .construction import IDENTITE_SOURCES, revision_locale
from .outil import POINT_D_ENTREE, PROG, ErreurEnvironnement, ErreurUsage
from .executant import octets_des_sorties
from .fichiers import Fichiers, avertir, verrouiller
from .local import MoteurLocal
from .machines import MoteurMachines, sources_envoyees
from .local import balayer
from .options import seuil_quasi
from .processus import Enfants, Interruption, signaux_differes, signaux_interrompent
from .progression import Progression, etiquettes_des_points
from .regroupement import formater_table_regroupee, variables_regroupees
from .sensibilite import calculer_sensibilites
from .slurm import MoteurSlurm, options_sbatch
from .lignes import formater_table
from .theorie import calculer_exacts, resultat_theorique


def main(argv=None, executant=None):
    """The tool's exit status. `executant` runs a point (tests give a stand-in)."""
    reexecutable = argv is None
    argv = sys.argv[1:] if argv is None else list(argv)
    with signaux_interrompent():
        try:
            return balayage(argv, reexecutable, executant)
        except ErreurUsage as erreur:
            print(f"{PROG}: error: {erreur}", file=sys.stderr)
            return 2
        except ErreurEnvironnement as erreur:
            if getattr(erreur, "table", None):
                with contextlib.suppress(OSError):
                    sys.stdout.write(erreur.table)
                    sys.stdout.flush()
            print(f"{PROG}: {erreur}", file=sys.stderr)
            return 1
        except MemoryError:
            # The files were closed whole on the way out, as for any error.
            print(f"{PROG}: not enough memory; the sweep stopped", file=sys.stderr)
            return 1
        except RuntimeError as erreur:
            # threading's words when a thread's stack cannot be had (a memory limit, ulimit -u).
            if "can't start new thread" not in str(erreur):
                raise
            print(f"{PROG}: cannot start a thread: not enough memory; the sweep stopped", file=sys.stderr)
            return 1
        except Interruption as interruption:
            print(f"{PROG}: stopped by {interruption}{getattr(interruption, 'bilan', '')}", file=sys.stderr)
            return interruption.statut


def balayage(argv, reexecutable, executant=None):
    configuration = configurer(argv, reexecutable, executant)
    with verrouiller(configuration.arguments):
        return lancer_le_balayage(configuration)


def choisir_moteur(configuration, arbres, progression, enfants):
    """The backend of the sweep configured (see moteur.py): Slurm's job array with --slurm, GNU parallel
    over machines with --machines, or else this machine's cores; running the points in `arbres`'
    folders, telling `progression` of them, its processes among `enfants`."""
    arguments, executant = configuration.arguments, configuration.executant
    if arguments.slurm:
        return MoteurSlurm(
            executant,
            arbres,
            progression,
            enfants,
            coeurs(),
            arguments.dossier,
            arguments.slurm_taches,
            arguments.slurm_simultanees,
            options_sbatch(arguments.slurm_options),
            csv=arguments.csv,
            reprendre=arguments.reprendre,
        )
    if arguments.machines:
        return MoteurMachines(
            arguments.machines, arguments.dossier, arguments.jobs, arbres, progression, enfants, executant
        )
    return MoteurLocal(executant, arbres, configuration.jobs, progression, enfants, coeurs(), arguments.dossier)


def lancer_le_balayage(configuration):
    """Runs the sweep configured; its exit status."""
    balayage = Balayage(configuration)
    try:
        balayage.commencer()
        balayage.calculer()
        balayage.etat = "fini"
    finally:
        # The grid's order, which a sweep stopped half-way keeps too. When
        # the sweep is already ending on an error, that error is the one told.
        balayage.finir(sys.exc_info()[1])
    return balayage.rendre()


class Balayage:
    """A sweep while it runs: its points through the backend, their exact figures and sensitivities; every
    file it reads and writes is its Fichiers'."""

    def __init__(self, configuration):
        self.configuration = configuration
        arguments = configuration.arguments
        self.theorie = arguments.theorie or arguments.theorie_seule
        self.seuil = seuil_quasi(arguments) if self.theorie else None
        self.fichiers = Fichiers(configuration, self.theorie, self.seuil)
        self.lignes = self.fichiers.lignes
        # What is known before building: which sources the build is of.
        if installation.programme_installe():
            self.sources = installation.sources_du_programme(installation.programme_installe())
        else:
            self.sources = sources_envoyees() if arguments.machines else revision_locale()
        self.fichiers.refuser_le_melange([self.sources], IDENTITE_SOURCES)
        self.fichiers.dire_la_reprise()
        self.total = configuration.grille.nombre()
        self.nombre = self.total - len(self.lignes)
        self.fichiers.verifier_la_place(self.nombre)
        self.preparer_le_moteur()
        self.exacts = {}
        self.sensibilites = None
        self.etat = "arrete sur une erreur"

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
        commande = [str(POINT_D_ENTREE), *configuration.argv]
        self.fichiers.preparer_les_manifestes(commande, configuration.origine, self.seuil)

    def commencer(self):
        """The builds, the announcement, the manifests begun and the files opened with the rows they keep."""
        arguments, grille = self.configuration.arguments, self.configuration.grille
        constructions = self.moteur.preparer()
        self.fichiers.refuser_le_melange(constructions)
        deja = f", {len(self.lignes)} already in {arguments.csv}" if arguments.reprendre else ""
        nombre = self.nombre
        self.progression.ecrire(
            f"{PROG}: {grille.taille()}{deja}, {nombre} to run {self.moteur.ou(nombre)}, "
            f"under {arguments.dossier}: {self.moteur.cout(nombre, octets_des_sorties(grille) * nombre // max(self.total, 1))}"
        )
        self.moteur.construire()
        self.fichiers.ouvrir(self.sources, constructions, {"grille": self.total, "repris": len(self.lignes)})

    def enregistrer(self, point, resultat):
        """A point's outcome into its rows and the files."""
        try:
            exactes = self.exacts[identite_point(point)][0] if self.theorie else None
            self.fichiers.enregistrer(point, resultat, exactes)
        except ErreurEnvironnement as erreur:
            if resultat.reussi:
                # Progress told it ok as it ended.
                erreur.args = (f"{erreur}; {self.arbres.nom(point)} ran, but its rows are not all written",)
            raise
        finally:
            resultat.fermer()

    def exact(self, point, colonnes_point, secondes):
        """A point's exact figures; with --theorie-seule, its row."""
        self.exacts[identite_point(point)] = (colonnes_point, secondes)
        if self.configuration.arguments.theorie_seule and identite_point(point) not in self.lignes:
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
                mois_quasi, refus = configuration.quasi
                if refus:
                    avertir(f"{PROG}: the points of more than {mois_quasi} months have no quasiExtinction: {refus}")
                # Every point's, those kept by --reprendre too: a few milliseconds each.
                calculer_exacts(
                    executant.programme,
                    grille,
                    self.arbres,
                    configuration.jobs,
                    self.enfants,
                    self.exact,
                    self.seuil,
                    mois_quasi,
                )
                for k, ligne in self.lignes.items():
                    ligne.update(self.exacts[k][0])
            if not arguments.theorie_seule:
                a_faire = (p for p in grille if identite_point(p) not in self.lignes)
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
        if self.fichiers.ouverts_tous and isinstance(erreur, ErreurEnvironnement):
            grille = self.configuration.grille
            erreur.table = formater_table(self.fichiers.faites(grille), self.configuration.variables, self.theorie)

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
        erreurs = self.fichiers.fermer(self.etat)
        if erreurs and not en_erreur:
            raise erreurs[0]

    def rendre(self):
        """The table on standard output, then the figures; the exit status."""
        configuration = self.configuration
        arguments, grille, variables = configuration.arguments, configuration.grille, configuration.variables
        ordonnees = [self.lignes[identite_point(p)] for p in grille]
        regroupees, tous = self.fichiers.regrouper(ordonnees)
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
            self.fichiers.dessiner(ordonnees, self.sensibilites, regroupees, tous)
        if echecs:
            print(f"{PROG}: {len(echecs)} of {len(ordonnees)} points failed", file=sys.stderr)
            return 1
        return 0
