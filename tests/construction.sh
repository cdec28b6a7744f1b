#!/usr/bin/env bash
# The program builds and runs where GoogleTest is missing: without the
# package (CMAKE_DISABLE_FIND_PACKAGE_GTest) the tests come from the
# GoogleTest sources if there are any, and without those either the build
# goes on without the tests, saying so.
#   construction.sh SOURCE_DIR
set -u
source=$1
arbre=$(mktemp -d)
trap 'rm -rf "$arbre"' EXIT
echecs=0
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }

# Neither package nor sources: a warning, no tests, and the program.
if ! cmake -S "$source" -B "$arbre/sans" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE \
    -DLAPINS_SOURCES_GOOGLETEST="$arbre/nulle-part" > "$arbre/sans.log" 2>&1; then
    cat "$arbre/sans.log"; echouer "configure without GoogleTest"
else
    grep -q "configuring without the tests" "$arbre/sans.log" || echouer "no message saying the tests are left out"
    [ ! -e "$arbre/sans/tests" ] || echouer "tests configured without GoogleTest"
    if cmake --build "$arbre/sans" -j > "$arbre/sans-build.log" 2>&1; then
        premiere=$("$arbre/sans/lapins" | sed -n 2p)
        [ "$premiere" = "$(sed -n 2p "$source/tests/rapport_attendu.txt")" ] ||
            echouer "unexpected first outcome line: $premiere"
    else
        tail -n 30 "$arbre/sans-build.log"; echouer "build without GoogleTest"
    fi
fi

# No package but the sources (where the machine has them): the tests are there.
if [ -f /usr/src/googletest/CMakeLists.txt ]; then
    if cmake -S "$source" -B "$arbre/sources" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=TRUE > "$arbre/sources.log" 2>&1; then
        grep -q "GoogleTest built from" "$arbre/sources.log" || echouer "the GoogleTest sources were not used"
        [ -f "$arbre/sources/tests/CTestTestfile.cmake" ] || echouer "no tests configured from the GoogleTest sources"
    else
        cat "$arbre/sources.log"; echouer "configure with the GoogleTest sources"
    fi
else
    echo "no GoogleTest sources on this machine: that case was not tried"
fi
[ $echecs -eq 0 ] && echo "builds as expected without the GoogleTest package"
exit $echecs
