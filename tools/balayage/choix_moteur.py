"""Which backend runs a sweep's points (see moteur.py): Slurm's job array with --slurm, GNU parallel over
machines with --machines, or else this machine's cores."""

from .configuration import coeurs
from .local import MoteurLocal
from .machines import MoteurMachines
from .slurm import MoteurSlurm, options_sbatch


def choisir_moteur(configuration, arbres, progression, enfants):
    """The backend of the sweep configured, running the points in `arbres`' folders, telling `progression`
    of them, its processes among `enfants`."""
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
