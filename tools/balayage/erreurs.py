"""The errors that end a sweep, each with its exit status."""

import os

# Installed, the tool is the command lapins-balayage (see installation.py).
PROG = "lapins-balayage" if os.environ.get("LAPINS_BALAYAGE_PROGRAMME") else "balayage.py"


class ErreurUsage(Exception):
    """A bad argument: nothing has been built; status 2."""


class ErreurEnvironnement(Exception):
    """A tool the sweep needs is missing or broken; status 1."""
