"""The package installed by cmake --install into scratch prefixes, where
Debian's Python looks for each prefix's packages, and in the Debian package;
imported from there, it gives the build tree's figures."""

import os
import shutil
import subprocess
import sys

import pytest

from conftest import CONSTRUCTION, lapins, sans_pied

VERSION = f"python{sys.version_info.major}.{sys.version_info.minor}"
# An experiment whose report and rows the installed package must give.
VERIFICATION = """
import sys
import lapins
assert lapins.__file__.startswith(sys.argv[1]), lapins.__file__
r = lapins.experience(NBRMOISEXPERIENECE=25, graine="4,5")
print(repr(r.rapport.split("Compilation effectuée le ")[0]))
print(r.mois["vivants"].tolist())
"""


def attendu():
    r = lapins.experience(NBRMOISEXPERIENECE=25, graine="4,5")
    return f"{sans_pied(r.rapport)!r}\n{r.mois['vivants'].tolist()}\n"


def importer_depuis(dossiers, racine):
    """Debian's Python with those package folders first on its path, importing lapins."""
    script = "import sys\nsys.path[:0] = sys.argv[2:]\nsys.argv[1:] = sys.argv[1:2]\n"
    fini = subprocess.run(
        ["/usr/bin/python3", "-P", "-c", script + VERIFICATION, str(racine), *map(str, dossiers)],
        capture_output=True,
        text=True,
        cwd="/",
    )
    assert fini.returncode == 0, fini.stderr
    return fini.stdout


def installer(prefixe, destdir=None):
    environnement = dict(os.environ)
    environnement.pop("DESTDIR", None)
    if destdir is not None:
        environnement["DESTDIR"] = str(destdir)
    fini = subprocess.run(
        ["cmake", "--install", str(CONSTRUCTION), "--prefix", str(prefixe)],
        capture_output=True,
        text=True,
        env=environnement,
    )
    assert fini.returncode == 0, fini.stdout + fini.stderr
    return fini.stdout


def paquets_de(prefixe):
    """Where Debian's Python looks for the packages of that prefix."""
    script = "import site, sys; print('\\n'.join(site.getsitepackages([sys.argv[1]])))"
    return subprocess.run(
        ["/usr/bin/python3", "-c", script, str(prefixe)], capture_output=True, text=True
    ).stdout.split()


def test_dans_un_prefixe(tmp_path):
    prefixe = tmp_path / "prefixe"
    journal = installer(prefixe)
    # Nothing outside the prefix.
    for ligne in journal.splitlines():
        if ligne.startswith("-- Installing: ") or ligne.startswith("-- Up-to-date: "):
            assert ligne.split(": ", 1)[1].startswith(str(prefixe) + "/"), ligne
    dossier = prefixe / "lib" / VERSION / "dist-packages"
    assert (dossier / "lapins" / "__init__.py").is_file()
    assert str(dossier) in paquets_de(prefixe)
    assert importer_depuis([dossier], dossier / "lapins") == attendu()


@pytest.mark.parametrize(
    "prefixe, paquets", [("/usr", "lib/python3/dist-packages"), ("/usr/local", f"lib/{VERSION}/dist-packages")]
)
def test_ou_debian_les_cherche(tmp_path, prefixe, paquets):
    """/usr's and /usr/local's folders, which Debian's Python searches itself, under DESTDIR."""
    installer(prefixe, destdir=tmp_path)
    dossier = f"{prefixe}/{paquets}"
    assert dossier in paquets_de(prefixe)
    assert (tmp_path / dossier.lstrip("/") / "lapins" / "__init__.py").is_file()
    installe = tmp_path / dossier.lstrip("/")
    assert importer_depuis([installe], installe / "lapins") == attendu()


def test_le_paquet_debian(tmp_path):
    if shutil.which("dpkg-deb") is None or shutil.which("cpack") is None:
        pytest.skip("the Debian package needs cpack and dpkg-deb (apt-get install dpkg-dev)")
    fini = subprocess.run(["cpack", "-G", "DEB", "-B", str(tmp_path)], capture_output=True, text=True, cwd=CONSTRUCTION)
    assert fini.returncode == 0, fini.stdout + fini.stderr
    (paquet,) = tmp_path.glob("lapins_*.deb")
    contenu = subprocess.run(["dpkg-deb", "-c", str(paquet)], capture_output=True, text=True, check=True).stdout
    assert " ./usr/lib/python3/dist-packages/lapins/__init__.py\n" in contenu
    assert "./usr/lib/python3/dist-packages/lapins/_coeur." in contenu
    dependances = subprocess.run(["dpkg-deb", "-f", str(paquet), "Depends"], capture_output=True, text=True).stdout
    assert "python3-numpy" in dependances and f"python3 (<< 3.{sys.version_info.minor + 1})" in dependances
    subprocess.run(["dpkg-deb", "-x", str(paquet), str(tmp_path / "racine")], check=True)
    installe = tmp_path / "racine/usr/lib/python3/dist-packages"
    assert importer_depuis([installe], installe / "lapins") == attendu()
