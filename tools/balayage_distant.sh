#!/usr/bin/env bash
# One point of a sweep, on one of the machines of `balayage.py --machines`:
#   balayage_distant.sh --dossier DOSSIER --revision REVISION --jobs JOBS --arbre ARBRE NOM=VALEUR...
# run by GNU parallel; DOSSIER is the folder where parallel put it beside
# lapins-REVISION.tar.gz (relative to the home folder, or absolute). Each
# NOM=VALEUR is one experiment constant, given to the configure step as
# -DNOM=VALEUR; ARBRE is the point's build tree, a name in that folder. The
# report goes to standard output, which parallel brings back; the run's wall
# time goes to standard error as "balayage-nanosecondes N", so that the tool
# tells a failed build (status 3) from a failed run (lapins' own status).
# JOBS is the build's parallelism, 0 for every core of the machine.
set -u
usage() {
    echo "balayage_distant.sh: $1 (expected --dossier D --revision R --jobs J --arbre A NOM=VALEUR...)" >&2
    exit 2
}
dossier="" revision="" jobs="" arbre=""
options=()
while [ $# -gt 0 ]; do
    case $1 in
        --dossier | --revision | --jobs | --arbre)
            [ $# -ge 2 ] || usage "$1 without a value"
            printf -v "${1#--}" '%s' "$2"
            shift 2
            ;;
        *=*)
            [[ ${1%%=*} =~ ^[A-Z][A-Z0-9_]*$ ]] || usage "'${1%%=*}' is not the name of a constant"
            options+=("-D$1")
            shift
            ;;
        *) usage "unexpected argument '$1'" ;;
    esac
done
[ -n "$dossier" ] || usage "no --dossier"
[ -n "$revision" ] || usage "no --revision"
[[ $jobs =~ ^[0-9]+$ ]] || usage "--jobs '$jobs': a number"
[ -n "$arbre" ] && [[ $arbre != */* && $arbre != . && $arbre != .. ]] || usage "--arbre '$arbre': a name in this folder"
[ "$jobs" = 0 ] && jobs=$(nproc)
cd -- "$dossier" || { echo "balayage_distant.sh: no folder $dossier on $(hostname)" >&2; exit 3; }

# The jobs of a machine share one copy of the sources, under a shared lock
# while they build; the first job of a new revision takes the lock alone and
# unpacks it. Unpacked files take the time of unpacking, so that every build
# tree rebuilds from a new revision.
exec 9> sources.verrou
flock -s 9
if [ "$(cat sources/REVISION 2> /dev/null)" != "$revision" ]; then
    flock 9
    if [ "$(cat sources/REVISION 2> /dev/null)" != "$revision" ]; then
        rm -rf sources && mkdir sources && tar -xzmf "lapins-$revision.tar.gz" -C sources &&
            echo "$revision" > sources/REVISION ||
            { echo "balayage_distant.sh: cannot unpack lapins-$revision.tar.gz on $(hostname)" >&2; exit 3; }
    fi
    flock -s 9
fi

mkdir -p -- "$arbre"
if ! { cmake -S sources -B "$arbre" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${options[@]}" &&
    cmake --build "$arbre" --target lapins -j "$jobs"; } > "$arbre/balayage-construction.txt" 2>&1 < /dev/null; then
    tail -n 20 "$arbre/balayage-construction.txt" >&2
    echo "balayage_distant.sh: the build failed on $(hostname), see $PWD/$arbre/balayage-construction.txt" >&2
    exit 3
fi
exec 9>&-

debut=$(date +%s%N)
"./$arbre/lapins" < /dev/null
statut=$?
fin=$(date +%s%N)
echo "balayage-nanosecondes $((fin - debut))" >&2
exit $statut
