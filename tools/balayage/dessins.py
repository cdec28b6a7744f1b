"""The figures and the page a sweep draws once its points are done."""

from .donnees import MoisDesPoints, donnees_des_points
from .outil import ErreurEnvironnement
from .etiquettes import identite
from .eventail import figure_eventail
from .graphique import enregistrer, pyplot
from .panneaux import figure_graphique
from .page import ecrire_page
from .sensibilite import figure_tornades
from .theorie import exacts_des_points


def dessiner(configuration, ordonnees, manifeste, theorie=False, sensibilites=None, regroupees=None, tous=None):
    """The figures and the page asked for, from the sweep's rows and what
    lapins-experience wrote for each point (kept under --dossier whether or
    not the long tables were asked for); `tous`, the points' DonneesPoint
    when the caller has them already."""
    arguments = configuration.arguments
    if tous is None:
        reconstruit = configuration.executant.reconstruire
        tous = [] if reconstruit else list(donnees_des_points(arguments.dossier, ordonnees, configuration.defauts))
    dessins = Dessins(configuration, ordonnees, tous, theorie, regroupees)
    try:
        dessins.ecrire_tout(manifeste, sensibilites)
    finally:
        dessins.fermer()


class Dessins:
    """What the figures of a sweep are made of, each read once, and the figures that both a file and the
    page show, each made once: the final counts' plot (with matplotlib, the longest to draw) and the fan
    chart (from the months of its points, millions of rows)."""

    def __init__(self, configuration, ordonnees, tous, theorie, regroupees):
        self.configuration, self.ordonnees, self.regroupees = configuration, ordonnees, regroupees
        arguments = configuration.arguments
        self.donnees = [d for d in tous if d.disponible]
        self.exacts = exacts_des_points(tous) if theorie else None
        self.echelle = True if arguments.echelle_log else False if arguments.echelle_lineaire else None
        self.faites = {}
        self._replications = None

    def replications(self):
        if not self.donnees:
            return None
        if self._replications is None:
            self._replications = [r for d in self.donnees for r in d.replications()]
        return self._replications

    def mois(self):
        return MoisDesPoints(self.donnees) if self.donnees else None

    def une_fois(self, nom, faire):
        """The figure `nom`, made by `faire` the first time it is asked for; kept for the page."""
        if nom not in self.faites:
            self.faites[nom] = faire()
        return self.faites[nom]

    def graphique(self, facettes_graine=False):
        c = self.configuration
        return self.une_fois(
            ("graphique", facettes_graine),
            lambda: figure_graphique(
                self.regroupees or self.ordonnees,
                c.variables,
                c.fixes,
                self.echelle,
                self.replications(),
                self.regroupees is not None,
                facettes_graine,
            ),
        )

    def eventail(self):
        c = self.configuration
        return self.une_fois(
            "eventail",
            lambda: figure_eventail(
                self.regroupees or self.ordonnees,
                # Points without their outputs each say so, even when none has them.
                MoisDesPoints(self.donnees),
                c.variables,
                c.fixes,
                c.selection,
                self.exacts,
                regroupe=self.regroupees is not None,
                observable=c.arguments.colonne_eventail,
            )[0],
        )

    def tornades(self, sensibilites):
        c = self.configuration
        return self.une_fois(
            "sensibilite",
            lambda: figure_tornades(self.ordonnees, sensibilites, c.variables, c.fixes, c.selection, self.regroupees),
        )

    def fermer(self):
        """The figures made, let go, whatever was written."""
        if self.faites:
            plt = pyplot()
            for figure in self.faites.values():
                plt.close(figure)

    def ecrire_tout(self, manifeste, sensibilites):
        c = self.configuration
        arguments, variables, fixes, selection = c.arguments, c.variables, c.fixes, c.selection
        # A figure the page shows too stays open for it.
        page = bool(arguments.page)
        if arguments.graphique:
            facettes = bool(arguments.facettes)
            ecrire(
                arguments.graphique,
                lambda: enregistrer(self.graphique(facettes), arguments.graphique, fermer=not page),
            )
        if arguments.eventail:
            ecrire(arguments.eventail, lambda: enregistrer(self.eventail(), arguments.eventail, fermer=not page))
        if arguments.sensibilite:
            ecrire(
                arguments.sensibilite,
                lambda: enregistrer(self.tornades(sensibilites), arguments.sensibilite, fermer=not page),
            )
        if page:
            rapports = {identite(d.point): d.rapport() for d in self.donnees}
            ecrire(
                arguments.page,
                lambda: ecrire_page(
                    arguments.page,
                    self.ordonnees,
                    variables,
                    fixes,
                    manifeste=manifeste,
                    rapports=rapports,
                    replications=self.replications(),
                    mois=self.mois(),
                    selection=selection,
                    exacts=self.exacts,
                    logarithmique=self.echelle,
                    regroupees=self.regroupees,
                    observable=arguments.colonne_eventail,
                    sensibilites=sensibilites,
                    figures={
                        "graphique": self.graphique,
                        "eventail": self.eventail,
                        "sensibilite": lambda: self.tornades(sensibilites),
                    },
                ),
            )


def ecrire(chemin, faire):
    try:
        faire()
    except OSError as erreur:
        raise ErreurEnvironnement(f"cannot write {chemin}: {erreur.strerror or erreur}") from None
    except MemoryError:
        raise ErreurEnvironnement(f"cannot draw {chemin}: not enough memory") from None
    except ImportError as erreur:
        # A part of matplotlib loaded only to draw, whose libraries a memory limit keeps from mapping.
        raise ErreurEnvironnement(f"cannot draw {chemin}: matplotlib cannot be loaded: {erreur}") from None
