#!/usr/bin/env bash
# Two builds of lapins-experience in turn on the 180-month experiment with
# its month rows (--sortie mois), each run pinned to one core: the wall time
# of each pair, the ratio of the second to the first, and the median ratio.
# To measure what a change costs, build the revision before it in another
# folder (git archive REVISION | tar -x -C /tmp/avant; cmake there) and give
# both programs. Run it on a quiet machine; the pairs absorb a drift.
#   bench/comparer_mois.sh AVANT/lapins-experience APRES/lapins-experience [PAIRES [COEUR]]    defaults: 11, core 1
set -euo pipefail
avant=$1 apres=$2 paires=${3:-11} coeur=${4:-1}
dossier=$(mktemp -d)
trap 'rm -rf "$dossier"' EXIT
mesurer() { # program: prints its seconds
    /usr/bin/time -f "%e" -o "$dossier/temps" taskset -c "$coeur" "$1" NBRMOISEXPERIENECE=180 \
        --sortie mois="$dossier/mois.csv" >/dev/null
    cat "$dossier/temps"
}
for _ in $(seq 1 "$paires"); do
    a=$(mesurer "$avant")
    b=$(mesurer "$apres")
    echo "$a $b $(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')"
done | tee "$dossier/paires"
echo "median ratio: $(sort -n -k3 "$dossier/paires" | awk '{ r[NR] = $3 } END { print r[int((NR + 1) / 2)] }') over $paires pairs"
