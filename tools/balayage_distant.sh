#!/usr/bin/env bash
# What a machine of `balayage.py --machines` does, run there by GNU parallel:
#   balayage_distant.sh preparer --dossier D --revision R --jobs J [--programme lapins-experience]
#   balayage_distant.sh point --dossier D --revision R --graine K NOM=VALEUR...
#   balayage_distant.sh reconstruire --dossier D --revision R --jobs J --arbre A NOM=VALEUR...
# D is the folder where parallel put this script beside lapins-R.tar.gz
# (relative to the home folder, or absolute); J the build's parallelism, 0
# for every core of the machine; each NOM=VALEUR one experiment constant.
#
# preparer: unpacks the sources of revision R once, configures the tree
#   D/construction and, with --programme, builds lapins-experience there once
#   (D/programmes/lapins-experience-R, the copy the points run); writes on
#   standard output a tar of what says how it built: CMakeCache.txt,
#   CMakeCXXCompiler.cmake, compile_commands.json, the host's name (hote) and
#   the program's SHA-256 (sha256).
# point: runs lapins-experience with the point's constants and key, and
#   writes on standard output a tar of its four outputs (rapport.txt,
#   resume.csv, replications.csv, mois.csv).
# reconstruire: builds lapins with the point's constants in the tree D/A and
#   writes its report on standard output.
# Each mode's failures before the run exit with status 3 and a message; the
# run's status is the program's own, and its wall time goes to standard
# error as "balayage-nanosecondes N", which tells a failed run from a failed
# job. reconstruire also says "balayage-sha256 S" of the lapins it ran.
set -u
usage() {
    echo "balayage_distant.sh: $1 (expected preparer|point|reconstruire --dossier D --revision R ...)" >&2
    exit 2
}
echec() {
    echo "balayage_distant.sh: $1 on $(hostname)" >&2
    exit 3
}
mode=${1:-}
case $mode in preparer | point | reconstruire) shift ;; *) usage "no mode" ;; esac
dossier="" revision="" jobs=0 arbre="" graine="" programme=""
constantes=()
while [ $# -gt 0 ]; do
    case $1 in
        --dossier | --revision | --jobs | --arbre | --graine | --programme)
            [ $# -ge 2 ] || usage "$1 without a value"
            printf -v "${1#--}" '%s' "$2"
            shift 2
            ;;
        *=*)
            [[ ${1%%=*} =~ ^[A-Z][A-Z0-9_]*$ ]] || usage "'${1%%=*}' is not the name of a constant"
            constantes+=("$1")
            shift
            ;;
        *) usage "unexpected argument '$1'" ;;
    esac
done
[ -n "$dossier" ] || usage "no --dossier"
[[ $revision =~ ^[0-9a-f]+$ ]] || usage "--revision '$revision': a commit id"
[[ $jobs =~ ^[0-9]+$ ]] || usage "--jobs '$jobs': a number"
[ "$jobs" = 0 ] && jobs=$(nproc)
cd -- "$dossier" || { echo "balayage_distant.sh: no folder $dossier on $(hostname)" >&2; exit 3; }
executable=programmes/lapins-experience-$revision

# The jobs of a machine share one copy of the sources, under a shared lock
# while they build; the first job of a new revision takes the lock alone and
# unpacks it. Unpacked files take the time of unpacking, so that every build
# tree rebuilds from a new revision.
sources() {
    exec 9> sources.verrou
    flock -s 9
    if [ "$(cat sources/REVISION 2> /dev/null)" != "$revision" ]; then
        flock 9
        if [ "$(cat sources/REVISION 2> /dev/null)" != "$revision" ]; then
            rm -rf sources && mkdir sources && tar -xzmf "lapins-$revision.tar.gz" -C sources &&
                echo "$revision" > sources/REVISION || echec "cannot unpack lapins-$revision.tar.gz"
        fi
        flock -s 9
    fi
}

# Where a mode's files are made, removed when it ends, however it ends.
provisoire=""
trap '[ -z "$provisoire" ] || rm -rf -- "$provisoire"' EXIT
faire_provisoire() {
    provisoire=$(mktemp -d "$PWD/.balayage.XXXXXX") || echec "cannot write in $PWD"
}

case $mode in
preparer)
    sources
    # One build at a time in the tree; a second sweep finds it built.
    mkdir -p construction programmes || echec "cannot write in $PWD"
    exec 8> construction.verrou
    flock 8
    journal=construction/balayage-construction.txt
    {
        if [ ! -f construction/CMakeCache.txt ] || [ ! -f construction/compile_commands.json ]; then
            # Ninja, where it is installed, builds the one program sooner than make.
            generateur=()
            command -v ninja > /dev/null && generateur=(-G Ninja)
            cmake -S sources -B construction "${generateur[@]}" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
                -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
        fi &&
            if [ -n "$programme" ]; then cmake --build construction --target lapins-experience -j "$jobs"; fi
    } > "$journal" 2>&1 < /dev/null || {
        tail -n 20 "$journal" >&2
        echec "the build failed, see $PWD/$journal"
    }
    faire_provisoire
    hostname > "$provisoire/hote"
    if [ -n "$programme" ]; then
        cp construction/lapins-experience "$provisoire/programme" && mv -f "$provisoire/programme" "$executable" ||
            echec "cannot write $PWD/$executable"
        sha256sum "$executable" | cut -d' ' -f1 > "$provisoire/sha256"
    fi
    # A tree that a newer CMake configured again holds each version's file:
    # the newest is in use (3.25 after 3.9, which a text's order would put last).
    compilateur=$(printf '%s\n' construction/CMakeFiles/*/CMakeCXXCompiler.cmake | sort -V | tail -n 1)
    cp construction/CMakeCache.txt construction/compile_commands.json "$compilateur" "$provisoire/" &&
        tar -C "$provisoire" -cf - . || echec "cannot send what the build is"
    ;;
point)
    [ -x "$executable" ] || echec "lapins-experience is not built for revision $revision"
    [[ $graine =~ ^[0-9a-fA-Fx,]+$ ]] || usage "--graine '$graine': words with commas between them"
    faire_provisoire
    debut=$(date +%s%N)
    "./$executable" "${constantes[@]}" --graine "$graine" --sortie rapport="$provisoire/rapport.txt" \
        --sortie resume="$provisoire/resume.csv" --sortie replications="$provisoire/replications.csv" \
        --sortie mois="$provisoire/mois.csv" < /dev/null > /dev/null
    statut=$?
    fin=$(date +%s%N)
    echo "balayage-nanosecondes $((fin - debut))" >&2
    [ $statut -eq 0 ] || exit $statut
    tar -C "$provisoire" -cf - rapport.txt resume.csv replications.csv mois.csv || echec "cannot send the outputs"
    ;;
reconstruire)
    [ -n "$arbre" ] && [[ $arbre != */* && $arbre != . && $arbre != .. ]] || usage "--arbre '$arbre': a name in this folder"
    sources
    options=()
    for c in "${constantes[@]}"; do options+=("-D$c"); done
    mkdir -p -- "$arbre"
    if ! { cmake -S sources -B "$arbre" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${options[@]}" &&
        cmake --build "$arbre" --target lapins -j "$jobs"; } > "$arbre/balayage-construction.txt" 2>&1 < /dev/null; then
        tail -n 20 "$arbre/balayage-construction.txt" >&2
        echec "the build failed, see $PWD/$arbre/balayage-construction.txt"
    fi
    exec 9>&-
    echo "balayage-sha256 $(sha256sum "$arbre/lapins" | cut -d' ' -f1)" >&2
    debut=$(date +%s%N)
    "./$arbre/lapins" < /dev/null
    statut=$?
    fin=$(date +%s%N)
    echo "balayage-nanosecondes $((fin - debut))" >&2
    exit $statut
    ;;
esac
