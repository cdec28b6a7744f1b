#!/usr/bin/env bash
# The Python package's tests (python/tests, pytest) on the package of a
# build tree, with Debian's python3, the one it is built for.
#   paquet.sh BUILD_TREE SOURCE_TREE BUILT(ON|OFF) WHY_NOT
# A package not built for want of what it is built with, or a python3
# without pytest, skips the tests (status 77) with a line saying what to
# install, except in CI (CI=true), which must run them.
set -u
construction=$1 racine=$2 construit=$3 manque=$4
python=/usr/bin/python3
sauter() {
    echo "SKIPPED: $1"
    [ "${CI:-}" = true ] && exit 1
    exit 77
}
[ "$construit" = ON ] || sauter "the Python package lapins was not built: $manque"
"$python" -c 'import pytest' 2> /dev/null || sauter "the Python package's tests need Debian's python3 with pytest (apt-get install python3-pytest)"
# Nothing written into the source tree.
export PYTHONDONTWRITEBYTECODE=1 LAPINS_CONSTRUCTION=$construction
exec "$python" -m pytest -q -rs -p no:cacheprovider "$racine/python/tests"
