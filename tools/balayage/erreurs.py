"""The errors that end a sweep, each with its exit status."""

PROG = "balayage.py"


class ErreurUsage(Exception):
    """A bad argument: nothing has been built; status 2."""


class ErreurEnvironnement(Exception):
    """A tool the sweep needs is missing or broken; status 1."""
