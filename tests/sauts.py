#!/usr/bin/python3
"""After ctest's summary (CTEST_CUSTOM_POST_TEST), why each skipped test or
part of one was skipped, read from the outputs ctest kept of this run:
    sauts.py TESTING_TEMPORARY_FOLDER
ctest shows no output of a test that passes or is skipped, so that the
reasons would otherwise be only in its log. A reason is a line a test
prints: "SKIPPED: reason" (this project's scripts), pytest's short summary
(-rs: "SKIPPED [count] file:line: reason"), or GoogleTest's "...: Skipped"
followed by the reason. Prints nothing when nothing was skipped."""

import re
import sys
from pathlib import Path

TEST = re.compile(r"^[0-9]+/[0-9]+ Test: (.+)$")
SCRIPT = re.compile(r"^SKIPPED: (.+)$")
PYTEST = re.compile(r"^SKIPPED (\[[0-9]+\] .+)$")
GOOGLETEST = re.compile(r"^\S+:[0-9]+: Skipped$")


def raisons(lignes):
    """[(test, reason)] in the log's order, each once."""
    vues, test, apres_googletest = [], None, False
    for ligne in lignes:
        if m := TEST.match(ligne):
            test = m[1]
            continue
        raison = None
        if apres_googletest:
            raison = ligne.strip() or None
        elif m := SCRIPT.match(ligne) or PYTEST.match(ligne):
            raison = m[1]
        apres_googletest = bool(GOOGLETEST.match(ligne))
        if raison and test and (test, raison) not in vues:
            vues.append((test, raison))
    return vues


def main():
    # The run's log, which ctest names LastTest.log once this command is over.
    journaux = sorted(Path(sys.argv[1]).glob("LastTest*.log.tmp"), key=lambda j: j.stat().st_mtime)
    if not journaux:
        return 0
    trouvees = raisons(journaux[-1].read_text(encoding="utf-8", errors="replace").splitlines())
    if trouvees:
        print("Skipped, and why:")
        for test, raison in trouvees:
            print(f"\t{test}: {raison}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
