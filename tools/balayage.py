#!/usr/bin/env python3
"""Sweeps of lapins' experiment constants.

    python3 tools/balayage.py NBRMOISEXPERIENECE=120 PROBAPROCREATION=0.05,0.1,0.15 \\
        --csv resultats.csv --graphique resultats.png

Each point of the grid (the product of the values given, the other constants
keeping their defaults, the key the program's own unless graine=... says
otherwise) is one experiment: a run of `lapins-experience`, built once under
--dossier, with those constants and that key (with --reconstruire, a Release
build of `lapins` with those constants, in a tree of its own). The table of
the reports' figures goes to standard output, progress to standard error.
Running a sweep needs only the standard library; --graphique needs
matplotlib, and the progress bar uses tqdm when it is there.

This file is the entry point users and scripts call; the tool is the package
beside it, tools/balayage/.
"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from balayage.commande import main  # noqa: E402

if __name__ == "__main__":
    sys.exit(main())
