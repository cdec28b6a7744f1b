"""Sweeps of lapins' experiment constants: the package behind tools/balayage.py.

One module a concern:
    lieux        where the sources, the build system's files and the scripts are
    erreurs      the tool's name and the errors that end it with a status
    constantes   the seven constants, which are whole numbers, their defaults
                 and spelling, and the configure step's check of a point
    grille       CONSTANT=VALUES on the command line, and the grid they make
    arbres       the build tree of each point, and its name
    rapport      reading a report of lapins, and the result of a point
    lignes       a CSV row: made from a result, and checked when read back
    executant    running one point: what the point's program is, and how it runs
    processus    the children of a sweep, stopping them all, and the signals that do
    progression  points done and running, on standard error
    moteur       what a way of running points provides, and the sweep over it
    local        the points run side by side on this machine
    machines     the points handed to GNU parallel over several machines
    fichier_csv  the CSV file: reading it back, writing it as rows complete, its lock
    sorties      the paths a sweep writes, checked before anything is built
    table        the table on standard output
    etiquettes   what the figures and the page call the constants and the points
    statistiques quantiles and Wilson's interval, over the replications
    graphique    the plot
    eventail     the fan chart of the months
    page         the page: a sweep in one HTML file
    commande     the command line
"""
