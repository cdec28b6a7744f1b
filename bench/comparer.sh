#!/usr/bin/env bash
# The 180-month experiment, built as the README says, beside a bare loop that
# draws the same number of outputs from std::mt19937 (-O3 -march=native):
# wall time, peak memory and their ratio.
#   bench/comparer.sh [MONTHS OUTPUTS]    defaults: 180 2109733356
set -euo pipefail
cd "$(dirname "$0")/.."
mois=${1:-180}
sorties=${2:-2109733356} # outputs the 180-month experiment draws
cmake -S . -B "build-$mois" -DNBRMOISEXPERIENECE="$mois" >/dev/null
cmake --build "build-$mois" -j --target lapins >/dev/null
cmake -S . -B build-bench -DLAPINS_BENCHMARKS=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build-bench -j --target boucle_mt19937 >/dev/null

mesurer() { # label, command...: prints "seconds kilobytes"
    local f; f=$(mktemp)
    /usr/bin/time -f "%e %M" -o "$f" "${@:2}" >/dev/null
    cat "$f"; rm -f "$f"
}
read -r t_lapins m_lapins < <(mesurer lapins "build-$mois/lapins")
read -r t_boucle m_boucle < <(mesurer boucle build-bench/bench/boucle_mt19937 "$sorties")
echo "lapins, $mois months:            $t_lapins s, peak $((m_lapins / 1024)) MB"
echo "std::mt19937, $sorties outputs: $t_boucle s, peak $((m_boucle / 1024)) MB"
echo "ratio lapins / bare loop: $(awk -v a="$t_lapins" -v b="$t_boucle" 'BEGIN { printf "%.2f", a / b }')"
