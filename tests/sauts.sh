#!/usr/bin/env bash
# ctest's summary says why each test, or part of one, skipped: a scratch
# project whose tests skip as this project's do (a script's "SKIPPED:" line
# and status 77, pytest's -rs summary in a test that passes, GoogleTest's
# "Skipped" and its reason), run by ctest with the CTestCustom.cmake that
# tests/CMakeLists.txt writes, must print each reason after its summary,
# and nothing for a run where nothing skipped.
#   sauts.sh BUILD_TREE (whose CTestCustom.cmake is the one tried, on the scratch project's log)
set -u
construction=$1
arbre=$(mktemp -d)
trap 'rm -rf "$arbre"' EXIT
echecs=0
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }

cat > "$arbre/CMakeLists.txt" << 'FIN'
cmake_minimum_required(VERSION 3.16)
project(sauts NONE)
enable_testing()
add_test(NAME script COMMAND sh -c "echo 'SKIPPED: em++ is missing (apt-get install emscripten)'; exit 77")
set_tests_properties(script PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME pytest COMMAND sh -c "echo ..s.; echo 'SKIPPED [3] tools/tests/test_x.py:40: no sshd here'; echo '1 passed'")
add_test(NAME googletest COMMAND sh -c "printf '%s\n' '[ RUN      ] A.b' 'a_test.cpp:9: Skipped' 'no AVX-512 here' '[  SKIPPED ] A.b (0 ms)'")
add_test(NAME rien COMMAND sh -c "echo 'all fine'")
FIN
cmake -S "$arbre" -B "$arbre/b" > "$arbre/configuration" 2>&1 || { cat "$arbre/configuration"; exit 1; }
sed "s|$construction/Testing/Temporary|$arbre/b/Testing/Temporary|" "$construction/CTestCustom.cmake" \
    > "$arbre/b/CTestCustom.cmake"

ctest --test-dir "$arbre/b" -j 4 > "$arbre/sortie" 2>&1
for attendu in $'\tscript: em++ is missing (apt-get install emscripten)' $'\tpytest: [3] tools/tests/test_x.py:40: no sshd here' \
    $'\tgoogletest: no AVX-512 here'; do
    grep -qxF -- "$attendu" "$arbre/sortie" || echouer "ctest's output lacks '$attendu': $(cat "$arbre/sortie")"
done
grep -q "^Skipped, and why:$" "$arbre/sortie" || echouer "no heading before the reasons"
grep -q "rien:" "$arbre/sortie" && echouer "a test that skipped nothing is listed"

ctest --test-dir "$arbre/b" -R rien > "$arbre/sortie" 2>&1
grep -q "Skipped, and why" "$arbre/sortie" && echouer "a run where nothing skipped lists reasons: $(cat "$arbre/sortie")"

[ $echecs -eq 0 ] || exit 1
echo "ctest's summary says why each test skipped"
