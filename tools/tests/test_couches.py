"""tools/couches.py: src/'s includes against doc/architecture.md's list of units and table of layers."""

import sys

import pytest

from conftest import OUTILS

sys.path.insert(0, str(OUTILS))
import couches  # noqa: E402

PAGE = """# How the code runs

## The units, top down

    bas.h                the constants
      table.def            their table
    noyau                the kernel
      noyau_rapide.cpp     the same, faster
    modele               the model
    programme.cpp        the program

## The layers, and why the units stay side by side

| Layer | Files in `src/` | What |
|---|---|---|
| Constants | `bas.h`, `table.def` | a constant |
| Kernels | `noyau.h`/`.cpp`, `noyau_rapide.cpp` | a loop |
| Model | `modele.h`/`.cpp` | a rule |
| Programs | `programme.cpp` | an option |

## Next
"""

SOURCES = {
    "bas.h": '#include "table.def"\n',
    "table.def": "",
    "noyau.h": '#include "bas.h"\n',
    "noyau.cpp": '#include "noyau.h"\n#include "revision.h"\n',
    "noyau_rapide.cpp": '#include "noyau.h"\n',
    "modele.h": '#include "noyau.h"\n#include <vector>\n',
    "modele.cpp": '#include "modele.h"\n',
    "programme.cpp": '#include "modele.h"\n#include "bas.h"\n',
}


def ecrire(racine, page, sources):
    (racine / "doc").mkdir()
    (racine / "src").mkdir()
    (racine / "doc" / "architecture.md").write_text(page)
    for nom, texte in sources.items():
        (racine / "src" / nom).write_text(texte)


CAS = [
    # (what changes from the page and the sources above, the disagreements found)
    ({}, []),
    # An include going up, from a unit's part to the unit.
    (
        {"noyau.h": '#include "noyau_rapide.cpp"\n'},
        [],
    ),
    (
        {"noyau.cpp": '#include "modele.h"\n'},
        [
            "src/noyau.cpp: includes modele.h, which the list of units puts below it",
            "src/noyau.cpp: includes modele.h, which the table of layers puts below it",
        ],
    ),
    (
        {"bas.h": '#include "programme.cpp"\n#include "programme.cpp"\n'},
        [
            "src/bas.h: includes programme.cpp, which the list of units puts below it",
            "src/bas.h: includes programme.cpp, which the table of layers puts below it",
        ],
    ),
    ({"nouveau.h": ""}, ["src/nouveau.h: not in the list of units", "src/nouveau.h: not in the table of layers"]),
]


@pytest.mark.parametrize("changes, attendus", CAS)
def test_inclusions_contre_la_page(tmp_path, changes, attendus):
    ecrire(tmp_path, PAGE, {**SOURCES, **changes})
    assert list(couches.ecarts(tmp_path)) == attendus


def test_la_liste_et_le_tableau_chacun_le_sien(tmp_path):
    # The kernel in the model's layer of the table, though the list puts it above the model: an include of
    # the model from the kernel is then a fault of the list alone.
    page = PAGE.replace("| Kernels | `noyau.h`/`.cpp`, `noyau_rapide.cpp` |", "| Kernels | `noyau_rapide.cpp` |")
    page = page.replace("| Model | `modele.h`/`.cpp` |", "| Model | `modele.h`/`.cpp`, `noyau.h`/`.cpp` |")
    ecrire(tmp_path, page, {**SOURCES, "noyau.cpp": '#include "modele.h"\n'})
    assert list(couches.ecarts(tmp_path)) == [
        "src/noyau.cpp: includes modele.h, which the list of units puts below it",
        "src/noyau_rapide.cpp: includes noyau.h, which the table of layers puts below it",
    ]


def test_le_depot_tel_que_la_page_le_dessine(capsys):
    assert couches.main([]) == 0
    assert capsys.readouterr().out == ""
