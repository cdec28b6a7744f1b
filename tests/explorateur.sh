#!/usr/bin/env bash
# The explorer page in a real headless Chromium (tools/tests/test_explorateur.py):
#   explorateur.sh PAGE LAPINS-EXPERIENCE SOURCES
# Skipped (status 77, with the reason) where the page could not be built or
# the browser's packages are missing; with LAPINS_EXPLORATEUR_OBLIGATOIRE=1,
# as in CI, that fails instead.
set -u
page=$1 programme=$2 racine=$3
python=/usr/bin/python3
manque=""
if ! [ -f "$page" ]; then
    if ! command -v em++ > /dev/null; then
        manque="the page was not built: emscripten's em++ is missing (apt-get install emscripten)"
    else
        manque="the page $page was not built (configured with -DLAPINS_EXPLORATEUR=OFF?)"
    fi
elif ! [ -x /usr/bin/chromium ] || ! [ -x /usr/bin/chromedriver ]; then
    manque="Chromium or its driver is missing (apt-get install chromium chromium-driver)"
elif ! "$python" -c 'import selenium, pytest' 2> /dev/null; then
    manque="Debian's python3 lacks selenium or pytest (apt-get install python3-selenium python3-pytest)"
fi
if [ -n "$manque" ]; then
    if [ "${LAPINS_EXPLORATEUR_OBLIGATOIRE:-0}" = 1 ]; then
        echo "explorateur: $manque"
        exit 1
    fi
    echo "SKIPPED: $manque"
    exit 77
fi
export PYTHONDONTWRITEBYTECODE=1 LAPINS_EXPLORATEUR=$page LAPINS_EXPERIENCE=$programme
exec "$python" -m pytest -q -rs -p no:cacheprovider "$racine/tools/tests/test_explorateur.py"
