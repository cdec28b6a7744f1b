"""The README's "From Python" example runs as it is written."""

import os
import subprocess

import pytest

from conftest import PAQUET, RACINE


def test_l_exemple_du_readme(tmp_path):
    for module in ("pandas", "matplotlib"):
        try:
            __import__(module)
        except ImportError:
            if os.environ.get("CI") == "true":
                pytest.fail(f"CI needs {module} for the README's example (.ci/dependances)")
            pytest.skip(f"the README's example needs {module} (apt-get install python3-{module})")
    texte = (RACINE / "README.md").read_text(encoding="utf-8")
    section = texte.split("\n## From Python\n")[1].split("\n## ")[0]
    exemple = "\n".join(ligne[4:] for ligne in section.splitlines() if ligne.startswith("    "))
    assert "lapins.experience(" in exemple and "to_pandas()" in exemple
    environnement = dict(os.environ, PYTHONPATH=str(PAQUET), MPLBACKEND="Agg", PYTHONDONTWRITEBYTECODE="1")
    fini = subprocess.run(
        ["/usr/bin/python3", "-P", "-c", exemple], cwd=tmp_path, env=environnement, capture_output=True
    )
    assert fini.returncode == 0, fini.stderr.decode()
    assert (tmp_path / "moyenne.png").stat().st_size > 10000
