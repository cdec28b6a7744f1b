#!/usr/bin/env bash
# The tools' tests (tools/tests, pytest), run with Debian's python3: Debian's
# python3-pytest, python3-matplotlib and python3-tqdm serve that interpreter
# only, whatever python3 comes first on the PATH. A test that lacks one of
# them, or GNU parallel, fails and says what to install; the remote cases
# start an sshd of their own (openssh-server), and fail without it in CI.
set -u
racine=$1
python=/usr/bin/python3
if ! [ -x "$python" ] || ! "$python" -c 'import pytest' 2> /dev/null; then
    echo "the tools' tests need Debian's python3 with pytest: apt-get install -y python3-pytest python3-matplotlib python3-tqdm parallel openssh-server rsync"
    exit 1
fi
# Nothing written into the source tree.
export PYTHONDONTWRITEBYTECODE=1
exec "$python" -m pytest -q -p no:cacheprovider "$racine/tools"
