#!/usr/bin/env bash
# One point of a sweep, on one of the machines of `balayage.py --machines`:
#   balayage_distant.sh REVISION JOBS POINT V1 ... V7
# run by GNU parallel in the folder where it put lapins-REVISION.tar.gz. The
# report goes to standard output, which parallel brings back; the run's wall
# time goes to standard error as "balayage-nanosecondes N", so that the tool
# tells a failed build (status 3) from a failed run (lapins' own status).
# JOBS is the build's parallelism, 0 for every core of the machine.
set -u
noms=(NBREXECUTIONSPOURSTATISTIQUEFIABLE NBRBEBESLAPINSINITIAUX NBRMOISEXPERIENECE MINPETITS MAXPETITS
    PROBAPROCREATION PROBASEXEFEMININ)
if [ $# -ne $((3 + ${#noms[@]})) ]; then
    echo "balayage_distant.sh: expected REVISION JOBS POINT and ${#noms[@]} values, got $# arguments" >&2
    exit 2
fi
revision=$1 jobs=$2 point=$3
shift 3
[ "$jobs" = 0 ] && jobs=$(nproc)

valeurs=("$@")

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

options=()
for i in "${!noms[@]}"; do
    options+=("-D${noms[$i]}=${valeurs[$i]}")
done
mkdir -p "$point"
if ! { cmake -S sources -B "$point" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${options[@]}" &&
    cmake --build "$point" --target lapins -j "$jobs"; } > "$point/balayage-construction.txt" 2>&1 < /dev/null; then
    tail -n 20 "$point/balayage-construction.txt" >&2
    echo "balayage_distant.sh: the build failed on $(hostname), see $PWD/$point/balayage-construction.txt" >&2
    exit 3
fi
exec 9>&-

debut=$(date +%s%N)
"$point/lapins" < /dev/null
statut=$?
fin=$(date +%s%N)
echo "balayage-nanosecondes $((fin - debut))" >&2
exit $statut
