#!/usr/bin/env bash
# The tools' tests (tools/tests, pytest), run with Debian's python3: Debian's
# python3-pytest, python3-matplotlib and python3-tqdm serve that interpreter
# only, whatever python3 comes first on the PATH. A test that lacks one of
# them, or GNU parallel, fails and says what to install; the remote cases
# start an sshd of their own (openssh-server), and fail without it in CI.
# Without pytest at all, the tests are skipped (status 77) saying so, except
# in CI (CI=true), which must run them.
set -u
racine=$1
python=/usr/bin/python3
if ! [ -x "$python" ] || ! "$python" -c 'import pytest' 2> /dev/null; then
    echo "SKIPPED: the tools' tests need Debian's python3 with pytest: .ci/dependances installs it (python3-pytest python3-matplotlib python3-tqdm parallel)"
    [ "${CI:-}" = true ] && exit 1
    exit 77
fi
# Nothing written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
# -rs: each test skipped, for want of a service (sshd, Slurm, chromium), says which and why, and
# ctest's summary shows those lines (tests/sauts.py). The explorer's tests are ctest's test
# explorateur, which has the page.
exec "$python" -m pytest -q -rs -p no:cacheprovider --ignore="$racine/tools/tests/test_explorateur.py" "$racine/tools"
