"""Sweeps of lapins' experiment constants: the package behind tools/balayage.py.

One module a concern:
    outil           the tool's name, where its sources and scripts are, and the errors that end it
                    with a status
    description     what lapins-experience says it reads and writes (--description),
                    asked once a sweep, and its judgement of points (--verifier)
    constantes      the constants as the program describes them, one spelling of
                    each value, a point's identity (identite_point), and their check by the program
    graine          the generator's key of a point: its one spelling
    grille          CONSTANT=VALUES and graine=KEYS on the command line, their
                    check, and the grid they make
    rapport         reading a report of lapins, and the result of a point
    lignes          a CSV row: made from a result, and checked when read back; the table
                    on standard output
    construction    the one build, and what a build is (revision, compiler, flags)
    executant       running one point by building lapins for it (--reconstruire),
                    and what the builds cost
    experience      running one point with lapins-experience, built once: its outputs
    processus       the children of a sweep, stopping them all, and the signals that do
    progression     points done and running, on standard error
    local           what a way of running points provides, the sweep over one, and the
                    points run side by side on this machine
    machines        the points handed to GNU parallel over several machines
    slurm           the points handed to Slurm as one job array, and what it says of its tasks
    chemins         what a path names (a file, a stream, a descriptor, a FIFO), where a CSV's
                    manifest is, and every path a sweep writes checked before anything is built
    fichier_csv     the CSV file: reading it back, writing it as rows complete, its lock
    tables_longues  the tables of every replication and every month
    manifeste       the manifest beside each CSV, and the refusal to mix builds or thresholds
    fichiers        the sweep's files, with one owner: checked, locked, kept by --reprendre,
                    opened, written as points end, closed in the grid's order, their manifests,
                    the pooled rows, the figures and the page
    donnees         each point's replications, months and report, for plots and pages
    theorie         each point's exact figures (--theorie): its columns, its months
    etiquettes      what the figures and the page call the constants and the points, and
                    each point's folder and its name
    chiffres        figures in full: the report's, worked out from its listing (--reconstruire),
                    and double_vers_decimal, the program's doubleVersDecimal
    regroupement    the keys of a setting pooled (--regrouper graine), and the statistics
                    over the replications: quantiles and Wilson's interval
    plan            the experiment file (--plan) and the replay from a manifest (--rejouer)
    compression     long tables compressed by their name (.csv.gz)
    atomique        a file written whole or not at all, and what a killed sweep left
    panneaux        the plot, for any grid and any number of lines
    graphique       what every picture shares: matplotlib, texts measured, saving
    eventail        the fan chart of the months
    sensibilite     each point's sensitivities (--sensibilite) and their tornado charts
    page            the page: a sweep in one HTML file
    dessins         the figures and the page a sweep draws at its end
    options         the command line's options and their checks
    configuration   the one value a sweep is, from the command line and --plan
    reprise         what --reprendre keeps of the files
    place           the disk space the outputs need
    installation    the installed command, lapins-balayage, and the program beside it
    commande        the command line, top down: the sweep (Balayage) running its points through
                    the backend it picks, every file handed to fichiers; every error's exit status
"""
