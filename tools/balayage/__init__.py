"""Sweeps of lapins' experiment constants: the package behind tools/balayage.py.

One module a concern:
    lieux           where the sources and the scripts are
    erreurs         the tool's name and the errors that end it with a status
    description     what lapins-experience says it reads and writes (--description),
                    asked once a sweep, and its judgement of points (--verifier)
    constantes      the constants as the program describes them, one spelling of
                    each value, and their check by the program
    graine          the generator's key of a point: its one spelling
    grille          CONSTANT=VALUES and graine=KEYS on the command line, their
                    check, and the grid they make
    arbres          each point's folder, and its name
    rapport         reading a report of lapins, and the result of a point
    lignes          a CSV row: made from a result, and checked when read back
    construction    the one build, and what a build is (revision, compiler, flags)
    executant       running one point by building lapins for it (--reconstruire),
                    and what the builds cost
    experience      running one point with lapins-experience, built once: its outputs
    processus       the children of a sweep, stopping them all, and the signals that do
    progression     points done and running, on standard error
    moteur          what a way of running points provides, and the sweep over it
    local           the points run side by side on this machine
    machines        the points handed to GNU parallel over several machines
    slurm           the points handed to Slurm as one job array, and what it says of its tasks
    fichier_csv     the CSV file: reading it back, writing it as rows complete, its lock
    tables_longues  the tables of every replication and every month
    manifeste       the manifest beside each CSV, and the refusal to mix builds
    donnees         each point's replications, months and report, for plots and pages
    theorie         each point's exact figures (--theorie): its columns, its months
    sorties         the paths a sweep writes, checked before anything is built
    table           the table on standard output
    etiquettes      what the figures and the page call the constants and the points
    statistiques    quantiles and Wilson's interval, over the replications
    nombres         figures in full: double_vers_decimal, the program's doubleVersDecimal
    chiffres        the report's figures in full, worked out from its listing (--reconstruire)
    regroupement    the keys of a setting pooled (--regrouper graine)
    plan            the experiment file (--plan) and the replay from a manifest (--rejouer)
    compression     long tables compressed by their name (.csv.gz)
    panneaux        the plot's panels, for any grid and any number of lines
    graphique       the plot
    eventail        the fan chart of the months
    page            the page: a sweep in one HTML file
    dessins         the figures and the page a sweep draws at its end
    options         the command line's options and their checks
    configuration   the one value a sweep is, from the command line and --plan
    reprise         what --reprendre keeps of the files
    place           the disk space the outputs need
    choix_moteur    which backend runs the points
    execution       a sweep run: its points, its files, its table and figures
    commande        the command line, top down, and every error's exit status
"""
