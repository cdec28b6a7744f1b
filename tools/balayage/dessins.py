"""The figures and the page a sweep draws once its points are done."""

from .donnees import MoisDesPoints, donnees_des_points
from .erreurs import ErreurEnvironnement
from .etiquettes import identite
from .eventail import dessiner_eventail
from .graphique import dessiner_graphique
from .page import ecrire_page
from .sensibilite import dessiner_tornades
from .theorie import exacts_des_points


def dessiner(configuration, ordonnees, manifeste, theorie=False, sensibilites=None, regroupees=None):
    """The figures and the page asked for, from the sweep's rows and what
    lapins-experience wrote for each point (kept under --dossier whether or
    not the long tables were asked for)."""
    arguments, variables, fixes = configuration.arguments, configuration.variables, configuration.fixes
    selection = configuration.selection
    reconstruit = configuration.executant.reconstruire
    defauts = configuration.defauts
    tous = [] if reconstruit else list(donnees_des_points(arguments.dossier, ordonnees, defauts))
    donnees = [d for d in tous if d.disponible]
    exacts = exacts_des_points(tous) if theorie else None

    def replications():
        return [r for d in donnees for r in d.replications()] if donnees else None

    def mois():
        return MoisDesPoints(donnees) if donnees else None

    def ecrire(chemin, faire):
        try:
            faire()
        except OSError as erreur:
            raise ErreurEnvironnement(f"cannot write {chemin}: {erreur.strerror or erreur}") from None

    echelle = True if arguments.echelle_log else False if arguments.echelle_lineaire else None
    if arguments.graphique:
        ecrire(
            arguments.graphique,
            lambda: dessiner_graphique(
                regroupees or ordonnees,
                variables,
                fixes,
                arguments.graphique,
                echelle,
                replications(),
                regroupe=regroupees is not None,
                facettes_graine=bool(arguments.facettes),
            ),
        )
    if arguments.eventail:
        ecrire(
            arguments.eventail,
            lambda: dessiner_eventail(
                regroupees or ordonnees,
                mois(),
                variables,
                fixes,
                arguments.eventail,
                selection,
                exacts,
                regroupe=regroupees is not None,
                observable=arguments.colonne_eventail,
            ),
        )
    if arguments.sensibilite:
        ecrire(
            arguments.sensibilite,
            lambda: dessiner_tornades(ordonnees, sensibilites, variables, fixes, arguments.sensibilite, selection),
        )
    if arguments.page:
        rapports = {identite(d.point): d.rapport() for d in donnees}
        ecrire(
            arguments.page,
            lambda: ecrire_page(
                arguments.page,
                ordonnees,
                variables,
                fixes,
                manifeste=manifeste,
                rapports=rapports,
                replications=replications(),
                mois=mois(),
                selection=selection,
                exacts=exacts,
                logarithmique=echelle,
                regroupees=regroupees,
                observable=arguments.colonne_eventail,
                sensibilites=sensibilites,
            ),
        )
