#!/usr/bin/env python3
"""Writes the explorer's page: the template with its style, its script, the
worker's script after emscripten's, and the module's bytes in base64, all in
one file that loads nothing; a Content-Security-Policy that lets the page run
its own script (by hash) and style, compile WebAssembly and start a worker
from a blob, and nothing else.

    assembler.py DOSSIER_WEB lapins.js lapins.wasm explorateur.html
"""

import base64
import hashlib
import os
import re
import sys


def lire(chemin):
    with open(chemin, encoding="utf-8") as fichier:
        return fichier.read()


def sans_fin_de_script(nom, texte):
    # Inside a <script> element, only "</script" (and "<!--", which can hide
    # it) would end it early.
    if re.search(r"</script|<!--", texte, re.IGNORECASE):
        sys.exit(f"assembler.py: {nom} holds '</script' or '<!--', which would end its <script> element")
    return texte


def empreinte(texte):
    return "'sha256-" + base64.b64encode(hashlib.sha256(texte.encode()).digest()).decode() + "'"


def main(dossier, module, binaire, sortie):
    style = lire(os.path.join(dossier, "explorateur.css"))
    script = sans_fin_de_script("explorateur.js", lire(os.path.join(dossier, "explorateur.js")))
    code_module = sans_fin_de_script(module, lire(module))
    travailleur = sans_fin_de_script("travailleur.js", lire(os.path.join(dossier, "travailleur.js")))
    with open(binaire, "rb") as fichier:
        octets = base64.b64encode(fichier.read()).decode()
    politique = "; ".join(
        [
            "default-src 'none'",
            f"script-src {empreinte(script)} 'wasm-unsafe-eval'",
            f"style-src {empreinte(style)}",
            "worker-src blob:",
            "img-src 'none'",
            "base-uri 'none'",
            "form-action 'none'",
        ]
    )
    page = lire(os.path.join(dossier, "explorateur.html"))
    for nom, valeur in [
        ("@CSP@", politique),
        ("@STYLE@", style),
        ("@MODULE@", code_module),
        ("@TRAVAILLEUR@", travailleur),
        ("@BINAIRE@", octets),
        ("@SCRIPT@", script),
    ]:
        if page.count(nom) != 1:
            sys.exit(f"assembler.py: the template holds {nom} {page.count(nom)} times")
        page = page.replace(nom, valeur)
    temporaire = sortie + ".tmp"
    with open(temporaire, "w", encoding="utf-8") as fichier:
        fichier.write(page)
    os.replace(temporaire, sortie)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    main(*sys.argv[1:])
