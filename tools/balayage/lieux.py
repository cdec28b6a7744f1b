"""Where the tool finds the sources and the files it runs."""

from pathlib import Path

OUTILS = Path(__file__).resolve().parent.parent
RACINE = OUTILS.parent
SCRIPT_DISTANT = OUTILS / "balayage_distant.sh"
# What users run, and what the tool runs again under another Python.
POINT_D_ENTREE = OUTILS / "balayage.py"
