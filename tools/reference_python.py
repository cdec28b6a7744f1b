"""The package's reference in Markdown, from its docstrings: doc/python.md.

    PYTHONPATH=build/python /usr/bin/python3 tools/reference_python.py > doc/python.md

The tests hold doc/python.md to what this prints for the build tree's package.
"""

import inspect
import sys

import lapins


def signature(nom, objet):
    return f"{nom}{inspect.signature(objet)}"


def section(titre, objet):
    return [f"## `{titre}`", "", "```text", inspect.getdoc(objet), "```", ""]


def reference():
    lignes = [
        "# The Python package `lapins`",
        "",
        "Made from the package's docstrings by `tools/reference_python.py`; `help()`",
    ]
    lignes += ["shows the same texts.", "", "```text", inspect.getdoc(lapins), "```", ""]
    for nom in lapins.__all__:
        objet = getattr(lapins, nom)
        lignes += section(f"lapins.{signature(nom, objet)}", objet)
        if not inspect.isclass(objet):
            continue
        for membre, valeur in inspect.getmembers(objet):
            if membre.startswith("_") or valeur.__doc__ is None:
                continue
            titre = f"{nom}.{membre}" if isinstance(valeur, property) else f"{nom}.{signature(membre, valeur)}"
            lignes += section(titre, valeur)
    return "\n".join(lignes)


if __name__ == "__main__":
    sys.stdout.write(reference())
