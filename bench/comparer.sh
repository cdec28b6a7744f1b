#!/usr/bin/env bash
# The 180-month experiment, built as the README says, in turn with a bare
# loop that draws the same number of outputs from std::mt19937
# (-O3 -march=native): wall times and peak memory of each pair, their ratio,
# and the median ratio. Run it on a quiet machine; the pairs absorb a drift.
# With CPU=n, both programs of every pair run pinned to that processor.
#   [CXX=clang++] [CPU=n] bench/comparer.sh [MONTHS OUTPUTS PAIRS]    defaults: 180 2109733356 5
set -euo pipefail
cd "$(dirname "$0")/.."
mois=${1:-180}
sorties=${2:-2109733356} # outputs the 180-month experiment draws
paires=${3:-5}
compilateur=${CXX:-c++}
nom=$(basename "$compilateur")
cmake -S . -B "build-$mois-$nom" -DNBRMOISEXPERIENECE="$mois" -DBUILD_TESTING=OFF -DCMAKE_CXX_COMPILER="$compilateur" >/dev/null
cmake --build "build-$mois-$nom" -j --target lapins >/dev/null
cmake -S . -B build-bench -DLAPINS_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j --target boucle_mt19937 >/dev/null

extensions=$(grep -m1 -o -w -E 'avx512f|avx2|bmi2' /proc/cpuinfo 2>/dev/null | sort -u | tr '\n' ' ' || true)
echo "$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2 | sed 's/^ //'); vector extensions: ${extensions:-none found}"
echo "lapins built with $("$compilateur" --version | head -n 1)"

mesurer() { # command...: prints "seconds kilobytes"
    local f; f=$(mktemp)
    /usr/bin/time -f "%e %M" -o "$f" ${CPU:+taskset -c "$CPU"} "$@" >/dev/null
    cat "$f"; rm -f "$f"
}
rapports=$(mktemp)
for i in $(seq 1 "$paires"); do
    read -r t_lapins m_lapins < <(mesurer "build-$mois-$nom/lapins")
    read -r t_boucle m_boucle < <(mesurer build-bench/bench/boucle_mt19937 "$sorties")
    rapport=$(awk -v a="$t_lapins" -v b="$t_boucle" 'BEGIN { printf "%.3f", a / b }')
    echo "pair $i: lapins $t_lapins s (peak $((m_lapins / 1024)) MB), bare loop $t_boucle s: ratio $rapport"
    echo "$rapport" >> "$rapports"
done
echo "median ratio lapins / bare loop, $mois months, $nom: $(sort -n "$rapports" | awk '{ r[NR] = $1 } END { print r[int((NR + 1) / 2)] }')"
rm -f "$rapports"
