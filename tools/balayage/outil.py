"""The tool itself: its name, where its sources and scripts lie, and the errors that end a sweep, each
with its exit status."""

import os
from pathlib import Path

# Installed, the tool is the command lapins-balayage (see installation.py).
PROG = "lapins-balayage" if os.environ.get("LAPINS_BALAYAGE_PROGRAMME") else "balayage.py"

OUTILS = Path(__file__).resolve().parent.parent
RACINE = OUTILS.parent
SCRIPT_DISTANT = OUTILS / "balayage_distant.sh"
# What users run, and what the tool runs again under another Python.
POINT_D_ENTREE = OUTILS / "balayage.py"


class ErreurUsage(Exception):
    """A bad argument: nothing has been built; status 2."""


class ErreurEnvironnement(Exception):
    """A tool the sweep needs is missing or broken; status 1."""
