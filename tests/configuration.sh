#!/usr/bin/env bash
# The configure step's choice of the explorer page, in scratch trees: with
# em++ out of sight it says the page is left out and why, and the target
# explorateur says so in one line; once em++ is there, the next configure
# step of the same tree takes it (unless the user chose OFF, which stays);
# ON without em++ stops the configure step.
#   configuration.sh SOURCE_DIR CXX_COMPILER GENERATOR MAKE_PROGRAM
# (this tree's, given whole: with em++'s folder ignored, CMake would find
# neither the compiler nor make there)
set -u
source=$1 compilateur=$2 generateur=$3 make=$4
arbre=$(mktemp -d)
trap 'rm -rf "$arbre"' EXIT
echecs=0
echouer() { echo "FAILED: $*"; echecs=$((echecs + 1)); }
configurer() { # tree, cmake's arguments: the log in TREE.log
    local nom=$1
    shift
    cmake -S "$source" -B "$arbre/$nom" -G "$generateur" -DCMAKE_MAKE_PROGRAM="$make" \
        -DCMAKE_CXX_COMPILER="$compilateur" -DBUILD_TESTING=OFF \
        -DLAPINS_AVX2=OFF -DLAPINS_AVX512=OFF "$@" > "$arbre/$nom.log" 2>&1
}
# em++ out of sight: every folder it is found in (/bin is /usr/bin on a merged
# /usr), ignored by every find_program.
emxx=$(command -v em++)
cache=()
if [ -n "$emxx" ]; then
    ignores=""
    IFS=: read -ra dossiers <<< "$PATH:/usr/local/bin:/usr/bin:/bin"
    for dossier in "${dossiers[@]}"; do
        [ -x "$dossier/em++" ] && ignores+="${ignores:+;}$dossier"
    done
    cache=("-DCMAKE_IGNORE_PATH=$ignores")
fi
absent="the explorer page (build/explorateur.html, and its test): emscripten's em++ not found (apt-get install emscripten)"

if configurer sans "${cache[@]}"; then
    grep -qxF -- "--   $absent" "$arbre/sans.log" || echouer "the configure step does not say why the page is left out: $(cat "$arbre/sans.log")"
    cmake --build "$arbre/sans" --target explorateur > "$arbre/cible" 2>&1 && echouer "the target explorateur succeeded without em++"
    grep -qxF "explorateur: not built here: emscripten's em++ not found (apt-get install emscripten)" "$arbre/cible" ||
        echouer "the target explorateur without em++: $(cat "$arbre/cible")"
    ! grep -qi "syntax error" "$arbre/cible" || echouer "the target explorateur reached the shell: $(cat "$arbre/cible")"
    if [ -n "$emxx" ]; then
        # em++ installed since: the same tree, configured again, builds the page.
        if configurer sans -UCMAKE_IGNORE_PATH; then
            ! grep -q "the explorer page" "$arbre/sans.log" || echouer "em++ found later is not taken: $(grep "the explorer page" "$arbre/sans.log")"
            grep -q "explorateur.html" "$arbre/sans/CMakeFiles/explorateur.dir/build.make" 2> /dev/null ||
                echouer "the target explorateur does not make the page once em++ is there"
        else
            cat "$arbre/sans.log"; echouer "the second configure step"
        fi
    else
        echo "em++ is not installed here: a configure step after installing it was not tried"
    fi
else
    cat "$arbre/sans.log"; echouer "the configure step without em++"
fi

# The user's OFF stays, whatever is found.
if configurer non -DLAPINS_EXPLORATEUR=OFF && configurer non; then
    grep -qF -- "--   the explorer page (build/explorateur.html, and its test): configured with LAPINS_EXPLORATEUR=OFF" \
        "$arbre/non.log" || echouer "LAPINS_EXPLORATEUR=OFF: $(grep "explorer" "$arbre/non.log")"
else
    cat "$arbre/non.log"; echouer "the configure step with LAPINS_EXPLORATEUR=OFF"
fi

# ON wants the page: without em++, the configure step stops and says why.
if configurer oui -DLAPINS_EXPLORATEUR=ON "${cache[@]}" "-DLAPINS_EMXX=LAPINS_EMXX-NOTFOUND"; then
    echouer "LAPINS_EXPLORATEUR=ON without em++ configured"
else
    grep -q "LAPINS_EXPLORATEUR=ON, but the explorer page cannot be built:" "$arbre/oui.log" ||
        echouer "LAPINS_EXPLORATEUR=ON without em++: $(cat "$arbre/oui.log")"
fi

[ $echecs -eq 0 ] || exit 1
echo "the explorer page's configuration: left out, taken later, OFF kept, ON required"
